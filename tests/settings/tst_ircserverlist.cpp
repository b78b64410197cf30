// SPDX-License-Identifier: GPL-3.0-or-later
// The IRC server list in the settings store: the built-in servers on first use, a cut-down
// section kept as it is, the sorted "host : port" entries and the two lists filled from it.
#include "IrcServerList.h"
#include "SettingsListFillers.h"
#include "SettingsStore.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// The tests check how IRC servers are kept as host and port pairs in one section of a settings
// file, and how a combo box and a tree are filled from it. init() gives each test its own empty
// file, some tests save servers directly, and stored() shows what the file then holds. Reading a
// section without any server writes the built-in ones into it, while a single stored server is
// enough to prevent that. Sorting belongs to reading: the lists come out by name whatever order
// the servers were saved in.
class TestIrcServerList : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> m_store;
    int m_run = 0;

    QStringList stored() const
    {
        // The host is the key and the port its value, so one host can stand in the section with
        // one port at a time.
        QStringList pairs;
        for (const auto& [k, v] : m_store->GetAllSettings(QStringLiteral("IRCServers")))
            pairs << k + QLatin1Char('=') + v;
        return pairs;
    }

private slots:
    void init()
    {
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_run)));
    }

    void firstUseWritesThirteenAndShowsThemSorted()
    {
        const QStringList hosts = IrcServerList::builtInHosts();
        QCOMPARE(hosts.size(), 13);
        QComboBox box;
        box.setEditable(true);
        // Filling the box is what writes the defaults; nothing else has touched the store before
        // this call.
        LoadIrcServers(box, *m_store);
        QCOMPARE(stored().size(), 13);
        for (const QString& h : hosts)
            QVERIFY2(stored().contains(h + QStringLiteral("=6667")), qPrintable(h));

        QStringList shown;
        for (int i = 0; i < box.count(); ++i)
            shown << box.itemText(i);
        QCOMPARE(shown.size(), 13);
        // A sorted copy is compared with the shown order, so the check holds for whatever names
        // the built-in list contains.
        QStringList sorted = shown;
        sorted.sort(Qt::CaseInsensitive);
        QCOMPARE(shown, sorted);
        QVERIFY(shown.contains(QStringLiteral("irc.efnet.org : 6667")));
        // The first server is selected even when the list has just been written, unlike the
        // address book's box, which stays blank on its first fill.
        QCOMPARE(box.currentIndex(), 0);
        QCOMPARE(box.currentText(), shown.first());
    }

    void existingSectionIsNeverToppedUp()
    {
        m_store->SaveSetting(QStringLiteral("IRCServers"), QStringLiteral("irc.example.org"),
                             QStringLiteral("7000"));
        QCOMPARE(IrcServerList(*m_store).hostEntries(),
                 QStringList{QStringLiteral("irc.example.org : 7000")});
        QCOMPARE(stored(), QStringList{QStringLiteral("irc.example.org=7000")});
    }

    void deletingEveryServerBringsTheDefaultsBack()
    {
        IrcServerList list(*m_store);
        // load() runs once, before the first removal. Called again after the last one, it would
        // already write the defaults back and the check for an empty store would fail.
        for (const IrcServerEntry& s : list.load())
            list.remove(s.host);
        QVERIFY(stored().isEmpty());
        QCOMPARE(list.load().size(), 13);
        QCOMPARE(stored().size(), 13);
    }

    // Both parts must pass: a name that is not empty and a port that is a number. One bad part
    // rejects the pair.
    void addChecksNameAndPort_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("added");
        QTest::newRow("name and numeric port") << "irc.example.org"
                                               << "6667" << true;
        QTest::newRow("port made of letters") << "irc.example.org"
                                              << "abc" << false;
        QTest::newRow("empty port") << "irc.example.org"
                                    << "" << false;
        QTest::newRow("empty name") << ""
                                    << "6667" << false;
    }
    void addChecksNameAndPort()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(bool, added);
        QCOMPARE(IrcServerList(*m_store).add(host, port), added);
        // The return value and the store have to agree: a refused pair must leave no key behind.
        QCOMPARE(stored(), added ? QStringList{host + QLatin1Char('=') + port} : QStringList{});
    }

    // b.example is saved first on purpose, so that a.example in row 0 proves the sorting.
    void reportListShowsHostAndPort()
    {
        m_store->SaveSetting(QStringLiteral("IRCServers"), QStringLiteral("b.example"),
                             QStringLiteral("6668"));
        m_store->SaveSetting(QStringLiteral("IRCServers"), QStringLiteral("a.example"),
                             QStringLiteral("6667"));
        QTreeWidget list;
        list.setColumnCount(2);
        LoadIrcServers(list, *m_store);
        QCOMPARE(list.topLevelItemCount(), 2);
        QCOMPARE(list.topLevelItem(0)->text(0), QStringLiteral("a.example"));
        QCOMPARE(list.topLevelItem(0)->text(1), QStringLiteral("6667"));
        QCOMPARE(list.topLevelItem(1)->text(0), QStringLiteral("b.example"));
    }
};

QTEST_MAIN(TestIrcServerList)
#include "tst_ircserverlist.moc"
