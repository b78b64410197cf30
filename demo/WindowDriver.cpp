// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include <chrono>

namespace {

// One clock for every process on the machine, so two copies' times compare.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 nowMs()
{
    return nowNs() / 1000000;
}

// Several top-level widgets may share a name, so a shown one wins; failing that, the first hidden
// one is returned, and null when the name is not found.
QWidget* window(const QString& name)
{
    QWidget* hidden = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != name)
            continue;
        if (w->isVisible())
            return w;
        hidden = hidden ? hidden : w;
    }
    return hidden;
}

// "Window/child".
QObject* find(const QString& path)
{
    // The first slash splits the path: "Main/send" looks for "send" inside "Main". Without a slash
    // the window itself is the answer.
    const int slash = path.indexOf(QLatin1Char('/'));
    QWidget* top = window(slash < 0 ? path : path.left(slash));
    if (!top || slash < 0)
        return top;
    // A shown widget first (a button and a tool-bar action can share a name), then an
    // action, then a hidden widget.
    const QString name = path.mid(slash + 1);
    QObject* action = nullptr;
    QObject* hidden = nullptr;
    for (QObject* o : top->findChildren<QObject*>(name)) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->isVisible())
            return o;
        // slot refers to one of the two fallbacks, and the first object of each kind is kept. An
        // object that is not a widget goes in with the actions, whatever its class.
        QObject*& slot = w ? hidden : action;
        slot = slot ? slot : o;
    }
    if (action || hidden)
        return action ? action : hidden;
    // Menu entries without a name go by their text, as a user reads it ("Send!").
    for (QAction* a : top->findChildren<QAction*>()) {
        // text() returns a copy, so dropping the shortcut mark leaves the menu as it is: "&Send!"
        // is compared as "Send!".
        if (a->text().remove(QLatin1Char('&')) == name)
            return a;
    }
    return nullptr;
}

// Top-level rows only, one per line, with tabs between the columns. The "lines" condition in
// settle() counts on this form: two rows of two columns read as "a\tb\nc\td", which is two lines.
QString modelText(const QAbstractItemModel& model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.index(r, c).data().toString();
        rows << cells.join(QLatin1Char('\t'));
    }
    return rows.join(QLatin1Char('\n'));
}

// What a user reads on the object.
QString textOf(QObject* o)
{
    // The first cast that fits decides. Plain windows come near the end, so that a known control
    // shown as a window still gives its content rather than its title.
    if (auto* view = qobject_cast<QAbstractItemView*>(o))
        return view->model() ? modelText(*view->model()) : QString();
    if (auto* box = qobject_cast<QComboBox*>(o))
        return box->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(o))
        return edit->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(o))
        return text->toPlainText();
    if (auto* label = qobject_cast<QLabel*>(o))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(o))
        return button->text();
    if (auto* action = qobject_cast<QAction*>(o))
        return action->text();
    if (auto* bar = qobject_cast<QStatusBar*>(o)) {
        QStringList parts{bar->currentMessage()};
        for (QLabel* l : bar->findChildren<QLabel*>())
            parts << l->text();
        // Empty parts go, so that a bar with no message and one label reads as that label alone,
        // without a separator.
        parts.removeAll(QString());
        return parts.join(QStringLiteral(" | "));
    }
    if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
        return w->windowTitle();
    return o->property("text").toString();
}

// The keys are also the names of the flag conditions in settle(), so renaming one here breaks the
// waits that use it. "checked" is set for buttons and actions, not for other widgets.
QJsonObject stateOf(QObject* o)
{
    QJsonObject s{{QStringLiteral("text"), textOf(o)}};
    if (auto* w = qobject_cast<QWidget*>(o)) {
        s[QStringLiteral("enabled")] = w->isEnabled();
        s[QStringLiteral("visible")] = w->isVisible();
    } else if (auto* a = qobject_cast<QAction*>(o)) {
        s[QStringLiteral("enabled")] = a->isEnabled();
        s[QStringLiteral("visible")] = a->isVisible();
        s[QStringLiteral("checked")] = a->isChecked();
    }
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        s[QStringLiteral("checked")] = b->isChecked();
    return s;
}

// Keys for an editable combo box have to go to the line edit inside it. An action is no widget and
// gives null, which makes handle() refuse the request.
QWidget* typingTarget(QObject* o)
{
    if (auto* box = qobject_cast<QComboBox*>(o); box && box->lineEdit())
        return box->lineEdit();
    return qobject_cast<QWidget*>(o);
}

