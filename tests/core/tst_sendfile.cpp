// SPDX-License-Identifier: GPL-3.0-or-later
// The file sender: the blocks it hands the channel and the progress texts it writes.
#include <SendFile.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Feeds a file of each listed size to a SendFile whose two callbacks merely record: one the block
// sizes and bytes, the other the panel texts. The checks follow straight after send(), so the
// whole transfer has to be finished when it returns.
class TestSendFile : public QObject {
    Q_OBJECT
private slots:
    void blocksAndPanel_data();
    void blocksAndPanel();
};

void TestSendFile::blocksAndPanel_data()
{
    QTest::addColumn<int>("size"); // -1: no such file
    QTest::addColumn<QList<int>>("blocks");
    QTest::addColumn<QStringList>("panel");
    QTest::newRow("10000 bytes") << 10000 << QList<int>{4096, 4096, 1808}
                                 << QStringList{"Bytes Remaining to Send 5904",
                                                "Bytes Remaining to Send 1808", "Idle"};
    QTest::newRow("exactly one block") << 4096 << QList<int>{4096} << QStringList{"Idle"};
    QTest::newRow("one byte over a block")
        << 4097 << QList<int>{4096, 1} << QStringList{"Bytes Remaining to Send 1", "Idle"};
    QTest::newRow("empty file") << 0 << QList<int>{} << QStringList{"Idle"};
    QTest::newRow("missing file") << -1 << QList<int>{} << QStringList{"Idle"};
    // Read ahead in runs of 16 blocks: the second run is shorter than the first.
    QList<int> runs(17, 4096);
    runs << 368;
    QStringList counts;
    for (int left = 70000 - 4096; left > 0; left -= 4096)
        counts << QStringLiteral("Bytes Remaining to Send %1").arg(left);
    counts << QStringLiteral("Idle");
    QTest::newRow("more than one read") << 70000 << runs << counts;
}

void TestSendFile::blocksAndPanel()
{
    QFETCH(int, size);
    QFETCH(QList<int>, blocks);
    QFETCH(QStringList, panel);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("greeting.wav"));
    QByteArray content;
    for (int i = 0; i < size; ++i)
        content.append(char(i * 7 + i / 251));
    if (size >= 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // The file read from disk, and the same bytes at hand (a missing file has none).
    for (const bool fromMemory : {false, true}) {
        QList<int> sent;
        QByteArray wire;
        QStringList texts;
        const SendFile file(
            [&](const QByteArray& bytes, int count) {
                sent << count;
                wire += bytes.left(count);
            },
            [&](const QString& text) { texts << text; });
        if (fromMemory)
            file.sendBytes(content);
        else
            file.send(path);
        QCOMPARE(sent, blocks);
        QCOMPARE(texts, panel);
        QCOMPARE(wire, content);
    }
}

QTEST_GUILESS_MAIN(TestSendFile)
#include "tst_sendfile.moc"
