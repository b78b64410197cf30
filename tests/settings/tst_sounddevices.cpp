// SPDX-License-Identifier: GPL-3.0-or-later
// The sound devices a user chooses, on a real sound server (run by with-pulseaudio.sh) with a
// headset and a USB microphone added as null devices: chosen in the Settings dialog, kept across
// a restart, opened by the engine, followed when unplugged, and PULSE_SOURCE honoured.
#include <ExitAfterTests.h>

#include <AudioBackendChoice.h>
#include <AudioTypes.h>
#include <Dialogs.h>
#include <QtAudioBackend.h>
#include <QtAudioModule.h>
#include <SettingsDialog.h>
#include <SettingsStore.h>
#include <SoundDeviceChoice.h>
#include <SoundDevicesPage.h>
#include <SoundPreview.h>
#include <SystemMessages.h>

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Side = SoundDeviceChoice::Side;

// Runs one pactl command and waits up to ten seconds for it. For load-module the output is the
// index of the new module, which unload-module takes later. The exit code and the error stream are
// not read, so a failed command shows itself only by an empty or unexpected result.
QString pactl(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The names of the sources captured from now, but for the monitor that the server's own "mic"
// records.
QStringList capturedSources()
{
    // The short lists are tab-separated, and a recording stream names its source by index, so two
    // lists are joined. A source line "3, usbmic, ..." gives names["3"] = "usbmic"; a stream line
    // "7, 3, ..." then has f[1] = "3" and yields "usbmic".
    QMap<QString, QString> names; // index -> name
    for (const QString& line :
         pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")})
             .split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.size() > 1)
            names.insert(f[0], f[1]);
    }
    // One entry per stream, not per source: two streams on one source give its name twice. A
    // comparison with a one-entry list therefore also shows that nothing else is recording.
    QStringList used;
    for (const QString& line :
         pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")})
             .split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.size() > 1 && names.value(f[1]) != QLatin1String("spk.monitor"))
            used << names.value(f[1]);
    }
    return used;
}

int countLines(const SystemMessages& log, const QString& prefix)
{
    int n = 0;
    for (const QString& line : log.lines())
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

// Stands in for the preview that the dialog requires and makes no sound, so a meter that moves in
// these tests was not moved by it.
class SilentPreview : public SoundPreview {
public:
    QString playAndWait(const QString&) override { return {}; }
    void stop() override {}
};

// A capture device of the engine, running, with buffers that it keeps filling.
struct RunningCapture {
    std::unique_ptr<WaveInDevice> device;
    // The device works on these very headers and refill() reads their flags, so the vector must
    // not be resized while a capture is open.
    std::vector<WaveHeader> headers = std::vector<WaveHeader>(4);
    // Counts over the whole life of the object: close() does not set it back, and a second open()
    // goes on from it.
    int done = 0;

    int open(AudioBackend& backend)
    {
        // One channel of 8-bit samples at 8000 a second makes 8000 bytes a second, so a buffer of
        // 800 bytes holds a tenth of a second.
        const WaveFormat pcm{1, 1, 8000, 8000, 1, 8, {}};
        if (const int rc = backend.WaveInOpen(device, pcm); rc != AudioError::NoError)
            return rc;
        // Each header is prepared before it is queued, and all four are queued before Start(), so
        // the device has somewhere to put its first samples.
        for (WaveHeader& h : headers) {
            h.Data.assign(800, 0);
            h.BufferLength = 800;
            device->PrepareHeader(h);
            device->AddBuffer(h);
        }
        return device->Start();
    }
    // Queues the filled buffers again; how many were filled so far.
    int refill()
    {
        // A header without Done is still queued in the device and must not be added a second time.
        for (WaveHeader& h : headers)
            if (h.Flags & WaveHeader::Done) {
                ++done;
                device->AddBuffer(h);
            }
        return done;
    }
    void close()
    {
        // Reset() comes first because it makes the device give back the buffers it still holds;
        // only then may they be unprepared and the device closed. Needs a successful open() before
        // it.
        device->Reset();
        for (WaveHeader& h : headers)
            device->UnprepareHeader(h);
        device->Close();
        device.reset();
    }
};

} // namespace

// Qt Test runs the slots in the order of their declaration, and the order matters: the unplugging
// test removes the USB microphone for good, so a test that needs it must stand before that one.
class TestSoundDevices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void chosenInSettingsSurvivesARestart();
    void meterShowsTheMicrophoneAndTestPlays();
    void unpluggedDeviceFallsBackWithOneLine();
    void environmentNamesTheDeviceWhenNoneIsChosen();

private:
    const QtAudioModule* m_devices = nullptr;
    // Module indexes as pactl printed them; empty means that there is nothing to unload.
    QString m_micModule;
    QString m_headsetModule;
    QTemporaryDir m_dir;
};

