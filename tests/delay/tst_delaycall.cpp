// SPDX-License-Identifier: GPL-3.0-or-later
// The delay monitor over a real call: the program's side with its real socket controls against
// a raw-socket peer that answers (or withholds) the probes itself.
#include <ProgramSide.h>

#include <DelayWindow.h>
#include <Dialogs.h>
#include <Sockets.h>

#include <QAction>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

class TestDelayCall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(false); }

    void init()
    {
        m_program = ProgramSide::serving();
        QVERIFY(m_program);
        m_control = std::make_unique<ControlPeer>();
        QVERIFY(ProgramSide::callIn(*m_control));
    }

    void cleanup()
    {
        m_control.reset();
        m_program.reset();
    }

    // The peer's probe comes straight back with the same characters, numbers or not.
    void probesAnswered()
    {
        m_control->send(QStringLiteral("Delay987"));
        m_control->send(QStringLiteral("Delay-12"));
        m_control->send(QStringLiteral("Delayabc"));
        QTRY_COMPARE(m_control->count(QStringLiteral("TimeReturn")), 3);
        QStringList replies;
        for (const QString& b : m_control->bodies()) {
            if (b.startsWith(QStringLiteral("TimeReturn")))
                replies << b;
        }
        QCOMPARE(replies, (QStringList{"TimeReturn987", "TimeReturn-12", "TimeReturnabc"}));
    }

    // One probe at a time; each reply adds a line, a reply that is no integer adds none, and
    // either re-arms the cycle.
    void monitorMeasures()
    {
        m_program->core->Delay_Click();
        DelayWindow* form = m_program->delay->window();
        QVERIFY(form && form->isVisible());
        form->probeTimer().setInterval(50);
        QTRY_COMPARE(m_control->count(QStringLiteral("Delay")), 1);
        const QString probe = *m_control->withPrefix(QStringLiteral("Delay"));

        // Several ticks pass unanswered: no second probe goes out.
        QSignalSpy ticks(&form->probeTimer(), &QTimer::timeout);
        QTRY_VERIFY(ticks.size() >= 3);
        m_program->core->SendCommand(QStringLiteral("Marker"));
        QTRY_VERIFY(m_control->has(QStringLiteral("Marker")));
        QCOMPARE(m_control->count(QStringLiteral("Delay")), 1);

        m_control->send(QStringLiteral("TimeReturn") + probe.mid(5));
        QTRY_COMPARE(form->delayList()->count(), 1);
        bool ok = false;
        const int ms = form->delayList()->item(0)->text().toInt(&ok);
        QVERIFY(ok && ms >= 0 && ms < 60000);

        QTRY_COMPARE(m_control->count(QStringLiteral("Delay")), 2);
        m_control->send(QStringLiteral("TimeReturnxyz"));
        QTRY_COMPARE(m_control->count(QStringLiteral("Delay")), 3);
        QCOMPARE(form->delayList()->count(), 1);

        // A reply that arrives after the window closed reopens nothing.
        form->close();
        m_control->send(QStringLiteral("TimeReturn5"));
        m_control->send(QStringLiteral("Delay1")); // its reply shows the one before was handled
        QTRY_VERIFY(m_control->has(QStringLiteral("TimeReturn1")));
        QVERIFY(!m_program->core->windows().isOpen(ServiceWindows::Window::Delay));
        QVERIFY(!form->isVisible());
        QCOMPARE(form->delayList()->count(), 1);
    }

    // A hang-up stops the probes: the window says the call has ended, and no probe meets the
    // closed control channel to reset a call that is over, with a box.
    void hangUpStopsTheProbes_data()
    {
        QTest::addColumn<bool>("weHangUp");
        QTest::newRow("we hang up") << true;
        QTest::newRow("the peer hangs up") << false;
    }
    void hangUpStopsTheProbes()
    {
        QFETCH(bool, weHangUp);
        ScriptedDialogs& dialogs = m_program->platform.dialogs;
        dialogs.shown.clear();
        m_program->core->Delay_Click();
        DelayWindow* form = m_program->delay->window();
        form->probeTimer().setInterval(20);
        QTRY_COMPARE(m_control->count(QStringLiteral("Delay")), 1);
        m_control->send(QStringLiteral("TimeReturn") +
                        m_control->withPrefix(QStringLiteral("Delay"))->mid(5));
        QTRY_COMPARE(form->delayList()->count(), 1);
        QTRY_COMPARE(m_control->count(QStringLiteral("Delay")), 2);

        if (weHangUp)
            m_program->core->ActionButton_Click();
        else
            m_control->close();
        QTRY_VERIFY(form->hasCallEnded());
        QVERIFY(form->isVisible());
        QVERIFY(!form->probeTimer().isActive());
        QCOMPARE(form->delayList()->item(form->delayList()->count() - 1)->text(),
                 QStringLiteral("(The call has ended.)"));
        // A new interval entered now starts nothing either.
        dialogs.inputs << QStringLiteral("1");
        form->timeIntervalAction()->trigger();
        QVERIFY(!form->probeTimer().isActive());
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Enter Time Interval in seconds:")});
        form->close();
    }

private:
    std::unique_ptr<ProgramSide> m_program;
    std::unique_ptr<ControlPeer> m_control;
};

QTEST_MAIN(TestDelayCall)
#include "tst_delaycall.moc"
