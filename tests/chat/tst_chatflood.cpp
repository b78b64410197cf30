// SPDX-License-Identifier: GPL-3.0-or-later
// A real answering copy of the program against a raw caller that floods its chat connection:
// many short lines and then a hang-up, or a few huge lines. The next caller must be answered in
// good time, the copy's memory must stay bounded and its history file within its cap.
#include <ControlPeer.h>
#include <ProgramCopy.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace {

const QByteArray Answerer =
    "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Ann\nemail=ann@example.org\n";

// Far above what the copy needs when it keeps bounded transcripts (up to about 190 MiB seen on a
// loaded machine, with echoes of 4 MB lines waiting to be read), far below what it needs when it
// keeps all it is sent (over 580 MiB for the huge lines).
constexpr qint64 GrowthBoundKiB = 320 * 1024;

// The history cap and one note line.
constexpr qint64 HistoryBound = 4 * 1024 * 1024 + 200;

QByteArray chatRecord(const QByteArray& line)
{
    return blockingRecord(QString::fromLatin1(line + "\r$$XX$$$$ZZ$$"));
}

// Sends everything on chat while reading what comes back on the control connection, as a
// peer does that floods the chat and still takes the echoes; false when stuck for 30 s.
bool sendReading(RawPeer& chat, ControlPeer& caller, const QByteArray& bytes)
{
    qsizetype sent = 0;
    QElapsedTimer stuck;
    stuck.start();
    while (sent < bytes.size()) {
        pollfd fds[2] = {{chat.fd, POLLOUT, 0}, {caller.fd, POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (fds[1].revents & POLLIN)
            caller.drain();
        if (fds[0].revents & POLLOUT) {
            const ssize_t n = ::send(chat.fd, bytes.constData() + sent, size_t(bytes.size() - sent),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN)
                return false;
            if (n > 0) {
                sent += n;
                stuck.restart();
            }
        }
        if (stuck.elapsed() > 30000)
            return false;
    }
    return true;
}

} // namespace

class TestChatFlood : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VELNARO_SKIP_UNLESS_PROGRAM_BUILT();
        smallSanitizerQuarantine();
    }

    void init()
    {
        m_answerer = std::make_unique<ProgramCopy>(Answerer);
        QVERIFY(m_answerer->started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
    }

    void cleanup()
    {
        if (m_answerer)
            QVERIFY(m_answerer->stop());
        m_answerer.reset();
    }

    // Ten thousand short lines, then the caller hangs up while the copy still works through
    // them: the next caller is answered at once all the same.
    void shortLinesThenHangUp()
    {
        ControlPeer caller;
        RawPeer chat;
        QVERIFY(callAndChat(caller, chat));
        const qint64 before = residentKiB(m_answerer->pid());
        QByteArray flood;
        for (int n = 1; n <= 10000; ++n)
            flood += chatRecord(QByteArray::number(n) + ": flood line " + QByteArray::number(n));
        QVERIFY(chat.send(flood));
        // Some of it is shown and echoed before the hang-up.
        QTRY_VERIFY_WITH_TIMEOUT(caller.count(QStringLiteral("ECHO: ")) > 100, 10000);
        // The caller's side closes and reads on, as a program does that hangs up while data
        // still comes in: the answerer's sends keep working and the call just ends.
        ::shutdown(chat.fd, SHUT_WR);
        ::shutdown(caller.fd, SHUT_WR);

        QElapsedTimer waited;
        waited.start();
        QTRY_VERIFY_WITH_TIMEOUT(noServiceListening(), 10000);
        ControlPeer next;
        QVERIFY(next.connect(6001));
        QTRY_VERIFY_WITH_TIMEOUT(next.withPrefix(QStringLiteral("MyInfoAnn")).has_value(), 10000);
        qInfo("the next caller was answered after %lld ms", waited.elapsed());
        const qint64 after = residentKiB(m_answerer->pid());
        qInfo("resident memory %lld KiB before the flood, %lld KiB after", before, after);
        QVERIFY2(after - before < GrowthBoundKiB,
                 qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));
    }

    // Lines of nearly 4 MB each: shown and kept cut, so neither memory nor the history grows
    // with them; each is still echoed whole, and a delay probe behind them is answered.
    void hugeLines()
    {
        ControlPeer caller;
        RawPeer chat;
        QVERIFY(callAndChat(caller, chat));
        const qint64 before = residentKiB(m_answerer->pid());
        constexpr int Lines = 24;
        const QByteArray text(4000000, 'w');
        for (int n = 1; n <= Lines; ++n)
            QVERIFY(sendReading(chat, caller, chatRecord(QByteArray::number(n) + ": " + text)));
        QVERIFY(caller.send(QStringLiteral("Delay77")));
        QTRY_VERIFY_WITH_TIMEOUT(caller.count(QStringLiteral("ECHO: ")) == Lines + 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(caller.has(QStringLiteral("TimeReturn77")), 10000);
        QVERIFY(caller.withPrefix(QStringLiteral("ECHO: 24: "))->size() > 4000000);
        const qint64 after = residentKiB(m_answerer->pid());
        qInfo("resident memory %lld KiB before the flood, %lld KiB after", before, after);
        QVERIFY2(after - before < GrowthBoundKiB,
                 qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));

        const QFileInfo history(historyFile());
        QVERIFY(history.exists());
        QVERIFY2(history.size() < Lines * 5000, qPrintable(QString::number(history.size())));
    }

    // More than a day's history of long lines: the file ends in the note at its cap.
    void historyStopsAtItsCap()
    {
        ControlPeer caller;
        RawPeer chat;
        QVERIFY(callAndChat(caller, chat));
        constexpr int Lines = 1200; // of 4 KiB each, more than the 4 MiB cap
        const QByteArray text(4000, 'h');
        QByteArray flood;
        for (int n = 1; n <= Lines; ++n)
            flood += chatRecord(QByteArray::number(n) + ": " + text);
        QVERIFY(sendReading(chat, caller, flood));
        QTRY_VERIFY_WITH_TIMEOUT(caller.count(QStringLiteral("ECHO: ")) == Lines + 1, 60000);
        QFile history(historyFile());
        QVERIFY(history.open(QIODevice::ReadOnly));
        QVERIFY2(history.size() <= HistoryBound, qPrintable(QString::number(history.size())));
        const QList<QByteArray> lines = history.readAll().split('\n');
        QVERIFY(lines.size() > 1000 && lines.size() < Lines);
        QVERIFY2(lines.at(lines.size() - 2).contains("history of this day is full"),
                 lines.at(lines.size() - 2).constData());
    }

private:
    // Dials the answerer, identifies as Mallory and opens the chat connection; the chat is up
    // once a first line is echoed.
    static bool callAndChat(ControlPeer& caller, RawPeer& chat)
    {
        if (!caller.connect(6001) ||
            !QTest::qWaitFor([&] { return caller.withPrefix(QStringLiteral("MyInfoAnn")).has_value(); },
                             20000))
            return false;
        caller.send(QStringLiteral("MyInfoMallory$$m@example.org"));
        caller.send(QStringLiteral("SoundQuality1"));
        if (!QTest::qWaitFor(servicesListening, 10000) || !chat.connect(5999) ||
            !chat.send(chatRecord("0: hello")))
            return false;
        return QTest::qWaitFor([&] { return caller.count(QStringLiteral("ECHO: 0: hello")) == 1; }, 10000);
    }

    QString historyFile() const
    {
        return QDir(m_answerer->home())
            .filePath(QStringLiteral("chat/Mallory_") + QDate::currentDate().toString(Qt::ISODate) +
                      QStringLiteral(".txt"));
    }

    std::unique_ptr<ProgramCopy> m_answerer;
};

QTEST_GUILESS_MAIN(TestChatFlood)
#include "tst_chatflood.moc"
