// SPDX-License-Identifier: GPL-3.0-or-later
// The address book in the settings store: loading in key-number order, the built-in entry,
// adding, deleting with renumbering, and the lists filled from it.
#include "AddressBook.h"
#include "SettingsListFillers.h"
#include "SettingsStore.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

// The tests run AddressBook and the list fillers against a real settings file and compare the raw
// keys afterwards. init() gives each test function and data row a new, empty store; fill() or a
// hand-written file then puts entries into it. A position in the loaded list counts from 0 and a
// key number from 1, so after a delete position k stands under Add(k+1). AddressBook::add and
// remove are told the present number of entries by the caller, which therefore has to keep that
// count in step with the store.
class TestAddressBook : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> m_store;
    // Counts up so that the files are s1.ini, s2.ini and so on; with a fixed name a test would
    // find the entries of the one before it.
    int m_run = 0;

    // Key and value pairs of the section, as the file holds them.
    QStringList stored() const
    {
        // The pairs are not sorted here, so a comparison with stored() also checks the order in
        // which the store returns them.
        QStringList pairs;
        for (const auto& [k, v] : m_store->GetAllSettings(QStringLiteral("AddBook")))
            pairs << k + QLatin1Char('=') + v;
        return pairs;
    }
    // Writes straight to the store instead of through AddressBook::add, because add refuses an
    // empty entry and one test needs exactly that. The first element becomes Add1.
    void fill(const QStringList& entries)
    {
        for (int i = 0; i < entries.size(); ++i)
            m_store->SaveSetting(QStringLiteral("AddBook"), QStringLiteral("Add%1").arg(i + 1), entries[i]);
    }

