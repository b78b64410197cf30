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

    QTabWidget* TabStrip1 = nullptr;
    std::array<QWidget*, 5> Picture1{};
    QLineEdit* usernm = nullptr;
    QLineEdit* email = nullptr;
    QLineEdit* AnsMessage = nullptr;
    QLineEdit* RingTone = nullptr;
    QLineEdit* RingDisconnect = nullptr;
    QLabel* PTR = nullptr;
    QPushButton* Sound = nullptr;
    QPushButton* Browse = nullptr;
    QListWidget* List1 = nullptr;
    QPushButton* Add = nullptr;
    QPushButton* Delete = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPushButton* Add1 = nullptr;
    QPushButton* Delete1 = nullptr;
    QCheckBox* SRVMode = nullptr;
    QCheckBox* SNDMode = nullptr;
    QCheckBox* MSGWindow = nullptr;
    std::array<QRadioButton*, 2> QSound{};
    QComboBox* AcceptFrom = nullptr; // who may ring, in the order of IncomingCallGate::Policy
    QPushButton* Close1 = nullptr;
    QPushButton* Cancel = nullptr;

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
    QLineEdit* m_pointed = nullptr; // the sound field PTR stands beside
    QPointer<QDrag> m_drag;         // a drag of ours over AnsMessage
};
