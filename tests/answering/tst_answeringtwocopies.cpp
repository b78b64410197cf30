// SPDX-License-Identifier: GPL-3.0-or-later
// Leaving a message between two copies of the program on one machine: the program binary
// answers in server mode with its answering machine open (--answering-machine), in its own
// profile and folder; the calling copy is the program's main window in this process, capturing
// from a speech file and playing into a WAV file (the back-ends of --audio-in and --audio-out),
// driven through its buttons as a user would.
#include "Similarity.h"

#include <ExitAfterTests.h>
#include <ProgramCopy.h>
#include <ProgramWindow.h>
#include <TestPlatform.h>

#include <AnsweringService.h>
#include <BackendSelection.h>
#include <Dialogs.h>
#include <LeaveMessageWindow.h>
#include <MessageExport.h>
#include <MessageStore.h>
#include <SettingsStore.h>
#include <SoundFile.h>
#include <WaveStream.h>

#include <wirelet/host.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestAnsweringTwoCopies : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(true);
        SettingsStore& s = m_caller.settings;
        s.SaveSetting(QStringLiteral("Startup"), QStringLiteral("SNDMode"), QStringLiteral("0"));
        s.SaveSetting(QStringLiteral("Startup"), QStringLiteral("usernm"), QStringLiteral("Ann"));
        s.SaveSetting(QStringLiteral("Startup"), QStringLiteral("email"), QStringLiteral("ann@example.org"));
        QDir::setCurrent(m_caller.folder());
    }

    void callerHearsGreetingAndLeavesMessage();

private:
    TestPlatform m_caller; // the calling copy's own profile and folder
};

// The caller hears the greeting (its output holds the greeting's audio), records about six
// seconds of speech, and the answerer then holds an entry with the caller's name and a message
// file whose decoded audio is that speech.
void TestAnsweringTwoCopies::callerHearsGreetingAndLeavesMessage()
{
    ScriptedDialogs& dialogs = m_caller.dialogs;
    dialogs.shown.clear();
    const QString speech = fixture("speech.wav");
    const QByteArray answererSettings = "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\n"
                                        "email=bea@example.org\nMessage=" +
                                        QFile::encodeName(speech) + "\n";
    ProgramCopy answerer(answererSettings, {QStringLiteral("--answering-machine")});
    QVERIFY(answerer.started());
    QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);

    const QString heard = QDir(m_caller.folder()).filePath(QStringLiteral("heard.wav"));
    QString error;
    QVERIFY2(ChooseAudioBackend(m_caller.audio, speech, heard, &error), qPrintable(error));
    {
        ProgramWindow program(m_caller);
        MainWindow& caller = program.form;
        ProgramState& state = program.session.state();
        m_caller.messages.clear();
        caller.show();
        caller.setHostNameText(QStringLiteral("127.0.0.1"));
        button(caller, "ActionButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_caller.logged(QStringLiteral("MyInfoBea$$")), 10000);
        QTRY_VERIFY(button(caller, "AMachine")->isEnabled());
        button(caller, "AMachine")->click();
        LeaveMessageWindow* window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = program.session.answering().leaveWindow()) && window->isVisible(),
                                 10000);

        window->remoteMessageButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_caller.logged(QStringLiteral("MessageSize ")), 10000);
        // The greeting plays in real time once it is all here; then the panel reads "Idle".
        QTRY_VERIFY_WITH_TIMEOUT(state.BytesOut == -1 && window->statusText() == QLatin1String("Idle"),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(soundOf(heard).size() >= soundOf(speech).size(), 20000);
        QVERIFY2(similarity(soundOf(speech), soundOf(heard), 40) > 0.9,
                 "the caller did not hear the greeting");

        // Stop after about six seconds: from inside the capture loop, as a click would.
        connect(&program.session.messageEngine(), &WaveStream::messageStatusChanged, window,
                [&state, window] {
                    if (state.BytesOut >= 6 * 1625 && state.CaptureActive)
                        QTimer::singleShot(0, window, [window] { window->leaveMessageButton()->click(); });
                });
        window->leaveMessageButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(state.BytesOut >= 6 * 1625 && !state.CaptureActive, 30000);
        // Every byte acknowledged: the caller has sent "FinishLeaveMessage".
        QTRY_VERIFY_WITH_TIMEOUT(state.BytesIn == state.BytesOut, 10000);
        const int sent = state.BytesOut;
        window->close();

        SettingsStore theirs(QDir(answerer.home()).filePath(QStringLiteral("settings.ini")));
        MessageStore store(theirs, answerer.home());
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(store.filePath(1)).size(), qint64(sent), 10000);
        const auto rows = store.LoadMessageList();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].entry.Name, QStringLiteral("Ann"));
        QCOMPARE(rows[0].entry.Email, QStringLiteral("ann@example.org"));

        const QString exported = QDir(m_caller.folder()).filePath(QStringLiteral("left.wav"));
        QVERIFY2(MessageExport::toWav(store.filePath(1), exported, &error), qPrintable(error));
        QVERIFY2(similarity(soundOf(speech), soundOf(exported), 400) > 0.7, "the message is not the speech");

        button(caller, "ActionButton")->click(); // hang up
        caller.close();
    }
    m_caller.audio.choose(nullptr); // closes the output file
    QVERIFY(answerer.running());
    QVERIFY(answerer.stop());
    QCOMPARE(dialogs.texts(), QStringList{});
}

int main(int argc, char** argv)
{
    return execAndExit<QApplication, TestAnsweringTwoCopies>(argc, argv);
}
#include "tst_answeringtwocopies.moc"
