// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChatWindow.h"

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
#include <memory>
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

ChatWindow::ChatWindow(ChatChannel& channel, LogSink& log, QWidget* parent)
    : QMainWindow(parent), m_channel(channel), m_log(log),
      m_slicer(RecordsPerPass, [this] { return takeRecord(); })
{
    setObjectName(QStringLiteral("TextComm"));
    setWindowTitle(QStringLiteral("Text Communications"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(FormSetup::font());

    m_close = menuBar()->addAction(QStringLiteral("&Close"));
    m_help = menuBar()->addAction(QStringLiteral("&Help"));
    connect(m_close, &QAction::triggered, this, &QWidget::close);
    connect(m_help, &QAction::triggered, this,
            [this] { m_channel.showHelpTopic(QStringLiteral("Chatting")); });

    auto* area = new ChatArea([this] { layoutControls(); }, this);
    area->setAutoFillBackground(true);
    QPalette grey = area->palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    area->setPalette(grey);
    setCentralWidget(area);

    m_remoteFrame = new QGroupBox(QStringLiteral("Remote Host"), area);
    m_remoteTranscript = new QListWidget(m_remoteFrame);
    m_ownFrame = new QGroupBox(QStringLiteral("My Host"), area);
    m_ownTranscript = new QListWidget(m_ownFrame);
    m_sendLabel = new QLabel(QStringLiteral("Send Msg:"), area);
    m_sendLabel->setTextFormat(Qt::PlainText);
    m_sendBox = new QLineEdit(area);
    m_remoteTranscript->setObjectName(QStringLiteral("RemoteHostList"));
    m_ownTranscript->setObjectName(QStringLiteral("MyHostList"));
    m_sendBox->setObjectName(QStringLiteral("SendMsg"));
    m_sendBox->installEventFilter(this);
    m_remoteTranscript->setAccessibleName(QStringLiteral("Remote Host transcript"));
    m_remoteTranscript->setAccessibleDescription(
        QStringLiteral("The peer's lines; the last is the line being typed"));
    m_ownTranscript->setAccessibleName(QStringLiteral("My Host transcript"));
    m_ownTranscript->setAccessibleDescription(QStringLiteral("The lines you sent"));
    m_sendBox->setAccessibleName(QStringLiteral("Send Msg"));
    m_sendBox->setAccessibleDescription(QStringLiteral("Type a line; Enter sends it"));
    m_sendLabel->setBuddy(m_sendBox);
    // Long lines wrap instead of scrolling sideways.
    for (QListWidget* list : {m_remoteTranscript, m_ownTranscript}) {
        list->setWordWrap(true);
        list->setTextElideMode(Qt::ElideNone);
        list->setResizeMode(QListView::Adjust);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    FormSetup::closeOnEscape(*this);

    m_liveUpdate.setInterval(LiveUpdateMs);
    connect(&m_liveUpdate, &QTimer::timeout, this, &ChatWindow::Timer1_Timer);
    connect(&m_slicer, &BacklogSlicer::sliceEnded, this, [this](bool drained) {
        if (std::exchange(m_scrollDue, false) && m_loaded)
            scrollToLast(m_remoteTranscript);
        if (drained)
            emit backlogDone();
    });

    // The starting size; the lists grow with the window.
    resize(FormSetup::twipsSize(7890, 5130));
    setMinimumSize(FormSetup::twipsSize(4000, 3000));
}

ChatWindow::~ChatWindow() = default;

void ChatWindow::open()
{
    if (!m_loaded)
        load();
    if (m_callEnded) {
        // A chat connection of a new call: the window goes on with it.
        m_callEnded = false;
        m_sendBox->setEnabled(true);
        m_sendBox->setPlaceholderText(QString());
        m_liveUpdate.start();
    }
    FormSetup::bringToFront(*this);
    m_sendBox->setFocus();
}

void ChatWindow::load()
{
    m_loaded = true;
    m_chatLineNo = 1;
    m_chatTyping = false;
    m_receiver.clear();
    m_chatFiller = ChatRecord::filler();
    m_remoteTranscript->clear();
    m_ownTranscript->clear();
    m_remoteLength = m_myLength = 0;
    m_scrollDue = false;
    m_sendBox->clear();
    m_latin1Noted = false;
    // The last remote item is always the peer's line in progress.
    m_remoteTranscript->addItem(QString());
    scrollToLast(m_remoteTranscript);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    m_liveUpdate.start();
}

void ChatWindow::callEnded()
{
    if (!m_loaded || m_callEnded)
        return;
    m_callEnded = true;
    m_liveUpdate.stop();
    m_chatTyping = false;
    m_sendBox->setEnabled(false);
    m_sendBox->setPlaceholderText(QStringLiteral("The call has ended"));
    m_ownTranscript->addItem(QStringLiteral("(The call has ended; nothing typed here is sent.)"));
    scrollToLast(m_ownTranscript);
}

void ChatWindow::closeEvent(QCloseEvent* event)
{
    unload();
    event->accept();
}

void ChatWindow::unload()
{
    if (!m_loaded)
        return;
    // Cleared first: the close word below may pump events, and a "ChatClose" crossing ours
    // must find the window already closed.
    m_loaded = false;
    m_liveUpdate.stop();
    // What is still waiting is dropped with the window (it is loaded afresh): the socket may
    // be read again.
    m_receiver.clear();
    m_slicer.cancel();
    emit backlogDone();
    m_channel.enableChatButton();
    if (m_channel.callState().MyRole == 1)
        m_channel.closeChatSocket();
    // A window left over from an ended call has no peer to tell, and a later call's peer
    // never saw this chat.
    if (std::exchange(m_callEnded, false)) {
        m_sendBox->setEnabled(true);
        m_sendBox->setPlaceholderText(QString());
        return;
    }
    if (m_channel.callState().ControlDown)
        return;
    m_channel.sendCommand(QStringLiteral("ChatClose"));
}

bool ChatWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sendBox) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                SendMsg_Enter();
                return true; // swallowed
            }
        } else if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && !key->isAutoRepeat())
                m_chatTyping = true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void ChatWindow::SendMsg_Enter()
{
    if (!m_loaded || m_callEnded)
        return;
    const QString text = m_sendBox->text();
    if (text.isEmpty())
        return; // an empty Enter sends nothing
    m_chatTyping = false;
    const int lineNo = m_chatLineNo;
    // The own pane shows the line as the peer will see it.
    const QString seen = m_channel.unicode() ? text : QString::fromLatin1(text.toLatin1());
    if (seen != text && !m_latin1Noted) {
        m_latin1Noted = true;
        appendBounded(m_ownTranscript,
                      QStringLiteral("(The peer's program takes Western European characters only; "
                                     "others arrive as \"?\".)"));
    }
    appendBounded(m_ownTranscript, ChatRecord::capped(ChatRecord::numbered(lineNo, seen)));
    scrollToLast(m_ownTranscript);
    // Number and box move on before the send: the send pumps events, and an Enter or a tick
    // handled inside it must not send this line again.
    ++m_chatLineNo;
    m_sendBox->clear();
    m_channel.lineFinished(true, ChatRecord::capped(seen));
    m_channel.sendRecord(wireForm(ChatRecord::finished(lineNo, text)));
}

