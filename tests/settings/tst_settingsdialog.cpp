// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings dialog headless: what it shows on an empty and a filled store, what Close1 and
// Cancel write, the sound page's pointer, play and browse, the address-book and IRC-server
// pages, the keyboard, and a large font.
#include <ExitAfterTests.h>

#include "AccountIdentity.h"
#include "AddressBook.h"
#include "Dialogs.h"
#include "Help.h"
#include "HelpFile.h"
#include "IrcServerList.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"
#include "SoundDevices.h"
#include "SoundPlayer.h"
#include "SoundPreview.h"
#include "StartupSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

// Records what "Sound" asked to play; a sound can be made to last until it is stopped.
class RecordingPreview : public SoundPreview {
public:
    QStringList played;
    // Left empty, it makes the dialog report nothing. A text is taken as the reason for a failure
    // and ends up in the reported line.
    QString answer; // what playAndWait returns
    bool lastsUntilStopped = false;
    bool playing = false;
    // Tells a sound ended by stop() from one ended by the time limit; both return from playAndWait
    // in the same way.
    bool timedOut = false; // a lasting sound nobody stopped

    // Notes the file first, then either returns at once or holds the caller in an event loop of
    // its own. That loop lets timers and clicks reach the dialog while its button handler is still
    // waiting here, as it would with a sound really playing.
    QString playAndWait(const QString& file) override
    {
        played << file;
        if (lastsUntilStopped) {
            QEventLoop wait;
            m_wait = &wait;
            playing = true;
            // After ten seconds the wait is given up, so a dialog that forgets to call stop()
            // fails the test instead of hanging it. With the loop as context object the timer is
            // dropped when the loop goes, and the lambda cannot run with a dead reference.
            QTimer::singleShot(10000, &wait, [this, &wait] {
                timedOut = true;
                wait.quit();
            });
            wait.exec();
            // The loop lives on this function's stack, so the pointer must be cleared before
            // returning; a later stop() would otherwise call quit on an object that is gone.
            m_wait = nullptr;
        }
        return answer;
    }
    // May be called with nothing playing, in which case m_wait is null and just the flag is
    // cleared. Otherwise quit() makes playAndWait return to its caller.
    void stop() override
    {
        playing = false;
        if (m_wait)
            m_wait->quit();
    }

private:
    // Set just while playAndWait is waiting; it is not owned.
    QEventLoop* m_wait = nullptr;
};

const QString Startup = QStringLiteral("Startup");
const QString Irc = QStringLiteral("IRCServers");
const QString Book = QStringLiteral("AddBook");

} // namespace

// Drives a real dialog window with its surroundings replaced: a settings file of the test's own,
// scripted message and input boxes, a recorder instead of a sound player, and hooks that write to
// a log. A test fills the store and the scripted answers, calls open(), works the widgets, and
// then looks at the store, the boxes shown, the sounds asked for and the hook log. What has to be
// in the dialog from the start must be in the store before open(), since the fields are loaded
// when it is built.
class TestSettingsDialog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_run = 0;
    std::unique_ptr<SettingsStore> m_store;
    // Answers the dialog's questions from the queues inputs, files and answers, and keeps each box
    // shown in shown, so a test has to queue its replies before it presses the button.
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    RecordingPreview m_sound;
    // One line for each hook call, in order. An empty log therefore proves that neither a refill,
    // a report nor a help request was made.
    QStringList m_hookLog;
    // Declared last so that it is destroyed first, while the store, the scripted dialogs and the
    // recorder it was given still exist.
    std::unique_ptr<SettingsDialog> m_dialog;

    // Builds a dialog from what the store holds now and shows it. A second call in the same test
    // replaces the first dialog, so a reference from the earlier call must not be used any more.
    SettingsDialog& open()
    {
        SettingsDialog::Hooks hooks;
        hooks.refillHostName = [this] { m_hookLog << QStringLiteral("refill"); };
        hooks.report = [this](const QString& line) { m_hookLog << QStringLiteral("report ") + line; };
        hooks.showHelpTopic = [this](const QString& topic) { m_hookLog << QStringLiteral("help ") + topic; };
        m_dialog = std::make_unique<SettingsDialog>(*m_store, *m_dialogs, m_sound, hooks);
        m_dialog->show();
        // Keyboard focus needs an active window. A failure gives just a warning, since many of the
        // tests do not depend on focus and can go on.
        if (!QTest::qWaitForWindowActive(m_dialog.get()))
            qWarning("dialog not active");
        return *m_dialog;
    }
    QString startup(const char* key) const
    {
        return m_store->GetSetting(Startup, QLatin1String(key), "<none>");
    }
    QStringList section(const QString& name) const
    {
        QStringList pairs;
        for (const auto& [k, v] : m_store->GetAllSettings(name))
            pairs << k + QLatin1Char('=') + v;
        return pairs;
    }
    // Gives the rows in the same host=port form as section(), so what is shown and what is stored
    // can be compared directly.
    static QStringList rows(const QTreeWidget& list)
    {
        QStringList r;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            r << list.topLevelItem(i)->text(0) + QLatin1Char('=') + list.topLevelItem(i)->text(1);
        return r;
    }
    static QStringList items(const QListWidget& list)
    {
        QStringList r;
        for (int i = 0; i < list.count(); ++i)
            r << list.item(i)->text();
        return r;
    }
    static QColor textColor(const QLineEdit* f) { return f->palette().color(QPalette::Text); }
    // Clicks into a field the way a user does.
    void clickInto(QWidget* w)
    {
        // Five pixels from the left edge at half height lies inside the field at any width. The
        // wait for focus matters because the pointer on the sound page follows the focused field.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() / 2));
        QTRY_VERIFY(w->hasFocus());
    }
    static void verifyPointerBeside(const SettingsDialog& d, const QLineEdit* f)
    {
        const QRect ptr = d.soundPointer()->geometry();
        // The pointer's geometry is relative to its parent, the field's own position to some inner
        // widget. Mapping the field to the sound page puts both into one coordinate system before
        // they are compared.
        const QRect field(f->mapTo(d.page(1), QPoint(0, 0)), f->size());
        QVERIFY(d.soundPointer()->isVisible());
        // One pixel of difference is allowed because the centre of an even height is rounded.
        QVERIFY2(qAbs(ptr.center().y() - field.center().y()) <= 1, "pointer not level with the field");
        QVERIFY(ptr.left() > field.right());
    }