private slots:
    void init()
    {
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_run)));
    }

    // Loading is not a pure read: on an empty store it writes Add1=localhost and says so in
    // builtIn. The second load finds that key, reports builtIn as false and must not add another.
    void emptyStoreGetsLocalhostOnce()
    {
        const AddressBook::Loaded first = AddressBook::load(*m_store);
        QCOMPARE(first.entries, QStringList{QStringLiteral("localhost")});
        QVERIFY(first.builtIn);
        QCOMPARE(stored(), QStringList{QStringLiteral("Add1=localhost")});
        const AddressBook::Loaded second = AddressBook::load(*m_store);
        QCOMPARE(second.entries, QStringList{QStringLiteral("localhost")});
        QVERIFY(!second.builtIn);
        QCOMPARE(stored(), QStringList{QStringLiteral("Add1=localhost")});
    }

    void existingSectionIsNeverToppedUp()
    {
        // What counts is that a key exists, not that it holds text, so one empty entry is enough
        // to keep localhost out.
        fill({QString()}); // one entry, and it is empty
        const AddressBook::Loaded book = AddressBook::load(*m_store);
        QCOMPARE(book.entries, QStringList{QString()});
        QVERIFY(!book.builtIn);
    }

    void fileOrderDoesNotMatterKeyNumbersDo()
    {
        // Written by hand in another order; Add10 must come after Add9, not after Add1.
        QFile f(m_store->path());
        // The store object already exists when the file is written here, so load() has to see
        // content that reached the file without passing through SaveSetting.
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray ini = "[AddBook]\nAdd10=ten\nAdd2=two\n";
        // Add2 and Add10 are already in the text above. Sorted as text, Add10 would land at
        // position 1, right after Add1; by number it is the last of ten, at position 9.
        for (int i : {9, 1, 3, 8, 4, 7, 5, 6})
            ini += "Add" + QByteArray::number(i) + "=e" + QByteArray::number(i) + "\n";
        f.write(ini);
        f.close();
        const QStringList entries = AddressBook::load(*m_store).entries;
        QCOMPARE(entries.size(), 10);
        QCOMPARE(entries.first(), QStringLiteral("e1"));
        QCOMPARE(entries.at(1), QStringLiteral("two"));
        QCOMPARE(entries.at(8), QStringLiteral("e9"));
        QCOMPARE(entries.last(), QStringLiteral("ten"));
    }

    void deleteRenumbers_data()
    {
        QTest::addColumn<QStringList>("before");
        // k is a list position from 0. In the first row k = 1 takes out Add2, and c.example moves
        // from Add3 down to Add2 so that no gap is left.
        QTest::addColumn<int>("k");
        QTest::addColumn<QStringList>("after");
        const QStringList abc{"a.example", "b.example", "c.example"};
        QTest::newRow("middle of three") << abc << 1 << QStringList{"Add1=a.example", "Add2=c.example"};
        QTest::newRow("first of three") << abc << 0 << QStringList{"Add1=b.example", "Add2=c.example"};
        QTest::newRow("last of three") << abc << 2 << QStringList{"Add1=a.example", "Add2=b.example"};
        QTest::newRow("the only entry") << QStringList{"solo"} << 0 << QStringList{};
        // The delete goes by position, not by value: taking out the first x must leave the second,
        // now as Add1.
        QTest::newRow("repeated values stay apart")
            << QStringList{"x", "x", "y"} << 0 << QStringList{"Add1=x", "Add2=y"};
        // With three entries the valid positions are 0 to 2, so 3 is the first one past the end.
        QTest::newRow("position past the end changes nothing")
            << abc << 3 << QStringList{"Add1=a.example", "Add2=b.example", "Add3=c.example"};
        QTest::newRow("negative position changes nothing")
            << abc << -1 << QStringList{"Add1=a.example", "Add2=b.example", "Add3=c.example"};
    }
    void deleteRenumbers()
    {
        QFETCH(QStringList, before);
        QFETCH(int, k);
        QFETCH(QStringList, after);
        fill(before);
        // The count passed is the one before the delete, not after it.
        AddressBook::remove(*m_store, int(before.size()), k);
        QCOMPARE(stored(), after);
    }

    void handEditedKeysWithGaps_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("k");
        QTest::addColumn<QStringList>("after");
        // These two keys load as positions 0 and 1, so k = 1 means the entry under Add3. Deleting
        // has to find the key that was loaded at that position rather than work out Add2 from it.
        const QByteArray gaps = "[AddBook]\nAdd1=alpha\nAdd3=gamma\n";
        QTest::newRow("delete the entry after a gap") << gaps << 1 << QStringList{"Add1=alpha"};
        QTest::newRow("delete the entry before a gap") << gaps << 0 << QStringList{"Add1=gamma"};
        // Add05 counts as number 5, so the order is four, five, nine. Position 0 is four, and the
        // other two are written back as Add1 and Add2.
        QTest::newRow("no Add1, keys out of order")
            << QByteArray("[AddBook]\nAdd9=nine\nAdd4=four\nAdd05=five\n") << 0
            << QStringList{"Add1=five", "Add2=nine"};
        // The key without a number sorts behind the numbered one: position 0 is two, and
        // home.example is what remains, now under a regular key.
        QTest::newRow("a key without a number is an entry too")
            << QByteArray("[AddBook]\nHome=home.example\nAdd2=two\n") << 0
            << QStringList{"Add1=home.example"};
    }
    void handEditedKeysWithGaps()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, k);
        QFETCH(QStringList, after);
        QFile f(m_store->path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        const QStringList entries = AddressBook::load(*m_store).entries;
        // The count comes from the loaded list, not from the highest key number: Add1 and Add3
        // make 2 entries, not 3.
        AddressBook::remove(*m_store, int(entries.size()), k);
        QCOMPARE(stored(), after);
        // What a list shows next lines up with the keys again.
        QVERIFY(AddressBook::add(*m_store, int(after.size()), QStringLiteral("new")));
        // After the delete the keys run without gaps, so the next number is the count plus one.
        // With one entry left the new one becomes Add2.
        QCOMPARE(stored().last(), QStringLiteral("Add%1=new").arg(after.size() + 1));
    }

    void addAfterDeleteAndAfterLastDelete()
    {
        fill({"a", "b", "c"});
        AddressBook::remove(*m_store, 3, 1);
        QVERIFY(AddressBook::add(*m_store, 2, QStringLiteral("d")));
        QCOMPARE(stored(), (QStringList{"Add1=a", "Add2=c", "Add3=d"}));
        QVERIFY(!AddressBook::add(*m_store, 3, QString())); // an empty entry adds nothing
        QCOMPARE(stored().size(), 3);

        // n is the count before each delete and has to shrink along with the book; position 0 is
        // the first entry each time round.
        for (int n = 3; n > 0; --n)
            AddressBook::remove(*m_store, n, 0);
        QVERIFY(stored().isEmpty());
        // A book emptied by deleting is treated like one never used, so localhost comes back on
        // the next load.
        QCOMPARE(AddressBook::load(*m_store).entries, QStringList{QStringLiteral("localhost")});
    }

    void comboBoxTextFollowsTheBook()
    {
        QComboBox fresh;
        fresh.setEditable(true);
        LoadAddressBook(fresh, *m_store);
        QCOMPARE(fresh.count(), 1);
        QCOMPARE(fresh.currentText(), QString()); // the built-in entry is not selected

        // By now the first load has stored localhost, so it is an ordinary entry for the second
        // box and is shown as its text.
        QComboBox again;
        again.setEditable(true);
        LoadAddressBook(again, *m_store);
        QCOMPARE(again.currentText(), QStringLiteral("localhost"));
    }

    void listAndStoreStayInStep()
    {
        fill({"a", "b"});
        QListWidget list;
        LoadAddressBook(list, *m_store);
        QCOMPARE(list.currentRow(), 0);
        AddAddressBookEntry(list, *m_store, QStringLiteral("c"));
        // Row 0 is a, so b and c move to Add1 and Add2. The d added next must become Add3; a count
        // taken before the delete would leave a gap.
        DeleteAddressBookEntry(list, *m_store, 0);
        AddAddressBookEntry(list, *m_store, QStringLiteral("d"));
        QStringList shown;
        for (int i = 0; i < list.count(); ++i)
            shown << list.item(i)->text();
        QCOMPARE(shown, (QStringList{"b", "c", "d"}));
        // The rows and a fresh load must agree in order as well as content, since a row number is
        // what the next delete passes on as the position.
        QCOMPARE(AddressBook::load(*m_store).entries, shown);
    }
};

QTEST_MAIN(TestAddressBook)
#include "tst_addressbook.moc"
