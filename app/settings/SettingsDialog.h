// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QDrag;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class Dialogs;
class SettingsStore;
class SoundDeviceChoice;
class SoundDevicesPage;
class SoundPreview;

// The modal dialog "Settings": user name and e-mail, the three sound files, the address book,
// the IRC server list and the start-up options. Its fields are loaded afresh from the store at
// each opening and written only by Close1; the address book and the server list are written at
// once by their buttons, so Cancel does not undo them. It knows nothing of the main window:
// what it needs of the program comes through Hooks.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        // Close1: empty the main window's host box and fill it again from the address book.
        std::function<void()> refillHostName;
        // One line for the user, such as a sound file that could not be played.
        std::function<void(const QString&)> report;
        std::function<void(const QString&)> showHelpTopic;
        // The program's sound devices, which the page "Devices" shows and Close1 changes; null,
        // no such page.
        SoundDeviceChoice* devices = nullptr;
    };

    // The sound fields by the numbers Pos holds.
    enum SoundField { AnsMessageField = 1, RingToneField = 2, RingDisconnectField = 3 };

    SettingsDialog(SettingsStore& store, Dialogs& dialogs, SoundPreview& sound, Hooks hooks,
                   QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Sets the text of the three sound fields to black.
    void Clear_Colors();
    // The sound field last left (or, while one has the focus, that one); 1 after loading.
    int Pos() const { return m_pos; }
    // The file chosen by the last Browse.
    QString Temp() const { return m_temp; }

    // Closing by any way (Close1, Cancel, Escape, the title bar) ends a sound still playing.
    void done(int result) override;

    QTabWidget* tabs() const { return m_tabs; }
    // The page of tab 0 to 4.
    QWidget* page(int index) const { return m_pages.at(size_t(index)); }
    QLineEdit* userNameBox() const { return m_userName; }
    QLineEdit* emailBox() const { return m_email; }
    // The three sound fields.
    QLineEdit* answerMessageBox() const { return m_answerMessage; }
    QLineEdit* ringToneBox() const { return m_ringTone; }
    QLineEdit* ringDisconnectBox() const { return m_ringDisconnect; }
    // The pointer beside the sound field Pos names.
    QLabel* soundPointer() const { return m_pointer; }
    QPushButton* playSoundButton() const { return m_playSound; }
    QPushButton* browseButton() const { return m_browse; }
    QListWidget* addressList() const { return m_addresses; }
    QPushButton* addAddressButton() const { return m_addAddress; }
    QPushButton* deleteAddressButton() const { return m_deleteAddress; }
    QTreeWidget* serverList() const { return m_servers; }
    QPushButton* addServerButton() const { return m_addServer; }
    QPushButton* deleteServerButton() const { return m_deleteServer; }
    QCheckBox* serverModeBox() const { return m_serverMode; }
    QCheckBox* soundModeBox() const { return m_soundMode; }
    QCheckBox* messageWindowBox() const { return m_messageWindow; }
    QRadioButton* normalQualityButton() const { return m_quality[0]; }
    QRadioButton* highQualityButton() const { return m_quality[1]; }
    // Who may ring, in the order of IncomingCallGate::Policy.
    QComboBox* acceptFromBox() const { return m_acceptFrom; }
    QCheckBox* encryptedOnlyBox() const { return m_encryptedOnly; }
    QCheckBox* portMappingBox() const { return m_portMapping; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildUserInfo();
    QWidget* buildSounds();
    QWidget* buildAddressBook();
    QWidget* buildIrcServers();
    QWidget* buildGeneral();
    void setTabOrder();
    void Form_Load();

    QLineEdit* soundField(int pos) const;
    int soundFieldNumber(const QObject* widget) const;
    void soundFieldFocused(QLineEdit* field);
    void placePointer();

    void Sound_Click();
    void Browse_Click();
    void Add_Click();
    void Delete_Click();
    void Add1_Click();
    void Delete1_Click();
    void Close1_Click();

    SettingsStore& m_store;
    Dialogs& m_dialogs;
    SoundPreview& m_sound;
    Hooks m_hooks;
    int m_pos = AnsMessageField;
    QString m_temp;
    QTabWidget* m_tabs = nullptr;
    std::array<QWidget*, 5> m_pages{};
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_answerMessage = nullptr;
    QLineEdit* m_ringTone = nullptr;
    QLineEdit* m_ringDisconnect = nullptr;
    QLabel* m_pointer = nullptr; // "PTR"
    QPushButton* m_playSound = nullptr;
    QPushButton* m_browse = nullptr;
    QListWidget* m_addresses = nullptr;
    QPushButton* m_addAddress = nullptr;
    QPushButton* m_deleteAddress = nullptr;
    QTreeWidget* m_servers = nullptr;
    QPushButton* m_addServer = nullptr;
    QPushButton* m_deleteServer = nullptr;
    QCheckBox* m_serverMode = nullptr;
    QCheckBox* m_soundMode = nullptr;
    QCheckBox* m_messageWindow = nullptr;
    std::array<QRadioButton*, 2> m_quality{};
    QComboBox* m_acceptFrom = nullptr; // who may ring, in the order of IncomingCallGate::Policy
    QCheckBox* m_encryptedOnly = nullptr;
    QCheckBox* m_portMapping = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_cancel = nullptr;
    QLineEdit* m_pointed = nullptr; // the sound field the pointer stands beside
    QPointer<QDrag> m_drag;         // a drag of ours over AnsMessage
    SoundDevicesPage* m_devicesPage = nullptr;
    QCheckBox* m_trayClose = nullptr; // "TrayClose" in [Startup]
};
