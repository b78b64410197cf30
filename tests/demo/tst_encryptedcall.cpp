// SPDX-License-Identifier: GPL-3.0-or-later
// The demo call (chat both ways, the delay monitor, the whiteboard and a picture, the greeting,
// a left message, voice) between two copies of the program, with every loopback packet of this
// network namespace recorded meanwhile: the call is encrypted, so the record holds none of the
// chat lines, no run of the speech file (the greeting, sent as it is on disk), no run of the
// message as bob stored it, and no picture header.
#include <DemoCall.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <linux/if_packet.h>
#include <mutex>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Records every frame on lo from start until stop, on a thread of its own: the test's thread
// spends the call inside the copies' waits.
class LoopbackCapture {
public:
    bool start()
    {
        m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (m_fd < 0)
            return false;
        int size = 64 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_ALL);
        where.sll_ifindex = int(if_nametoindex("lo"));
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
            return false;
        m_thread = std::thread([this] {
            QByteArray frame(1 << 17, Qt::Uninitialized);
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::recv(m_fd, frame.data(), size_t(frame.size()), MSG_DONTWAIT);
                if (n > 0) {
                    std::lock_guard lock(m_mutex);
                    m_bytes.append(frame.constData(), n);
                }
            }
        });
        return true;
    }
    QByteArray stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    ~LoopbackCapture()
    {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QByteArray m_bytes;
};

// 32-byte runs of data, every 97 bytes, leaving out runs of one repeated byte (silence).
QList<QByteArray> runsOf(const QByteArray& data, qsizetype from = 0)
{
    QList<QByteArray> runs;
    for (qsizetype at = from; at + 32 <= data.size(); at += 97) {
        const QByteArray run = data.mid(at, 32);
        if (run.count(run.at(0)) != run.size())
            runs.append(run);
    }
    return runs;
}

// A BMP file header: "BM", the size, four reserved zero bytes, the offset, and the 40-byte
// information header's size.
const QRegularExpression
    BmpHeader(QStringLiteral("BM[\\x00-\\xff]{4}\\x00{4}[\\x00-\\xff]{4}\\x28\\x00\\x00\\x00"));

bool holdsBmpHeader(const QByteArray& bytes)
{
    return BmpHeader.match(QString::fromLatin1(bytes)).hasMatch();
}

} // namespace

class TestEncryptedCall : public QObject {
    Q_OBJECT
private slots:
    void captureHoldsNothingOfTheCall()
    {
        for (const char* file : {"/velnaro", "/libwirelet.so", "/plugins/generic/libvelnarodrive.so"}) {
            if (!QFile::exists(QStringLiteral(VELNARO_BIN_DIR) + QLatin1String(file)))
                QSKIP("the program is not built");
        }
        // The pattern finds what a picture sent in the clear carries.
        QImage board(40, 30, QImage::Format_RGB32);
        board.fill(Qt::white);
        QTemporaryDir work;
        const QString bmp = work.filePath(QStringLiteral("probe.bmp"));
        QVERIFY(board.save(bmp, "BMP"));
        QFile probe(bmp);
        QVERIFY(probe.open(QIODevice::ReadOnly));
        QVERIFY(holdsBmpHeader(QByteArray("xx") + probe.readAll()));

        LoopbackCapture capture;
        if (!capture.start())
            QSKIP("cannot record the loopback traffic here");
        const QString speech = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav");
        DemoCall call({QStringLiteral(VELNARO_BIN_DIR), work.path(), speech});
        QStringList seen;
        for (const DemoCall::Step& step : call.steps()) {
            if (step.name == QLatin1String("hang-up")) {
                for (DrivenCopy* copy : {&call.caller(), &call.answerer()}) {
                    const QString state = copy->read(QStringLiteral("MainForm/SecurityPanel"));
                    QVERIFY2(state.contains(QStringLiteral("Encrypted")),
                             qPrintable(copy->name() + QStringLiteral(": ") + state));
                    seen.append(state);
                }
                QCOMPARE(seen[0], seen[1]); // the same code on both sides
            }
            const DemoStep result = step.run();
            QVERIFY2(result.result != DemoStep::Result::Failed,
                     qPrintable(step.name + QStringLiteral(": ") + result.seen));
        }
        call.stop();
        const QByteArray wire = capture.stop();
        QVERIFY(wire.size() > 100000); // the greeting alone is larger

        for (const QString& line :
             {QStringLiteral("hello"), QStringLiteral("Привет, Алиса"), QStringLiteral("hi bob")}) {
            QVERIFY2(!wire.contains(line.toUtf8()), qPrintable(line));
            QVERIFY2(!wire.contains(line.toLatin1()) || line.toLatin1().contains('?'), qPrintable(line));
        }
        QVERIFY(!wire.contains("ECHO"));
        QVERIFY(!wire.contains("ChatOK") && !wire.contains("TalkOK") && !wire.contains("ScribbleOK"));
        QFile voice(speech);
        QVERIFY(voice.open(QIODevice::ReadOnly));
        const QList<QByteArray> speechRuns = runsOf(voice.readAll(), 44);
        QVERIFY(speechRuns.size() > 100);
        for (const QByteArray& run : speechRuns)
            QVERIFY2(!wire.contains(run), "a run of the speech file crossed in the clear");
        QFile message(QDir(call.answerer().home()).filePath(QStringLiteral("Msg1.gsm")));
        QVERIFY2(message.open(QIODevice::ReadOnly), "the left message is in the answerer's data folder");
        const QList<QByteArray> messageRuns = runsOf(message.readAll());
        QVERIFY(!messageRuns.isEmpty());
        for (const QByteArray& run : messageRuns)
            QVERIFY2(!wire.contains(run), "a run of the left message crossed in the clear");
        QVERIFY(!holdsBmpHeader(wire));
    }
};

QTEST_GUILESS_MAIN(TestEncryptedCall)
#include "tst_encryptedcall.moc"
