// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountIdentity.h"
#include "AudioBackendChoice.h"
#include "BackendSelection.h"
#include "CallCore.h"
#include "CallSession.h"
#include "ChatService.h"
#include "ComponentSetup.h"
#include "Dialogs.h"
#include "MainForm.h"
#include "PictureLists.h"
#include "PlatformContext.h"
#include "QtDialogs.h"
#include "SettingsStore.h"
#include "StartupActions.h"
#include "StartupSettings.h"
#include "SystemMessages.h"
#include "TickCount.h"
#include "VelnaroVersion.h"
#include "WindowAccessibility.h"
#include "WindowPlaces.h"
#include "WireletControl.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

const char* const Usage =
    "Usage: velnaro [--profile DIR] [--call HOST] [--server] [--answering-machine]\n"
    "               [--audio-in FILE] [--audio-out FILE] [--talk] [--help] [--version]\n"
    "\n"
    "Person-to-person calls over TCP: voice, chat, whiteboard, answering machine.\n"
    "\n"
    "Options:\n"
    "  --profile DIR        keep the settings (and window places) in DIR/settings.ini\n"
    "                       instead of ~/.config/velnaro/settings.ini, to run a second copy\n"
    "  --call HOST          once the window is up, put HOST (a name or address) in the\n"
    "                       host box and press Connect\n"
    "  --server             once the window is up, tick Options > Server: wait for calls\n"
    "  --answering-machine  once the window is up, open the answering machine, which\n"
    "                       takes messages while it is open\n"
    "  --audio-in FILE      capture from a sound file (any format; converted to 8 kHz\n"
    "                       mono, paced in real time, silence after its end) instead of\n"
    "                       the microphone\n"
    "  --audio-out FILE     write what would be heard into a 16-bit 8 kHz mono WAV file\n"
    "                       instead of the speakers\n"
    "  --talk               switch voice sense mode on whenever the talk window opens;\n"
    "                       with --call, also press Talk once the call is up\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n";

// One line on what was wrong and where to look, as command-line tools answer a mistake.
int usageError(const QString& what)
{
    std::fprintf(stderr, "velnaro: %s; see velnaro --help\n", qPrintable(what));
    return 2;
}

// The program ends at once: other windows close without their handlers, and the sound
// library's static destructors, which can abort after main returns, never run.
[[noreturn]] void endNow(int rc)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
}

} // namespace

