// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation's parts without a connection: the framing and its receiver, the jitter buffer
// driven by a virtual clock, and the codec.
#include <ConversationFramer.h>
#include <JitterBuffer.h>
#include <OpusCodec.h>

#include <QTest>

#include <cmath>
#include <set>

namespace {
ConversationFrame frameOf(uint32_t sequence, uint32_t timestamp)
{
    return ConversationFrame{sequence, timestamp, QByteArray::number(sequence)};
}

uint32_t sequenceOf(const QByteArray& payload)
{
    return payload.toUInt();
}
} // namespace

class TestConversation : public QObject {
    Q_OBJECT
private slots:
    void framesWholeOrInPieces()
    {
        const QByteArray stream = ConversationFramer::marker() + ConversationFramer::frame({7, 1000, "abc"}) +
                                  ConversationFramer::frame({8, 1020, QByteArray(1275, 'x')});
        QCOMPARE(stream.left(4 + 10), QByteArray("VOX1\x00\x03\x00\x00\x00\x07\x00\x00\x03\xe8", 14));
        std::vector<ConversationFrame> got;
        ConversationReceiver receiver([&](const ConversationFrame& f) { got.push_back(f); });
        for (char c : stream)
            QVERIFY(receiver.receive(QByteArray(1, c)));
        QCOMPARE(got.size(), size_t(2));
        QCOMPARE(got[0].sequence, 7u);
        QCOMPARE(got[0].timestamp, 1000u);
        QCOMPARE(got[0].payload, QByteArray("abc"));
        QCOMPARE(got[1].payload.size(), 1275);
    }

    void brokenStreams_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("GSM instead of the marker") << QByteArray("\xd8\x20\xa2\xe1", 4);
        QTest::newRow("length 0") << ConversationFramer::marker() + QByteArray(10, '\0');
        QTest::newRow("length over a packet") << ConversationFramer::marker() + QByteArray("\x05\x00", 2);
    }
    void brokenStreams()
    {
        QFETCH(QByteArray, bytes);
        int frames = 0;
        ConversationReceiver receiver([&](const ConversationFrame&) { ++frames; });
        QVERIFY(!receiver.receive(bytes));
        QVERIFY(receiver.failed());
        QVERIFY(!receiver.receive(ConversationFramer::frame({1, 1, "a"})));
        QCOMPARE(frames, 0);
        receiver.reset();
        QVERIFY(receiver.receive(ConversationFramer::marker() + ConversationFramer::frame({1, 1, "a"})));
        QCOMPARE(frames, 1);
    }

    // Steady arrivals play with one frame of delay; a 500 ms stall and the burst after it are
    // caught up at once by dropping the oldest, and no frame plays twice.
    void stallIsCaughtUp()
    {
        JitterBuffer jitter(20);
        std::set<uint32_t> played;
        uint32_t sent = 0;
        std::vector<ConversationFrame> held;
        int worstAfter = 0;
        for (uint32_t now = 0; now < 6000; now += 20) {
            // The sender captures a frame every 20 ms; the network holds 2000-2500 ms.
            const ConversationFrame f = frameOf(sent++, now);
            if (now >= 2000 && now < 2500)
                held.push_back(f);
            else {
                for (const ConversationFrame& h : held)
                    jitter.push(h, now + 3);
                held.clear();
                jitter.push(f, now + 3);
            }
            const JitterBuffer::Out out = jitter.pop(now + 10);
            if (out.kind == JitterBuffer::Out::Kind::Frame) {
                QVERIFY(played.empty() || sequenceOf(out.payload) > *played.rbegin());
                played.insert(sequenceOf(out.payload));
            }
            if (now >= 2600)
                worstAfter = std::max(worstAfter, jitter.delayMs());
        }
        QVERIFY2(jitter.targetMs() <= 40, qPrintable(QString::number(jitter.targetMs())));
        QVERIFY2(worstAfter <= jitter.targetMs() + 20, qPrintable(QString::number(worstAfter)));
        QVERIFY(jitter.counters().dropped >= 20);
        // Everything but what the stall skipped was played.
        QVERIFY(played.size() + jitter.counters().dropped + 30 >= sent);
    }

    void eachFramePlaysOnceAndGapsAreConcealed()
    {
        JitterBuffer jitter(20);
        std::vector<uint32_t> order;
        for (uint32_t s : {0u, 1u, 3u, 4u, 1u, 5u}) // 2 lost, 1 comes again late
            jitter.push(frameOf(s, s * 20), s * 20 + 5);
        int concealed = 0;
        for (uint32_t t = 0; t < 12; ++t) {
            const JitterBuffer::Out out = jitter.pop(200 + t * 20);
            if (out.kind == JitterBuffer::Out::Kind::Frame)
                order.push_back(sequenceOf(out.payload));
            else if (out.kind == JitterBuffer::Out::Kind::Conceal)
                ++concealed;
        }
        // The newest frames only: the buffer caught up past 0 to 4 and 5.
        QVERIFY(!order.empty());
        QVERIFY(std::is_sorted(order.begin(), order.end()));
        QVERIFY(std::adjacent_find(order.begin(), order.end()) == order.end());
        QCOMPARE(order.back(), 5u);
        QVERIFY(concealed <= 3);
    }

    void codecRoundTripAndSilence()
    {
        OpusCodec codec;
        QVERIFY(codec.isValid());
        QCOMPARE(codec.frameSamples(), 960);
        std::vector<int16_t> tone(960), out(960), silence(960, 0);
        int bigPackets = 0, dtx = 0;
        for (int f = 0; f < 50; ++f) {
            for (int i = 0; i < 960; ++i)
                tone[size_t(i)] = int16_t(8000 * std::sin(2 * M_PI * 440 * (f * 960 + i) / 48000.0));
            const QByteArray packet = codec.encode(tone.data());
            bigPackets += packet.size() > 2;
            QVERIFY(codec.decode(packet, out.data()));
        }
        QCOMPARE(bigPackets, 50);
        for (int f = 0; f < 50; ++f)
            dtx += codec.encode(silence.data()).size() <= 2;
        QVERIFY2(dtx > 30, qPrintable(QString::number(dtx))); // silence is not sent
        QVERIFY(!codec.decode(QByteArray("\xff\xff\xff", 3), out.data()));
        codec.conceal(out.data());
    }
};

QTEST_GUILESS_MAIN(TestConversation)
#include "tst_conversation.moc"