void ChatWindow::Timer1_Timer()
{
    if (!m_chatTyping || !m_loaded || m_callEnded)
        return;
    // Cleared before the send, so a tick inside it does not send the same update again.
    m_chatTyping = false;
    m_channel.sendRecord(wireForm(ChatRecord::live(m_chatLineNo, m_sendBox->text())));
}

void ChatWindow::Receive(const QString& text)
{
    if (!m_loaded || m_callEnded)
        return;
    m_receiver.append(text);
    m_slicer.run();
}

bool ChatWindow::takeRecord()
{
    if (!m_loaded)
        return false;
    const int overflows = m_receiver.overflows();
    const int malformed = m_receiver.malformed();
    const auto record = m_receiver.take();
    if (m_receiver.overflows() != overflows)
        m_log.LogMessage(QStringLiteral("Chat: unfinished text beyond %1 characters dropped")
                             .arg(ChatReceiver::MaxUnfinished));
    if (m_receiver.malformed() != malformed)
        m_log.LogMessage(QStringLiteral("Chat: a record without its start marker dropped"));
    if (!record)
        return false;
    // Shown before the echo: the echo pumps events, and a record taken by a nested call
    // must land after this one in the list. The echo carries the line's bytes as they came.
    ChatReceiver::Record shown = *record;
    if (m_channel.unicode())
        shown.line = QString::fromUtf8(record->line.toLatin1());
    if (shown.line.size() > ChatRecord::MaxShownLength + 1)
        shown.line =
            ChatRecord::capped(shown.shown()) + (shown.finished() ? QStringLiteral("\r") : QString());
    const QPointer<ChatWindow> alive(this);
    showRecord(shown);
    if (shown.finished())
        m_channel.lineFinished(false, withoutNumber(shown.shown()));
    if (!alive || !m_loaded)
        return false;
    m_channel.sendCommand(QStringLiteral("ECHO: ") + record->line + QStringLiteral(", ") +
                          FormSetup::timeOfDay());
    return alive && m_loaded;
}