QString safeName(const QString& name)
{
    QString s = name;
    for (QChar& c : s) {
        if (!c.isLetterOrNumber())
            c = QLatin1Char('_');
    }
    return s;
}

} // namespace

WindowDriver::WindowDriver(const QString& serverPath, QObject* parent) : QObject(parent)
{
    m_waitTimer.setInterval(10);
    connect(&m_waitTimer, &QTimer::timeout, this, &WindowDriver::checkWaits);
    connect(&m_socket, &QLocalSocket::readyRead, this, &WindowDriver::readRequests);
    // The driver goes with its demo: a copy whose driver has gone ends, as if closed.
    connect(&m_socket, &QLocalSocket::disconnected, qApp, [] { QCoreApplication::exit(0); });
    // Connecting comes last, when the signals are already wired up.
    m_socket.connectToServer(serverPath);
}

void WindowDriver::readRequests()
{
    // A read may end in the middle of a line, so the rest stays in m_pending until its newline
    // comes. With one and a half requests in the buffer, the first is handled now and the second
    // on a later readyRead.
    m_pending += m_socket.readAll();
    for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // A line that is not a JSON object is dropped without a reply.
        if (doc.isObject())
            handle(doc.object());
    }
}

void WindowDriver::reply(qint64 id, QJsonObject answer)
{
    answer[QStringLiteral("id")] = id;
    // Stamped as the reply is made, so for a wait it is the time at which the condition was found
    // to hold. A double keeps whole nanoseconds exactly up to 2^53, about 104 days on the clock.
    answer[QStringLiteral("at")] = double(nowNs());
    if (!answer.contains(QStringLiteral("ok")))
        answer[QStringLiteral("ok")] = true;
    m_socket.write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    // Pushes the reply out now instead of on the next pass of the event loop, which an action may
    // keep busy.
    m_socket.flush();
}