int main(int argc, char* argv[])
{
    // The options are read before the application object exists, so --help and --version
    // work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption profile(QStringLiteral("profile"), QStringLiteral("Settings folder."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption help(QStringList{QStringLiteral("help"), QStringLiteral("h")},
                                  QStringLiteral("Show the options."));
    const QCommandLineOption version(QStringList{QStringLiteral("version"), QStringLiteral("V")},
                                     QStringLiteral("Show the version."));
    const QCommandLineOption call(QStringLiteral("call"), QStringLiteral("Host to call at start."),
                                  QStringLiteral("HOST"));
    const QCommandLineOption answering(QStringLiteral("answering-machine"),
                                       QStringLiteral("Open the answering machine at start."));
    const QCommandLineOption audioIn(QStringLiteral("audio-in"), QStringLiteral("Capture from a sound file."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption audioOut(QStringLiteral("audio-out"), QStringLiteral("Play into a WAV file."),
                                      QStringLiteral("FILE"));
    parser.addOption(profile);
    parser.addOption(audioIn);
    parser.addOption(audioOut);
    parser.addOption(call);
    parser.addOption(answering);
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Listen for calls at start."));
    parser.addOption(server);
    const QCommandLineOption talk(QStringLiteral("talk"), QStringLiteral("Talk as soon as a call is up."));
    parser.addOption(talk);
    // For tests only, so not in the usage: how long an answered caller may stay silent, and the
    // heartbeat's probe and silence times, in milliseconds.
    const QCommandLineOption testTimeouts(QStringLiteral("test-timeouts"), QString(),
                                          QStringLiteral("IDENTIFY,PROBE,SILENCE"));
    parser.addOption(testTimeouts);
    parser.addOption(help);
    parser.addOption(version);
    if (!parser.parse(arguments)) {
        if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty())
            return usageError(QStringLiteral("unknown option ") +
                              (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                              unknown.first());
        QString what = parser.errorText(); // "Missing value after '--call'."
        if (what.endsWith(u'.'))
            what.chop(1);
        return usageError(what.left(1).toLower() + what.mid(1));
    }
    if (parser.isSet(help)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("velnaro %s\n", VelnaroVersion);
        return 0;
    }
    QList<int> timeouts;
    if (parser.isSet(testTimeouts)) {
        for (const QString& field : parser.value(testTimeouts).split(u',')) {
            bool ok = false;
            const int ms = field.toInt(&ok);
            if (ok && ms > 0)
                timeouts.append(ms);
        }
        if (timeouts.size() != 3) {
            return usageError(QStringLiteral("--test-timeouts takes three times in milliseconds"));
        }
    }
    if (!parser.positionalArguments().isEmpty()) {
        return usageError(QStringLiteral("unexpected argument ") + parser.positionalArguments().first());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("velnaro: no display found. Run it on a desktop, or set QT_QPA_PLATFORM=offscreen to run "
                   "without one.\n",
                   stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velnaro"));
    // The toolkit ends every other window's title with this name, so each window says which
    // copy it belongs to; the main window's title is the name itself, so it carries it once.
    const QString displayName =
        parser.isSet(profile)
            ? QStringLiteral("Velnaro - ") + QFileInfo(QDir(parser.value(profile)).absolutePath()).fileName()
            : QStringLiteral("Velnaro");
    QApplication::setApplicationDisplayName(displayName);
    QApplication::setApplicationVersion(QLatin1String(VelnaroVersion));
    QApplication::setDesktopFileName(QStringLiteral("velnaro"));
    QApplication::setWindowIcon(ImgIcons(Pictures::AppIcon)); // every window carries it
    InstallWindowAccessibility();

    QString settingsPath = SettingsStore::defaultPath();
    if (parser.isSet(profile)) {
        const QString dir = parser.value(profile);
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "velnaro: cannot use the profile folder %s\n", qPrintable(dir));
            return 1;
        }
        settingsPath = QDir(dir).absoluteFilePath(QStringLiteral("settings.ini"));
    }
    // The program's platform context: everything below is handed what it uses of it. These
    // live until the program ends (endNow never returns here).
    QtDialogs dialogs;
    SettingsStore settings(settingsPath);
    WindowPlaces places(settings, QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                                      QStringLiteral("/velnaro"));
    app.installEventFilter(&places);
    SystemMessages messages;
    AudioBackendChoice audio;
    TickClock clock;
    PlatformContext platform(settings, dialogs, messages, audio, clock);

    StartupSettings::takeAccountIdentity(settings, AccountIdentity::ofThisAccount());

    // The devices are looked for once the window is up and the program listens: asking the
    // sound server costs a start several milliseconds, and nothing can need a device before
    // the event loop runs. Sound files on the command line are checked at once.
    auto chooseAudio = [&audio, &messages, in = parser.value(audioIn), out = parser.value(audioOut)] {
        QString audioError, missingDevices;
        if (!ChooseAudioBackend(audio, in, out, &audioError, &missingDevices))
            return audioError;
        if (!missingDevices.isEmpty())
            messages.LogMessage(
                QStringLiteral("No sound device found (%1): talking, greetings and messages stay silent")
                    .arg(missingDevices));
        return QString();
    };
    const bool audioFiles = parser.isSet(audioIn) || parser.isSet(audioOut);
    if (audioFiles) {
        if (const QString audioError = chooseAudio(); !audioError.isEmpty()) {
            std::fprintf(stderr, "velnaro: %s\n", qPrintable(audioError));
            return 1;
        }
    }

    // As an installer would: register the component found beside the program, then let its
    // message boxes go through the program's dialogs.
    QString error;
    std::optional<ComponentSetup::MessageBoxRouting> componentBoxes;
    if (ComponentSetup::ensureRegistered(&error))
        componentBoxes.emplace(dialogs);
    else
        messages.LogMessage(QStringLiteral("The socket component could not be registered: ") + error);

    MainForm form(settings, dialogs, messages);
    CallSession session(platform, form);
    if (!timeouts.isEmpty()) {
        session.core().lifecycle().setAnswerTimeout(timeouts[0]);
        session.core().lifecycle().heartbeat().setIntervals(timeouts[1], timeouts[2]);
    }
    if (parser.isSet(profile)) {
        const QDir dir(parser.value(profile));
        session.chat().log().setFolder(dir.absoluteFilePath(QStringLiteral("chat")));
        // Copies side by side tell themselves apart by their profile's name.
        form.setWindowTitle(displayName);
    }
    form.start(session);
    // At once, from wherever the shut-down ran: a capture or playback loop nested below it would
    // keep the event loop from ever returning to exec.
    QObject::connect(&form, &MainForm::programEnded, &app, [&places] {
        places.keepAll();
        endNow(0);
    });
    form.show();
    if (!audioFiles)
        QTimer::singleShot(0, &form, chooseAudio);
    if (!form.sockets().Sock1->isValid())
        dialogs.messageBox(QStringLiteral("The socket component could not be loaded, so no calls can be "
                                          "made or answered.\n\n") +
                               error,
                           QStringLiteral("Warning"), Dialogs::Icon::Warning, Dialogs::Buttons::Ok, &form);
    StartupActions::Options startupOptions;
    if (parser.isSet(call))
        startupOptions.call = parser.value(call);
    startupOptions.server = parser.isSet(server);
    startupOptions.answeringMachine = parser.isSet(answering);
    startupOptions.talk = parser.isSet(talk);
    const StartupActions startupActions(form, session, startupOptions);
    endNow(QApplication::exec());
}
