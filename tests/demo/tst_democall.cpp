// SPDX-License-Identifier: GPL-3.0-or-later
// Every service between two copies of the program binary, as users run them: the answerer in
// server mode, the caller with --call, both on the file audio back-ends, each worked through
// its own windows by the window driver. Each step must see its effect on the other side.
#include <DemoCall.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

class TestDemoCall : public QObject {
    Q_OBJECT
private slots:
    void everyServiceBetweenTwoCopies()
    {
        for (const char* file : {"/velnaro", "/libwirelet.so", "/plugins/generic/libvelnarodrive.so"}) {
            if (!QFile::exists(QStringLiteral(VELNARO_BIN_DIR) + QLatin1String(file)))
                QSKIP("the program is not built");
        }
        QTemporaryDir work;
        DemoCall call({QStringLiteral(VELNARO_BIN_DIR), work.path(),
                       QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav")});
        for (const DemoCall::Step& step : call.steps()) {
            if (step.name == QLatin1String("hang-up")) {
                // Nothing went wrong along the way that only a box told.
                for (DrivenCopy* copy : {&call.caller(), &call.answerer()}) {
                    const QJsonArray boxes = copy->call({{QStringLiteral("op"), QStringLiteral("boxes")}})
                                                 .value(QStringLiteral("boxes"))
                                                 .toArray();
                    QVERIFY2(boxes.isEmpty(), qPrintable(copy->name() + QStringLiteral(" shows a box: ") +
                                                         boxes.first().toString()));
                }
            }
            const DemoStep result = step.run();
            const QString line = step.name + QStringLiteral(": ") + result.seen;
            QVERIFY2(result.result != DemoStep::Result::Failed, qPrintable(line));
            qInfo("%s", qPrintable(line));
        }
        call.stop();
        QVERIFY(!call.caller().running());
        QVERIFY(!call.answerer().running());
    }
};

QTEST_GUILESS_MAIN(TestDemoCall)
#include "tst_democall.moc"
