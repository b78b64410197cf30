// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation's parts without a connection: the framing and its receiver, the jitter buffer
// driven by a virtual clock, and the codec.
#include <ConversationFramer.h>
#include <JitterBuffer.h>
#include <OpusCodec.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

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

    // Frames come every 20 ms and the receiver's turns come every 20 ms, but their moments sit
    // close together (two copies on one sound server's clock, or two clocks that happen to be in
    // step), and under load either side hands over two frames at once now and then. A frame that
    // comes just after its turn must not be lost for it: the buffer waits a frame longer instead.
    void framesAtTheirTurnAllPlay_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::newRow("arrivals on either side of the turns") << 0;
        QTest::newRow("the receiver takes two turns at once") << 1;
        QTest::newRow("the sender sends two frames at once") << 2;
    }
    void framesAtTheirTurnAllPlay()
    {
        QFETCH(int, pattern);
        constexpr uint32_t Frames = 300;
        struct Event {
            uint32_t at;
            bool pop;
            uint32_t sequence;
        };
        std::vector<Event> events;
        for (uint32_t k = 0; k < Frames; ++k) {
            const uint32_t turn = 1000 + k * 20;
            const bool odd = k % 5 == 3;
            uint32_t arrival = turn + (k % 5 == 4 ? 1 : -1);
            if (pattern == 2 && odd)
                arrival = turn + 21; // with the next one
            events.push_back({arrival, false, k});
            events.push_back({pattern == 1 && odd ? turn - 20 : turn, true, k});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.at < b.at; });
        JitterBuffer jitter(20);
        std::vector<uint32_t> order;
        for (const Event& e : events) {
            if (!e.pop) {
                // Stamped when it was sent, as the sender does.
                jitter.push(frameOf(e.sequence, e.at - 1), e.at);
                continue;
            }
            const JitterBuffer::Out out = jitter.pop(e.at);
            if (out.kind == JitterBuffer::Out::Kind::Frame)
                order.push_back(sequenceOf(out.payload));
        }
        QCOMPARE(jitter.counters().late, 0u);
        QCOMPARE(jitter.counters().dropped, 0u);
        QVERIFY(std::is_sorted(order.begin(), order.end()));
        QVERIFY(std::adjacent_find(order.begin(), order.end()) == order.end());
        QVERIFY2(order.size() + 3 >= Frames, qPrintable(QString::number(order.size())));
        QVERIFY2(jitter.delayMs() <= 60, qPrintable(QString::number(jitter.delayMs())));
    }

    // The sender's frame clock moves against the wall clock: its capture paused 300 ms (fewer
    // frames than time), or it made up for a pause with 300 ms of stand-in frames (more). Frames
    // came three at a time before and come one at a time after: the jitter is measured afresh
    // from the move, so the target soon follows what comes now, neither the old jitter nor the
    // jump, and nothing is lost for it.
    void senderClockMoves_data()
    {
        QTest::addColumn<int>("moveMs");
        QTest::newRow("falls behind") << 300;
        QTest::newRow("jumps ahead") << -300;
    }
    void senderClockMoves()
    {
        QFETCH(int, moveMs);
        JitterBuffer jitter(20);
        uint32_t lastSequence = 0;
        int worstTarget = 0;
        uint64_t droppedBefore = 0;
        for (uint32_t k = 0; k < 300; ++k) {
            const uint32_t turn = 1000 + k * 20;
            const int shift = moveMs / 20;
            const bool paused = shift > 0 && k >= 100 && k < 100 + uint32_t(shift);
            const bool moved = k >= 100;
            const uint32_t sequence = moved ? k - uint32_t(shift) : k;
            // Before the move, frames come three at a time; after it, one at a time.
            const uint32_t arrival = turn - 1 + (moved ? 0 : 20 * (2 - k % 3));
            const bool before = arrival < turn;
            if (before && !paused)
                jitter.push(frameOf(sequence, arrival), arrival);
            const JitterBuffer::Out out = jitter.pop(turn);
            if (!before && !paused)
                jitter.push(frameOf(sequence, arrival), arrival);
            if (out.kind == JitterBuffer::Out::Kind::Frame)
                lastSequence = sequenceOf(out.payload);
            if (k == 125)
                droppedBefore = jitter.counters().dropped;
            if (k >= 125)
                worstTarget = std::max(worstTarget, jitter.targetMs());
        }
        QCOMPARE(jitter.counters().late, 0u);
        QCOMPARE(jitter.counters().dropped, droppedBefore);
        QVERIFY2(lastSequence + 3 >= 299 - uint32_t(moveMs / 20), qPrintable(QString::number(lastSequence)));
        QVERIFY2(worstTarget <= 40, qPrintable(QString::number(worstTarget)));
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
