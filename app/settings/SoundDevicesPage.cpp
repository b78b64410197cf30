// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundDevicesPage.h"

#include "SoundDeviceChoice.h"

#include <QtAudioModule.h>
#include <SoundFile.h>
#include <SoundPlayer.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>

using Side = SoundDeviceChoice::Side;

// Captures from one input and shows how loud it is.
class SoundDevicesPage::Meter final : public CaptureSink {
public:
    explicit Meter(QProgressBar& bar) : m_bar(bar) {}
    virtual ~Meter() { stop(); }
    bool start(const QtAudioModule& devices, const QByteArray& id)
    {
        CaptureDevice* device = nullptr;
        if (devices.openCapture(id, *this, &device) != DeviceResult::Ok)
            return false;
        // Owned before it starts, so a device that fails to start is still released with the
        // meter.
        m_device.reset(device);
        return m_device->start() == DeviceResult::Ok;
    }
    void stop()
    {
        if (m_device)
            m_device->stop();
        m_device.reset();
    }
    // The samples are unsigned 8-bit with silence at 128. The block's largest distance from it
    // becomes the level: a sample of 192 gives 64, and 64 * 100 / 127 is 50; a sample of 0 gives
    // 128 and so 100. An empty block gives 0. This sets a widget, so it must run on the GUI
    // thread.
    void captured(const uint8_t* samples, size_t count) override
    {
        int peak = 0;
        for (size_t i = 0; i < count; ++i)
            peak = std::max(peak, std::abs(int(samples[i]) - 128));
        m_bar.setValue(std::min(100, peak * 100 / 127));
    }

private:
    QProgressBar& m_bar;
    std::unique_ptr<CaptureDevice> m_device;
};

// Builds the widgets only; both boxes stay empty until fill() runs on the first show.
SoundDevicesPage::SoundDevicesPage(SoundDeviceChoice& choice, QWidget* parent)
    : QWidget(parent), m_choice(choice)
{
    setObjectName(QStringLiteral("Devices"));
    m_input = new QComboBox;
    m_input->setObjectName(QStringLiteral("AudioInput"));
    m_output = new QComboBox;
    m_output->setObjectName(QStringLiteral("AudioOutput"));
    m_level = new QProgressBar;
    m_level->setObjectName(QStringLiteral("InputLevel"));
    m_level->setRange(0, 100);
    m_level->setTextVisible(false);
    m_level->setAccessibleName(QStringLiteral("Microphone level"));
    m_test = new QPushButton(QStringLiteral("Test"));
    m_test->setObjectName(QStringLiteral("TestSound"));
    // In a dialog a push button is otherwise an auto-default one, and Enter could play the test
    // sound.
    m_test->setAutoDefault(false);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("DeviceStatus"));
    m_status->setWordWrap(true);

    auto* grid = new QGridLayout(this);
    auto* inLabel = new QLabel(QStringLiteral("&Microphone:"));
    inLabel->setBuddy(m_input);
    auto* levelLabel = new QLabel(QStringLiteral("Level:"));
    levelLabel->setBuddy(m_level);
    auto* outLabel = new QLabel(QStringLiteral("S&peakers:"));
    outLabel->setBuddy(m_output);
    grid->addWidget(inLabel, 0, 0);
    grid->addWidget(m_input, 0, 1, 1, 2);
    grid->addWidget(levelLabel, 1, 0);
    grid->addWidget(m_level, 1, 1, 1, 2);
    grid->addWidget(outLabel, 2, 0);
    grid->addWidget(m_output, 2, 1);
    grid->addWidget(m_test, 2, 2);
    grid->addWidget(m_status, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);

    // A change of the box while the page is hidden must not open the microphone; showEvent()
    // starts the meter later.
    connect(m_input, &QComboBox::currentIndexChanged, this, [this] {
        if (isVisible())
            startMeter();
    });
    connect(m_test, &QPushButton::clicked, this, &SoundDevicesPage::playTest);
}

// Runs while the level bar, which the meter refers to, still exists: QWidget's destructor deletes
// the children later.
SoundDevicesPage::~SoundDevicesPage()
{
    stopMeter();
    stopTest();
}

int SoundDevicesPage::level() const
{
    return m_level->value();
}

void SoundDevicesPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Filled once: later shows keep the boxes and their selections and only restart the meter.
    if (!m_filled)
        fill();
    startMeter();
}

