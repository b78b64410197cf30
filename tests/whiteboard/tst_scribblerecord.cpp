// SPDX-License-Identifier: GPL-3.0-or-later
// The whiteboard record's wire form, the receiver that cuts the stream back into records, the
// two-characters-a-record packing, and the record sender's retries.
#include "ScribbleReceiver.h"
#include "ScribbleRecord.h"
#include "ScribbleSender.h"

#include <QTest>

#include <functional>

namespace {
// Checks the whiteboard record code without a network or a window. Records are encoded to 11-byte
// strings and decoded again, cut out of a byte stream delivered in uneven pieces, or pushed
// through a fake socket that collects what it accepted. Each test builds its own receiver, socket
// and sender, so no state passes from one test to the next. The table-driven tests take their rows
// from the slot of the same name ending in _data.
QString show(const ScribbleRecord& r)
{
    return QStringLiteral("%1(%2,%3)").arg(r.cmd).arg(r.vl1).arg(r.vl2);
}

// Records are compared as text, so a failing QCOMPARE prints the differing entry in a readable
// form such as 11(97,98).
QStringList show(const QList<ScribbleRecord>& records)
{
    QStringList out;
    for (const auto& r : records)
        out << show(r);
    return out;
}

// A socket that takes what its script says, attempt by attempt (-1 refuses, n takes n bytes);
// past the script it takes everything.
class ScriptedSocket : public ScribbleSocket {
public:
    // Consumed from the front, one entry per attempt. An entry of 0 is an attempt that succeeds
    // but takes no bytes, which is different from a refusal.
    QList<int> script;
    QByteArray wire;
    bool connected = true;
    int attempts = 0;
    std::function<int()> always; // overrides the script on every attempt

    int Send(const QByteArray& bytes, int length) override
    {
        ++attempts;
        // The attempt is counted before this runs, so a callback in always sees the number of the
        // current attempt, starting at 1.
        int n = always ? always() : (script.isEmpty() ? length : script.takeFirst());
        if (n < 0)
            return -1;
        // A script entry larger than what is offered means "take the rest": 100 against 4
        // remaining bytes returns 4.
        n = std::min(n, length);
        wire += bytes.left(n);
        return n;
    }
    bool IsConnected() override { return connected; }
};
} // namespace