private slots:
    void init()
    {
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_run)));
        m_dialogs = std::make_unique<ScriptedDialogs>();
        // The recorder is one member for the whole run, so it is replaced by a new one here; a
        // list of played files or a lasting sound would otherwise carry over into the next test.
        m_sound = RecordingPreview();
        m_hookLog.clear();
    }
    void cleanup()
    {
        // The dialog goes first because it works on the scripted dialogs released next and on the
        // store that the following init() replaces.
        m_dialog.reset();
        m_dialogs.reset();
    }

    void emptyStoreShowsTheDefaults()
    {
        SettingsDialog& d = open();
        QCOMPARE(d.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(d.userNameBox()->text(), QStringLiteral("user"));
        QVERIFY(!d.emailBox()->text().isEmpty());
        QCOMPARE(d.answerMessageBox()->text(), QStringLiteral("MyMsg.wav"));
        QCOMPARE(d.ringToneBox()->text(), QStringLiteral("ringout.wav"));
        QCOMPARE(d.ringDisconnectBox()->text(), QStringLiteral("yeah.wav"));
        QVERIFY(d.soundModeBox()->isChecked());
        QVERIFY(!d.serverModeBox()->isChecked());
        QVERIFY(!d.messageWindowBox()->isChecked()); // unlike the main window's default
        QVERIFY(d.normalQualityButton()->isChecked());
        // High quality cannot be chosen by the user; just a stored QSound of 1 selects it.
        QVERIFY(!d.highQualityButton()->isEnabled());
        QVERIFY(!d.encryptedOnlyBox()->isChecked());
        QVERIFY(d.portMappingBox()->isChecked()); // the router is asked unless told otherwise

        QStringList tabs;
        for (int i = 0; i < d.tabs()->count(); ++i) {
            // Title and tooltip are joined with a bar so that one comparison covers both texts and
            // the order of the tabs.
            tabs << d.tabs()->tabText(i) + QLatin1Char('|') + d.tabs()->tabToolTip(i);
            QVERIFY(!d.tabs()->tabIcon(i).isNull());
            // page(i) must be the widget under tab i, since other tests reach the pages by number,
            // such as 1 for the sounds and 4 for the general settings.
            QCOMPARE(d.tabs()->widget(i), d.page(i));
        }
        QCOMPARE(tabs, (QStringList{"User Info|Enter Information About a User", "Sounds|Set System Sounds",
                                    "Address Book|Set Address Book", "IRC Servers|Set IRC Servers",
                                    "General|General Settings"}));
        QCOMPARE(d.tabs()->currentIndex(), 0);

        // The address book and the server list got their built-in entries, the store nothing else.
        QCOMPARE(items(*d.addressList()), QStringList{QStringLiteral("localhost")});
        QStringList servers;
        for (const QString& host : IrcServerList::builtInHosts())
            servers << host + QStringLiteral("=6667");
        QStringList shownServers = rows(*d.serverList());
        // Both sides are sorted because this test is about which servers are there, not about the
        // order of the rows.
        shownServers.sort();
        servers.sort();
        QCOMPARE(shownServers, servers);
        // Opening the dialog stores the two built-in lists but none of the shown defaults; those
        // reach the store with Close1.
        QCOMPARE(startup("usernm"), QStringLiteral("<none>"));

        // The greeting field is the pointed one at first.
        d.tabs()->setCurrentIndex(1);
        // Pos numbers the sound fields from 1: the greeting is 1 and the ring tone 2. The pointed
        // field is also the one with blue text.
        QCOMPARE(d.Pos(), 1);
        QCOMPARE(textColor(d.answerMessageBox()), QColor(Qt::blue));
        QCOMPARE(textColor(d.ringToneBox()), QColor(Qt::black));
        QCOMPARE(textColor(d.ringDisconnectBox()), QColor(Qt::black));
        QTRY_VERIFY(d.soundPointer()->isVisible());
        verifyPointerBeside(d, d.answerMessageBox());
    }

    void close1WritesTheNineKeysInOrder()
    {
        SettingsDialog& d = open();
        QSignalSpy accepted(&d, &QDialog::accepted);
        d.closeButton()->click();
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!d.isVisible());
        // Close1 asks the host name list to be refilled once, and reports nothing.
        QCOMPARE(m_hookLog, QStringList{QStringLiteral("refill")});

        const StartupSettings written = StartupSettings::load(*m_store);
        QStringList keys;
        for (const auto& [k, v] : written.keyValues()) {
            keys << k;
            QCOMPARE(m_store->GetSetting(Startup, k, "<none>"), v);
        }
        QCOMPARE(keys, (QStringList{"Message", "Ringout", "RingDisconnect", "usernm", "email", "SRVMode",
                                    "SNDMode", "MSGWindow", "QSound"}));
        QCOMPARE(startup("MSGWindow"), QStringLiteral("0"));
        QCOMPARE(startup("SNDMode"), QStringLiteral("1"));
        QCOMPARE(startup("QSound"), QStringLiteral("0"));
        QCOMPARE(startup("Message"), QStringLiteral("MyMsg.wav"));
        QCOMPARE(startup("AcceptFrom"), QStringLiteral("everyone")); // ours, after the nine
        QCOMPARE(startup("EncryptedOnly"), QStringLiteral("0"));
        QCOMPARE(startup("PortMapping"), QStringLiteral("1"));
    }

    // The two switches of who reaches this machine and how, on the page with "Accept calls
    // from", as a screen reader names them.
    void encryptionAndPortMappingBoxesAreNamedOnTheGeneralPage()
    {
        SettingsDialog& d = open();
        const QList<QPair<QCheckBox*, QString>> boxes{
            {d.encryptedOnlyBox(), QStringLiteral("Refuse Calls That Are Not Encrypted")},
            {d.portMappingBox(), QStringLiteral("Map the Ports on the Home Router in Server Mode")},
        };
        for (const auto& [box, name] : boxes) {
            QVERIFY(d.page(4)->isAncestorOf(box));
            // Asks Qt for the same interface a screen reader uses, so the spoken name and
            // description are checked rather than the widget's own text property.
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
            QVERIFY(a);
            QCOMPARE(a->role(), QAccessible::CheckBox);
            QCOMPARE(a->text(QAccessible::Name), name);
            QVERIFY(!a->text(QAccessible::Description).isEmpty());
        }
    }

    // Who may ring: the stored word picks the item, the item chosen is written back as its word.
    void acceptFromReadAndWrittenBack()
    {
        m_store->SaveSetting(Startup, "AcceptFrom", "nobody");
        SettingsDialog& d = open();
        QCOMPARE(d.acceptFromBox()->currentText(),
                 QStringLiteral("nobody (the answering machine may still take messages)"));
        // Index 1 is the address-book choice. The store must receive the short word and not the
        // sentence shown, or a reworded item would no longer match what is stored.
        d.acceptFromBox()->setCurrentIndex(1);
        QCOMPARE(d.acceptFromBox()->currentText(), QStringLiteral("people in my address book"));
        d.closeButton()->click();
        QCOMPARE(startup("AcceptFrom"), QStringLiteral("addressbook"));
    }

    void storedOptionsReadAndWriteBack_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("written");
        // An option is on when its text, without surrounding spaces, is exactly 1. Anything else
        // is off, and saving rewrites it as 1 or 0: " 1 " becomes "1" and "yes" becomes "0".
        QTest::newRow("one") << "1" << true << "1";
        QTest::newRow("zero") << "0" << false << "0";
        QTest::newRow("one with spaces") << " 1 " << true << "1";
        QTest::newRow("two is not on") << "2" << false << "0";
        QTest::newRow("letters are not on") << "yes" << false << "0";
        QTest::newRow("empty text is not on") << "" << false << "0";
    }
    void storedOptionsReadAndWriteBack()
    {
        QFETCH(QString, stored);
        QFETCH(bool, ticked);
        QFETCH(QString, written);
        // The six keys get the same text at once, so one data row shows that they are read by the
        // same rule.
        const char* const keys[] = {"SRVMode", "SNDMode",       "MSGWindow",
                                    "QSound",  "EncryptedOnly", "PortMapping"};
        for (const char* key : keys)
            m_store->SaveSetting(Startup, QLatin1String(key), stored);
        SettingsDialog& d = open();
        QCOMPARE(d.serverModeBox()->isChecked(), ticked);
        QCOMPARE(d.soundModeBox()->isChecked(), ticked);
        QCOMPARE(d.messageWindowBox()->isChecked(), ticked);
        QCOMPARE(d.highQualityButton()->isChecked(), ticked);
        // QSound stands for a pair of radio buttons, so the two must show opposite states.
        QCOMPARE(d.normalQualityButton()->isChecked(), !ticked);
        QCOMPARE(d.encryptedOnlyBox()->isChecked(), ticked);
        QCOMPARE(d.portMappingBox()->isChecked(), ticked);
        d.closeButton()->click();
        for (const char* key : keys)
            QCOMPARE(startup(key), written);
    }

    void editedFieldsAreSavedAndCancelWritesNothing()
    {
        // Gives Cancel something it could overwrite: with QSound already at 1, the changed radio
        // button would show up in the store as 0.
        m_store->SaveSetting(Startup, QStringLiteral("QSound"), QStringLiteral("1"));
        {
            SettingsDialog& d = open();
            d.userNameBox()->setText(QStringLiteral("Ada"));
            d.serverModeBox()->setChecked(true);
            d.normalQualityButton()->setChecked(true); // leaving high quality is allowed, reaching it is not
            d.encryptedOnlyBox()->setChecked(true);
            d.portMappingBox()->setChecked(false);
            d.cancelButton()->click();
            QCOMPARE(startup("usernm"), QStringLiteral("<none>"));
            QCOMPARE(startup("EncryptedOnly"), QStringLiteral("<none>"));
            QCOMPARE(startup("PortMapping"), QStringLiteral("<none>"));
            QCOMPARE(startup("QSound"), QStringLiteral("1"));
            // Cancel must not refill the host name list either, as nothing has changed.
            QVERIFY(m_hookLog.isEmpty());
        }
        // The block above ends the life of the first reference before this call replaces the
        // dialog it referred to.
        SettingsDialog& d = open();
        QCOMPARE(d.userNameBox()->text(), QStringLiteral("user")); // loaded afresh
        d.userNameBox()->setText(QStringLiteral("Ada"));
        d.emailBox()->setText(QStringLiteral("ada@example.org"));
        d.ringToneBox()->setText(QStringLiteral("bell.wav"));
        d.serverModeBox()->setChecked(true);
        d.normalQualityButton()->setChecked(true);
        QVERIFY(!d.encryptedOnlyBox()->isChecked()); // loaded afresh
        d.encryptedOnlyBox()->setChecked(true);
        d.portMappingBox()->setChecked(false);
        d.closeButton()->click();
        QCOMPARE(startup("EncryptedOnly"), QStringLiteral("1"));
        QCOMPARE(startup("PortMapping"), QStringLiteral("0"));
        QCOMPARE(startup("usernm"), QStringLiteral("Ada"));
        QCOMPARE(startup("email"), QStringLiteral("ada@example.org"));
        QCOMPARE(startup("Ringout"), QStringLiteral("bell.wav"));
        QCOMPARE(startup("SRVMode"), QStringLiteral("1"));
        QCOMPARE(startup("QSound"), QStringLiteral("0"));
    }

    void soundPlaysThePointedField()
    {
        SettingsDialog& d = open();
        d.tabs()->setCurrentIndex(1);
        // The click gives the ring tone field the focus, and with it the blue text and the
        // pointer.
        clickInto(d.ringToneBox());
        QCOMPARE(textColor(d.ringToneBox()), QColor(Qt::blue));
        QCOMPARE(textColor(d.answerMessageBox()), QColor(Qt::black));
        verifyPointerBeside(d, d.ringToneBox());
        QTest::mouseClick(d.playSoundButton(), Qt::LeftButton);
        // Pressing the button with the mouse may move the focus, yet the pointed field must stay
        // the ring tone, or Sound would not know what to play.
        QCOMPARE(d.Pos(), 2);
        QCOMPARE(m_sound.played, QStringList{QStringLiteral("ringout.wav")});
        QVERIFY(m_hookLog.isEmpty());

        // By keyboard: Tab to the next field, then Sound by a key press that leaves the focus.
        clickInto(d.ringToneBox());
        QTest::keyClick(d.ringToneBox(), Qt::Key_Tab);
        QTRY_VERIFY(d.ringDisconnectBox()->hasFocus());
        verifyPointerBeside(d, d.ringDisconnectBox());
        // animateClick() shows the button pressed and releases it a moment later from a timer,
        // without a mouse event on it. The play request therefore arrives after this line returns,
        // and the next check has to wait for it.
        d.playSoundButton()->animateClick();
        QTRY_COMPARE(m_sound.played.size(), 2);
        QCOMPARE(m_sound.played.last(), QStringLiteral("yeah.wav"));
    }

    void soundThatCannotPlayReportsOneLine()
    {
        // Any text returned by the player counts as a reason. The dialog puts it behind the name
        // of the file and hands over the whole line through the report hook.
        m_sound.answer = QStringLiteral("file not found");
        SettingsDialog& d = open();
        d.playSoundButton()->click(); // the greeting field is pointed after loading
        QCOMPARE(m_sound.played, QStringList{QStringLiteral("MyMsg.wav")});
        QCOMPARE(m_hookLog,
                 QStringList{QStringLiteral("report Cannot play the sound file \"MyMsg.wav\": file "
                                            "not found")});
    }

    void thePlayerNamesAMissingFile()
    {
        // The real player, without a device or with one: a missing file plays nothing at once.
        SoundPlayer sounds;
        PlayerSoundPreview player(sounds);
        // The reason has to come back as the return value at once, without waiting for a sound
        // that cannot start.
        QCOMPARE(player.playAndWait(m_dir.filePath(QStringLiteral("absent.wav"))),
                 QStringLiteral("file not found"));
        QVERIFY(!sounds.isPlaying());
    }

    void realPlayerEndsWithTheDialogAndNamesABadFile()
    {
        // Run on a private sound server by tst_settingsdialog_sound.
        if (!hasSoundOutput())
            QSKIP("no sound device here");
        // 30 seconds of a quiet tone, 16-bit 8 kHz mono.
        const int samples = 8000 * 30;
        // 8000 samples a second for 30 seconds make 240000 samples, or 480000 bytes at two bytes
        // each. The loop fills them with a sawtooth that climbs from 0 to 1950 and starts again
        // after 40 samples, which is 200 times a second.
        QByteArray pcm(samples * 2, '\0');
        for (int i = 0; i < samples; ++i)
            reinterpret_cast<qint16*>(pcm.data())[i] = qint16((i % 40) * 50);
        // Copies the number's bytes as they lie in memory. A WAV header wants the lowest byte
        // first, which is the memory order on little-endian machines.
        auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
        // The size after RIFF counts what follows that field: 36 bytes of header and 480000 of
        // sound, so 480036. The rate of 16000 bytes a second is 8000 samples of two bytes. The two
        // short byte strings contain zeros, so their length of 4 has to be given; without it they
        // would end at the first zero.
        QByteArray wav = "RIFF" + le32(quint32(36 + pcm.size())) + "WAVEfmt " + le32(16) +
                         QByteArray("\x01\x00\x01\x00", 4) + le32(8000) + le32(16000) +
                         QByteArray("\x02\x00\x10\x00", 4) + "data" + le32(quint32(pcm.size())) + pcm;
        QFile longFile(m_dir.filePath(QStringLiteral("long.wav")));
        QVERIFY(longFile.open(QIODevice::WriteOnly));
        longFile.write(wav);
        longFile.close();
        QFile bad(m_dir.filePath(QStringLiteral("bad.wav")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a sound at all");
        bad.close();

        SoundPlayer sounds;
        PlayerSoundPreview player(sounds);
        // Built here and not by open(), because it needs the real player. The player and its
        // preview are declared before it and so outlive it. The refill and help hooks stay empty,
        // and just the reported lines are logged.
        SettingsDialog d(*m_store, *m_dialogs, player,
                         {{}, [this](const QString& line) { m_hookLog << line; }, {}});
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.answerMessageBox()->setText(bad.fileName());
        d.playSoundButton()->click();
        QCOMPARE(m_hookLog.size(), 1);
        // Just the start of the line is compared, since the reason behind it comes from the real
        // player.
        QVERIFY2(m_hookLog.first().startsWith(QStringLiteral("Cannot play the sound file")),
                 qPrintable(m_hookLog.first()));

        d.answerMessageBox()->setText(longFile.fileName());
        // Has to be set up before the click below, which does not return while the sound lasts.
        // Half a second gives playback time to begin, so that Cancel meets a sound that is really
        // running.
        QTimer::singleShot(500, &d, [&] {
            QVERIFY(sounds.isPlaying());
            d.cancelButton()->click();
        });
        QElapsedTimer waited;
        waited.start();
        d.playSoundButton()->click();
        // The file lasts 30 seconds, so returning within 15 means that the sound was cut off and
        // did not simply end. The wide margin allows for a slow machine.
        QVERIFY2(waited.elapsed() < 15000, "the sound played on after the dialog closed");
        QVERIFY(!sounds.isPlaying());
        // Still the one line from the bad file: a sound stopped by closing the dialog is not
        // reported as a failure.
        QCOMPARE(m_hookLog.size(), 1);
    }

    // Four ways to leave the dialog, each of which must stop the sound; the last one stands for
    // the window's own close button.
    void closingTheDialogEndsALongSound_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Close1") << "close1";
        QTest::newRow("title bar") << "window";
    }
    void closingTheDialogEndsALongSound()
    {
        QFETCH(QString, how);
        m_sound.lastsUntilStopped = true;
        SettingsDialog& d = open();
        // A timer of zero waits for the next running event loop, and that is the one inside
        // playAndWait, as nothing between here and the click handles events. The dialog is
        // therefore closed in the middle of the sound, which the check on playing confirms.
        QTimer::singleShot(0, &d, [&] {
            QVERIFY(m_sound.playing);
            if (how == QLatin1String("cancel"))
                d.cancelButton()->click();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(&d, Qt::Key_Escape);
            else if (how == QLatin1String("close1"))
                d.closeButton()->click();
            else
                d.close();
        });
        d.playSoundButton()->click(); // returns only once the sound has ended
        // Without a call of stop() the recorder would give up after ten seconds and set this flag,
        // and the click would still have returned.
        QVERIFY(!m_sound.timedOut);
        QVERIFY(!m_sound.playing);
        QVERIFY(!d.isVisible());
    }

    void browsePutsTheFileIntoThePosField()
    {
        SettingsDialog& d = open();
        d.tabs()->setCurrentIndex(1);
        clickInto(d.ringDisconnectBox());
        // Queued before the click, since the file dialog is answered during it.
        m_dialogs->files << QStringLiteral("/sounds/bye.wav");
        QTest::mouseClick(d.browseButton(), Qt::LeftButton);
        // Browse writes into the field the pointer was on when the button was pressed; the
        // greeting, pointed at first, keeps its text.
        QCOMPARE(d.ringDisconnectBox()->text(), QStringLiteral("/sounds/bye.wav"));
        QCOMPARE(d.Temp(), QStringLiteral("/sounds/bye.wav"));
        QCOMPARE(d.answerMessageBox()->text(), QStringLiteral("MyMsg.wav"));
        QCOMPARE(m_dialogs->shown.last().kind, QStringLiteral("file"));
        QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("WaveForm File (*.wav)"));

        // Cancelled: nothing changes.
        QTest::mouseClick(d.browseButton(), Qt::LeftButton);
        QCOMPARE(d.ringDisconnectBox()->text(), QStringLiteral("/sounds/bye.wav"));
        QCOMPARE(m_dialogs->shown.size(), 2);
    }

    void nothingIsDroppedOnTheGreetingField()
    {
        SettingsDialog& d = open();
        d.tabs()->setCurrentIndex(1);
        QMimeData mime;
        mime.setText(QStringLiteral("dropped"));
        const QPoint at(5, 5);
        // A QLineEdit accepts dropped text by default, so the refusal has to come from the dialog.
        // The events of a drag are sent by hand in their natural order: enter, move, drop.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(d.answerMessageBox(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(d.answerMessageBox(), &move);
        QVERIFY(!move.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(d.answerMessageBox(), &drop);
        QVERIFY(!drop.isAccepted());
        // An event left unaccepted is not enough by itself; the text must be unchanged too.
        QCOMPARE(d.answerMessageBox()->text(), QStringLiteral("MyMsg.wav"));
    }

    void addressBookChangesAreWrittenAtOnce()
    {
        // The number of keys already there is passed as the count, so the three calls write Add1,
        // Add2 and Add3.
        for (const char* e : {"a.example", "b.example", "c.example"})
            AddressBook::add(*m_store, int(section(Book).size()), QLatin1String(e));
        SettingsDialog& d = open();
        QCOMPARE(d.addressList()->currentRow(), 0);

        // Replies are used up in order: the first press gets the empty text, the second the
        // address. Two questions are asked but one entry is stored, as Add4.
        m_dialogs->inputs << QString() << QStringLiteral("d.example");
        d.addAddressButton()->click(); // an empty answer adds nothing
        d.addAddressButton()->click();
        QCOMPARE(m_dialogs->texts(), (QStringList{"Enter Address:", "Enter Address:"}));
        QCOMPARE(section(Book).last(), QStringLiteral("Add4=d.example"));

        d.addressList()->setCurrentRow(1);
        // No reply is queued for the question, and the entry goes: the scripted dialogs let it
        // through unless told No.
        d.deleteAddressButton()->click();
        QCOMPARE(items(*d.addressList()), (QStringList{"a.example", "c.example", "d.example"}));
        // Clearing the selection leaves the current row in place. Delete must go by the selection,
        // otherwise it would take an entry that is not marked.
        d.addressList()->clearSelection();
        d.deleteAddressButton()->click();
        QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("Select a Message to Delete"));
        QCOMPARE(m_dialogs->shown.last().icon, Dialogs::Icon::None);

        d.cancelButton()->click(); // keeps the changes
        QCOMPARE(section(Book), (QStringList{"Add1=a.example", "Add2=c.example", "Add3=d.example"}));
    }

    // Delete asks first: a row is always selected, so a stray press must not cost an entry.
    void addressBookDeleteAsks()
    {
        for (const char* e : {"a.example", "b.example"})
            AddressBook::add(*m_store, int(section(Book).size()), QLatin1String(e));
        SettingsDialog& d = open();
        QCOMPARE(d.addressList()->currentRow(), 0);
        // With No, the list on screen and the keys in the store must both stay as they were; each
        // is checked, since the two are changed separately.
        m_dialogs->answers << Dialogs::No;
        d.deleteAddressButton()->click();
        QCOMPARE(m_dialogs->texts(),
                 QStringList{QStringLiteral("Delete \"a.example\" from the address book?")});
        QCOMPARE(m_dialogs->shown.last().icon, Dialogs::Icon::Question);
        QCOMPARE(items(*d.addressList()), (QStringList{"a.example", "b.example"}));
        QCOMPARE(section(Book), (QStringList{"Add1=a.example", "Add2=b.example"}));
        m_dialogs->answers << Dialogs::Yes;
        d.deleteAddressButton()->click();
        QCOMPARE(items(*d.addressList()), QStringList{"b.example"});
        QCOMPARE(section(Book), QStringList{"Add1=b.example"});
    }

    // A first start stores the account's name and e-mail as the user's, so the peer sees who
    // calls; a name already stored, even an empty one, stays.
    void firstStartTakesTheAccountsName()
    {
        // The store is empty at this point, so both values are taken over.
        StartupSettings::takeAccountIdentity(*m_store,
                                             {QStringLiteral("Ada Lovelace"), QStringLiteral("ada@box")});
        QCOMPARE(startup("usernm"), QStringLiteral("Ada Lovelace"));
        QCOMPARE(startup("email"), QStringLiteral("ada@box"));
        SettingsDialog& d = open();
        QCOMPARE(d.userNameBox()->text(), QStringLiteral("Ada Lovelace"));
        // Saving the emptied field leaves the key usernm in the store with no text. The second
        // call must find the key present and leave it, or a user could never remove the name.
        d.userNameBox()->clear();
        d.closeButton()->click();
        StartupSettings::takeAccountIdentity(*m_store, {QStringLiteral("Other"), QStringLiteral("o@box")});
        QCOMPARE(startup("usernm"), QString());
        QCOMPARE(startup("email"), QStringLiteral("ada@box"));

        // The real account differs from machine to machine, so just the form is checked: some
        // name, and an address with an @.
        const AccountIdentity me = AccountIdentity::ofThisAccount();
        QVERIFY(!me.name.isEmpty());
        QVERIFY(me.email.contains(QLatin1Char('@')));
    }

    // The name is the part before the first comma. If that is empty, as in ",,,", the login given
    // as second argument takes its place.
    void accountNames_data()
    {
        QTest::addColumn<QString>("gecos");
        QTest::addColumn<QString>("name");
        QTest::newRow("full name with office fields") << "Ada Lovelace,Room 1,,"
                                                      << "Ada Lovelace";
        QTest::newRow("full name alone") << "Ada Lovelace"
                                         << "Ada Lovelace";
        QTest::newRow("no full name: the login") << ""
                                                 << "ada";
        QTest::newRow("only commas: the login") << ",,,"
                                                << "ada";
    }
    void accountNames()
    {
        QFETCH(QString, gecos);
        // QTEST compares the result with the column of this row called name.
        QTEST(AccountIdentity::nameFrom(gecos, QStringLiteral("ada")), "name");
    }

    void ircServerAdd_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("stored"); // empty: nothing added
        QTest::newRow("numeric port") << "irc.example.net"
                                      << "6667"
                                      << "irc.example.net=6667";
        QTest::newRow("port of letters") << "irc.example.net"
                                         << "abc"
                                         << "";
        QTest::newRow("port with a letter") << "irc.example.net"
                                            << "66a7"
                                            << "";
        QTest::newRow("empty port") << "irc.example.net"
                                    << ""
                                    << "";
        QTest::newRow("empty server") << ""
                                      << "6667"
                                      << "";
        // A TCP port has 16 bits, so 65535 is the highest; being made of digits is not enough.
        QTest::newRow("port beyond TCP") << "irc.example.net"
                                         << "70000"
                                         << "";
        QTest::newRow("fractional port") << "irc.example.net"
                                         << "6667.5"
                                         << "";
        QTest::newRow("negative port") << "irc.example.net"
                                       << "-6667"
                                       << "";
        // Spaces are cut from both answers before the check, and the stored pair is free of them.
        QTest::newRow("spaces around both") << " irc.example.net "
                                            << " 7000 "
                                            << "irc.example.net=7000";
        // The name is used as a key of the settings file, so characters that the file could not
        // give back rule it out even when the port is fine.
        QTest::newRow("a slash the store cannot key") << "irc/example"
                                                      << "6667"
                                                      << "";
        // A key of the settings file ends at "=", and a line starting "[", ";" or "#" is a
        // section or a comment: such a name would not read back, so it is refused aloud.
        QTest::newRow("an equals sign") << "irc=example"
                                        << "6667"
                                        << "";
        QTest::newRow("a bracket") << "[irc.example]"
                                   << "6667"
                                   << "";
        QTest::newRow("a semicolon") << ";irc.example"
                                     << "6667"
                                     << "";
        QTest::newRow("a hash") << "#irc.example"
                                << "6667"
                                << "";
        // A line break would end the key's line in the file, and the rest would read as a setting
        // of its own, here Add1 with the value evil.
        QTest::newRow("a line break") << "irc.example\nAdd1=evil"
                                      << "6667"
                                      << "";
    }
    void ircServerAdd()
    {
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, stored);
        // One stored server keeps the built-in ones from being written, so the expected contents
        // stay short.
        m_store->SaveSetting(Irc, QStringLiteral("irc.first.example"), QStringLiteral("6667"));
        SettingsDialog& d = open();
        const QStringList before = rows(*d.serverList());
        QCOMPARE(before, QStringList{QStringLiteral("irc.first.example=6667")}); // never topped up
        m_dialogs->inputs << server << port;
        d.addServerButton()->click();
        QCOMPARE(m_dialogs->texts().mid(0, 2), (QStringList{"IRC Server:", "Port:"})); // both asked first
        // A name the store cannot hold brings a third box, the warning. An empty name is counted
        // with the storable ones here because it is dropped without a word, as a bad port is: two
        // questions and nothing more.
        const bool storable = IrcServerList::isStorableHost(server.trimmed()) || server.trimmed().isEmpty();
        QCOMPARE(m_dialogs->texts().size(), storable ? 2 : 3);
        if (!storable) {
            QVERIFY(m_dialogs->shown.last().text.startsWith(
                QStringLiteral("The server \"%1\" is not added: a server name cannot contain").arg(server)));
            QCOMPARE(m_dialogs->shown.last().icon, Dialogs::Icon::Warning);
            QCOMPARE(m_dialogs->shown.last().title, QStringLiteral("Warning"));
        }
        QStringList expected = QStringList{QStringLiteral("irc.first.example=6667")};
        if (!stored.isEmpty())
            expected << stored;
        QStringList actual = section(Irc);
        // The order of the keys in the store is not part of this check, so both sides are sorted.
        actual.sort();
        expected.sort();
        QCOMPARE(actual, expected);
        // On screen the order does count: a new server is put at the end and not sorted in,
        // although irc.example.net would come before irc.first.example.
        QCOMPARE(rows(*d.serverList()), stored.isEmpty() ? before : before + QStringList{stored});
    }

    void ircServerAddTwiceKeepsOneRowAndDeleteRemovesTheKey()
    {
        SettingsDialog& d = open();
        // Four replies for two presses: name and port, then the same name with another port.
        m_dialogs->inputs << "irc.example.net"
                          << "6667"
                          << "irc.example.net"
                          << "7000";
        d.addServerButton()->click();
        d.addServerButton()->click();
        // The name is the key, so adding it again replaces the port. The list has to follow by
        // changing its row, or it would show 6667 next to 7000.
        QCOMPARE(rows(*d.serverList()).filter(QStringLiteral("irc.example.net")),
                 QStringList{QStringLiteral("irc.example.net=7000")});
        QCOMPARE(m_store->GetSetting(Irc, QStringLiteral("irc.example.net")), QStringLiteral("7000"));

        // As with the address book, Delete without a selection shows a message and leaves the list
        // alone.
        d.serverList()->clearSelection();
        d.deleteServerButton()->click();
        QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("Select an item"));
        const int count = d.serverList()->topLevelItemCount();

        const auto found = d.serverList()->findItems(QStringLiteral("irc.example.net"), Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        found.first()->setSelected(true);
        d.deleteServerButton()->click();
        QCOMPARE(d.serverList()->topLevelItemCount(), count - 1);
        QCOMPARE(m_store->GetSetting(Irc, QStringLiteral("irc.example.net"), "<none>"),
                 QStringLiteral("<none>"));
    }

    // The names are the widgets' object names. Each row but the first ends at Close1, which shows
    // that Tab leaves the page for the buttons below; the first goes one step further to Cancel.
    void tabGoesDownEachPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("User Info") << 0 << QStringList{"usernm", "email", "Close1", "Cancel"};
        QTest::newRow("Sounds") << 1 << QStringList{"AnsMessage", "RingTone", "RingDisconnect",
                                                    "Sound",      "Browse",   "Close1"};
        QTest::newRow("Address Book") << 2 << QStringList{"List1", "Add", "Delete", "Close1"};
        QTest::newRow("IRC Servers") << 3 << QStringList{"ListView1", "Add1", "Delete1", "Close1"};
        // The two quality buttons make one stop. It is the normal one, which is selected on an
        // empty store while the other is disabled.
        QTest::newRow("General") << 4
                                 << QStringList{"SRVMode",    "SNDMode",       "MSGWindow",   "QSound(0)",
                                                "AcceptFrom", "EncryptedOnly", "PortMapping", "Close1"};
    }
    void tabGoesDownEachPage()
    {
        QFETCH(int, page);
        QFETCH(QStringList, order);
        SettingsDialog& d = open();
        d.tabs()->setCurrentIndex(page);
        // The widget is looked up by name, so renaming one in the dialog breaks this test.
        QWidget* first = d.findChild<QWidget*>(order.first());
        first->setFocus();
        QTRY_VERIFY(first->hasFocus());
        QStringList seen{order.first()};
        for (int i = 1; i < order.size(); ++i) {
            // The key goes to whichever widget has the focus, so each press starts from where the
            // last one led. A wrong step shows up in seen together with all that follow it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(seen, order);
    }

    void enterSavesEscapeCancels()
    {
        {
            SettingsDialog& d = open();
            d.userNameBox()->setFocus();
            QTRY_VERIFY(d.userNameBox()->hasFocus());
            d.userNameBox()->setText(QStringLiteral("kept"));
            // The key is sent to the text field, not to the dialog: a field being edited must let
            // Escape through to close the window.
            QTest::keyClick(d.userNameBox(), Qt::Key_Escape);
            QCOMPARE(d.result(), int(QDialog::Rejected));
            QCOMPARE(startup("usernm"), QStringLiteral("<none>"));
        }
        SettingsDialog& d = open();
        d.tabs()->setCurrentIndex(1);
        d.playSoundButton()->setFocus(); // Enter is Close1 even from another button
        QTRY_VERIFY(d.playSoundButton()->hasFocus());
        QTest::keyClick(d.playSoundButton(), Qt::Key_Return);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // The Sound button had the focus, yet Return must not press it.
        QVERIFY(m_sound.played.isEmpty());
        // The store holds the default and not "kept", so the text typed before Escape has left no
        // trace in the second dialog.
        QCOMPARE(startup("usernm"), QStringLiteral("user"));
    }

    void f1OpensATopicOfTheHelpFile()
    {
        SettingsDialog& d = open();
        QTest::keyClick(&d, Qt::Key_F1);
        QCOMPARE(m_hookLog, QStringList{QStringLiteral("help Setup")});
        // The hook just passes a keyword on, so this looks it up in the real help file. A negative
        // index would mean that F1 asks for a topic the file does not have.
        QVERIFY(HelpFile::load(QLatin1String(HelpFileName)).topicForKeyword(QStringLiteral("Setup")) >= 0);
    }

    void fitsItsTextAtALargeFont()
    {
        SettingsDialog& d = open();
        QFont big = d.font();
        big.setPointSizeF(20);
        // Set while the dialog is already on screen, so the layout must grow with the font and
        // cannot rely on sizes worked out when it was built.
        d.setFont(big);
        for (int page = 0; page < d.tabs()->count(); ++page) {
            // Widgets on a page that is not in front are not visible and would be skipped below.
            // Events are processed so that the layout has settled before anything is measured.
            d.tabs()->setCurrentIndex(page);
            QApplication::processEvents();
            for (QWidget* w : d.page(page)->findChildren<QWidget*>()) {
                // Just labels and buttons are measured, as their text is cut off when they are too
                // small. The pointer is left out here and checked for its position at the end.
                const bool hasText = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
                if (!hasText || !w->isVisible() || w == d.soundPointer())
                    continue;
                QVERIFY2(w->width() >= w->minimumSizeHint().width() &&
                             w->height() >= w->minimumSizeHint().height(),
                         qPrintable(w->objectName() + QLatin1Char(' ') + w->property("text").toString()));
            }
        }
        QVERIFY(d.tabs()->tabBar()->width() >= d.tabs()->tabBar()->sizeHint().width()); // no tab hidden
        QVERIFY(d.width() >= d.tabs()->width());
        // bottom() is the last pixel row of the button, so it has to be smaller than the height of
        // the dialog to be fully inside.
        QVERIFY(d.closeButton()->geometry().bottom() < d.height());
        d.tabs()->setCurrentIndex(1);
        QTRY_VERIFY(d.soundPointer()->isVisible());
        // The larger font has moved and stretched the fields, so the pointer has to be placed anew
        // to stay level with the greeting.
        verifyPointerBeside(d, d.answerMessageBox());
    }
};

int main(int argc, char* argv[])
{
    return execAndExit<QApplication, TestSettingsDialog>(argc, argv);
}
#include "tst_settingsdialog.moc"
