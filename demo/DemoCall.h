// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DrivenCopy.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// What one step of the demo call saw on the other side.
struct DemoStep {
    enum class Result { Passed, Failed, Skipped };
    Result result = Result::Passed;
    QString seen;
};

// A whole call between two copies of the program on this machine, worked through their
// windows: "bob" answers in server mode, "alice" calls him with --call. Both use the file
// audio back-ends, with a speech file for a microphone. The steps run in order, each on what
// the ones before left (a failed one may fail later ones too). The voice exchange comes after
// the message, so that alice's message begins where her microphone file does.
class DemoCall {
public:
    struct Options {
        QString binDir;        // the program, its component and plugins/generic/
        QString workDir;       // alice/ and bob/ are made in it
        QString speech;        // the bundled speech file: both microphones, and bob's greeting
        QString greeting = {}; // another greeting for bob, when not empty
    };
    explicit DemoCall(Options options);
    ~DemoCall();

    struct Step {
        QString name;
        std::function<DemoStep()> run;
    };
    QList<Step> steps();

    // Every shown window of both copies into folder as alice-NAME.png, bob-NAME.png.
    QStringList screenshots(const QString& folder);
    // Ends both copies (also done when this goes).
    void stop();

    // One chat line typed and sent with Enter on one side, until it shows on the other: the
    // milliseconds between, or -1 when it never showed. The chat windows must be open.
    double chatLine(bool fromCaller, const QString& text);

    // Figures of the steps, for the benchmark (0 until measured).
    double setupMs() const { return m_setupMs; }
    double chatLatencyMs() const { return m_chatLatencyMs; }
    DrivenCopy& caller() { return *m_alice; }
    DrivenCopy& answerer() { return *m_bob; }

private:
    DemoStep placeCall();
    DemoStep chat();
    DemoStep delay();
    DemoStep voice();
    DemoStep whiteboard();
    DemoStep picture();
    DemoStep greeting();
    DemoStep message();
    DemoStep playBack();
    DemoStep hangUp();

    // The program answers an option only when it has the feature behind it.
    bool programKnows(const QString& option) const;
    DemoStep failed(const DrivenCopy& copy, const QString& what) const;

    Options m_options;
    std::unique_ptr<DrivenCopy> m_alice;
    std::unique_ptr<DrivenCopy> m_bob;
    double m_setupMs = 0;
    double m_chatLatencyMs = 0;
    qint64 m_bobHeardBefore = 0; // samples in bob's output before the message plays
    double m_messageSeconds = 0;
};