void WindowDriver::replyError(qint64 id, const QString& error)
{
    reply(id, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
}

void WindowDriver::handle(const QJsonObject& request)
{
    const qint64 id = request.value(QStringLiteral("id")).toInteger();
    const QString op = request.value(QStringLiteral("op")).toString();
    const QString path = request.value(QStringLiteral("w")).toString();

    // Handled before the look-up below, because the widget or dialog waited for need not exist
    // yet; the look-up would refuse the request at once.
    if (op == QLatin1String("wait") || op == QLatin1String("answer")) {
        const int timeout = request.value(QStringLiteral("timeout")).toInt(10000);
        Wait wait{id, request, nowMs() + timeout};
        // Tried once straight away, so a condition that already holds is answered without a tick.
        // Otherwise the reply comes later from checkWaits(), and other requests are served in the
        // meantime.
        if (!settle(wait)) {
            m_waits.append(wait);
            m_waitTimer.start();
        }
        return;
    }
    if (op == QLatin1String("boxes")) {
        QJsonArray texts;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                texts.append(box->windowTitle() + QStringLiteral(": ") + box->text());
        }
        reply(id, {{QStringLiteral("boxes"), texts}});
        return;
    }
    if (op == QLatin1String("shots")) {
        // Every shown window into FOLDER/PREFIX-NAME.png.
        const QDir dir(request.value(QStringLiteral("folder")).toString());
        const QString prefix = request.value(QStringLiteral("prefix")).toString();
        QJsonArray saved;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->objectName().isEmpty())
                continue;
            const QString file =
                dir.filePath(prefix + QLatin1Char('-') + safeName(w->objectName()) + QStringLiteral(".png"));
            // A picture that could not be saved is missing from the list, while the reply is still
            // ok; the caller has to look at "files".
            if (w->grab().save(file))
                saved.append(file);
        }
        reply(id, {{QStringLiteral("files"), saved}});
        return;
    }

    // From here on the request needs an object that exists now. A hidden one will do, as find()
    // falls back on it.
    QObject* target = find(path);
    if (!target) {
        replyError(id, QStringLiteral("no %1 to be seen").arg(path));
        return;
    }
    if (op == QLatin1String("read")) {
        reply(id, stateOf(target));
        return;
    }
    if (op == QLatin1String("grab")) {
        auto* w = qobject_cast<QWidget*>(target);
        const QString file = request.value(QStringLiteral("file")).toString();
        if (!w || !w->grab().save(file))
            replyError(id, QStringLiteral("cannot save %1 as %2").arg(path, file));
        else
            reply(id, {});
        return;
    }

    // Actions: replied to at once, done from the event loop.
    QPointer<QObject> guarded(target);
    std::function<void()> action;
    // Qt ignores click() and trigger() on something disabled, so an ok reply means the click was
    // accepted, not that it had an effect. A wait on "enabled" beforehand settles that.
    if (op == QLatin1String("click")) {
        if (auto* button = qobject_cast<QAbstractButton*>(target))
            action = [button] { button->click(); };
        else if (auto* a = qobject_cast<QAction*>(target))
            action = [a] { a->trigger(); };
    } else if (op == QLatin1String("type")) {
        if (QWidget* w = typingTarget(target)) {
            const QString text = request.value(QStringLiteral("text")).toString();
            // One key per character, its key code the character's own (Qt's keys are
            // Unicode), so any script types as it would on a keyboard for it.
            action = [w, text] {
                w->setFocus();
                // The key code is that of the upper-case letter while the text keeps its case: "a"
                // goes out as Key_A with the text "a".
                for (const QChar c : text)
                    QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c),
                                        Qt::NoModifier);
            };
        }
    } else if (op == QLatin1String("key")) {
        if (QWidget* w = typingTarget(target)) {
            const QKeySequence key(request.value(QStringLiteral("key")).toString());
            // Only the first chord of the sequence is sent: "Ctrl+K, Ctrl+C" presses Ctrl+K. An
            // empty one leaves action unset and is refused below.
            if (!key.isEmpty())
                action = [w, key] { QTest::keyClick(w, key[0].key(), key[0].keyboardModifiers()); };
        }
    } else if (op == QLatin1String("select")) {
        // A click on the row, as a user picks it.
        auto* view = qobject_cast<QAbstractItemView*>(target);
        const int row = request.value(QStringLiteral("row")).toInt();
        // A missing "row" reads as 0, the first row. The range is checked now, but the cell's
        // place is worked out when the click is made.
        if (view && view->model() && row >= 0 && row < view->model()->rowCount())
            action = [view, row] {
                const QRect cell = view->visualRect(view->model()->index(row, 0));
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
            };
    } else if (op == QLatin1String("drag")) {
        // Left button down at the first point, through the others, up at the last.
        auto* w = qobject_cast<QWidget*>(target);
        QList<QPoint> points;
        for (const QJsonValue& p : request.value(QStringLiteral("points")).toArray())
            points << QPoint(p.toArray().at(0).toInt(), p.toArray().at(1).toInt());
        // Points are in the widget's own coordinates. [[10,10],[40,10],[40,30]] presses at 10,10,
        // moves to 40,10 and 40,30 and releases there; a single point is a press and release in
        // place.
        if (w && !points.isEmpty())
            action = [w, points] {
                QTest::mousePress(w, Qt::LeftButton, {}, points.first());
                for (const QPoint& p : points.mid(1))
                    QTest::mouseMove(w, p);
                QTest::mouseRelease(w, Qt::LeftButton, {}, points.last());
            };
    }
    // An unknown op, a target of the wrong kind and an unusable argument all end here, as each
    // leaves action empty.
    if (!action) {
        replyError(id, QStringLiteral("cannot %1 %2").arg(op, path));
        return;
    }
    reply(id, {});
    // If the action opens a modal box, its nested event loop goes on serving the socket and the
    // wait timer, so an "answer" request can still reach that box.
    QTimer::singleShot(0, this, [guarded, action] {
        if (guarded)
            action();
    });
}

