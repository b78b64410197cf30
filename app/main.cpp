// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountIdentity.h"
#include "AnsweringService.h"
#include "AudioBackendChoice.h"
#include "BackendSelection.h"
#include "CallCore.h"
#include "CallSession.h"
#include "ChatService.h"
#include "ComponentSetup.h"
#include "DeferredBackend.h"
#include "Dialogs.h"
#include "EchoPath.h"
#include "FileBackend.h"
#include "IdleCaret.h"
#include "MainWindow.h"
#include "PictureLists.h"
#include "PlatformContext.h"
#include "ProgramStyle.h"
#include "QtDialogs.h"
#include "SettingsStore.h"
#include "StartupActions.h"
#include "StartupSettings.h"
#include "SystemMessages.h"
#include "TalkService.h"
#include "TickCount.h"
#include "VelnaroVersion.h"
#include "WindowAccessibility.h"
#include "WindowPlaces.h"
#include "WireletControl.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

#include <fcntl.h>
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

// How long the end of the program waits for the router to remove the forwarding.
constexpr int ExitMappingLimitMs = 3000;

// The program ends at once: other windows close without their handlers, and the sound
// library's static destructors, which can abort after main returns, never run.
[[noreturn]] void endNow(int rc)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
}

// A termination signal is only noted here (a byte down a pipe); the event loop then ends the
// program with its private folder removed. A signal is the process's, so this one pipe is too.
int g_signalPipe[2] = {-1, -1};

void noteSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Calls ended when SIGTERM, SIGINT or SIGHUP arrives, after cleanUp has run.
void endOnSignals(QObject* context, std::function<void()> cleanUp)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [cleanUp = std::move(cleanUp)] {
        char byte = 0;
        const int signal = ::read(g_signalPipe[0], &byte, 1) == 1 ? byte : SIGTERM;
        cleanUp();
        endNow(128 + signal);
    });
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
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
    // For tests only: the sound files' simulated loudspeaker-to-microphone path (this copy's own
    // playback added to its capture, delayed MS milliseconds and DB decibels weaker).
    const QCommandLineOption audioEcho(QStringLiteral("audio-echo"), QString(), QStringLiteral("MS,DB"));
    parser.addOption(audioEcho);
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
    int echoDelayMs = 0;
    double echoAttenuationDb = 0;
    if (parser.isSet(audioEcho) &&
        (!EchoPath::parse(parser.value(audioEcho), &echoDelayMs, &echoAttenuationDb) ||
         !parser.isSet(audioIn) || !parser.isSet(audioOut))) {
        std::fprintf(stderr, "velnaro: --audio-echo takes MS,DB (0-2000 ms, 0-100 dB) beside --audio-in and "
                             "--audio-out\n");
        return 2;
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
    QApplication::setStyle(new ProgramStyle); // the application owns it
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
    IdleCaret caret;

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

    // The devices are looked for when sound is first needed (a talk window, a greeting, a
    // message played or recorded): the sound module and the sound server's client libraries
    // would otherwise hold several megabytes of every start that makes no sound. Sound files on
    // the command line are checked at once.
    auto chooseAudio = [&messages, in = parser.value(audioIn),
                        out = parser.value(audioOut)](QString* audioError) {
        QString missingDevices;
        std::unique_ptr<AudioBackend> chosen = SelectAudioBackend(in, out, audioError, &missingDevices);
        if (chosen && !missingDevices.isEmpty())
            messages.LogMessage(
                QStringLiteral("No sound device found (%1): talking, greetings and messages stay silent")
                    .arg(missingDevices));
        return chosen;
    };
    DeferredBackend* deferredAudio = nullptr;
    if (parser.isSet(audioEcho)) {
        // One back-end for both files, so its playback can reach its capture.
        auto files = std::make_unique<FileBackend>(parser.value(audioIn), parser.value(audioOut),
                                                   FileBackend::Pacing::RealTime);
        QString audioError;
        if (!files->load(&audioError)) {
            std::fprintf(stderr, "velnaro: %s\n", qPrintable(audioError));
            return 1;
        }
        files->setEchoPath(echoDelayMs, echoAttenuationDb);
        audio.choose(std::move(files));
    } else if (parser.isSet(audioIn) || parser.isSet(audioOut)) {
        QString audioError;
        std::unique_ptr<AudioBackend> chosen = chooseAudio(&audioError);
        if (!chosen) {
            std::fprintf(stderr, "velnaro: %s\n", qPrintable(audioError));
            return 1;
        }
        audio.choose(std::move(chosen));
    } else {
        auto deferred = std::make_unique<DeferredBackend>([chooseAudio] { return chooseAudio(nullptr); });
        deferredAudio = deferred.get();
        audio.choose(std::move(deferred));
    }

    // As an installer would: register the component found beside the program, then let its
    // message boxes go through the program's dialogs.
    QString error;
    std::optional<ComponentSetup::MessageBoxRouting> componentBoxes;
    if (ComponentSetup::ensureRegistered(&error))
        componentBoxes.emplace(dialogs);
    else
        messages.LogMessage(QStringLiteral("The socket component could not be registered: ") + error);

    MainWindow form(settings, dialogs, messages);
    CallSession session(platform, form);
    endOnSignals(&form, [&session] { session.privateFolder().remove(); });
    // The program's data: the profile folder with --profile, else $XDG_DATA_HOME/velnaro.
    const QString dataDir = parser.isSet(profile)
                                ? QDir(parser.value(profile)).absolutePath()
                                : QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                      .filePath(QStringLiteral("velnaro"));
    if (!QDir().mkpath(dataDir))
        messages.LogMessage(
            QStringLiteral("Cannot make the data folder %1: messages cannot be kept").arg(dataDir));
    session.state().DataDir = dataDir;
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
    // Before the start, which may open the answering machine.
    session.answering().takeFilesFromStartFolder();
    form.start(session);
    // At once, from wherever the shut-down ran: a capture or playback loop nested below it would
    // keep the event loop from ever returning to exec. Only the router's removal of the forwarding
    // is waited for, briefly: the forwarding would outlive the program until its lease ran out.
    QObject::connect(&form, &MainWindow::programEnded, &app, [&session, &places] {
        places.keepAll();
        QApplication::setQuitOnLastWindowClosed(false);
        session.privateFolder().remove();
        session.endPortMapping(ExitMappingLimitMs, [] { endNow(0); });
    });
    form.show();
    if (deferredAudio) {
        // The talk window says at once when there is nothing to talk with.
        QObject::connect(&session.talk(), &TalkService::opened, &form,
                         [deferredAudio] { deferredAudio->resolve(); });
    }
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
