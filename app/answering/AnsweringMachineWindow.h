// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessageStore.h"

#include <QMainWindow>

#include <functional>

class Dialogs;
class PlayLoop;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QToolButton;
class QTreeWidget;

// The answering machine window "Answering Machine - Messages": the list of stored messages,
// the play controls, the own greeting, delete and export, and the progress of incoming messages
// and outgoing greetings in its status bar. Loading reads the list; the window may be loaded
// without being shown (a message arrives while it is closed), and then only serves the status
// texts. Showing it and closing it switch the machine on and off (the service does that).
class AnsweringMachineWindow : public QMainWindow {
    Q_OBJECT
public:
    // Help and the own greeting go out through these; closed runs when the user closes it.
    struct Hooks {
        std::function<void(const QString& keyword)> showHelpTopic;
        std::function<void()> playOwnMessage;
        std::function<void()> closed;
        std::function<void()> storeChanged; // a message was deleted
    };

    // store gives the store as it is now (the settings file in use may change).
    using StoreOf = std::function<MessageStore()>;
    AnsweringMachineWindow(StoreOf store, PlayLoop& loop, Dialogs& dialogs, Hooks hooks,
                           QWidget* parent = nullptr);
    ~AnsweringMachineWindow() override;

    // Fills the list and NumMessages from the store; selects row 1.
    void LoadMessageList();
    // Appends the row of a message the store has just taken.
    void Add_Entry(int number);
    // The message number of row (1-based), 0 outside the list.
    int numberOfRow(int row) const;
    // The selected row, 1-based; 0 when none.
    int selectedRow() const;
    void selectRow(int row);
    void setStatusText(const QString& text);
    QString statusText() const;

    void Play();
    void Delete();
    void Export();

    QTreeWidget* messageList() const { return m_list; }
    // The number of the selected message, beside the play buttons.
    QLabel* messageNumberLabel() const { return m_messageNumber; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* playButton() const { return m_play; }
    QToolButton* stopButton() const { return m_stop; }
    QToolButton* nextButton() const { return m_next; }
    // "Own Message": plays the own greeting.
    QPushButton* ownMessageButton() const { return m_ownMessage; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* exportButton() const { return m_export; }
    // The hidden box that holds the count of stored messages.
    QLineEdit* messageCountBox() const { return m_messageCount; }
    // Shown over the list while it is empty.
    QLabel* emptyNote() const { return m_emptyNote; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar();
    void buildControls();
    void showPressed(QToolButton* button, bool pressed);
    void updateButtons();
    void fitColumns();
    QString pathOfRow(int row) const;

    StoreOf m_store;
    PlayLoop& m_loop;
    Dialogs& m_dialogs;
    Hooks m_hooks;
    QTreeWidget* m_list = nullptr;
    QLabel* m_messageNumber = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_play = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_continuous = nullptr;
    QPushButton* m_ownMessage = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_export = nullptr;
    QLineEdit* m_messageCount = nullptr;
    QLabel* m_emptyNote = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_panel1 = nullptr;
    bool m_playPressed = false;
};