void SoundDevicesPage::hideEvent(QHideEvent* event)
{
    stopMeter();
    stopTest();
    QWidget::hideEvent(event);
}

void SoundDevicesPage::fill()
{
    m_filled = true;
    QString why;
    m_devices = QtAudioModule::get(&why);
    const auto list = [this](QComboBox& box, Side side) {
        box.clear();
        const QList<SoundDeviceInfo> devices =
            m_devices ? (side == Side::Input ? m_devices->inputs() : m_devices->outputs())
                      : QList<SoundDeviceInfo>();
        QString fallback;
        for (const SoundDeviceInfo& d : devices)
            if (d.isDefault)
                fallback = d.description;
        // The first entry carries an empty id, which stands for the default device. With nothing
        // chosen it stays current, as the first item added to an empty box is.
        box.addItem(fallback.isEmpty() ? QStringLiteral("Default")
                                       : QStringLiteral("Default (%1)").arg(fallback),
                    QByteArray());
        for (const SoundDeviceInfo& d : devices)
            box.addItem(d.description, d.id);
        const QByteArray chosen = m_choice.chosen(side);
        if (chosen.isEmpty())
            return;
        int at = box.findData(chosen);
        if (at < 0) {
            const QString name =
                m_choice.chosenName(side).isEmpty() ? QString::fromUtf8(chosen) : m_choice.chosenName(side);
            // A chosen device that is absent now still gets an entry, so apply() keeps the choice
            // instead of replacing it by the default.
            box.addItem(QStringLiteral("%1 (not connected)").arg(name), chosen);
            at = box.count() - 1;
        }
        box.setCurrentIndex(at);
    };
    {
        // The page already counts as visible here, so each change of index would start the meter;
        // showEvent() does it once after fill().
        const QSignalBlocker quiet(m_input);
        list(*m_input, Side::Input);
    }
    list(*m_output, Side::Output);
    if (!m_devices)
        m_status->setText(QStringLiteral("No sound devices: %1").arg(why));
    else if (m_input->count() == 1 && m_output->count() == 1)
        m_status->setText(QStringLiteral("The sound server offers no devices."));
}

void SoundDevicesPage::startMeter()
{
    // The old capture ends before a new one opens, and the bar falls back to 0 in case none
    // starts.
    stopMeter();
    m_level->setValue(0);
    if (!m_devices || !m_devices->hasInput())
        return;
    // The meter is its own capture sink, so it is made at its final address before the device gets
    // a reference to it.
    m_meter = std::make_unique<Meter>(*m_level);
    if (!m_meter->start(*m_devices, m_input->currentData().toByteArray()))
        m_meter.reset();
}

void SoundDevicesPage::stopMeter()
{
    m_meter.reset();
}

void SoundDevicesPage::playTest()
{
    stopTest();
    if (!m_devices)
        return;
    const DecodedSound sound = SoundFile::decode(SoundPlayer::resolve(QStringLiteral("ringout.wav")));
    QString why;
    m_sound = m_devices->play(m_output->currentData().toByteArray(), sound, &why);
    m_status->setText(m_sound ? QString() : QStringLiteral("The test sound did not play: %1").arg(why));
    // At the sound's end stopTest() releases it and clears m_sound.
    if (m_sound)
        m_sound->finished = [this] { stopTest(); };
}

void SoundDevicesPage::stopTest()
{
    // m_sound is cleared before the release, so a nested or repeated call finds nothing to release
    // twice.
    if (SoundOutput* sound = std::exchange(m_sound, nullptr))
        sound->release();
}

void SoundDevicesPage::apply(SettingsStore& store)
{
    if (!m_filled)
        return; // never shown: nothing was chosen here
    for (auto [box, side] : {std::pair{m_input, Side::Input}, std::pair{m_output, Side::Output}}) {
        const QByteArray id = box->currentData().toByteArray();
        QString name = box->currentText();
        // The suffix was added by fill() for display. Stored as part of the name it would come
        // back doubled, as in "Headset (not connected) (not connected)".
        if (id == m_choice.chosen(side) && name.endsWith(QLatin1String(" (not connected)")))
            name = m_choice.chosenName(side);
        m_choice.choose(side, id, name);
    }
    m_choice.save(store);
}
