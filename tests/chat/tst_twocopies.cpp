// SPDX-License-Identifier: GPL-3.0-or-later
// Chat and delay between two copies of the program on one machine: the program binary answers
// in server mode in its own profile and folder; the calling copy is the program's main window
// in this process, driven through its buttons and boxes as a user would. What the answering
// copy received comes back as its echoes and replies.
#include <ProgramSide.h>

#include <ProgramCopy.h>

#include <ChatWindow.h>
#include <DelayWindow.h>
#include <Dialogs.h>
#include <MainWindow.h>
#include <ProgramWindow.h>
#include <SettingsStore.h>
#include <TestPlatform.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
template <typename W> W* topLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return qobject_cast<W*>(w);
    }
    return nullptr;
}
} // namespace

class TestTwoCopies : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(true);
        // The calling copy's own profile and folder; ring sounds off.
        m_caller.settings.SaveSetting(QStringLiteral("Startup"), QStringLiteral("SNDMode"),
                                      QStringLiteral("0"));
        m_caller.settings.SaveSetting(QStringLiteral("Startup"), QStringLiteral("usernm"),
                                      QStringLiteral("Ann"));
        QDir::setCurrent(m_caller.folder());
    }

    // A line typed on the caller reaches the answerer, the monitor lists round trips through
    // it, and closing the chat closes both windows.
    void chatAndDelay()
    {
        ScriptedDialogs& dialogs = m_caller.dialogs;
        dialogs.shown.clear();
        ProgramCopy answerer(AnswererSettings);
        startAnswerer(answerer);
        ProgramWindow program(m_caller);
        MainWindow& caller = program.form;
        ChatWindow* chat = callAndOpenChat(caller);
        QVERIFY(chat);
        QTest::keyClicks(chat->sendBox(), QStringLiteral("hello"));
        QTest::keyClick(chat->sendBox(), Qt::Key_Return);
        // The answerer shows the line and echoes it as it came, carriage return included.
        QTRY_VERIFY_WITH_TIMEOUT(m_caller.logged(QStringLiteral("ECHO: 1: hello\r, ")), 10000);

        // Both copies agreed to UTF-8: any script arrives whole, and each side's history has
        // both lines.
        const QString world = QStringLiteral("Привет 你好 🙂");
        chat->sendBox()->setText(world);
        QTest::keyClick(chat->sendBox(), Qt::Key_Return);
        // The caller's System Messages reads the answerer's echo as the text sent.
        QTRY_VERIFY_WITH_TIMEOUT(m_caller.logged(QStringLiteral("ECHO: 2: ") + world), 10000);
        QCOMPARE(chat->ownTranscript()->item(chat->ownTranscript()->count() - 1)->text(),
                 QStringLiteral("2: ") + world);
        const QString day = QDate::currentDate().toString(Qt::ISODate);
        QFile answererLog(
            QDir(answerer.home()).filePath(QStringLiteral("chat/Ann_") + day + QStringLiteral(".txt")));
        QFile callerLog(program.session.chat().log().fileFor(QStringLiteral("Bea"), QDate::currentDate()));
        for (QFile* log : {&callerLog, &answererLog}) {
            QTRY_VERIFY_WITH_TIMEOUT(log->exists(), 5000);
            QVERIFY2(log->open(QIODevice::ReadOnly), qPrintable(log->fileName()));
            const QString lines = QString::fromUtf8(log->readAll());
            QVERIFY2(lines.contains(QStringLiteral(" Ann: hello\n")) &&
                         lines.contains(QStringLiteral(" Ann: ") + world + QLatin1Char('\n')),
                     qPrintable(lines));
        }

        // Round trips through the answerer's dispatcher land in the monitor's list.
        button(caller, "Delay")->click();
        DelayWindow* delay = topLevel<DelayWindow>("DelayForm");
        QVERIFY(delay);
        delay->probeTimer().setInterval(100);
        QTRY_VERIFY_WITH_TIMEOUT(delay->delayList()->count() >= 2, 10000);
        for (int i = 0; i < delay->delayList()->count(); ++i) {
            bool ok = false;
            const int ms = delay->delayList()->item(i)->text().toInt(&ok);
            QVERIFY(ok && ms >= 0 && ms < 10000);
        }
        delay->close();

        // Closing our chat closes the answerer's, which says so in turn.
        chat->close();
        QTRY_VERIFY_WITH_TIMEOUT(m_caller.logged(QStringLiteral("ChatClose")), 10000);
        QTRY_VERIFY(button(caller, "Chat")->isEnabled());

        button(caller, "ActionButton")->click(); // hang up
        QTRY_VERIFY(!button(caller, "Chat")->isEnabled());
        caller.close();
        stopAnswerer(answerer);
        QCOMPARE(dialogs.texts(), QStringList{});
    }

    // Leaving the program in the middle of a chat closes everything without a failure box.
    void quitDuringChat()
    {
        ScriptedDialogs& dialogs = m_caller.dialogs;
        dialogs.shown.clear();
        ProgramCopy answerer(AnswererSettings);
        startAnswerer(answerer);
        {
            ProgramWindow caller(m_caller);
            QVERIFY(callAndOpenChat(caller.form));
            caller.form.close();
        }
        stopAnswerer(answerer);
        QCOMPARE(dialogs.texts(), QStringList{});
    }

private:
    // The answering copy: the program binary in server mode, in its own profile and folder.
    static constexpr const char* AnswererSettings =
        "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nemail=bea@example.org\n";

    static void startAnswerer(ProgramCopy& answerer)
    {
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
    }

    // The answerer must still be running when the test is done with it.
    static void stopAnswerer(ProgramCopy& answerer)
    {
        QVERIFY(answerer.running());
        QVERIFY(answerer.stop());
    }

    // The calling copy dials the answerer and asks for a chat, as a user would.
    ChatWindow* callAndOpenChat(MainWindow& caller)
    {
        m_caller.messages.clear();
        caller.show();
        caller.setHostNameText(QStringLiteral("127.0.0.1"));
        button(caller, "ActionButton")->click();
        if (!QTest::qWaitFor([this] { return m_caller.logged(QStringLiteral("MyInfoBea$$")); }, 10000))
            return nullptr;
        if (!QTest::qWaitFor([&] { return button(caller, "Chat")->isEnabled(); }, 5000))
            return nullptr;
        button(caller, "Chat")->click();
        ChatWindow* chat = nullptr;
        (void)QTest::qWaitFor([&] { return (chat = topLevel<ChatWindow>("TextComm")) != nullptr; }, 10000);
        return chat;
    }

    TestPlatform m_caller; // the calling copy's own profile and folder
};

QTEST_MAIN(TestTwoCopies)
#include "tst_twocopies.moc"
