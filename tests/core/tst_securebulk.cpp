// SPDX-License-Identifier: GPL-3.0-or-later
// A file over an encrypted service connection between two real socket controls, with the
// channels' 64000-byte buffers: sent through the send queue as the program sends a file, the
// bytes come out on the other side whole and in order however the sends and the socket's
// refusals cut them. Binds a fixed port, so it runs in its own network namespace.
#include <ChannelSecurity.h>
#include <LogSink.h>
#include <SendQueue.h>
#include <WireletControl.h>

#include <wirelet/host.h>

#include <QFileInfo>
#include <QTest>

#include <memory>

namespace {

class KeptLog : public LogSink {
public:
    void LogMessage(const QString& text) override { lines.append(text); }
    QStringList lines;
};

constexpr int Port = 6000;
constexpr int ChannelBuffer = 64000;

ChannelSecurity::Key key(char fill)
{
    ChannelSecurity::Key k;
    k.fill(static_cast<unsigned char>(fill));
    return k;
}

QByteArray fileOf(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4093) & 0xff);
    return bytes;
}

} // namespace

class TestSecureBulk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fileArrivesWholeAndInOrder_data();
    void fileArrivesWholeAndInOrder();
};

void TestSecureBulk::initTestCase()
{
    const QString library = QStringLiteral(VELNARO_BIN_DIR "/libwirelet.so");
    if (!QFileInfo::exists(library))
        QSKIP("the socket component is not built");
    QString error;
    QVERIFY2(wirelet::host::registerLibrary(library, &error), qPrintable(error));
}

void TestSecureBulk::fileArrivesWholeAndInOrder_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("sendSize");
    QTest::newRow("a greeting in joined sends") << 3 * 1024 * 1024 + 77 << 64 * 1024;
    QTest::newRow("sends larger than the socket's buffers") << 2 * 1024 * 1024 << 300 * 1000;
    QTest::newRow("blocks of a file") << 700 * 1024 + 5 << 4096;
    QTest::newRow("one byte short of a record") << 16383 << 16383;
}

void TestSecureBulk::fileArrivesWholeAndInOrder()
{
    QFETCH(int, size);
    QFETCH(int, sendSize);
    QString error;
    std::unique_ptr<WireletControl> server(WireletControl::create(QStringLiteral("Sock4"), nullptr, &error));
    std::unique_ptr<WireletControl> client(WireletControl::create(QStringLiteral("Sock4"), nullptr, &error));
    QVERIFY2(server->isValid() && client->isValid(), qPrintable(error));
    connect(server.get(), &WireletControl::ConnectionRequest, server.get(), [&] { server->Accept(); });
    server->ReuseAddress();
    QVERIFY(server->Listen(Port));
    bool connected = false;
    connect(client.get(), &WireletControl::Connected, this, [&] { connected = true; });
    client->Connect(QStringLiteral("127.0.0.1"), Port);
    QTRY_VERIFY(connected && server->IsConnected());
    for (WireletControl* c : {server.get(), client.get()}) {
        c->SetSendBuffer(ChannelBuffer);
        c->SetReceiveBuffer(ChannelBuffer);
    }
    // The sender's stream is the receiver's, as a call's two keys for one port are.
    client->security().sendEncrypted(key('s'));
    client->security().receiveEncrypted();
    client->security().setReceiveKey(key('r'));
    server->security().sendEncrypted(key('r'));
    server->security().receiveEncrypted();
    server->security().setReceiveKey(key('s'));
    client->securityChanged(client->security().outgoing({}));
    server->securityChanged(server->security().outgoing({}));

    QByteArray arrived;
    connect(server.get(), &WireletControl::OnReceive, this, [&] {
        const QByteArray bytes = server->ReceiveBytes();
        arrived += bytes.left(server->BytesReceived());
    });
    KeptLog log;
    SendQueue sends(log);
    bool failed = false;
    connect(&sends, &SendQueue::failed, this, [&] { failed = true; });
    const QByteArray file = fileOf(size);
    for (qsizetype at = 0; at < file.size() && !failed; at += sendSize) {
        const QByteArray part = file.mid(at, sendSize);
        sends.SendBuffer(*client, part, int(part.size()));
    }
    QVERIFY2(!failed, qPrintable(log.lines.join(u'\n')));
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), file.size(), 10000);
    QVERIFY(arrived == file);
    QVERIFY(!server->security().failed());
}

QTEST_GUILESS_MAIN(TestSecureBulk)
#include "tst_securebulk.moc"
