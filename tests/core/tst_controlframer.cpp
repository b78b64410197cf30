// SPDX-License-Identifier: GPL-3.0-or-later
#include <ControlFramer.h>
#include <WireFramer.h>

#include <QTest>

namespace {
// Checks the framing of control messages: a body, a start marker, filler and an end marker go out
// as one text, and the same bodies must come back however the stream is cut into reads. Frames are
// built with the static ControlFramer::frame, fed piecewise to a framer with append, and taken out
// by calling next until it has nothing complete to give. What remains is measured with pending and
// judged against a limit with overLimit. The character framer and the byte framer go through the
// same drain helper and share the reassembly rows, so a change in wire behaviour has to hold for
// both.
const QString Filler(1400, QLatin1Char('1'));

QString framed(const QString& body)
{
    return ControlFramer::frame(body, Filler);
}

// Takes bodies until next() returns nothing. The loop tests whether a result is present, not
// whether its text is empty, so an empty body is appended as "" and the messages behind it are
// still read. Taking is destructive: a second call without a new append gives an empty list.
template <typename Framer> QStringList drain(Framer& framer)
{
    QStringList bodies;
    while (auto body = framer.next())
        bodies.append(*body);
    return bodies;
}
} // namespace

// Qt Test runs the private slots in declaration order and pairs a test with its rows by name:
// reassembly_data fills the table that reassembly reads with QFETCH, so renaming one means
// renaming the other.
class TestControlFramer : public QObject {
    Q_OBJECT
private slots:
    void wireForm();
    void reassembly_data();
    void reassembly();
    void longStreamAnySplit_data();
    void longStreamAnySplit();
    void unfinishedTextLimit();
    void markerTextAtTheBoundary_data();
    void markerTextAtTheBoundary();
    void everyBodyOfASetComesBackAsOne();
    void bytesAsRead_data();
    void bytesAsRead();
    void bytesUnfinishedLimit();
};

void TestControlFramer::wireForm()
{
    const QString chat = framed(QStringLiteral("Chat"));
    // 4 characters of body, 6 of start marker, 1400 of filler and 6 of end marker make 1416.
    QCOMPARE(chat.size(), 1416);
    QCOMPARE(chat, QStringLiteral("Chat$$XX$$") + Filler + QStringLiteral("$$ZZ$$"));
    QCOMPARE(ControlFramer::frame(QStringLiteral("MessageByteRec4096"), QString()),
             QStringLiteral("MessageByteRec4096$$XX$$$$ZZ$$"));
    // A body cannot carry a marker: it would cut the message on the peer. Removing one marker
    // may join two halves into another, which goes too.
    QCOMPARE(ControlFramer::frame(QStringLiteral("ECHO: a$$ZZ$$Talk"), QString()),
             QStringLiteral("ECHO: aTalk$$XX$$$$ZZ$$"));
    // Taking out the inner $$XX$$ leaves x$$XX$$y, itself a marker again, so a single pass would
    // not be enough; the second removal gives xy.
    QCOMPARE(ControlFramer::withoutMarkers(QStringLiteral("x$$X$$XX$$X$$y")), QStringLiteral("xy"));
    QCOMPARE(ControlFramer::withoutMarkers(QStringLiteral("MyInfoA$$B")), QStringLiteral("MyInfoA$$B"));
}

void TestControlFramer::reassembly_data()
{
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QStringList>("bodies");
    QTest::addColumn<QString>("left");

    const QString two = framed("Chat") + framed("Delay5");
    QTest::newRow("two messages in one read, a third incomplete waits")
        << QStringList{two + "Talk$$XX$$111"} << QStringList{"Chat", "Delay5"} << "Talk$$XX$$111";
    const QString talk = framed("Talk");
    // The first read ends in $$Z and the second is Z$$, so the end marker is found only if the
    // search looks back over text that was already scanned.
    QTest::newRow("end marker split after its first three characters")
        << QStringList{talk.left(talk.size() - 3), talk.right(3)} << QStringList{"Talk"} << QString();
    QTest::newRow("start marker split across reads")
        << QStringList{"Scrib", "ble$$X", "X$$11$$ZZ$$"} << QStringList{"Scribble"} << QString();
    QTest::newRow("empty body") << QStringList{"$$XX$$" + Filler + "$$ZZ$$"} << QStringList{""} << QString();
    QTest::newRow("frame without start marker is dropped, the rest still read")
        << QStringList{"garbage$$ZZ$$" + framed("ChatOK")} << QStringList{"ChatOK"} << QString();
    QTest::newRow("message without filler")
        << QStringList{"MessageByteRec4096$$XX$$$$ZZ$$"} << QStringList{"MessageByteRec4096"} << QString();
    // Splitting on an empty separator also yields an empty string at both ends, which
    // SkipEmptyParts removes.
    QTest::newRow("one character per read") << QString(framed("TalkOK")).split(QString(), Qt::SkipEmptyParts)
                                            << QStringList{"TalkOK"} << QString();
    // The first start marker ends the body and the second counts as filler, so the body is A and
    // not A$$XX$$1.
    QTest::newRow("start marker inside the filler is not a new body")
        << QStringList{"A$$XX$$1$$XX$$1$$ZZ$$"} << QStringList{"A"} << QString();
}

