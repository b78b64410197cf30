// SPDX-License-Identifier: GPL-3.0-or-later
// The chat record's wire form and the receiver that cuts received text back into records.
#include "ChatLog.h"
#include "ChatReceiver.h"
#include "ChatRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QTest>

namespace {
// Builds the expected wire text by hand, so the builders in ChatRecord are checked against an
// independent copy: the line, a start marker, 1000 filler characters, an end marker. The line gets
// no number or carriage return here; callers put those in themselves.
QString frame(const QString& line)
{
    return line + QStringLiteral("$$XX$$") + QString(1000, QLatin1Char('1')) + QStringLiteral("$$ZZ$$");
}

// Each record as "shown|F" (finished) or "shown|L" (live), in the order taken.
QStringList drain(ChatReceiver& receiver)
{
    QStringList out;
    // An empty result from take() ends the loop, so text still waiting for its end marker stays in
    // the receiver.
    while (auto r = receiver.take())
        out << r->shown() + (r->finished() ? QStringLiteral("|F") : QStringLiteral("|L"));
    return out;
}
} // namespace

// Qt Test runs each private slot as a test and feeds a slot from its _data twin. Every test builds
// its own receiver or temporary folder, so none depends on what another left behind.
class TestChatRecord : public QObject {
    Q_OBJECT
private slots:
    void wireForm()
    {
        const QString word = QStringLiteral("hello");
        // The carriage return before the start marker is all that tells a finished record from a
        // live one.
        QCOMPARE(ChatRecord::finished(1, word), frame(QStringLiteral("1: hello\r")));
        QCOMPARE(ChatRecord::live(12, word), frame(QStringLiteral("12: hello")));
        // 1000 filler characters and two markers on top of the line and its number.
        QCOMPARE(ChatRecord::finished(1, word).size(), 1012 + 3 + word.size() + 1);
    }

    void receive_data()
    {
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("tail");

        const QString a = ChatRecord::finished(1, QStringLiteral("first"));
        const QString b = ChatRecord::live(2, QStringLiteral("sec"));
        QTest::newRow("two records in one read, oldest first")
            << QStringList{a + b} << QStringList{"1: first|F", "2: sec|L"} << QString();
        // The first record is 9 + 1012 = 1021 characters long, so a cut at 700 falls inside the
        // filler.
        QTest::newRow("record split across two reads")
            << QStringList{a.left(700), a.mid(700)} << QStringList{"1: first|F"} << QString();
        // The first read ends in "$$Z" and the second is "Z$$", so the marker can be found only in
        // the joined text.
        QTest::newRow("end marker split across reads")
            << QStringList{a.chopped(3), a.right(3)} << QStringList{"1: first|F"} << QString();
        // The ten characters left over are "2: sec$$XX", which must stay in the tail unchanged.
        QTest::newRow("incomplete record waits in the tail")
            << QStringList{a + b.left(10)} << QStringList{"1: first|F"} << b.left(10);
        // A lone carriage return is a finished empty line, not a missing record; both empty lines
        // must come out.
        QTest::newRow("empty live and empty finished lines")
            << QStringList{frame(QString()) + frame(QStringLiteral("\r"))} << QStringList{"|L", "|F"}
            << QString();
        QTest::newRow("frame without start marker dropped, next one kept")
            << QStringList{QStringLiteral("junk$$ZZ$$") + b} << QStringList{"2: sec|L"} << QString();
        // The start marker has to be looked for within the frame only. A search over the whole
        // buffer would find the one after "def" and pair it with the wrong end marker.
        QTest::newRow("start marker only after the end marker")
            << QStringList{QStringLiteral("abc$$ZZ$$def$$XX$$x$$ZZ$$")} << QStringList{"def|L"} << QString();
        // Only the closing carriage return is left out of the shown text; the tab before it stays.
        QTest::newRow("markup and controls kept as typed")
            << QStringList{frame(QStringLiteral("<b>&amp;</b>\t\r"))} << QStringList{"<b>&amp;</b>\t|F"}
            << QString();
        // Typed "$$ZZ" followed by the record's own "$$XX$$" would spell "$$ZZ$$" and end the
        // frame too early. Marker text therefore disappears from the line, while "price: 5" and
        // "abc" survive around it.
        QTest::newRow("typed marker text, even where the line meets the markers")
            << QStringList{ChatRecord::live(3, QStringLiteral("price: 5$$ZZ")) +
                           ChatRecord::finished(4, QStringLiteral("a$$XX$$b$$ZZ$$c"))}
            << QStringList{"3: price: 5|L", "4: abc|F"} << QString();
        QTest::newRow("carriage return inside a line is not the end mark")
            << QStringList{frame(QStringLiteral("a\rb"))} << QStringList{"a\rb|L"} << QString();
    }