QString ChatWindow::wireForm(const QString& record) const
{
    // The socket carries one byte per character: UTF-8 goes as its bytes.
    return m_channel.unicode() ? QString::fromLatin1(record.toUtf8()) : record;
}

QString ChatWindow::withoutNumber(const QString& line)
{
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon <= 0)
        return line;
    for (qsizetype i = 0; i < colon; ++i)
        if (!line.at(i).isDigit())
            return line;
    return line.mid(colon + 2);
}

void ChatWindow::showRecord(const ChatReceiver::Record& record)
{
    const int last = m_remoteTranscript->count() - 1;
    if (last < 0) {
        appendBounded(m_remoteTranscript, record.shown());
    } else {
        QListWidgetItem* item = m_remoteTranscript->item(last);
        m_remoteLength += record.shown().size() - item->text().size();
        item->setText(record.shown());
    }
    if (record.finished()) {
        appendBounded(m_remoteTranscript, QString());
        m_scrollDue = true;
    }
}

void ChatWindow::appendBounded(QListWidget* list, const QString& text)
{
    qsizetype& length = list == m_remoteTranscript ? m_remoteLength : m_myLength;
    list->addItem(text);
    length += text.size();
    // The newest line always stays, however long.
    while (list->count() > 1 && (list->count() > MaxTranscriptLines || length > MaxTranscriptLength)) {
        const std::unique_ptr<QListWidgetItem> oldest(list->takeItem(0));
        length -= oldest->text().size();
    }
}

void ChatWindow::scrollToLast(QListWidget* list)
{
    if (list->count() == 0)
        return;
    list->setCurrentRow(list->count() - 1);
    list->scrollToItem(list->item(list->count() - 1));
    list->clearSelection();
}

void ChatWindow::layoutControls()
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
    m_remoteFrame->setGeometry(rect(0, 0, W, H / 2 - k(50)));
    m_remoteTranscript->setGeometry(rect(k(120), k(240), W - k(240), H / 2 - k(50) - k(350)));
    m_ownFrame->setGeometry(rect(0, H / 2, W, H / 2 - k(400)));
    m_ownTranscript->setGeometry(rect(k(120), k(240), W - k(240), H / 2 - k(850)));
    // The label keeps the width its text needs in the font in use; the box takes the rest of
    // the line, which is W - 1000 twips when the label fits in the 1000 twips left for it.
    // The box is never lower than its text needs; it grows upwards from the design's bottom.
    const QRect row = rect(0, H - k(350), W - k(60), k(315));
    const int high = std::max(row.height(), m_sendBox->minimumSizeHint().height());
    const QRect box(row.left(), row.bottom() + 1 - high, row.width(), high);
    const QSize labelSize = m_sendLabel->sizeHint();
    const QRect label(QPoint(Twips::toPixelsX(k(60)), box.center().y() - labelSize.height() / 2), labelSize);
    m_sendLabel->setGeometry(label);
    const int boxLeft = std::max(Twips::toPixelsX(k(940)), label.right() + 5);
    m_sendBox->setGeometry(QRect(QPoint(boxLeft, box.top()), QPoint(box.right(), box.bottom())));
}
