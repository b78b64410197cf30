// SPDX-License-Identifier: GPL-3.0-or-later
// The message store over a scratch settings file and folder: entries, files, numbering, delete
// with its renumbering (also cut short and finished by the next load), names in any case.
#include <MessageStore.h>
#include <SettingsStore.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <memory>

namespace {
MessageEntry entry(const QString& name, const QString& email = QStringLiteral("x@example.org"))
{
    return {name, QStringLiteral("1/2/26 10:00"), email, QStringLiteral("host"), QStringLiteral("10.0.0.1")};
}
} // namespace

class TestMessageStore : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<SettingsStore>(m_dir->filePath(QStringLiteral("settings.ini")));
    }

    void emptyStoreTakesNumberOne();
    void decode_data();
    void decode();
    void peerFieldsReadBackUnchanged();
    void deleteRenumbers_data();
    void deleteRenumbers();
    void valueWithoutSeparatorsKeepsItsNumber();
    void namesMatchInAnyCase();
    void interruptedDeleteIsFinished_data();
    void interruptedDeleteIsFinished();
    void farNumbersCostNoStepEach_data();
    void farNumbersCostNoStepEach();

private:
    MessageStore store() { return MessageStore(*m_settings, m_dir->path()); }
    QString path(const QString& name) const { return m_dir->filePath(name); }
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray readFile(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Messages named A, B, C, ... with files holding their names.
    void fill(int count)
    {
        MessageStore s = store();
        for (int n = 1; n <= count; ++n) {
            const QString name(QChar('A' + n - 1));
            s.Add_Entry(n, entry(name));
            writeFile(QStringLiteral("Msg%1.gsm").arg(n), name.toLatin1().repeated(n));
        }
    }
    // Each row as name=file content, and the files there are.
    QStringList rowsAndFiles()
    {
        MessageStore s = store();
        QStringList out;
        int expected = 1;
        for (const auto& row : s.LoadMessageList()) {
            out << QStringLiteral("%1:%2=%3")
                       .arg(row.number)
                       .arg(row.entry.Name, QString::fromLatin1(readFile(s.filePath(row.number))));
            if (row.number != expected++)
                out << QStringLiteral("gap");
        }
        const QStringList files = QDir(m_dir->path()).entryList({QStringLiteral("*.gsm")}, QDir::Files);
        out << files.join(QLatin1Char(','));
        return out;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_settings;
};

void TestMessageStore::emptyStoreTakesNumberOne()
{
    MessageStore s = store();
    QVERIFY(s.LoadMessageList().isEmpty());
    QCOMPARE(s.NumMessages(), 0);
    QCOMPARE(s.takeNumber(entry(QStringLiteral("Ann"))), 1);
    QCOMPARE(m_settings->GetAllSettings(QStringLiteral("Messages")).size(), 1);
    QCOMPARE(m_settings->GetAllSettings(QStringLiteral("Messages")).first().first, QStringLiteral("Msg1"));
    QVERIFY(QFile::exists(path(QStringLiteral("Msg1.gsm"))));
    QCOMPARE(QFileInfo(path(QStringLiteral("Msg1.gsm"))).size(), 0);
    QCOMPARE(s.takeNumber(entry(QStringLiteral("Bob"))), 2);
}

void TestMessageStore::decode_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("five fields, each followed by the separator")
        << "Ann$$ZZ$$1/2/26$$ZZ$$a@b$$ZZ$$host$$ZZ$$1.2.3.4$$ZZ$$" << true
        << QStringList{"Ann", "1/2/26", "a@b", "host", "1.2.3.4"};
    QTest::newRow("empty e-mail") << "Ann$$ZZ$$d$$ZZ$$$$ZZ$$h$$ZZ$$i$$ZZ$$" << true
                                  << QStringList{"Ann", "d", "", "h", "i"};
    QTest::newRow("no separators") << "just text" << false << QStringList{};
    QTest::newRow("four fields") << "a$$ZZ$$b$$ZZ$$c$$ZZ$$d$$ZZ$$" << false << QStringList{};
    QTest::newRow("a dollar before a separator, as older entries hold it")
        << "a$$$ZZ$$b$$ZZ$$c$$ZZ$$d$$ZZ$$e$$ZZ$$" << true << QStringList{"a$", "b", "c", "d", "e"};
}

void TestMessageStore::decode()
{
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(QStringList, fields);
    const auto e = MessageStore::decode(value);
    QCOMPARE(e.has_value(), valid);
    if (e)
        QCOMPARE((QStringList{e->Name, e->DateTime, e->Email, e->Address, e->IP}), fields);
}

// What the peer sent as name and e-mail comes back field for field, separators and all.
void TestMessageStore::peerFieldsReadBackUnchanged()
{
    const MessageEntry tricky{QStringLiteral("Eve$$ZZ$$Mallory$$ZZ$$"), QStringLiteral("d"),
                              QStringLiteral("$$ZZ$"), QStringLiteral("$~$"), QStringLiteral("$")};
    QCOMPARE(MessageStore::encode(entry("Ann")),
             QStringLiteral("Ann$$ZZ$$1/2/26 10:00$$ZZ$$x@example.org$$ZZ$$"
                            "host$$ZZ$$10.0.0.1$$ZZ$$"));
    MessageStore s = store();
    s.Add_Entry(1, tricky);
    s.Add_Entry(2, entry(QStringLiteral("Bob")));
    const auto rows = s.LoadMessageList();
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[0].entry == tricky);
    QCOMPARE(rows[1].entry.Name, QStringLiteral("Bob"));
}