    void receive()
    {
        QFETCH(QStringList, reads);
        QFETCH(QStringList, records);
        QFETCH(QString, tail);
        ChatReceiver receiver;
        QStringList got;
        // Draining after each read mimics arrival in pieces. The results are pooled, so a row
        // fixes the records and their order, not which read released them.
        for (const QString& read : reads) {
            receiver.append(read);
            got << drain(receiver);
        }
        QCOMPARE(got, records);
        QCOMPARE(receiver.ChatTail(), tail);
    }

    // A nested handler appends while the outer one is between records: every record is taken
    // once, in arrival order, and a fragment of each read survives.
    void appendBetweenTakes()
    {
        ChatReceiver receiver;
        const QString r1 = ChatRecord::finished(1, QStringLiteral("one"));
        const QString r2 = ChatRecord::finished(2, QStringLiteral("two"));
        const QString r3 = ChatRecord::live(3, QStringLiteral("three"));
        // The last five characters, "3: th", are the start of the third record; its remainder
        // comes with the next append.
        receiver.append(r1 + r2 + r3.left(5));
        // The raw line still has its carriage return, unlike shown().
        QCOMPARE(receiver.take()->line, QStringLiteral("1: one\r"));
        receiver.append(r3.mid(5)); // arrives inside the first record's echo
        QCOMPARE(drain(receiver), (QStringList{"2: two|F", "3: three|L"}));
        QVERIFY(!receiver.take());
        QCOMPARE(receiver.ChatTail(), QString());
    }

    void unfinishedTextIsBounded()
    {
        ChatReceiver receiver;
        // Exactly MaxUnfinished characters are still kept; the single "y" below goes over the
        // limit, which discards the whole unfinished text and counts one overflow.
        receiver.append(QString(ChatReceiver::MaxUnfinished, QLatin1Char('x')));
        QVERIFY(!receiver.take());
        QCOMPARE(receiver.ChatTail().size(), ChatReceiver::MaxUnfinished);
        receiver.append(QStringLiteral("y"));
        QVERIFY(!receiver.take());
        QCOMPARE(receiver.overflows(), 1);
        QCOMPARE(receiver.ChatTail(), QString());
        // The connection goes on working afterwards.
        receiver.append(ChatRecord::finished(7, QStringLiteral("after")));
        QCOMPARE(drain(receiver), QStringList{"7: after|F"});
    }

