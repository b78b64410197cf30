// SPDX-License-Identifier: GPL-3.0-or-later
// Chat and delay between two copies of the program on one machine: the installed program
// binary answers in server mode in its own profile and folder; the other copy, the same call,
// chat and delay code with real socket controls, runs in this process so the test can type.
// What the answering copy received comes back as its echoes and replies.
#include "ProgramSide.h"

#include <ChatRecord.h>
#include <DelayForm.h>
#include <SystemMessages.h>
#include <TextComm.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// True once something listens on 127.0.0.1:port in this network namespace.
bool listening(int port)
{
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : tcp.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f[1].endsWith(local) && f[3] == "0A")
            return true;
    }
    return false;
}

bool logged(const QString& prefix)
{
    for (const QString& line : SystemMessages::instance().lines()) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}
} // namespace

class TestTwoCopies : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral(VELNARO_BIN_DIR "/velnaro")))
            QSKIP("the program is not built");
        QString error;
        if (!ProgramSide::registerComponent(&error))
            QSKIP(qPrintable(QStringLiteral("socket component not available: ") + error));
    }

    void chatAndDelay()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QFile ini(home.filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nemail=bea@example.org\n");
        ini.close();

        QProcess answerer;
        answerer.setWorkingDirectory(home.path());
        answerer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        answerer.start(QStringLiteral(VELNARO_BIN_DIR "/velnaro"),
                       {QStringLiteral("--profile"), home.path()});
        QVERIFY(answerer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);

        SystemMessages::instance().clear();
        ProgramSide caller;
        QVERIFY(caller.valid());
        caller.core->ActionButton_Click();
        QTRY_COMPARE_WITH_TIMEOUT(caller.view.remoteName, QStringLiteral("Bea"), 10000);

        // The caller asks for a chat; the answerer agrees, both windows open.
        caller.core->Chat_Click();
        QTRY_VERIFY_WITH_TIMEOUT(caller.chat->isOpen(), 10000);
        TextComm* w = caller.chat->window();
        QTest::keyClicks(w->SendMsg, QStringLiteral("hello"));
        QTest::keyClick(w->SendMsg, Qt::Key_Return);
        // The answerer shows the line and echoes it as it came, carriage return included.
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("ECHO: 1: hello\r, ")), 10000);

        // Round trips through the answerer's dispatcher land in the monitor's list.
        caller.core->Delay_Click();
        DelayForm* form = caller.delay->window();
        form->Timer1.setInterval(100);
        QTRY_VERIFY_WITH_TIMEOUT(form->List1->count() >= 2, 10000);
        for (int i = 0; i < form->List1->count(); ++i) {
            bool ok = false;
            const int ms = form->List1->item(i)->text().toInt(&ok);
            QVERIFY(ok && ms >= 0 && ms < 10000);
        }

        // Closing our chat closes the answerer's, which says so in turn.
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("ChatClose")), 10000);

        answerer.terminate();
        QVERIFY(answerer.waitForFinished(10000));
    }
};

QTEST_MAIN(TestTwoCopies)
#include "tst_twocopies.moc"