void TestControlFramer::reassembly()
{
    QFETCH(QStringList, reads);
    QFETCH(QStringList, bodies);
    QFETCH(QString, left);
    ControlFramer framer;
    QStringList got;
    for (const QString& read : reads) {
        framer.append(read);
        // Draining after every read lets a message be taken as soon as its end marker is complete,
        // with the scan resuming in the middle of a message on the next read.
        got += drain(framer);
    }
    QCOMPARE(got, bodies);
    // pending() is a length, so the leftover is compared by size: Talk$$XX$$111 counts as 13.
    QCOMPARE(framer.pending(), left.size());
}

void TestControlFramer::longStreamAnySplit_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("reads of 1 character") << 1;
    QTest::newRow("reads of 7 characters") << 7;
    // The messages of this stream are 1418 to 1420 characters long, so the cut moves by 5 to 7
    // characters from one message to the next and falls in different parts of the frame.
    QTest::newRow("reads of 1413 characters, just over one message") << 1413;
    QTest::newRow("reads of the 16000-byte receive buffer") << 16000;
}

void TestControlFramer::longStreamAnySplit()
{
    // Long enough for the framer to drop taken text while it scans (it does so past 64 K).
    QFETCH(int, chunk);
    QString stream;
    QStringList expected;
    for (int i = 0; i < 300; ++i) {
        expected.append(QStringLiteral("Delay%1").arg(i));
        stream += framed(expected.last());
    }
    ControlFramer framer;
    QStringList got;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        framer.append(QStringView(stream).mid(at, chunk));
        got += drain(framer);
        // Markers and filler take 1412 characters and the longest body, such as Delay299, takes 8,
        // so an unfinished message stays below 1420. The 16 leaves a little room for the body.
        QVERIFY(framer.pending() < 1412 + 16); // nothing but the unfinished message is kept
    }
    QCOMPARE(got, expected);
    QCOMPARE(framer.pending(), 0);
}

void TestControlFramer::unfinishedTextLimit()
{
    // The limit is 100 here: 60 waiting characters are within it, 120 are over it.
    ControlFramer framer(100);
    framer.append(QString(60, QLatin1Char('a')));
    QVERIFY(drain(framer).isEmpty());
    QVERIFY(!framer.overLimit());
    framer.append(QString(60, QLatin1Char('a')));
    QVERIFY(drain(framer).isEmpty());
    QVERIFY(framer.overLimit());
    framer.clear();
    // Long complete messages are fine: only the unfinished text counts.
    framer.append(QString(90, QLatin1Char('b')) + "$$XX$$$$ZZ$$" + QString(90, QLatin1Char('c')) +
                  "$$XX$$$$ZZ$$");
    // Both messages are 102 characters long, over the limit by themselves, but after the drain
    // nothing is left to count. overLimit is therefore asked after draining, not straight after
    // append.
    QCOMPARE(drain(framer).size(), 2);
    QVERIFY(!framer.overLimit());
}

void TestControlFramer::markerTextAtTheBoundary_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("arrives");
    // The start marker that follows begins with $$, so a body ending in $$ZZ would complete an end
    // marker on the wire and cut the message there. The tail has to go although the body alone
    // holds no whole marker.
    QTest::newRow("an end marker made with the start marker") << "MyInfobob$$bob@x$$ZZ"
                                                              << "MyInfobob$$bob@x";
    QTest::newRow("a start marker made with the start marker") << "MyInfobob$$a$$XX$"
                                                               << "MyInfobob$$a";
    QTest::newRow("half an end marker") << "x$$ZZ$"
                                        << "x";
    QTest::newRow("half a start marker") << "x$$XX"
                                         << "x";
    // The whole marker goes first, leaving aZZ, whose tail is no longer half a marker. Cutting the
    // tail $$ZZ first would leave a$$ZZ and end at a.
    QTest::newRow("a cut end uncovers another") << "a$$ZZ$$ZZ"
                                                << "aZZ";
    QTest::newRow("dollars alone stay") << "price: 5$ or 6$$"
                                        << "price: 5$ or 6$$";
}

void TestControlFramer::markerTextAtTheBoundary()
{
    QFETCH(QString, body);
    QFETCH(QString, arrives);
    QCOMPARE(ControlFramer::withoutMarkers(body), arrives);
    ControlFramer framer;
    // The second message shows damage the first may hide: text left over from a wrong cut would be
    // stuck to the front of Next.
    framer.append(framed(body) + framed(QStringLiteral("Next")));
    QCOMPARE(drain(framer), (QStringList{arrives, "Next"}));
    QCOMPARE(framer.pending(), 0);
}

