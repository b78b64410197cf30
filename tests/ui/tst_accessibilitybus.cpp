// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader reads: two copies of the real program on a private X server, a private
// session bus and at-spi2-core's accessibility bus; the caller's windows are opened through the
// bus as a screen reader user opens them (menu items and buttons pressed by their actions) and
// walked as the bus exposes them.
#include "AtspiTree.h"

#include <ExitAfterTests.h>
#include <ProgramCopy.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <functional>
#include <optional>

namespace {

// The walkie-talkie's talk window, whose Setup opens the sensitivity dialog.
const QByteArray Settings = "[Startup]\nSNDMode=0\nMSGWindow=0\nusernm=Ann\nConversation=0\n";
// The talk window in conversation mode, with its conversation panel.
const QByteArray ConversationSettings = "[Startup]\nSNDMode=0\nMSGWindow=0\nusernm=Ann\nConversation=1\n";

// Roles a user operates, each of which a screen reader must be able to name.
const QSet<QString> Interactive{QStringLiteral("push button"),
                                QStringLiteral("toggle button"),
                                QStringLiteral("check box"),
                                QStringLiteral("radio button"),
                                QStringLiteral("combo box"),
                                QStringLiteral("text"),
                                QStringLiteral("password text"),
                                QStringLiteral("entry"),
                                QStringLiteral("list"),
                                QStringLiteral("table"),
                                QStringLiteral("tree table"),
                                QStringLiteral("tree"),
                                QStringLiteral("slider"),
                                QStringLiteral("spin button"),
                                QStringLiteral("page tab"),
                                QStringLiteral("menu item"),
                                QStringLiteral("check menu item"),
                                QStringLiteral("radio menu item"),
                                QStringLiteral("progress bar"),
                                QStringLiteral("dial")};

// What a screen reader could not use in one window: a control on screen without a name, a menu
// without items, a status bar that reads nothing. (A combo box's own list is read by the combo
// box's name.)
QStringList faults(const AtspiNode& window)
{
    QStringList out;
    const QString where = window.describe();
    if (window.role != QLatin1String("frame") && window.role != QLatin1String("dialog"))
        out << where + QStringLiteral(" is not a window");
    if (window.name.trimmed().isEmpty())
        out << where + QStringLiteral(" has no title");
    std::function<void(const AtspiNode&, const QString&)> walk = [&](const AtspiNode& node,
                                                                     const QString& path) {
        for (const AtspiNode& child : node.children) {
            const QString here = path + QStringLiteral(" > ") + child.describe();
            if (Interactive.contains(child.role) && child.showing && child.name.trimmed().isEmpty() &&
                node.role != QLatin1String("combo box"))
                out << here + QStringLiteral(": no name");
            if (child.role == QLatin1String("popup menu")) {
                int items = 0;
                for (const AtspiNode& item : child.children)
                    items += item.role.contains(QLatin1String("menu item"));
                if (items == 0)
                    out << here + QStringLiteral(": a menu without items");
            }
            if (child.role == QLatin1String("status bar")) {
                bool reads = false;
                for (const AtspiNode* part : child.all())
                    reads = reads || !part->name.trimmed().isEmpty() || !part->text.trimmed().isEmpty();
                if (!reads)
                    out << here + QStringLiteral(": reads nothing");
            }
            walk(child, here);
        }
    };
    walk(window, where);
    return out;
}

} // namespace

class TestAccessibilityBus : public QObject {
    Q_OBJECT
private:
    // The program's application on the bus whose main window names this profile.
    std::optional<AtspiNode> application(const ProgramCopy& copy) const
    {
        const QString profile = QFileInfo(copy.home()).fileName();
        for (const AtspiNode& app : m_bus->applications()) {
            if (app.name != QLatin1String("velnaro"))
                continue;
            const AtspiNode tree = m_bus->walk(app.ref, 1);
            for (const AtspiNode& window : tree.children)
                if (window.name.contains(profile))
                    return tree;
        }
        return std::nullopt;
    }

    // The copy's top-level windows, walked whole.
    QList<AtspiNode> windows(const ProgramCopy& copy) const
    {
        QList<AtspiNode> out;
        if (const auto app = application(copy))
            for (const AtspiNode& window : app->children)
                out << m_bus->walk(window.ref);
        return out;
    }

    // One window of the copy by its title, walked whole.
    std::optional<AtspiNode> window(const ProgramCopy& copy, const QString& title) const
    {
        if (const auto app = application(copy))
            for (const AtspiNode& w : app->children)
                if (w.name == title)
                    return m_bus->walk(w.ref);
        return std::nullopt;
    }

