// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextComm.h"

#include "ChatChannel.h"
#include "ChatRecord.h"
#include "FormSetup.h"
#include "LogSink.h"
#include "ProgramState.h"
#include "Twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTime>

#include <algorithm>
#include <functional>
#include <utility>

namespace {
// The central widget lays out the controls in twips whenever its size changes.
class ChatArea : public QWidget {
public:
    ChatArea(std::function<void()> relayout, QWidget* parent)
        : QWidget(parent), m_relayout(std::move(relayout))
    {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_relayout();
    }

private:
    std::function<void()> m_relayout;
};

} // namespace

TextComm::TextComm(ChatChannel& channel, LogSink& log, QWidget* parent)
    : QMainWindow(parent), m_channel(channel), m_log(log)
{
    setObjectName(QStringLiteral("TextComm"));
    setWindowTitle(QStringLiteral("Text Communications"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(FormSetup::font());

    Close = menuBar()->addAction(QStringLiteral("&Close"));
    Help = menuBar()->addAction(QStringLiteral("&Help"));
    connect(Close, &QAction::triggered, this, &QWidget::close);
    connect(Help, &QAction::triggered, this, [this] { m_channel.showHelpTopic(QStringLiteral("Chatting")); });

    auto* area = new ChatArea([this] { layoutControls(); }, this);
    area->setAutoFillBackground(true);
    QPalette grey = area->palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    area->setPalette(grey);
    setCentralWidget(area);

    RemoteHostFrame = new QGroupBox(QStringLiteral("Remote Host"), area);
    RemoteHostList = new QListWidget(RemoteHostFrame);
    MyHostFrame = new QGroupBox(QStringLiteral("My Host"), area);
    MyHostList = new QListWidget(MyHostFrame);
    LblSndMsg = new QLabel(QStringLiteral("Send Msg:"), area);
    LblSndMsg->setTextFormat(Qt::PlainText);
    SendMsg = new QLineEdit(area);
    RemoteHostList->setObjectName(QStringLiteral("RemoteHostList"));
    MyHostList->setObjectName(QStringLiteral("MyHostList"));
    SendMsg->setObjectName(QStringLiteral("SendMsg"));
    SendMsg->installEventFilter(this);
    RemoteHostList->setAccessibleName(QStringLiteral("Remote Host transcript"));
    RemoteHostList->setAccessibleDescription(
        QStringLiteral("The peer's lines; the last is the line being typed"));
    MyHostList->setAccessibleName(QStringLiteral("My Host transcript"));
    MyHostList->setAccessibleDescription(QStringLiteral("The lines you sent"));
    SendMsg->setAccessibleName(QStringLiteral("Send Msg"));
    SendMsg->setAccessibleDescription(QStringLiteral("Type a line; Enter sends it"));
    LblSndMsg->setBuddy(SendMsg);
    // Long lines wrap instead of scrolling sideways.
    for (QListWidget* list : {RemoteHostList, MyHostList}) {
        list->setWordWrap(true);
        list->setTextElideMode(Qt::ElideNone);
        list->setResizeMode(QListView::Adjust);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    FormSetup::closeOnEscape(*this);

    Timer1.setInterval(LiveUpdateMs);
    connect(&Timer1, &QTimer::timeout, this, &TextComm::Timer1_Timer);

    // The starting size; the lists grow with the window.
    resize(FormSetup::twipsSize(7890, 5130));
    setMinimumSize(FormSetup::twipsSize(4000, 3000));
}

TextComm::~TextComm() = default;

void TextComm::open()
{
    if (!m_loaded)
        load();
    if (m_callEnded) {
        // A chat connection of a new call: the window goes on with it.
        m_callEnded = false;
        SendMsg->setEnabled(true);
        SendMsg->setPlaceholderText(QString());
        Timer1.start();
    }
    FormSetup::bringToFront(*this);
    SendMsg->setFocus();
}

void TextComm::load()
{
    m_loaded = true;
    ChatLineNo = 1;
    ChatTyping = false;
    m_receiver.clear();
    ChatFiller = ChatRecord::filler();
    RemoteHostList->clear();
    MyHostList->clear();
    SendMsg->clear();
    m_latin1Noted = false;
    // The last remote item is always the peer's line in progress.
    RemoteHostList->addItem(QString());
    scrollToLast(RemoteHostList);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    Timer1.start();
}

void TextComm::callEnded()
{
    if (!m_loaded || m_callEnded)
        return;
    m_callEnded = true;
    Timer1.stop();
    ChatTyping = false;
    SendMsg->setEnabled(false);
    SendMsg->setPlaceholderText(QStringLiteral("The call has ended"));
    MyHostList->addItem(QStringLiteral("(The call has ended; nothing typed here is sent.)"));
    scrollToLast(MyHostList);
}

void TextComm::closeEvent(QCloseEvent* event)
{
    unload();
    event->accept();
}

void TextComm::unload()
{
    if (!m_loaded)
        return;
    // Cleared first: the close word below may pump events, and a "ChatClose" crossing ours
    // must find the window already closed.
    m_loaded = false;
    Timer1.stop();
    m_channel.enableChatButton();
    if (m_channel.callState().MyRole == 1)
        m_channel.closeChatSocket();
    // A window left over from an ended call has no peer to tell, and a later call's peer
    // never saw this chat.
    if (std::exchange(m_callEnded, false)) {
        SendMsg->setEnabled(true);
        SendMsg->setPlaceholderText(QString());
        return;
    }
    if (m_channel.callState().ControlDown)
        return;
    m_channel.sendCommand(QStringLiteral("ChatClose"));
}

bool TextComm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SendMsg) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                SendMsg_Enter();
                return true; // swallowed
            }
        } else if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && !key->isAutoRepeat())
                ChatTyping = true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TextComm::SendMsg_Enter()
{
    if (!m_loaded || m_callEnded)
        return;
    const QString text = SendMsg->text();
    if (text.isEmpty())
        return; // an empty Enter sends nothing
    ChatTyping = false;
    const int lineNo = ChatLineNo;
    // The own pane shows the line as the peer will see it.
    const QString seen = m_channel.unicode() ? text : QString::fromLatin1(text.toLatin1());
    if (seen != text && !m_latin1Noted) {
        m_latin1Noted = true;
        MyHostList->addItem(QStringLiteral("(The peer's program takes Western European characters only; "
                                           "others arrive as \"?\".)"));
    }
    MyHostList->addItem(ChatRecord::numbered(lineNo, seen));
    scrollToLast(MyHostList);
    // Number and box move on before the send: the send pumps events, and an Enter or a tick
    // handled inside it must not send this line again.
    ++ChatLineNo;
    SendMsg->clear();
    m_channel.lineFinished(true, seen);
    m_channel.sendRecord(wireForm(ChatRecord::finished(lineNo, text)));
}

