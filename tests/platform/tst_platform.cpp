// SPDX-License-Identifier: GPL-3.0-or-later
// The platform services: the help file and viewer, sound files and the player, the picture
// lists, twips, the tick counter and finding the socket component.
#include <ExitAfterTests.h>

#include "ComponentSetup.h"
#include "Dialogs.h"
#include "GlobalIPv6.h"
#include "Help.h"
#include "HelpFile.h"
#include "HelpViewer.h"
#include "ModuleLoader.h"
#include "PictureLists.h"
#include "ProgramStyle.h"
#include "QtAudioModule.h"
#include "SettingsStore.h"
#include "SoundDevices.h"
#include "SoundFile.h"
#include "SoundPlayer.h"
#include "TickCount.h"
#include "Twips.h"
#include "WireletControl.h"

#include <wirelet/host.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>

namespace {

// Writes frames of a 440 Hz tone in the given libsndfile format.
bool writeTone(const QString& path, int format, int rate, int channels, int frames)
{
    // For a file being written, sf_open takes rate, channel count and format from this struct; the
    // other fields stay zero.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    // Samples are interleaved, one value per channel for each frame. The largest caller asks for
    // 4,608,000 frames of 8 channels, 36,864,000 floats, which still fits the int product.
    std::vector<float> samples(size_t(frames * channels));
    // Every channel gets the same sample at amplitude 0.5. Mixing down by averaging therefore
    // leaves the peak at 0.5, which soundFileDecode relies on.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = 0.5f * float(std::sin(2 * M_PI * 440 * i / rate));
    // The count is in frames, not single values. libsndfile converts the floats to the file's own
    // sample format as it writes.
    sf_writef_float(f, samples.data(), frames);
    // Closing finishes the header and flushes the data, so the file can be decoded only after
    // this.
    sf_close(f);
    return true;
}

} // namespace

// Slots that need files put them in one temporary folder and build the file names from the row's
// tag or a fixed name of their own, so rows do not meet each other's files.
class TestPlatform : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and removes the folder with its contents when destroyed.
    QTemporaryDir m_dir;

