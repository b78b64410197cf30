// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <memory>

class CaptureDevice;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class SettingsStore;
class SoundDeviceChoice;
class SoundOutput;
struct QtAudioModule;

// The Settings dialog's page "Devices": the microphone and the speakers, from the sound server's
// list, with a level meter that runs on the chosen microphone while the page shows, and a test
// sound on the chosen speakers. Asks the sound server (and loads the devices' module) only when
// it first shows; apply() makes the choice the program's and stores it.
class SoundDevicesPage : public QWidget {
    Q_OBJECT
public:
    explicit SoundDevicesPage(SoundDeviceChoice& choice, QWidget* parent = nullptr);
    ~SoundDevicesPage() override;

    void apply(SettingsStore& store);
    // The meter's level of the last captured block, 0 to 100.
    int level() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Meter;
    void fill();
    void startMeter();
    void stopMeter();
    void playTest();
    void stopTest();

    SoundDeviceChoice& m_choice;
    const QtAudioModule* m_devices = nullptr;
    bool m_filled = false;
    QComboBox* m_input = nullptr;
    QComboBox* m_output = nullptr;
    QProgressBar* m_level = nullptr;
    QPushButton* m_test = nullptr;
    QLabel* m_status = nullptr;
    std::unique_ptr<Meter> m_meter;
    SoundOutput* m_sound = nullptr; // released, never deleted, here
};
