// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

// Every modal interaction of the program: message boxes, input boxes and the common dialogs.
// The program's context holds QtDialogs (the widgets library); a test's holds ScriptedDialogs,
// so nothing ever blocks. Each part that shows a box is handed the dialogs it uses.
class Dialogs {
public:
    enum class Icon { None, Information, Warning, Critical, Question };
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
    // Values as the classic message-box functions return them.
    enum Answer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

    virtual ~Dialogs() = default;

    virtual Answer messageBox(const QString& text, const QString& title, Icon icon,
                              Buttons buttons = Buttons::Ok, QWidget* parent = nullptr) = 0;
    // Shows a message box with an OK button and returns at once, without waiting for it: for
    // news that must not hold what the program does next. Returns the box while it stays open
    // (it goes once dismissed), or null when none stays open.
    virtual QObject* showMessage(const QString& text, const QString& title, Icon icon,
                                 QWidget* parent = nullptr) = 0;
    // The text entered, or an empty text when cancelled.
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                             QWidget* parent = nullptr) = 0;
    virtual std::optional<QColor> chooseColor(const QColor& initial, QWidget* parent = nullptr) = 0;
    virtual std::optional<QFont> chooseFont(const QFont& initial, QWidget* parent = nullptr) = 0;
    // The file chosen, or an empty text when cancelled.
    virtual QString openFile(const QString& title, const QString& dir, const QString& filter,
                             QWidget* parent = nullptr) = 0;
    // The file to write, or an empty text when cancelled; proposed is the suggested name.
    virtual QString saveFile(const QString& title, const QString& proposed, const QString& filter,
                             QWidget* parent = nullptr) = 0;
};

// Records what would have been shown and returns queued answers (defaults when none queued:
// Ok/Yes, the default text, cancel for colour, font and file).
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind; // "message", "input", "color", "font", "file", "save"
        QString text; // the message or prompt; the filter of a file dialog
        QString title;
        Icon icon = Icon::None;
        bool modal = true; // false: shown by showMessage, which did not wait
    };

    QList<Shown> shown;
    QList<Answer> answers;
    QList<QString> inputs;
    QList<std::optional<QColor>> colors;
    QList<std::optional<QFont>> fonts;
    QList<QString> files;
    // Runs as each box or dialog is shown, with what was recorded.
    std::function<void(const Shown&)> showing;
    // Boxes from showMessage stay open until dismissMessages; by default each is dismissed at
    // once, as a modal box is answered at once.
    bool keepMessagesOpen = false;
    int openMessages() const { return int(m_open.size()); }
    void dismissMessages() { m_open.clear(); }

    QStringList texts() const;

    Answer messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons,
                      QWidget* parent) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     QWidget* parent) override;
    std::optional<QColor> chooseColor(const QColor& initial, QWidget* parent) override;
    std::optional<QFont> chooseFont(const QFont& initial, QWidget* parent) override;
    QString openFile(const QString& title, const QString& dir, const QString& filter,
                     QWidget* parent) override;
    QString saveFile(const QString& title, const QString& proposed, const QString& filter,
                     QWidget* parent) override;
    QObject* showMessage(const QString& text, const QString& title, Icon icon, QWidget* parent) override;

private:
    void record(const Shown& what);

    std::vector<std::unique_ptr<QObject>> m_open;
};