private slots:
    // The IPv6 address shown beside the IPv4 one, from the kernel's table of addresses.
    void globalIPv6Choice_data()
    {
        // The table has the layout of Linux's /proc/net/if_inet6: address as 32 hex digits,
        // interface index, prefix length, scope, flags and interface name. An empty "shown" means
        // no address qualifies.
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("shown");
        const QByteArray lo = "00000000000000000000000000000001 01 80 10 80       lo\n";
        const QByteArray link = "fe800000000000000000000000000005 02 40 20 80     eth0\n";
        // Its scope field is 00, the same as for the global addresses below, so the choice has to
        // look at the fd prefix as well.
        const QByteArray ula = "fd007e57000000000000000000000002 02 40 00 80     eth0\n";
        const QByteArray temporary = "20010db8000000001111222233334444 02 40 00 01     eth0\n";
        const QByteArray stable = "20010db8000000000000000000000005 02 40 00 80     eth0\n";
        QTest::newRow("none but loopback and link-local") << lo + link << QString();
        QTest::newRow("a unique local address is not global") << lo + ula << QString();
        // The stable address comes last in the table, so taking the first one with global scope
        // would fail. The result is also shortened, from 32 digits to 2001:db8::5.
        QTest::newRow("the stable one, not the temporary") << temporary + ula + stable << "2001:db8::5";
        // These two differ from the stable line in the flags field, 20 and 40 against 80, and both
        // stand before it.
        QTest::newRow("deprecated and tentative left out")
            << QByteArray("20010db8000000000000000000000006 02 40 00 20 eth0\n"
                          "20010db8000000000000000000000007 02 40 00 40 eth0\n") +
                   stable
            << "2001:db8::5";
        QTest::newRow("a cut line is skipped") << QByteArray("20010db8 02\n") + stable << "2001:db8::5";
    }
    void globalIPv6Choice()
    {
        QFETCH(QByteArray, table);
        QFETCH(QString, shown);
        QCOMPARE(GlobalIPv6::choose(table), shown);
    }

    void helpFileParse_data()
    {
        // "topics" counts all topics in the text; the remaining columns describe the first topic
        // only.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("topics");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("context");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<bool>("popup");
        QTest::addColumn<QString>("body");
        // Header lines run from the title to the blank line. Keywords are split at semicolons and
        // trimmed, so "Voice; Talk window" gives two, and the body loses its final line end.
        QTest::newRow("full header")
            << "== Talk\ncontext: 30\nkeywords: Voice; Talk window\npopup: yes\n\nSpeak up.\n"
            << 1 << "Talk" << 30 << QStringList{"Voice", "Talk window"} << true << "Speak up.";
        // The blank line is optional: the first line that is not a header line already belongs to
        // the body. Missing headers give context 0, no keywords and no popup.
        QTest::newRow("no header, body right after the title")
            << "== Plain\nFirst line.\nSecond line.\n"
            << 1 << "Plain" << 0 << QStringList{} << false << "First line.\nSecond line.";
        QTest::newRow("comments and text before the first topic are dropped")
            << "# comment\nstray\n== A\n\nx\n== B\n\ny\n"
            << 2 << "A" << 0 << QStringList{} << false << "x";
        // "; One ;;" splits into four pieces of which only "One" is kept, and no CR may stay
        // behind in the title, keywords or body.
        QTest::newRow("empty keywords and CRLF line ends")
            << "== W\r\nkeywords: ; One ;;\r\n\r\nBody\r\n"
            << 1 << "W" << 0 << QStringList{"One"} << false << "Body";
        QTest::newRow("a header word inside the body is text")
            << "== T\n\nNote the context: here.\n"
            << 1 << "T" << 0 << QStringList{} << false << "Note the context: here.";
        QTest::newRow("no topics") << "just text\n" << 0 << "" << 0 << QStringList{} << false << "";
    }
    void helpFileParse()
    {
        QFETCH(QString, text);
        QFETCH(int, topics);
        const HelpFile file = HelpFile::parse(text);
        QCOMPARE(file.topics().size(), topics);
        // Without topics there is no first element to read, and the row's other columns are only
        // fillers.
        if (topics == 0)
            return;
        const HelpTopic& t = file.topics().first();
        // QTEST compares the value with the column of that name in the current row, so these
        // columns need no QFETCH.
        QTEST(t.title, "title");
        QTEST(t.context, "context");
        QTEST(t.keywords, "keywords");
        QTEST(t.popupOnly, "popup");
        QTEST(t.body, "body");
    }

    void helpTextIsNeverMarkup()
    {
        // The fields are given in order: title, context, keywords, popupOnly, body. Title and body
        // both carry tags, because both end up in the HTML.
        const HelpTopic t{
            QStringLiteral("<i>T</i>"), 0, {}, false, QStringLiteral("a <b>b</b> & c\n- <li>item")};
        const QString html = HelpFile::toHtml(t);
        QVERIFY(!html.contains(QLatin1String("<b>")));
        QVERIFY(!html.contains(QLatin1String("<i>")));
        QVERIFY(html.contains(QLatin1String("&lt;b&gt;b&lt;/b&gt; &amp; c")));
        // The outer tags come from toHtml, which turns a line starting with "- " into a list item.
        // The inner ones were typed in the text and must come out escaped, so escaping may not
        // touch the tags toHtml adds.
        QVERIFY(html.contains(QLatin1String("<li>&lt;li&gt;item</li>")));
    }

    void shippedHelpCoversEveryWindow()
    {
        const HelpFile file = HelpFile::load(QLatin1String(HelpFileName));
        QVERIFY(!file.isEmpty());
        const QStringList keywords{"Main Window",
                                   "Delay",
                                   "Chatting",
                                   "SCRIBBLE",
                                   "SCRIBBLE Options",
                                   "IRC Server",
                                   "Answering Machine",
                                   "Microphone Sensitivity",
                                   "Leave a Message on a Remote Answering Machine",
                                   "Voice Communications"};
        for (const QString& k : keywords) {
            // topicForKeyword gives an index into topics(), negative when nothing matches. The
            // check right below leaves the slot on failure, so the lookups after it do not use a
            // bad index.
            const int topic = file.topicForKeyword(k);
            QVERIFY2(topic >= 0, qPrintable(k));
            QVERIFY2(file.topics()[topic].body.size() > 200, qPrintable(k)); // a real page, not a stub
            QVERIFY2(!file.topics()[topic].popupOnly, qPrintable(k));
        }
        // The item-help topics of the main window's controls, 26 and 27 among them.
        for (int context : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 26, 27})
            QVERIFY2(file.topicForContext(context) >= 0, qPrintable(QString::number(context)));
        QVERIFY(file.topics()[file.topicForContext(26)].title.contains(QLatin1String("call")));
        QVERIFY(file.topics()[file.topicForContext(27)].title.contains(QLatin1String("Hanging up")));
        // The index must hold more than the ten keywords above, so the other topics have to be
        // listed too.
        QVERIFY(file.index().size() > keywords.size());
    }

    void helpViewerRequests()
    {
        // The viewer is one shared object whose page, index and filter carry over from request to
        // request. The steps below build on each other and must stay in this order.
        HelpViewer& viewer = HelpViewer::instance();
        // The keyword is not the title: "Delay" finds the topic whose title is "Delay monitor".
        ShowHelpTopic(QStringLiteral("Delay"));
        QVERIFY(viewer.isVisible());
        QCOMPARE(viewer.currentTitle(), QStringLiteral("Delay monitor"));
        ShowHelpTopic(QStringLiteral("chatting")); // keywords match without regard to case
        QCOMPARE(viewer.currentTitle(), QStringLiteral("Text chat"));

        ShowHelpTopic(QStringLiteral("No such keyword"));
        // A keyword without a topic opens the index, with the word already in the filter, in place
        // of a page.
        QVERIFY(viewer.indexShown());
        QCOMPARE(viewer.indexFilter(), QStringLiteral("No such keyword"));

        ShowHelpSearch(); // the whole index
        QVERIFY(viewer.indexShown());
        // The filter text left by the failed lookup must be gone, otherwise the list would not
        // show the whole index compared below.
        QCOMPARE(viewer.indexFilter(), QString());
        QCOMPARE(viewer.findChild<QListWidget*>(QStringLiteral("HelpIndex"))->count(),
                 HelpFile::load(QLatin1String(HelpFileName)).index().size());

        ShowHelpContents();
        QVERIFY(!viewer.indexShown());
        QCOMPARE(viewer.currentTitle(), QStringLiteral("Welcome to Velnaro"));

        // A help file that does not exist makes the request return false, even though the keyword
        // itself is a known one.
        QVERIFY(!viewer.request(QStringLiteral("MISSING.HLP"), HelpViewer::HelpKey, QStringLiteral("Delay")));
        // The shared viewer outlives this slot, so its window is put away before the next slots
        // run.
        viewer.hide();
    }

    void settingsReadBackAsWritten_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("line"); // how it stands in the file, empty: not checked
        QTest::newRow("comma") << "Smith, John" << QByteArray("UserName=Smith, John\n");
        QTest::newRow("semicolon") << "a;b ; c" << QByteArray("UserName=a;b ; c\n");
        QTest::newRow("backslashes") << "C:\\sounds\\ring.wav"
                                     << QByteArray("UserName=C:\\sounds\\ring.wav\n");
        QTest::newRow("hash and equals") << "#1 = top" << QByteArray("UserName=#1 = top\n");
        QTest::newRow("non-ASCII") << "Zo\u00eb \u00df \u20ac"
                                   << QByteArray("UserName=Zo\xc3\xab \xc3\x9f \xe2\x82\xac\n");
        QTest::newRow("empty") << "" << QByteArray("UserName=\n");
        // The quotes in the file keep the outer spaces from being trimmed when it is read back;
        // they are not part of the value.
        QTest::newRow("surrounding spaces") << "  padded " << QByteArray("UserName=\"  padded \"\n");
        // From here on the written form is left open, so only the round trip is checked.
        QTest::newRow("quoted whole") << "\"Bob\"" << QByteArray();
        QTest::newRow("line breaks and tab") << "one\ntwo\r\tthree" << QByteArray();
        QTest::newRow("control character") << QString(QChar(1)) + "x" << QByteArray();
        // QSettings uses the @Variant prefix for values it serialises itself. A user's text that
        // looks like one must come back as plain text.
        QTest::newRow("looks like a variant") << "@Variant(\\0\\0)" << QByteArray();
    }
    void settingsReadBackAsWritten()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, line);
        // The row's tag makes the file name, so each row starts without a file from an earlier
        // one.
        const QString path = m_dir.filePath(QStringLiteral("rt-%1.ini").arg(QTest::currentDataTag()));
        // Writing and reading use two separate store objects. The value has to pass through the
        // file and cannot come from the first object's memory.
        SettingsStore(path).SaveSetting(QStringLiteral("Startup"), QStringLiteral("UserName"), value);
        QCOMPARE(
            SettingsStore(path).GetSetting(QStringLiteral("Startup"), QStringLiteral("UserName"), "unset"),
            value);
        // The read back above proves only that the store understands itself; this looks at the raw
        // bytes, including UTF-8 for non-ASCII text.
        if (!line.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll().contains(line), line.constData()); // a person reads it as it is
        }
    }

    void handEditedSettingsReadExactly()
    {
        const QString path = m_dir.filePath(QStringLiteral("hand.ini"));
        // Works on a copy, because the SaveSetting below rewrites the file and the fixture must
        // keep its hand-made form.
        QVERIFY(
            QFile::copy(QStringLiteral(VELNARO_SOURCE_DIR "/tests/platform/fixtures/hand-edited.ini"), path));
        // QFile::copy also copies the permissions, so a read-only source tree would give a file
        // the store cannot write.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        SettingsStore store(path);
        // Run before and after the rewrite. A comparison that fails inside leaves only the lambda,
        // but QTest still records the slot as failed.
        const auto check = [&] {
            // The fallback "missing" tells a key that was not found from one that is present with
            // an empty value.
            const auto get = [&](const char* key) {
                return store.GetSetting(QStringLiteral("Startup"), QLatin1String(key),
                                        QStringLiteral("missing"));
            };
            QCOMPARE(get("UserName"), QStringLiteral("Smith, John Jr.")); // the last of a repeated key
            QCOMPARE(get("EMail"), QStringLiteral("john@example.org ; work"));
            QCOMPARE(get("WavFile"), QStringLiteral("C:\\sounds\\ring; old.wav"));
            QCOMPARE(get("Ring"), QStringLiteral("a,b,c"));
            QCOMPARE(get("Nothing"), QStringLiteral("missing"));
            const auto book = store.GetAllSettings(QStringLiteral("AddBook"));
            // Checked before book[1] is read, since a shorter list would make that index invalid.
            QCOMPARE(book.size(), 2);
            QCOMPARE(book[1].second, QStringLiteral("gamma, the third"));
        };
        check();
        // Writing another value rewrites the file; the hand-edited ones stay exactly as they were.
        store.SaveSetting(QStringLiteral("Startup"), QStringLiteral("ServerMode"), QStringLiteral("-1"));
        check();
        // Shows that the save took effect, so the second check did not merely read an untouched
        // file.
        QCOMPARE(store.GetSetting(QStringLiteral("Startup"), QStringLiteral("ServerMode")),
                 QStringLiteral("-1"));
    }

    void soundFileDecode_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        // Frames are counted at the row's own rate: 11025 at 22050 Hz is half a second and should
        // decode to about 4000 frames at 8000 Hz.
        QTest::addColumn<int>("frames");
        QTest::newRow("16-bit stereo 22050 Hz") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 22050 << 2 << 11025;
        QTest::newRow("8-bit mono 8000 Hz") << (SF_FORMAT_WAV | SF_FORMAT_PCM_U8) << 8000 << 1 << 4000;
        QTest::newRow("float mono 48000 Hz") << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << 48000 << 1 << 4800;
        QTest::newRow("GSM 6.10 WAV as the answering machine stores")
            << (SF_FORMAT_WAV | SF_FORMAT_GSM610) << 8000 << 1 << 3200;
    }
    void soundFileDecode()
    {
        QFETCH(int, format);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, frames);
        const QString path = m_dir.filePath(QStringLiteral("tone%1.wav").arg(QTest::currentDataTag()));
        QVERIFY(writeTone(path, format, rate, channels, frames));
        const DecodedSound sound = SoundFile::decode(path);
        QVERIFY(sound.isValid());
        // Mixed down to mono at 8000 Hz, the form the program uses.
        QCOMPARE(sound.sampleRate, 8000);
        QCOMPARE(sound.channels, 1);
        // The expected length is frames × 8000 / rate, for example 4800 × 8000 / 48000 = 800.
        // Resampling and block padding may shift it by fewer than 320 frames. The product is taken
        // in 64 bits.
        QVERIFY(std::abs(sound.frames() - qint64(frames) * 8000 / rate) < 320); // GSM pads to whole frames
        float peak = 0;
        for (float s : sound.samples)
            peak = std::max(peak, std::abs(s));
        // The tone was written with a peak of 0.5. The range rejects silence, wrong scaling of a
        // sample format, and stereo that was added up to 1.0 where it should be averaged.
        QVERIFY(peak > 0.3f && peak < 0.7f);
    }

    void soundFileCostIsBoundedInBytes_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("seconds");
        // 12 s of 8 channels at 384 kHz held 147 MB of samples before the cap.
        QTest::newRow("8 channels at 384 kHz") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 384000 << 8 << 12;
        // 600 s at 8000 Hz would be 4,800,000 samples. No resampling or mixing shrinks this row,
        // so only the cap on samples can hold it down.
        QTest::newRow("mono 8 kHz, longer than the cap")
            << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 8000 << 1 << 600;
    }
    void soundFileCostIsBoundedInBytes()
    {
        QFETCH(int, format);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, seconds);
        const QString path = m_dir.filePath(QStringLiteral("big%1.flac").arg(QTest::currentDataTag()));
        // rate × seconds is the number of frames, 384000 × 12 = 4,608,000 in the first row.
        QVERIFY(writeTone(path, format, rate, channels, rate * seconds));
        const DecodedSound sound = SoundFile::decode(path);
        QVERIFY(sound.isValid());
        QCOMPARE(sound.channels, 1);
        QCOMPARE(sound.sampleRate, 8000);
        // Counts the memory of the decoded samples, not the size of the file. The first row comes
        // to 96,000 floats, 384,000 bytes, although its source is far larger.
        const qint64 bytes = qint64(sound.samples.size() * sizeof(float));
        QVERIFY2(bytes <= SoundFile::MaxBytes, qPrintable(QString::number(bytes)));
        // The sound must not be cut shorter than needed either: the full length or MaxSamples,
        // whichever is less, to within 400 samples or 50 ms.
        QVERIFY(std::abs(sound.frames() - std::min<qint64>(8000LL * seconds, SoundFile::MaxSamples)) < 400);
    }

    void badSoundFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("text, not sound") << QByteArray("hello, this is not a wave file at all\n");
        // The length 16 is given because the bytes contain zeros; without it the array would end
        // at the first one.
        QTest::newRow("RIFF header cut short") << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
        // A header that claims 2 GB of data with none behind it.
        QByteArray lying("RIFF\xff\xff\xff\x7f"
                         "WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00"
                         "\x80\x3e\x00\x00\x02\x00\x10\x00"
                         "data\xff\xff\xff\x7f",
                         44);
        // The array ends right after the header of its data chunk, so not one sample follows.
        QTest::newRow("header claims far more data than the file holds") << lying;
    }
    void badSoundFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        const DecodedSound sound = SoundFile::decodeBytes(bytes);
        QVERIFY(!sound.isValid());
        // Guards against reserving room by the size the header claims before any data has been
        // read.
        QVERIFY(sound.samples.size() < 1024);
    }

    void resolveFallsBackToBuiltInRings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // "expected" is the path resolve should return; the :/ prefix marks a file built into the
        // program as a Qt resource.
        QTest::newRow("missing ringout.wav") << "ringout.wav"
                                             << ":/velnaro/sounds/ringout.wav";
        // Only the file name decides on the fallback; the folder that was asked for is dropped.
        QTest::newRow("missing yeah.wav in another folder") << "/nonexistent/dir/yeah.wav"
                                                            << ":/velnaro/sounds/yeah.wav";
        QTest::newRow("ring names without regard to case") << "RingOut.WAV"
                                                           << ":/velnaro/sounds/ringout.wav";
        // An empty result means there is nothing to play, so callers have to check for it.
        QTest::newRow("other missing names play nothing") << "MyMsg.wav"
                                                          << "";
        QTest::newRow("empty name") << ""
                                    << "";
    }
    void resolveFallsBackToBuiltInRings()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(SoundPlayer::resolve(name), expected);
        // Also decodes the built-in sound itself, so a resource that is missing or damaged fails
        // here even when its path is right.
        if (!expected.isEmpty())
            QVERIFY(SoundFile::decode(expected).durationMs() > 300);
    }

    void existingFileIsPlayedAsIs()
    {
        const QString path = m_dir.filePath(QStringLiteral("ringout.wav"));
        // The file carries the name of a built-in ring on purpose: a file that exists must win
        // over the fallback.
        QVERIFY(writeTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 800));
        QCOMPARE(SoundPlayer::resolve(path), path);
    }

    // The program's modules: one that is there gives its table, one that is not (or lacks the
    // entry, or was built for another interface version, or names none) gives null and says why,
    // and nothing is loaded twice.
    void modulesLoadOnceOrSayWhyNot()
    {
        const int32_t version = QtAudioModule::InterfaceVersion;
        QString error;
        const void* audio =
            LoadModuleEntry("libvelnaro-qtaudio.so", "velnaro_qtaudio_module", version, &error);
        QVERIFY2(audio, qPrintable(error));
        // Asking again must give the same pointer. The error argument may be left out.
        QCOMPARE(LoadModuleEntry("libvelnaro-qtaudio.so", "velnaro_qtaudio_module", version), audio);
        // The program's own accessor has to end at the same table as the direct load.
        QCOMPARE(static_cast<const void*>(QtAudioModule::get()), audio);

        QVERIFY(!LoadModuleEntry("libvelnaro-missing.so", "entry", version, &error));
        QVERIFY2(error.contains(QLatin1String("libvelnaro-missing.so not found")), qPrintable(error));
        // Cleared so that the check two lines below sees the reason for this failure and not the
        // text of the one before.
        error.clear();
        QVERIFY(!LoadModuleEntry("libvelnaro-qtaudio.so", "no_such_entry", version, &error));
        QVERIFY(!error.isEmpty());
        // The program's own folder must be the first place searched. value(0) gives an empty
        // string for an empty list, so that case fails the comparison without a crash.
        QCOMPARE(ModuleCandidates("libwirelet.so").value(0),
                 QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libwirelet.so")));
    }

    // A module built for another interface version is refused before its entry runs (the test
    // module's entry aborts), and the reason names both versions; so is one that names none.
    void modulesOfAnotherVersionAreRefused()
    {
        const int32_t version = QtAudioModule::InterfaceVersion;
        QString error;
        // The test module reports version + 1. If its entry were called, std::abort would end the
        // whole test program and not just this slot.
        QVERIFY(!LoadModuleEntry("libvelnaro-test-otherversionmodule.so", "velnaro_qtaudio_module", version,
                                 &error));
        QCOMPARE(error,
                 QStringLiteral("libvelnaro-test-otherversionmodule.so was built for interface version %1, "
                                "the program needs %2: not loaded")
                     .arg(version + 1)
                     .arg(version));
        error.clear();
        // A second try must be refused again: a library already seen once may not be taken as
        // loaded and accepted.
        QVERIFY(!LoadModuleEntry("libvelnaro-test-otherversionmodule.so", "velnaro_qtaudio_module", version,
                                 &error));
        QVERIFY(error.contains(QLatin1String("interface version")));

        error.clear();
        QVERIFY(!LoadModuleEntry("libvelnaro-test-noversionmodule.so", "velnaro_qtaudio_module", version,
                                 &error));
        // This module exports no version function, and the message has to name the symbol that was
        // not found.
        QVERIFY2(error.contains(QLatin1String("velnaro_module_version")), qPrintable(error));
    }

    void noSoundDevicePlaysNothingQuietly()
    {
        // This slot and the next have opposite conditions, so a given machine runs one of them and
        // skips the other.
        if (hasSoundOutput())
            QSKIP("this machine has a sound device");
        SoundPlayer player;
        // Both modes report failure through the return value, and the player must not count as
        // playing afterwards.
        QVERIFY(!player.play(QStringLiteral("ringout.wav"), SoundPlayer::Mode::Sync));
        QVERIFY(!player.play(QStringLiteral("yeah.wav"), SoundPlayer::Mode::Async));
        QVERIFY(!player.isPlaying());
    }

    // Run by tst_platform_sound on a private sound server; skipped where there is no device.
    void playsThroughARealDevice()
    {
        if (!hasSoundOutput())
            QSKIP("no sound device here");
        SoundPlayer player;
        QElapsedTimer waited;
        waited.start();
        QVERIFY(player.play(QStringLiteral("yeah.wav"),
                            SoundPlayer::Mode::Sync)); // built in, about half a second
        // Sync returns only when the sound has ended. The bound lies below the sound's length of
        // about half a second to leave room for timing.
        QVERIFY(waited.elapsed() >= 300);              // it waited for the sound
        QVERIFY(!player.isPlaying());

        // Created before play, so the signal cannot be missed however early it comes.
        QSignalSpy finished(&player, &SoundPlayer::finished);
        QVERIFY(player.play(QStringLiteral("ringout.wav"), SoundPlayer::Mode::Async));
        QVERIFY(player.isPlaying()); // returns at once while the sound plays
        // wait runs the event loop, through which the end of the sound is reported, and gives up
        // after 10 seconds.
        QVERIFY(finished.wait(10000));
        QVERIFY(!player.isPlaying());

        // A new sound replaces the one playing.
        QVERIFY(player.play(QStringLiteral("ringout.wav"), SoundPlayer::Mode::Async));
        QVERIFY(player.play(QStringLiteral("yeah.wav"), SoundPlayer::Mode::Async));
        // lastSource holds the path resolve found, not the name that was asked for.
        QCOMPARE(player.lastSource(), QStringLiteral(":/velnaro/sounds/yeah.wav"));
        // The second sound is still running here, so this checks that stop takes effect at once.
        player.stop();
        QVERIFY(!player.isPlaying());
    }

    void pictureLists()
    {
        // Pictures are numbered from 1 up to and including Count, and both lists must have one at
        // every number.
        for (int i = 1; i <= Pictures::Count; ++i) {
            QVERIFY(!ImgIcons(i).pixmap(32, 32).isNull());
            QVERIFY(!ImageList1(i).pixmap(32, 32).isNull());
        }
        // Numbers outside the range give a null icon. 14 has to stay above Count, so this list
        // must change if a fourteenth picture is added.
        for (int i : {0, 14, -1}) {
            QVERIFY(ImgIcons(i).isNull());
            QVERIFY(ImageList1(i).isNull());
        }
        // The connect and hang-up pictures must differ: the button shows the call state.
        QVERIFY(ImgIcons(Pictures::ConnectPicture).pixmap(32, 32).toImage() !=
                ImgIcons(Pictures::HangUpPicture).pixmap(32, 32).toImage());
    }

    // The overflow arrow the program's style hands out unread draws what the toolkit's own style
    // draws, at each size and in both directions, and is not a null icon.
    void overflowArrowIsTheStylesOwn()
    {
        ProgramStyle style;
        // A QProxyStyle without a base style passes requests on to the default one, which makes it
        // the reference for the comparison.
        QProxyStyle plain;
        for (const auto which :
             {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton})
            for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
                QStyleOption option;
                // The direction reaches standardIcon only through the option, so it must be set
                // before either icon is asked for.
                option.direction = direction;
                const QIcon deferred = style.standardIcon(which, &option);
                const QIcon own = plain.standardIcon(which, &option);
                QVERIFY(!deferred.isNull());
                // Asking for a pixmap makes the deferred icon draw, so the images are compared
                // here point by point and not the icons themselves.
                for (const int size : {8, 16, 32})
                    QCOMPARE(deferred.pixmap(size, size).toImage(), own.pixmap(size, size).toImage());
            }
        // An icon other than the two arrows must come out of the program's style unchanged.
        QCOMPARE(style.standardIcon(QStyle::SP_DialogOkButton).pixmap(16, 16).toImage(),
                 plain.standardIcon(QStyle::SP_DialogOkButton).pixmap(16, 16).toImage());
    }

    void twipsAtScreenResolution()
    {
        // One inch of twips must give as many pixels as the screen has dots per inch, rounded to a
        // whole number.
        QCOMPARE(Twips::toPixelsX(Twips::PerInch), int(std::lround(Twips::dpiX())));
        QCOMPARE(Twips::toPixelsY(0), 0);
        // Whole pixels lose part of the value, so the way back may be off by at most one pixel,
        // 1440 / dpi twips. At 96 dpi a pixel is 15 twips, and 1575 becomes 105 pixels and 1575
        // again.
        for (int twips : {15, 480, 1575, 9240})
            QVERIFY(std::abs(Twips::fromPixelsX(Twips::toPixelsX(twips)) - twips) <= 1440 / Twips::dpiX());
    }

    void tickCounterWraps()
    {
        // Put the counter 30 ms before its wrap and watch it pass.
        TickClock clock;
        // The offset is the wanted value less the current count, taken modulo 2^32, so the counter
        // then stands at about 0xFFFFFFE1.
        clock.setOffset(uint32_t(0xFFFFFFFFu - clock.GetTickCount() - 30));
        const uint32_t before = clock.GetTickCount();
        // A smaller value than before can only mean the counter has wrapped. It is polled for up
        // to 2 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(clock.GetTickCount() < before, 2000);
        const uint32_t after = clock.GetTickCount();
        // Unsigned subtraction works modulo 2^32: from 0xFFFFFFE1 to 9 it gives 40 ms. Code that
        // compares two counts directly would go wrong here.
        QVERIFY(uint32_t(after - before) < 1000); // the difference stays right across the wrap
    }

    void componentIsRegisteredFromBesideTheProgram()
    {
        // The test runs with a private, empty registry and sits beside libwirelet.so.
        QString error;
        // Everything below needs this registration, since the control is looked up in the
        // registry.
        QVERIFY2(ComponentSetup::ensureRegistered(&error), qPrintable(error));
        QVERIFY(wirelet::host::isRegistered(QLatin1String(wirelet::ProgId_WireletCtrl)));
        QVERIFY(QFile::exists(wirelet::host::registryPath()));
        // Created without a parent, so the unique_ptr is the only owner and deletes it at the end
        // of the slot.
        std::unique_ptr<WireletControl> control(
            WireletControl::create(QStringLiteral("Sock1"), nullptr, &error));
        QVERIFY2(control->isValid(), qPrintable(error));
        QVERIFY(!control->HostName().isEmpty());

        // Another build's component registered: the one beside the program takes its place.
        QTemporaryDir other;
        const QString beside =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libwirelet.so"));
        const QString copy = other.filePath(QStringLiteral("libwirelet.so"));
        // A copy in another folder stands in for the other build; what tells the two apart is the
        // path in the registry.
        QVERIFY(QFile::copy(beside, copy));
        QVERIFY2(wirelet::host::registerLibrary(copy, &error), qPrintable(error));
        // Makes sure the registry really points at the copy, otherwise the next step would have
        // nothing to replace.
        QCOMPARE(wirelet::host::registeredLibrary(QLatin1String(wirelet::ProgId_WireletCtrl)), copy);
        QVERIFY(ComponentSetup::ensureRegistered(&error));
        // Canonical paths are compared because the same library may be reached through a symbolic
        // link.
        QCOMPARE(QFileInfo(wirelet::host::registeredLibrary(QLatin1String(wirelet::ProgId_WireletCtrl)))
                     .canonicalFilePath(),
                 QFileInfo(beside).canonicalFilePath());
    }
};

int main(int argc, char* argv[])
{
    // A QApplication is needed, not just a QCoreApplication, because the slots open a window and
    // draw icons.
    return execAndExit<QApplication, TestPlatform>(argc, argv);
}

#include "tst_platform.moc"