// Conditions: "contains" and "equals" (text), "lines" (at least so many lines of text), "atLeast" (the
// text's last number), "visible", "enabled", "checked"; for "answer", a modal box or dialog to be up, which
// gets "text" in its entry and is accepted.
bool WindowDriver::settle(const Wait& wait)
{
    const QJsonObject& r = wait.request;
    if (r.value(QStringLiteral("op")).toString() == QLatin1String("answer")) {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog)
            return false;
        // The entry is filled before the dialog is accepted, so the program reads the new text. In
        // a dialog without a line edit the text is ignored and the dialog is accepted all the
        // same.
        if (r.contains(QStringLiteral("text"))) {
            if (auto* edit = dialog->findChild<QLineEdit*>())
                edit->setText(r.value(QStringLiteral("text")).toString());
        }
        reply(wait.id, {{QStringLiteral("text"), dialog->windowTitle()}});
        QPointer<QDialog> guarded(dialog);
        // Accepting is put off because it can set off lengthy work in the program; the reply is
        // out by then. The guard covers a dialog that goes away first.
        QTimer::singleShot(0, this, [guarded] {
            if (guarded)
                guarded->accept();
        });
        return true;
    }
    // Looked up afresh at each check, so a widget made or shown after the wait began is found, and
    // no pointer is kept that could go stale.
    QObject* target = find(r.value(QStringLiteral("w")).toString());
    if (!target)
        return false;
    watch(target);
    const QJsonObject state = stateOf(target);
    const QString text = state.value(QStringLiteral("text")).toString();
    // The conditions given must hold together. With none given, the wait is over as soon as the
    // target exists.
    bool holds = true;
    if (r.contains(QStringLiteral("contains")))
        holds = holds && text.contains(r.value(QStringLiteral("contains")).toString());
    if (r.contains(QStringLiteral("equals")))
        holds = holds && text == r.value(QStringLiteral("equals")).toString();
    // Text with two line breaks counts as three lines. Empty text would count as one, hence the
    // separate test.
    if (r.contains(QStringLiteral("lines")))
        holds = holds && !text.isEmpty() &&
                text.count(QLatin1Char('\n')) + 1 >= r.value(QStringLiteral("lines")).toInt();
    if (r.contains(QStringLiteral("atLeast"))) {
        // Digits followed by no further digit up to the end: "12 of 340 bytes" gives 340, so an
        // "atLeast" of 300 holds.
        const QRegularExpression number(QStringLiteral("(-?\\d+)\\D*$"));
        const QRegularExpressionMatch m = number.match(text);
        holds = holds && m.hasMatch() &&
                m.captured(1).toLongLong() >= r.value(QStringLiteral("atLeast")).toInteger();
    }
    for (const char* flag : {"visible", "enabled", "checked"}) {
        const QString key = QLatin1String(flag);
        if (r.contains(key))
            holds = holds && state.value(key).toBool() == r.value(key).toBool();
    }
    if (holds)
        reply(wait.id, state);
    return holds;
}

void WindowDriver::checkWaits()
{
    const qint64 now = nowMs();
    for (qsizetype i = 0; i < m_waits.size();) {
        // A copy, because the entry is removed before its id and request go into the time-out
        // reply.
        const Wait wait = m_waits[i];
        // Tried before the deadline is looked at, so a condition that holds at the last check
        // still counts as met. After a removal i stays put, as the next wait has moved into its
        // place.
        if (settle(wait)) {
            m_waits.removeAt(i);
        } else if (now > wait.deadline) {
            m_waits.removeAt(i);
            replyError(wait.id, QStringLiteral("timed out waiting for %1")
                                    .arg(QString::fromUtf8(
                                        QJsonDocument(wait.request).toJson(QJsonDocument::Compact))));
        } else {
            ++i;
        }
    }
    if (m_waits.isEmpty())
        m_waitTimer.stop();
}

// A change on the awaited widget is seen at once, not at the next tick (the chat latency
// figure rests on it).
void WindowDriver::watch(QObject* target)
{
    // settle() comes here again at every check of a pending wait; the unique connections keep the
    // same signal from being wired up twice. They outlast the wait, and a later signal then finds
    // an empty list.
    if (auto* view = qobject_cast<QAbstractItemView*>(target); view && view->model()) {
        QAbstractItemModel* model = view->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, &WindowDriver::checkWaits,
                Qt::UniqueConnection);
        connect(model, &QAbstractItemModel::dataChanged, this, &WindowDriver::checkWaits,
                Qt::UniqueConnection);
        return;
    }
    // Found by signature, so it works for whichever class has this signal, such as QLineEdit.
    // QLabel has none and QPlainTextEdit's carries no argument, so those rely on the 10 ms timer,
    // as do changes of the flags.
    const int signal = target->metaObject()->indexOfSignal("textChanged(QString)");
    if (signal >= 0)
        connect(target, target->metaObject()->method(signal), this,
                metaObject()->method(metaObject()->indexOfSlot("checkWaits()")), Qt::UniqueConnection);
}
