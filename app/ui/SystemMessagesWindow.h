// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class BatchedLines;
class QTableView;
class QAction;
class SystemMessages;

// The System Messages window: a view on the program's SystemMessages, which collects the lines
// whether the window is shown or not. Closing the window unloads it, and with it its lines.
class SystemMessagesWindow : public QWidget {
    Q_OBJECT
public:
    explicit SystemMessagesWindow(SystemMessages& messages, QWidget* parent = nullptr);

    QTableView* List1() const { return m_list; }
    // "&Clear": empties the list.
    void Clear_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showNewest();
    // Widens the window, up to the screen's width, so the lines that arrived since the last
    // call show in full; once the user has sized the window it stays as they left it.
    void fitNewLines();

    SystemMessages& m_messages;
    QTableView* m_list = nullptr;
    QAction* m_clear = nullptr;
    BatchedLines* m_lines = nullptr; // what the view shows of SystemMessages
    int m_measuredRows = 0;          // rows fitNewLines has looked at
    bool m_userSized = false;
    bool m_fitting = false;
};