    // Presses a control of a window by its action, as a screen reader user does.
    bool press(const ProgramCopy& copy, const QString& title, const QString& role, const QString& name) const
    {
        const auto w = window(copy, title);
        const AtspiNode* control = w ? w->find(role, name) : nullptr;
        return control && m_bus->act(control->ref);
    }

    QString mainTitle(const ProgramCopy& copy) const
    {
        return QStringLiteral("Velnaro - ") + QFileInfo(copy.home()).fileName();
    }

    // Starts both copies with these settings (the answerer waiting for calls), the caller's main
    // window up.
    void startCopies(const QByteArray& settings)
    {
        // Sound files in place of devices, so no talk window asks for a missing microphone.
        const QStringList audio{QStringLiteral("--audio-in"),
                                QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav"),
                                QStringLiteral("--audio-out")};
        m_answerer.emplace(settings,
                           QStringList{QStringLiteral("--server"), QStringLiteral("--answering-machine")} +
                               audio + QStringList{m_audio.filePath(QStringLiteral("answerer.wav"))});
        QVERIFY(m_answerer->started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        m_caller.emplace(settings, audio + QStringList{m_audio.filePath(QStringLiteral("caller.wav"))});
        QVERIFY(m_caller->started());
        QTRY_VERIFY_WITH_TIMEOUT(window(*m_caller, mainTitle(*m_caller)).has_value(), 30000);
    }

    // Types the answerer's address in the caller's host box and presses Connect.
    void dial()
    {
        const QString title = mainTitle(*m_caller);
        {
            const auto main = window(*m_caller, title);
            QVERIFY(main);
            const AtspiNode* host = main->find(QStringLiteral("text"), QStringLiteral("Host"));
            QVERIFY(host);
            QVERIFY(m_bus->setText(host->ref, QStringLiteral("127.0.0.1")));
        }
        QVERIFY(press(*m_caller, title, QStringLiteral("push button"), QStringLiteral("Connect")));
        QTRY_VERIFY_WITH_TIMEOUT(
            window(*m_caller, title)->find(QStringLiteral("push button"), QStringLiteral("Disconnect")),
            20000);
    }

    std::optional<AtspiBus> m_bus;
    std::optional<ProgramCopy> m_answerer;
    std::optional<ProgramCopy> m_caller;
    QTemporaryDir m_audio;

private slots:
    void initTestCase()
    {
        m_bus.emplace();
        if (!m_bus->error().isEmpty())
            QSKIP(qPrintable(m_bus->error()));
        for (const QString& variable : m_bus->environment())
            qputenv(variable.section(u'=', 0, 0).toLocal8Bit(), variable.section(u'=', 1).toLocal8Bit());
        startCopies(Settings);
    }

    void cleanupTestCase()
    {
        // Ended here, since the test leaves by _exit, which runs no destructors: the buses and
        // the launcher would outlive it.
        m_caller.reset();
        m_answerer.reset();
        m_bus.reset();
    }

    void mainWindowReadsAsOnScreen()
    {
        // The answerer was started with --server: its status bar says so.
        std::optional<AtspiNode> answerer;
        QTRY_VERIFY_WITH_TIMEOUT((answerer = window(*m_answerer, mainTitle(*m_answerer))) &&
                                     answerer->find(QStringLiteral("label"), QStringLiteral("Listening")),
                                 20000);
        const QStringList bar{answerer->find(QStringLiteral("status bar"))->children.value(0).name};
        QCOMPARE(bar, QStringList{QStringLiteral("Listening")});

        const auto main = window(*m_caller, mainTitle(*m_caller));
        QVERIFY(main);
        QCOMPARE(main->role, QStringLiteral("frame"));
        const AtspiNode* menus = main->find(QStringLiteral("menu bar"));
        QVERIFY(menus);
        QStringList titles;
        for (const AtspiNode& menu : menus->children) {
            titles << menu.name;
            QCOMPARE(menu.role, QStringLiteral("menu item"));
            QCOMPARE(menu.children.value(0).role, QStringLiteral("popup menu"));
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("File"), QStringLiteral("Options"),
                                      QStringLiteral("View"), QStringLiteral("Help")}));
        QVERIFY(menus->children.at(0).find(QStringLiteral("menu item"), QStringLiteral("Exit")));
        QVERIFY(main->find(QStringLiteral("label"), QStringLiteral("Host:")));
        QVERIFY(main->find(QStringLiteral("text"), QStringLiteral("Host:")));
        QVERIFY(main->find(QStringLiteral("push button"), QStringLiteral("Chat")));
        const AtspiNode* status = main->find(QStringLiteral("status bar"));
        QVERIFY(status);
        QVERIFY2(!status->children.isEmpty() && status->children.first().role == QLatin1String("label") &&
                     !status->children.first().name.isEmpty(),
                 "the status bar has no readable panel");
        // Nothing in it is exposed as a window of its own (what labels and menus were when the
        // window role went to every widget a screen reader asked about early).
        for (const AtspiNode* node : main->all())
            QVERIFY2(node == &*main || node->role != QLatin1String("frame"), qPrintable(node->describe()));
        QVERIFY2(faults(*main).isEmpty(), qPrintable(faults(*main).join(u'\n')));
    }

    void menusOpen()
    {
        const QString title = mainTitle(*m_caller);
        QVERIFY(press(*m_caller, title, QStringLiteral("menu item"), QStringLiteral("Help")));
        std::optional<AtspiNode> main;
        QTRY_VERIFY_WITH_TIMEOUT(
            (main = window(*m_caller, title)) &&
                main->find(QStringLiteral("menu item"), QStringLiteral("Help"))->children.value(0).showing,
            10000);
        const AtspiNode& popup =
            main->find(QStringLiteral("menu item"), QStringLiteral("Help"))->children.first();
        QVERIFY(popup.find(QStringLiteral("menu item"), QStringLiteral("About")));
        // An item of the open menu acts: About opens (and closing it closes the menu too).
        QVERIFY(press(*m_caller, title, QStringLiteral("menu item"), QStringLiteral("About")));
        QTRY_VERIFY_WITH_TIMEOUT(window(*m_caller, QStringLiteral("About")).has_value(), 10000);
        QVERIFY(
            press(*m_caller, QStringLiteral("About"), QStringLiteral("push button"), QStringLiteral("OK")));
        QTRY_VERIFY_WITH_TIMEOUT(!window(*m_caller, QStringLiteral("About")).has_value(), 10000);
    }

    void everyWindowNamesItsControls()
    {
        const QString title = mainTitle(*m_caller);
        struct Opening {
            QString window; // where the control is
            QString role;
            QString control;
            QString opens; // the title of the window it opens
        };
        const QList<Opening> openings{
            {title, QStringLiteral("menu item"), QStringLiteral("System Messages Window"),
             QStringLiteral("System Messages Window")},
            {title, QStringLiteral("menu item"), QStringLiteral("Answering Machine"),
             QStringLiteral("Answering Machine - Messages")},
            {title, QStringLiteral("menu item"), QStringLiteral("IRC Server"), QStringLiteral("Server")},
            {title, QStringLiteral("menu item"), QStringLiteral("Contents"), QStringLiteral("Velnaro Help")},
        };
        for (const Opening& o : openings) {
            QVERIFY2(press(*m_caller, o.window, o.role, o.control), qPrintable(o.control));
            QTRY_VERIFY2_WITH_TIMEOUT(window(*m_caller, o.opens).has_value(), qPrintable(o.opens), 10000);
        }

        dial();
        const QList<QPair<QString, QString>> services{
            {QStringLiteral("Chat"), QStringLiteral("Text Communications")},
            {QStringLiteral("Delay"), QStringLiteral("Delay")},
            {QStringLiteral("Scribble"), QStringLiteral("Scribble")},
            {QStringLiteral("Talk"), QStringLiteral("Talk")},
            {QStringLiteral("Message"), QStringLiteral("Leave a Message")},
        };
        for (const auto& [button, opens] : services) {
            QVERIFY2(press(*m_caller, title, QStringLiteral("push button"), button), qPrintable(button));
            QTRY_VERIFY2_WITH_TIMEOUT(window(*m_caller, opens).has_value(), qPrintable(opens), 20000);
        }
        // The talk window's Setup and the whiteboard's capture settings.
        QVERIFY(
            press(*m_caller, QStringLiteral("Talk"), QStringLiteral("push button"), QStringLiteral("Setup")));
        QTRY_VERIFY_WITH_TIMEOUT(window(*m_caller, QStringLiteral("Sensitivity")).has_value(), 10000);
        QVERIFY(press(*m_caller, QStringLiteral("Scribble"), QStringLiteral("menu item"),
                      QStringLiteral("Capture Settings")));
        QTRY_VERIFY_WITH_TIMEOUT(window(*m_caller, QStringLiteral("Scribble Settings")).has_value(), 10000);
        // Last, as it is modal: Options > Setup.
        QVERIFY(press(*m_caller, title, QStringLiteral("menu item"), QStringLiteral("Setup")));
        QTRY_VERIFY_WITH_TIMEOUT(window(*m_caller, QStringLiteral("Settings")).has_value(), 10000);

        // Each page of Settings, as its tab shows it.
        QStringList failures;
        const auto settings = window(*m_caller, QStringLiteral("Settings"));
        QVERIFY(settings);
        QStringList tabs;
        for (const AtspiNode* tab : settings->all())
            if (tab->role == QLatin1String("page tab"))
                tabs << tab->name;
        QVERIFY(tabs.size() >= 5);
        for (const QString& tab : tabs) {
            QVERIFY(press(*m_caller, QStringLiteral("Settings"), QStringLiteral("page tab"), tab));
            std::optional<AtspiNode> shown;
            QTRY_VERIFY_WITH_TIMEOUT((shown = window(*m_caller, QStringLiteral("Settings"))) &&
                                         shown->find(QStringLiteral("page tab"), tab)->focused,
                                     10000);
            failures << faults(*shown);
        }

        const QList<AtspiNode> all = windows(*m_caller);
        QStringList seen;
        for (const AtspiNode& w : all) {
            seen << w.name;
            failures << faults(w);
        }
        for (const QString& failure : failures)
            qWarning("%s", qPrintable(failure));
        QVERIFY2(all.size() >= 13, qPrintable(seen.join(QStringLiteral(", "))));
        QVERIFY2(failures.isEmpty(), "controls a screen reader cannot use (above)");
    }

    // Last, on two fresh copies that converse: the talk window's conversation panel.
    void conversationPanelReadsAsOnScreen()
    {
        QVERIFY(m_caller->stop());
        QVERIFY(m_answerer->stop());
        m_caller.reset();
        m_answerer.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!listening(6001), 10000);
        startCopies(ConversationSettings);
        dial();
        QVERIFY(
            press(*m_caller, mainTitle(*m_caller), QStringLiteral("push button"), QStringLiteral("Talk")));
        std::optional<AtspiNode> talk;
        QTRY_VERIFY_WITH_TIMEOUT(
            (talk = window(*m_caller, QStringLiteral("Talk"))) &&
                talk->find(QStringLiteral("check box"), QStringLiteral("Voice activation")) &&
                talk->find(QStringLiteral("check box"), QStringLiteral("Voice activation"))->showing,
            20000);
        struct Control {
            QString role;
            QString name;
        };
        const QList<Control> controls{
            {QStringLiteral("label"), QStringLiteral("Conversation")}, // the mode the call is in
            {QStringLiteral("check box"), QStringLiteral("Mute")},     // a button that stays down reads so
            {QStringLiteral("check box"), QStringLiteral("Push to talk (hold Space)")},
            {QStringLiteral("check box"), QStringLiteral("Voice activation")},
            {QStringLiteral("progress bar"), QStringLiteral("Peer level")},
        };
        QStringList missing;
        for (const Control& c : controls) {
            const AtspiNode* node = talk->find(c.role, c.name);
            if (node && node->showing)
                continue;
            QStringList seen; // what goes by that name instead
            for (const AtspiNode* other : talk->all())
                if (other->name == c.name)
                    seen << other->describe();
            missing << c.role + QStringLiteral(" '") + c.name + QStringLiteral("' (seen: ") +
                           seen.join(QStringLiteral("; ")) + QLatin1Char(')');
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
        // The estimate reads its figure (or "-" until one is known) with what it is.
        QStringList estimates;
        for (const AtspiNode* node : talk->all())
            if (node->role == QLatin1String("label") && node->showing &&
                node->name.startsWith(QLatin1String("Mouth to ear: ")))
                estimates << node->name;
        QCOMPARE(estimates.size(), 1);
        QVERIFY2(estimates.first().endsWith(QLatin1String(": -")) ||
                     estimates.first().endsWith(QLatin1String(" ms")),
                 qPrintable(estimates.first()));
        // The walkie-talkie's picture buttons are not on screen in this mode.
        const AtspiNode* voiceSense =
            talk->find(QStringLiteral("push button"), QStringLiteral("Voice Sense Mode Toggle"));
        QVERIFY(!voiceSense || !voiceSense->showing);
        QVERIFY2(faults(*talk).isEmpty(), qPrintable(faults(*talk).join(u'\n')));
    }
};

int main(int argc, char* argv[])
{
    return execAndExit<QCoreApplication, TestAccessibilityBus>(argc, argv);
}

#include "tst_accessibilitybus.moc"