void TestSoundDevices::initTestCase()
{
    QString error;
    m_devices = QtAudioModule::get(&error);
    QVERIFY2(m_devices, qPrintable(error));
    if (!m_devices->hasInput() || !m_devices->hasOutput())
        QSKIP("the sound server offers no input or no output device");
    // The source name is the id that the tests choose by, the description is the text a user sees.
    // The description has no space because the server splits module arguments at spaces.
    m_micModule = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                         QStringLiteral("source_name=usbmic"), QStringLiteral("description=USB-Microphone"),
                         QStringLiteral("rate=8000"), QStringLiteral("channels=1")});
    m_headsetModule = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                             QStringLiteral("sink_name=headset"),
                             QStringLiteral("sink_properties=device.description=Headset")});
    QVERIFY(!m_micModule.isEmpty() && !m_headsetModule.isEmpty());
    const auto listed = [this](Side side, const QByteArray& id) {
        for (const SoundDeviceInfo& d : side == Side::Input ? m_devices->inputs() : m_devices->outputs())
            if (d.id == id)
                return true;
        return false;
    };
    // The engine's device list may learn of the new devices only after pactl has returned, so this
    // waits with the event loop running.
    QTRY_VERIFY(listed(Side::Input, "usbmic") && listed(Side::Output, "headset"));
}

void TestSoundDevices::cleanupTestCase()
{
    // Empty when initTestCase skipped or failed before it loaded the sink.
    if (!m_headsetModule.isEmpty())
        pactl({QStringLiteral("unload-module"), m_headsetModule});
}

void TestSoundDevices::chosenInSettingsSurvivesARestart()
{
    const QString path = m_dir.filePath(QStringLiteral("restart.ini"));
    {
        SettingsStore store(path);
        ScriptedDialogs dialogs;
        SilentPreview preview;
        SoundDeviceChoice choice;
        SettingsDialog::Hooks hooks;
        hooks.devices = &choice;
        SettingsDialog dialog(store, dialogs, preview, std::move(hooks));
        dialog.show();
        auto* page = dialog.findChild<SoundDevicesPage*>(QStringLiteral("Devices"));
        QVERIFY(page);
        dialog.tabs()->setCurrentWidget(page);
        auto* input = page->findChild<QComboBox*>(QStringLiteral("AudioInput"));
        auto* output = page->findChild<QComboBox*>(QStringLiteral("AudioOutput"));
        QVERIFY(input && output);
        QVERIFY(input->itemText(0).startsWith(QLatin1String("Default")));
        const int mic = input->findData(QByteArray("usbmic"));
        const int headset = output->findData(QByteArray("headset"));
        // findData gives -1 for an id that is not listed, and entry 0 is the default, so only an
        // index above 0 is a real device.
        QVERIFY(mic > 0 && headset > 0);
        QCOMPARE(input->itemText(mic), QStringLiteral("USB-Microphone"));
        input->setCurrentIndex(mic);
        output->setCurrentIndex(headset);
        QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
        // The file keeps the id of the device, not the text shown in the box.
        QCOMPARE(store.GetSetting(QStringLiteral("Devices"), QStringLiteral("Input")),
                 QStringLiteral("usbmic"));
        QCOMPARE(store.GetSetting(QStringLiteral("Devices"), QStringLiteral("Output")),
                 QStringLiteral("headset"));
    }

    // A new start reads the file afresh; the engine then captures from the chosen microphone.
    SettingsStore store(path);
    SystemMessages log;
    AudioBackendChoice audio;
    audio.devices().load(store);
    audio.devices().setLog(&log);
    QCOMPARE(audio.devices().chosenName(Side::Input), QStringLiteral("USB-Microphone"));
    // resolve() checks the choice against the devices listed now, so this also shows that the
    // headset is still there.
    QCOMPARE(audio.devices().resolve(Side::Output, *m_devices), QByteArray("headset"));
    audio.choose(std::make_unique<QtAudioBackend>(*m_devices));
    RunningCapture capture;
    QCOMPARE(capture.open(audio.backend()), AudioError::NoError);
    // Asks the server which source is being recorded, rather than trusting the engine's own word.
    QTRY_COMPARE(capturedSources(), QStringList{QStringLiteral("usbmic")});
    // The macro calls refill() again on each try, which keeps the buffers going round until two
    // have been filled.
    QTRY_VERIFY(capture.refill() >= 2);
    capture.close();
    // An empty log shows that the engine found the chosen microphone and did not fall back.
    QVERIFY(log.lines().isEmpty());

    // The dialog of the new start shows the choice.
    ScriptedDialogs dialogs;
    SilentPreview preview;
    SettingsDialog::Hooks hooks;
    // The dialog gets the same choice object that the engine uses, so it shows what was loaded
    // from the file.
    hooks.devices = &audio.devices();
    SettingsDialog dialog(store, dialogs, preview, std::move(hooks));
    dialog.show();
    auto* page = dialog.findChild<SoundDevicesPage*>(QStringLiteral("Devices"));
    dialog.tabs()->setCurrentWidget(page);
    QCOMPARE(page->findChild<QComboBox*>(QStringLiteral("AudioInput"))->currentData().toByteArray(),
             QByteArray("usbmic"));
    QCOMPARE(page->findChild<QComboBox*>(QStringLiteral("AudioOutput"))->currentText(),
             QStringLiteral("Headset"));
}