class TestScribbleRecord : public QObject {
    Q_OBJECT
private slots:
    // The expected hex has the low byte first: two bytes of cmd, two zero bytes, four of vl1 and
    // three of vl2. So 200, which is 0xC8, ends the first row as c80000.
    void wireForm_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("vl1");
        QTest::addColumn<int>("vl2");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("free-hand point") << 3 << 100 << 200
                                         << QByteArray("0300"
                                                       "0000"
                                                       "64000000"
                                                       "c80000");
        QTest::newRow("vl1 travels whole, sign included") << 2 << -5 << 1
                                                          << QByteArray("0200"
                                                                        "0000"
                                                                        "fbffffff"
                                                                        "010000");
        // 0x12345678 keeps only 78 56 34 on the wire and the 12 is gone, while 7000 (0x1B58) in
        // vl1 has room for all four bytes.
        QTest::newRow("vl2 loses its top byte") << 18 << 7000 << 0x12345678
                                                << QByteArray("1200"
                                                              "0000"
                                                              "581b0000"
                                                              "785634");
        // The sign of cmd stays within its own two bytes: -2 gives feff and the next two bytes
        // remain zero.
        QTest::newRow("negative cmd") << -2 << 0 << 0
                                      << QByteArray("feff"
                                                    "0000"
                                                    "00000000"
                                                    "000000");
    }
    void wireForm()
    {
        QFETCH(int, cmd);
        QFETCH(int, vl1);
        QFETCH(int, vl2);
        QFETCH(QByteArray, hex);
        const QByteArray wire = ScribbleRecord{int16_t(cmd), vl1, vl2}.encode();
        QCOMPARE(wire.toHex(), hex);
        const ScribbleRecord back = ScribbleRecord::decode(wire.constData());
        QCOMPARE(back.cmd, int16_t(cmd));
        QCOMPARE(back.vl1, vl1);
        // Only the low 24 bits can be expected back, so the full vl2 of the 0x12345678 row would
        // not match.
        QCOMPARE(back.vl2, vl2 & 0xFFFFFF);
    }

    // What a peer's values read back as: vl2 zero-extended, so -5 and True come back large.
    void vl2ZeroExtended()
    {
        auto roundTrip = [](int32_t vl2) {
            return ScribbleRecord::decode(ScribbleRecord{3, 0, vl2}.encode().constData()).vl2;
        };
        // -5 is 0xFFFFFFFB; its low three bytes, 0xFFFFFB, read without a sign are 16777211.
        QCOMPARE(roundTrip(-5), 16777211);
        QCOMPARE(roundTrip(ScribbleValue::True), 16777215);
        QVERIFY(roundTrip(ScribbleValue::True) != 0); // still read as True
        QCOMPARE(roundTrip(ScribbleValue::fromBool(false)), 0);
    }

    void values()
    {
        // Red sits in the lowest byte and blue in the third, the reverse of the usual RRGGBB
        // order.
        QCOMPARE(ScribbleValue::fromColor(QColor(255, 0, 0)), 0x0000FF);
        QCOMPARE(ScribbleValue::fromColor(QColor(0x12, 0x34, 0x56)), 0x563412);
        QCOMPARE(ScribbleValue::toColor(int32_t(0xFF563412)), QColor(0x12, 0x34, 0x56)); // top byte ignored
        // Halves go to the even neighbour, so 2.5 drops to 2 while 3.5 rises to 4.
        QCOMPARE(ScribbleValue::round(2.5), 2);
        QCOMPARE(ScribbleValue::round(3.5), 4);
        QCOMPARE(ScribbleValue::round(-2.5), -2);
        QCOMPARE(ScribbleValue::round(8.25), 8);
        QCOMPARE(ScribbleValue::fromChar(QChar(0xE9)), 0xE9);
        // A character beyond one byte cannot be carried and becomes a question mark.
        QCOMPARE(ScribbleValue::fromChar(QChar(0x20AC)), int32_t('?'));
        QCOMPARE(ScribbleValue::toChar(0xE9), QChar(0xE9));
        // 16777215 is what -1 turns into after travelling as vl2, so both forms must be handled.
        for (int32_t bad : {0, 256, -1, 16777215})
            QCOMPARE(ScribbleValue::toChar(bad), QChar(u'?'));
    }

    void packing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("first");
        QTest::addColumn<QStringList>("records");
        // The first pair uses the first command and every later pair the next one: "ab" goes as
        // 11, then "c" (99) is filled up with a space (32) as 12.
        QTest::newRow("odd length gets a space") << "abc" << 11 << QStringList{"11(97,98)", "12(99,32)"};
        QTest::newRow("two characters, one record") << "ab" << 11 << QStringList{"11(97,98)"};
        QTest::newRow("empty text, no record") << "" << 11 << QStringList{};
        // Thirteen characters make seven records. A space inside the text is sent as the same 32
        // as the filler at the end.
        QTest::newRow("font name") << "MS Sans Serif" << 16
                                   << QStringList{"16(77,83)",  "17(32,83)",   "17(97,110)", "17(115,32)",
                                                  "17(83,101)", "17(114,105)", "17(102,32)"};
    }
    void packing()
    {
        QFETCH(QString, text);
        QFETCH(int, first);
        QFETCH(QStringList, records);
        QCOMPARE(show(packPairs(int16_t(first), int16_t(first + 1), text)), records);
    }

    void receive_data()
    {
        // Both lists need the same length, because receive() reads them with one index.
        QTest::addColumn<QList<int>>("arrivals"); // sizes of the pieces the stream comes in
        QTest::addColumn<QList<int>>("replayed"); // records whole after each piece
        QTest::addColumn<int>("tail");
        QTest::newRow("two records in one piece") << QList<int>{22} << QList<int>{2} << 0;
        QTest::newRow("5 bytes, then 6") << QList<int>{5, 6} << QList<int>{0, 1} << 0;
        QTest::newRow("23 bytes: two replayed, one kept") << QList<int>{23} << QList<int>{2} << 1;
        QTest::newRow("exactly 10 bytes kept") << QList<int>{10} << QList<int>{0} << 10;
        // Ten bytes are one short of a record, the next byte completes it, and the last 12 hold a
        // second record plus one byte over.
        QTest::newRow("10, then 1, then 12") << QList<int>{10, 1, 12} << QList<int>{0, 1, 1} << 1;
        QTest::newRow("byte by byte") << QList<int>(11, 1) << (QList<int>(10, 0) << 1) << 0;
    }
    void receive()
    {
        QFETCH(QList<int>, arrivals);
        QFETCH(QList<int>, replayed);
        QFETCH(int, tail);
        QByteArray stream;
        QList<ScribbleRecord> sent;
        // Four records give 44 bytes, more than any row uses, and their differing values expose a
        // lost or swapped record.
        for (int i = 0; i < 4; ++i) {
            sent.append({int16_t(i + 1), 1000 * i - 1, i});
            stream += sent.last().encode();
        }
        ScribbleReceiver receiver;
        QList<ScribbleRecord> got;
        qsizetype offset = 0;
        for (int i = 0; i < arrivals.size(); ++i) {
            const QList<ScribbleRecord> now = receiver.append(stream.mid(offset, arrivals[i]));
            offset += arrivals[i];
            QCOMPARE(now.size(), replayed[i]);
            got += now;
        }
        QCOMPARE(show(got), show(sent.mid(0, got.size())));
        // The kept bytes must be the ones right after the last whole record. With 23 bytes that is
        // offset 22, the first byte of the third record.
        QCOMPARE(receiver.RecvTail(), stream.mid(got.size() * 11, tail));
        receiver.clear();
        QVERIFY(receiver.RecvTail().isEmpty());
    }

    // A record goes out whole and in order, however the socket takes it.
    void senderPartialSends()
    {
        ScriptedSocket socket;
        // The first record's 11 bytes go as 4, then 3, then the last 4 under the entry of 100. The
        // script is then empty, so the second record is taken at once.
        socket.script = {-1, 4, -1, -1, 0, 3, 100};
        int resets = 0;
        ScribbleSender sender({nullptr, [&] { ++resets; }}, std::chrono::microseconds(0));
        const ScribbleRecord a{10, 123456, 654321}, b{3, -1, 7};
        sender.SendScribbleRecord(socket, a);
        sender.SendScribbleRecord(socket, b);
        // Equality of the whole stream shows that no byte was repeated or skipped after a partial
        // send.
        QCOMPARE(socket.wire, a.encode() + b.encode());
        QCOMPARE(resets, 0);
    }

    // Refused 50000 times: the blocking status once at 25000, then one reset.
    void senderGivesUp()
    {
        ScriptedSocket socket;
        socket.always = [] { return -1; };
        int statusAt = -1, resets = 0;
        // statusAt is overwritten on each call, so a second status report at a later attempt would
        // also fail the comparison below.
        ScribbleSender sender({[&] { statusAt = socket.attempts; }, [&] { ++resets; }},
                              std::chrono::microseconds(0));
        sender.SendScribbleRecord(socket, {1, 0, 0});
        QCOMPARE(statusAt, SendRetry::StatusTries);
        QCOMPARE(socket.attempts, SendRetry::MaxTries);
        QCOMPARE(resets, 1);
    }

    // No connection (closed by the peer, or not up yet): nothing to wait for, no reset.
    void senderWithoutConnection()
    {
        ScriptedSocket socket;
        socket.connected = false;
        int resets = 0;
        ScribbleSender sender({nullptr, [&] { ++resets; }}, std::chrono::microseconds(0));
        sender.SendScribbleRecord(socket, {1, 0, 0});
        QCOMPARE(socket.attempts, 0);
        QCOMPARE(resets, 0);
        // A connection lost in the middle of the retries ends them as well.
        socket.connected = true;
        // Attempts 1 to 99 leave the connection up and the 100th drops it while refusing, so there
        // must be no attempt 101. The count starts from 0 because the send above made no attempt.
        socket.always = [&] {
            socket.connected = socket.attempts < 100;
            return -1;
        };
        sender.SendScribbleRecord(socket, {1, 0, 0});
        QCOMPARE(socket.attempts, 100);
        QCOMPARE(resets, 0);
    }
};

// No application object is created, so these tests must not rely on an event loop or a display.
QTEST_APPLESS_MAIN(TestScribbleRecord)
#include "tst_scribblerecord.moc"