void TextComm::Timer1_Timer()
{
    if (!ChatTyping || !m_loaded || m_callEnded)
        return;
    // Cleared before the send, so a tick inside it does not send the same update again.
    ChatTyping = false;
    m_channel.sendRecord(wireForm(ChatRecord::live(ChatLineNo, SendMsg->text())));
}

void TextComm::Receive(const QString& text)
{
    if (!m_loaded || m_callEnded)
        return;
    m_receiver.append(text);
    const int overflows = m_receiver.overflows();
    const int malformed = m_receiver.malformed();
    QPointer<TextComm> alive(this);
    while (alive && m_loaded) {
        const auto record = m_receiver.take();
        if (!record)
            break;
        // Shown before the echo: the echo pumps events, and a record taken by a nested call
        // must land after this one in the list. The echo carries the line's bytes as they came.
        ChatReceiver::Record shown = *record;
        if (m_channel.unicode())
            shown.line = QString::fromUtf8(record->line.toLatin1());
        showRecord(shown);
        if (shown.finished())
            m_channel.lineFinished(false, withoutNumber(shown.shown()));
        if (!alive || !m_loaded)
            break;
        m_channel.sendCommand(QStringLiteral("ECHO: ") + record->line + QStringLiteral(", ") +
                              FormSetup::timeOfDay());
    }
    if (!alive)
        return;
    if (m_receiver.overflows() != overflows)
        m_log.LogMessage(QStringLiteral("Chat: unfinished text beyond %1 characters dropped")
                             .arg(ChatReceiver::MaxUnfinished));
    if (m_receiver.malformed() != malformed)
        m_log.LogMessage(QStringLiteral("Chat: a record without its start marker dropped"));
}

QString TextComm::wireForm(const QString& record) const
{
    // The socket carries one byte per character: UTF-8 goes as its bytes.
    return m_channel.unicode() ? QString::fromLatin1(record.toUtf8()) : record;
}

QString TextComm::withoutNumber(const QString& line)
{
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon <= 0)
        return line;
    for (qsizetype i = 0; i < colon; ++i)
        if (!line.at(i).isDigit())
            return line;
    return line.mid(colon + 2);
}

void TextComm::showRecord(const ChatReceiver::Record& record)
{
    const int last = RemoteHostList->count() - 1;
    if (last < 0)
        RemoteHostList->addItem(record.shown());
    else
        RemoteHostList->item(last)->setText(record.shown());
    if (record.finished()) {
        RemoteHostList->addItem(QString());
        scrollToLast(RemoteHostList);
    }
}

void TextComm::scrollToLast(QListWidget* list)
{
    if (list->count() == 0)
        return;
    list->setCurrentRow(list->count() - 1);
    list->scrollToItem(list->item(list->count() - 1));
    list->clearSelection();
}

void TextComm::layoutControls()
{
    const QWidget* area = centralWidget();
    if (!area)
        return;
    const int W = Twips::fromPixelsX(area->width());
    const int H = Twips::fromPixelsY(area->height());
    auto rect = [](int left, int top, int width, int height) {
        return QRect(Twips::toPixelsPoint(left, top),
                     Twips::toPixels(std::max(width, 0), std::max(height, 0)));
    };
    // The design's margins and rows grow with the font; the lists take what is left.
    const double s = FormSetup::scale();
    auto k = [s](int twips) { return int(twips * s); };
    RemoteHostFrame->setGeometry(rect(0, 0, W, H / 2 - k(50)));
    RemoteHostList->setGeometry(rect(k(120), k(240), W - k(240), H / 2 - k(50) - k(350)));
    MyHostFrame->setGeometry(rect(0, H / 2, W, H / 2 - k(400)));
    MyHostList->setGeometry(rect(k(120), k(240), W - k(240), H / 2 - k(850)));
    // The label keeps the width its text needs in the font in use; the box takes the rest of
    // the line, which is W - 1000 twips when the label fits in the 1000 twips left for it.
    // The box is never lower than its text needs; it grows upwards from the design's bottom.
    const QRect row = rect(0, H - k(350), W - k(60), k(315));
    const int high = std::max(row.height(), SendMsg->minimumSizeHint().height());
    const QRect box(row.left(), row.bottom() + 1 - high, row.width(), high);
    const QSize labelSize = LblSndMsg->sizeHint();
    const QRect label(QPoint(Twips::toPixelsX(k(60)), box.center().y() - labelSize.height() / 2), labelSize);
    LblSndMsg->setGeometry(label);
    const int boxLeft = std::max(Twips::toPixelsX(k(940)), label.right() + 5);
    SendMsg->setGeometry(QRect(QPoint(boxLeft, box.top()), QPoint(box.right(), box.bottom())));
}