void TestSoundDevices::meterShowsTheMicrophoneAndTestPlays()
{
    // "mic" records what plays into "spk": the test sound on spk moves the meter of mic.
    SettingsStore store(m_dir.filePath(QStringLiteral("meter.ini")));
    ScriptedDialogs dialogs;
    SilentPreview preview;
    SoundDeviceChoice choice;
    choice.choose(Side::Input, "mic", QString());
    choice.choose(Side::Output, "spk", QString());
    SettingsDialog::Hooks hooks;
    hooks.devices = &choice;
    SettingsDialog dialog(store, dialogs, preview, std::move(hooks));
    dialog.show();
    auto* page = dialog.findChild<SoundDevicesPage*>(QStringLiteral("Devices"));
    dialog.tabs()->setCurrentWidget(page);
    QTRY_VERIFY(capturedSources().contains(QStringLiteral("mic")));
    // Nothing plays into "spk" yet, so "mic" records silence and the level has a known start.
    QCOMPARE(page->level(), 0);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("TestSound")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->level() > 10, 10000);
    // Another page: the meter stops capturing.
    dialog.tabs()->setCurrentIndex(0);
    QTRY_VERIFY(!capturedSources().contains(QStringLiteral("mic")));
}

void TestSoundDevices::unpluggedDeviceFallsBackWithOneLine()
{
    // Declared before the audio objects and so destroyed after them, since they keep a pointer to
    // it.
    SystemMessages log;
    AudioBackendChoice audio;
    audio.devices().setLog(&log);
    audio.devices().choose(Side::Input, "usbmic", QStringLiteral("USB-Microphone"));
    audio.choose(std::make_unique<QtAudioBackend>(*m_devices));
    RunningCapture capture;
    QCOMPARE(capture.open(audio.backend()), AudioError::NoError);
    QTRY_COMPARE(capturedSources(), QStringList{QStringLiteral("usbmic")});

    // The source disappears while the capture is running on it.
    pactl({QStringLiteral("unload-module"), m_micModule});
    m_micModule.clear();
    const QString line =
        QStringLiteral("Sound input \"USB-Microphone\" is not there: using the default input");
    // Compares the whole log, so a second line or another message would fail here too.
    QTRY_COMPARE(log.lines(), QStringList{line});
    // The running capture moved to the default microphone and keeps filling its buffers.
    QTRY_COMPARE(capturedSources(), QStringList{QStringLiteral("mic")});
    // The total includes buffers filled before the unplugging, so only the growth counts: with 5
    // here, the test passes once the total reaches 7.
    const int before = capture.refill();
    QTRY_VERIFY(capture.refill() >= before + 2);
    capture.close();
    // The next open takes the default without saying so again.
    QCOMPARE(capture.open(audio.backend()), AudioError::NoError);
    QTRY_COMPARE(capturedSources(), QStringList{QStringLiteral("mic")});
    capture.close();
    // Still one line after the second open.
    QCOMPARE(countLines(log, QStringLiteral("Sound input")), 1);
}

void TestSoundDevices::environmentNamesTheDeviceWhenNoneIsChosen()
{
    // Neither loaded from a store nor chosen by hand, so only the environment can name a device
    // here.
    SoundDeviceChoice choice;
    qputenv("PULSE_SINK", "headset");
    QCOMPARE(choice.resolve(Side::Output, *m_devices), QByteArray("headset"));
    // A name the server does not list, or a choice of the user's, wins over it.
    qputenv("PULSE_SINK", "nosuchsink");
    // A name that is not listed gives an empty id instead of being passed on.
    QCOMPARE(choice.resolve(Side::Output, *m_devices), QByteArray());
    qputenv("PULSE_SINK", "headset");
    choice.choose(Side::Output, "spk", QString());
    QCOMPARE(choice.resolve(Side::Output, *m_devices), QByteArray("spk"));
    // The variable belongs to the whole process and would otherwise outlast this test.
    qunsetenv("PULSE_SINK");
}

int main(int argc, char* argv[])
{
    return execAndExit<QApplication, TestSoundDevices>(argc, argv);
}

#include "tst_sounddevices.moc"