// Every body of up to 7 characters over the markers' alphabet, framed with our filler, with
// none, and with fillers that would make markers, arrives as exactly one body without marker
// text, and the next message after it is untouched.
void TestControlFramer::everyBodyOfASetComesBackAsOne()
{
    const QString alphabet = QStringLiteral("$XZa");
    // With the filler 1$$ZZ the closing part reads 1$$ZZ$$ZZ$$. A cut at the first end marker
    // would leave ZZ$$ behind, and the next body would arrive as ZZ$$Next.
    const QStringList fillers{Filler, QString(), "ZZ", "$ZZ$$", "ZZ$$1", "1$$ZZ", "$$XX$$"};
    QStringList bodies{QString()};
    // Each pass extends the bodies of the previous length by one character; to is fixed beforehand
    // so that the new ones wait for the next pass. Lengths 0 to 7 over four characters give 21845
    // bodies.
    for (qsizetype from = 0; bodies.last().size() < 7;) {
        const qsizetype to = bodies.size();
        for (qsizetype i = from; i < to; ++i)
            for (QChar c : alphabet)
                bodies.append(bodies[i] + c);
        from = to;
    }
    for (const QString& body : bodies) {
        const QString clean = ControlFramer::withoutMarkers(body);
        QVERIFY(!clean.contains(ControlFramer::StartMarker) && !clean.contains(ControlFramer::EndMarker));
        for (const QString& filler : fillers) {
            ControlFramer framer;
            framer.append(ControlFramer::frame(body, filler) + framed(QStringLiteral("Next")));
            const QStringList got = drain(framer);
            if (got != QStringList{clean, "Next"} || framer.pending() != 0)
                QFAIL(qPrintable(QStringLiteral("body \"%1\" filler \"%2\": got %3")
                                     .arg(body, filler, got.join(QStringLiteral(" | ")))));
        }
    }
}

QTEST_GUILESS_MAIN(TestControlFramer)
#include "tst_controlframer.moc"

// The control channel frames the bytes as they are read: the same reads as bytes give the same
// bodies and leave the same text, and once its messages are taken the framer holds no arrival,
// so the socket can read into the same buffer again.
void TestControlFramer::bytesAsRead_data()
{
    // Adds the three columns as well as the shared rows, so it has to run before the rows below
    // are added.
    reassembly_data();
    QString stream;
    QStringList bodies;
    for (int i = 0; i < 300; ++i) {
        bodies.append(QStringLiteral("Delay%1").arg(i));
        stream += framed(bodies.last());
    }
    for (int chunk : {1, 7, 1413, 16000, 65536}) {
        QStringList reads;
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            reads.append(stream.mid(at, chunk));
        QTest::addRow("300 messages in reads of %d bytes", chunk) << reads << bodies << QString();
    }
}

void TestControlFramer::bytesAsRead()
{
    QFETCH(QStringList, reads);
    QFETCH(QStringList, bodies);
    QFETCH(QString, left);
    WireFramer framer;
    QStringList got;
    for (const QString& read : reads) {
        // A fresh array per read, held here under a name, so that its sharing can be checked after
        // the framer has taken it.
        QByteArray arrival = read.toLatin1();
        framer.append(arrival);
        got += drain(framer);
        // QByteArray is implicitly shared, so isDetached() is true only when no other copy refers
        // to the data. An unfinished rest must therefore live in storage of the framer's own, even
        // when the read ended in the middle of a message.
        QVERIFY2(arrival.isDetached(), "the framer still holds an arrival it has taken");
        QVERIFY(framer.pending() < 1412 + 16); // nothing but the unfinished message is kept
    }
    QCOMPARE(got, bodies);
    QCOMPARE(framer.pending(), left.size());
}

void TestControlFramer::bytesUnfinishedLimit()
{
    WireFramer framer(100);
    framer.append(QByteArray(60, 'a'));
    QVERIFY(drain(framer).isEmpty());
    QVERIFY(!framer.overLimit());
    // The half start marker counts as unfinished text too: 60 + 64 makes 124, over the limit of
    // 100.
    framer.append(QByteArray(60, 'a') + "$$XX");
    QVERIFY(drain(framer).isEmpty());
    QVERIFY(framer.overLimit());
    framer.clear();
    QCOMPARE(framer.pending(), 0);
    // A long arrival of complete messages, shared: only what is left unfinished counts.
    framer.append(QByteArray(90, 'b') + "$$XX$$$$ZZ$$" + QByteArray(90, 'c') + "$$XX$$$$ZZ$$d");
    QCOMPARE(drain(framer), (QStringList{QString(90, u'b'), QString(90, u'c')}));
    QVERIFY(!framer.overLimit());
    // Of the 205 bytes only the final d remains, the beginning of a next message.
    QCOMPARE(framer.pending(), 1);
}