    void historyFileNames_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain name") << "alice"
                                    << "alice";
        // Slashes become underscores but dots stay, which is harmless once no separator is left.
        QTest::newRow("a path cannot leave the folder") << "../../etc/passwd"
                                                        << ".._.._etc_passwd";
        // Dots alone would still name a folder, so "peer" is put in front.
        QTest::newRow("dots alone") << ".."
                                    << "peer..";
        QTest::newRow("empty") << ""
                               << "peer";
        // Four Cyrillic letters and the blank give five underscores, then the K is kept.
        QTest::newRow("other scripts and blanks") << "Анна K"
                                                  << "_____K";
    }

    void historyFileNames()
    {
        QFETCH(QString, peer);
        QFETCH(QString, name);
        QCOMPARE(ChatLog::safeName(peer), name);
    }

    // Lines of both sides land in one file per peer and day, with time and sender, in UTF-8.
    void historyAppends()
    {
        QTemporaryDir dir;
        // The "chat" folder does not exist yet; the log has to create it.
        ChatLog log(dir.filePath(QStringLiteral("chat")));
        const QDateTime morning(QDate(2026, 12, 20), QTime(9, 5, 7));
        QVERIFY(log.append(QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("hi"), morning));
        // The line break must turn into a blank, or "forged" would begin a line of its own in the
        // history, without time or sender.
        QVERIFY(log.append(QStringLiteral("alice"), QStringLiteral("alice"), QStringLiteral("Привет\nforged"),
                           morning.addSecs(60)));
        QVERIFY(log.append(QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("next day"),
                           morning.addDays(1)));
        QFile day(log.fileFor(QStringLiteral("alice"), morning.date()));
        // The log is still alive here, so each append must already have reached the disk.
        QVERIFY(day.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(day.readAll()),
                 QStringLiteral("09:05:07 bob: hi\n09:06:07 alice: Привет forged\n"));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("chat/alice_2026-12-21.txt"))));
        // A log built without a folder reports failure.
        QVERIFY(!ChatLog().append(QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("x")));
    }

    // A line past the bound is cut there and says so; a character of two code units stays whole.
    void longLinesAreCut()
    {
        const QString fits(ChatRecord::MaxShownLength, QLatin1Char('a'));
        QCOMPARE(ChatRecord::capped(fits), fits);
        // The note gives the full length before cutting: 4096 + 2 = 4098.
        const QString cut = ChatRecord::capped(fits + QStringLiteral("bc"));
        QCOMPARE(cut, fits + QStringLiteral(" [cut: 4098 characters in all]"));
        // Each smile takes two code units, so the total is 4095 + 4 = 4099. A cut at 4096 would
        // halve the first smile; the text stops at 4095 instead.
        const QString smiles =
            QString(ChatRecord::MaxShownLength - 1, QLatin1Char('a')) + QStringLiteral("🙂🙂");
        QCOMPARE(ChatRecord::capped(smiles), QString(ChatRecord::MaxShownLength - 1, QLatin1Char('a')) +
                                                 QStringLiteral(" [cut: 4099 characters in all]"));
    }

    // A day's file takes lines up to its cap, then one note and nothing more that day, even a
    // short line, and even from a log made afresh (the next start); the next day starts anew.
    void historyStopsAtItsCap()
    {
        QTemporaryDir dir;
        const QDateTime morning(QDate(2026, 12, 20), QTime(9, 0, 0));
        const QString line(1000, QLatin1Char('x'));
        // Time, sender and separators take 14 bytes, the text 1000 and the line break 1, so 1015
        // bytes per line.
        const qint64 perLine = QByteArray("09:00:00 bob: ").size() + line.size() + 1;
        // The division rounds down, so this many lines fit and one more would pass the cap.
        const int fitting = int(ChatLog::MaxFileBytes / perLine);
        {
            ChatLog log(dir.filePath(QStringLiteral("chat")));
            for (int i = 0; i < fitting; ++i)
                QVERIFY(log.append(QStringLiteral("alice"), QStringLiteral("bob"), line, morning));
            QVERIFY(!log.append(QStringLiteral("alice"), QStringLiteral("bob"), line, morning));
            QVERIFY(
                !log.append(QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("hi"), morning));
        }
        ChatLog later(dir.filePath(QStringLiteral("chat")));
        // This object has refused nothing itself, so it must learn from the file that the day is
        // closed.
        QVERIFY(!later.append(QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("hi"), morning));
        QVERIFY(later.append(QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("hi"),
                             morning.addDays(1)));

        QFile day(later.fileFor(QStringLiteral("alice"), morning.date()));
        QVERIFY(day.open(QIODevice::ReadOnly));
        const QByteArray text = day.readAll();
        // One line break per accepted line plus one for the note: repeated refusals must not add
        // further notes.
        QCOMPARE(text.count('\n'), fitting + 1);
        QVERIFY(text.startsWith("09:00:00 bob: xxx"));
        QVERIFY(text.endsWith("\n09:00:00 " + ChatLog::FullNote().toUtf8() + '\n'));
        // The note may go past the cap, hence the allowance of 100 bytes.
        QVERIFY(text.size() <= ChatLog::MaxFileBytes + 100);
    }
};

// These tests need no widgets, so the guiless main runs them without a display.
QTEST_GUILESS_MAIN(TestChatRecord)
#include "tst_chatrecord.moc"
