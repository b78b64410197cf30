// SPDX-License-Identifier: GPL-3.0-or-later
// velnaro-demo [--shots FOLDER] [--work FOLDER]: a whole call between two copies of the
// program on this machine, one line per step with what the other side saw. With --shots, both
// copies' windows are saved there before the call ends.
#include "DemoCall.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption shots(QStringLiteral("shots"), QStringLiteral("Save the windows here."),
                                   QStringLiteral("FOLDER"));
    const QCommandLineOption work(QStringLiteral("work"), QStringLiteral("Profiles and files here."),
                                  QStringLiteral("FOLDER"));
    parser.addOption(shots);
    parser.addOption(work);
    parser.addHelpOption();
    parser.process(app);

    QTemporaryDir scratch;
    const QString workDir = parser.isSet(work) ? QDir(parser.value(work)).absolutePath() : scratch.path();
    // A fresh pair of profiles every time; nothing else in the folder is touched.
    for (const char* made : {"alice", "bob", "boards"})
        QDir(QDir(workDir).filePath(QLatin1String(made))).removeRecursively();
    QDir().mkpath(workDir);
    DemoCall call({QCoreApplication::applicationDirPath(), workDir,
                   QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav")});
    int failures = 0;
    for (const DemoCall::Step& step : call.steps()) {
        if (step.name == QLatin1String("hang-up") && parser.isSet(shots)) {
            const QStringList files = call.screenshots(parser.value(shots));
            std::printf("screenshots: %lld windows saved in %s\n", static_cast<long long>(files.size()),
                        qPrintable(QDir(parser.value(shots)).absolutePath()));
        }
        const DemoStep result = step.run();
        std::printf("%s: %s%s\n", qPrintable(step.name),
                    result.result == DemoStep::Result::Failed ? "FAILED: " : "", qPrintable(result.seen));
        std::fflush(stdout);
        if (result.result != DemoStep::Result::Failed)
            continue;
        ++failures;
        if (step.name == QLatin1String("call"))
            break; // without a call no other step has anything to stand on
    }
    call.stop();
    std::printf(failures ? "demo: %d steps failed; the copies' logs are in %s\n"
                         : "demo: every step passed\n",
                failures, qPrintable(workDir));
    return failures ? 1 : 0;
}
