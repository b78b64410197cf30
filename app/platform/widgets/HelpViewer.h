// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HelpFile.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;

// The help viewer: a modeless window with the contents, a keyword index with search, and the
// topic text; plus the item-help popup by context number. One instance serves the program.
class HelpViewer : public QWidget {
    Q_OBJECT
public:
    // Command numbers a help request carries.
    enum Command {
        HelpContext = 0x0001,      // the topic of a context number
        HelpContents = 0x0003,     // the contents
        HelpContextPopup = 0x0008, // the item-help popup of a context number
        HelpKey = 0x0101,          // the topic of a keyword
        HelpPartialKey = 0x0105,   // the keyword search, opened on a keyword (empty: whole index)
    };

    static HelpViewer& instance();

    // Carries out one help request on the help file named fileName. False when the file or
    // the topic is not there (the contents and search still open on what there is).
    bool request(const QString& fileName, int command, const QString& keyword = {}, int context = 0,
                 QWidget* near = nullptr);

    void showContents();
    void showSearch(const QString& keyword);
    bool showKeyword(const QString& keyword);
    bool showContext(int context);
    bool popup(int context, QWidget* near);

    // What the viewer shows now, for tests: the topic's title, the tab, the last popup.
    QString currentTitle() const { return m_currentTitle; }
    bool indexShown() const;
    QString indexFilter() const;
    int lastPopupContext() const { return m_lastPopupContext; }
    QString lastPopupText() const { return m_lastPopupText; }

private:
    explicit HelpViewer(QWidget* parent = nullptr);
    bool loadFile(const QString& fileName);
    void showTopic(int index);
    void fillIndex(const QString& filter);
    void openIndexEntry(const QString& keyword);
    void present();

    HelpFile m_file;
    QString m_fileName;
    QTabWidget* m_tabs = nullptr;
    QListWidget* m_contents = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_index = nullptr;
    QTextBrowser* m_text = nullptr;
    QString m_currentTitle;
    int m_lastPopupContext = 0;
    QString m_lastPopupText;
};
