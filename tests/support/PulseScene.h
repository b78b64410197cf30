// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// People on the private sound server of with-pulseaudio.sh, for copies of the program that use
// its devices: each gets a sink NAME_mouth the test plays speech into, a microphone NAME_mic that
// hears it, and a sink NAME_ear the copy plays into, all at 48 kHz; a recording of a sink notes
// on the wall clock when each of its samples arrived, so what was said and what was heard can
// be put on one time line.
#include <SoundTiming.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>
#include <utility>
#include <vector>

namespace PulseScene {

inline bool pactl(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool addPerson(const QString& name)
{
    const auto sink = [](const QString& sinkName) {
        return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                      QStringLiteral("sink_name=") + sinkName, QStringLiteral("rate=48000"),
                      QStringLiteral("channels=1"), QStringLiteral("format=s16le")});
    };
    return sink(name + QStringLiteral("_mouth")) && sink(name + QStringLiteral("_ear")) &&
           pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                  QStringLiteral("master=") + name + QStringLiteral("_mouth.monitor"),
                  QStringLiteral("source_name=") + name + QStringLiteral("_mic")});
}

// The settings lines that put a copy on that person's devices.
inline QByteArray deviceSettings(const QString& name)
{
    return ("[Devices]\nInput=" + name + "_mic\nOutput=" + name + "_ear\n").toUtf8();
}

// How many recording streams the server has (the copies' microphones, the test's recorders).
inline int recordings()
{
    QProcess p;
    p.start(QStringLiteral("pactl"),
            {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    if (!p.waitForFinished(5000))
        return 0;
    const QByteArray out = p.readAllStandardOutput().trimmed();
    return out.isEmpty() ? 0 : int(out.count('\n')) + 1;
}

// A sink's monitor recorded as 8 kHz 8-bit mono into a file; sample() (called often, from a
// timer) notes when the file grew.
class Recorder : public SoundTiming::Arrivals {
public:
    Recorder(QString path, const QString& sink) : m_path(std::move(path))
    {
        m_process.setStandardOutputFile(m_path);
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                         QStringLiteral("--format=u8"), QStringLiteral("--rate=8000"),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
    }
    ~Recorder() { finish(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool started() { return m_process.waitForStarted(5000); }
    void finish()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    void sample(double nowMs) { note(nowMs, QFileInfo(m_path).size()); }
    std::vector<uint8_t> samples() const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

private:
    QString m_path;
    QProcess m_process;
};

} // namespace PulseScene