void TestMessageStore::deleteRenumbers_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("2 of 4") << 4 << 2
                            << QStringList{"1:A=A", "2:C=CCC", "3:D=DDDD", "Msg1.gsm,Msg2.gsm,Msg3.gsm"};
    QTest::newRow("the last") << 3 << 3 << QStringList{"1:A=A", "2:B=BB", "Msg1.gsm,Msg2.gsm"};
    QTest::newRow("the only one") << 1 << 1 << QStringList{""};
}

void TestMessageStore::deleteRenumbers()
{
    QFETCH(int, count);
    QFETCH(int, deleted);
    QFETCH(QStringList, expected);
    fill(count);
    MessageStore s = store();
    s.Delete(deleted);
    QCOMPARE(rowsAndFiles(), expected);
    QCOMPARE(s.NumMessages(), count - 1);
    QCOMPARE(m_settings->GetAllSettings(QStringLiteral("MessageDelete")).size(), 0);
}

// An entry that does not split stays a row under its number, so the next message cannot take
// its number and its file.
void TestMessageStore::valueWithoutSeparatorsKeepsItsNumber()
{
    fill(2);
    m_settings->SaveSetting(QStringLiteral("Messages"), QStringLiteral("Msg1"), QStringLiteral("garbled"));
    MessageStore s = store();
    const auto rows = s.LoadMessageList();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].entry.Name, QStringLiteral("garbled"));
    QCOMPARE(rows[0].entry.Email, QString());
    QCOMPARE(s.takeNumber(entry(QStringLiteral("C"))), 3);
    QCOMPARE(readFile(path(QStringLiteral("Msg1.gsm"))), QByteArray("A"));
}

// Files written as "msg" n or in capitals are found, moved and deleted under their number.
void TestMessageStore::namesMatchInAnyCase()
{
    MessageStore s = store();
    for (int n = 1; n <= 3; ++n)
        s.Add_Entry(n, entry(QString(QChar('A' + n - 1))));
    writeFile(QStringLiteral("msg1.gsm"), "A");
    writeFile(QStringLiteral("MSG2.GSM"), "BB");
    writeFile(QStringLiteral("mSg3.gsm"), "CCC");
    QCOMPARE(s.filePath(2), path(QStringLiteral("MSG2.GSM")));
    QCOMPARE(s.filePath(4), path(QStringLiteral("Msg4.gsm")));
    s.Delete(1);
    QCOMPARE(rowsAndFiles(), (QStringList{"1:B=BB", "2:C=CCC", "Msg1.gsm,Msg2.gsm"}));
}

void TestMessageStore::interruptedDeleteIsFinished_data()
{
    QTest::addColumn<int>("steps");
    for (int steps = 0; steps <= 3; ++steps)
        QTest::newRow(qPrintable(QStringLiteral("killed after %1 steps").arg(steps))) << steps;
}

// Delete 2 of 5 is four steps (the delete, then three moves). Killed after any of them, the
// next load finishes it: every remaining message under its own number with its own file.
void TestMessageStore::interruptedDeleteIsFinished()
{
    QFETCH(int, steps);
    fill(5);
    const QString j = QStringLiteral("MessageDelete");
    m_settings->SaveSetting(j, QStringLiteral("Deleted"), QStringLiteral("2"));
    m_settings->SaveSetting(j, QStringLiteral("Last"), QStringLiteral("5"));
    m_settings->SaveSetting(j, QStringLiteral("Next"), QStringLiteral("2"));
    QVERIFY(!store().resumeDelete(steps));
    // Half of the next move done as well: the file moved, its entry not yet.
    if (steps >= 1) {
        const int next = steps + 2;
        QFile::rename(path(QStringLiteral("Msg%1.gsm").arg(next)),
                      path(QStringLiteral("Msg%1.gsm").arg(next - 1)));
    }
    QCOMPARE(rowsAndFiles(), (QStringList{"1:A=A", "2:C=CCC", "3:D=DDDD", "4:E=EEEEE",
                                          "Msg1.gsm,Msg2.gsm,Msg3.gsm,Msg4.gsm"}));
    QCOMPARE(store().resumeDelete(INT_MAX), true);
}

void TestMessageStore::farNumbersCostNoStepEach_data()
{
    QTest::addColumn<QString>("farKey");
    QTest::addColumn<QString>("noteLast");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a hand-edited number far past the others")
        << "Msg999999999" << QString()
        << QStringList{"1:B=BB", "2:C=CCC", "999999998:Z=<missing>", "gap", "Msg1.gsm,Msg2.gsm"};
    QTest::newRow("a note whose last number is the largest there is")
        << QString() << "2147483647" << QStringList{"1:B=BB", "2:C=CCC", "Msg1.gsm,Msg2.gsm"};
}

// Before, a delete took one step per number up to the last: a billion settings writes for the
// one far entry, and past the largest int for the note, so the program hung in either case.
void TestMessageStore::farNumbersCostNoStepEach()
{
    QFETCH(QString, farKey);
    QFETCH(QString, noteLast);
    QFETCH(QStringList, expected);
    fill(3);
    if (!farKey.isEmpty())
        m_settings->SaveSetting(QStringLiteral("Messages"), farKey,
                                MessageStore::encode(entry(QStringLiteral("Z"))));
    MessageStore s = store();
    if (noteLast.isEmpty()) {
        s.Delete(1);
    } else {
        const QString j = QStringLiteral("MessageDelete");
        m_settings->SaveSetting(j, QStringLiteral("Deleted"), QStringLiteral("1"));
        m_settings->SaveSetting(j, QStringLiteral("Last"), noteLast);
        m_settings->SaveSetting(j, QStringLiteral("Next"), QStringLiteral("1"));
    }
    QCOMPARE(rowsAndFiles(), expected);
    QCOMPARE(m_settings->GetAllSettings(QStringLiteral("MessageDelete")).size(), 0);
}

QTEST_GUILESS_MAIN(TestMessageStore)
#include "tst_messagestore.moc"
