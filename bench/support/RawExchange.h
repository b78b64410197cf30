// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <sys/types.h>

#include <vector>

// The baseline for a transfer of the demo call: two processes that fetch a file over raw TCP
// the way the program's copies do, on loopback pairs connected once beforehand (a control pair,
// and a data pair with the buffers of the program's message and picture channels), each pinned
// as the copy it stands for. A press wakes the fetching side, which then does the same work
// as the program: for a greeting it asks for the file by a one-line request, is answered its
// size, makes its file and says go; for a picture (whose size came with its announcement) it
// makes its file and says go. The sending side reads the file 64 kB at a time and sends it;
// the fetching side writes what arrives into its file and closes it once all is there.
class RawExchange {
public:
    static constexpr int ChannelBuffer = 64000; // the program's message and picture channels

    RawExchange(const std::vector<int>& fetcherCpus, const std::vector<int>& senderCpus);
    ~RawExchange();
    RawExchange(const RawExchange&) = delete;
    RawExchange& operator=(const RawExchange&) = delete;

    bool valid() const { return m_fetcher > 0 && m_sender > 0; }

    enum class Kind { Greeting, Picture };
    // Starts one fetch of source into target (size bytes): returns at once; the fetcher's own
    // time of the press (steady clock, ns) comes with pressedAt() once it has finished.
    bool press(Kind kind, const QString& source, const QString& target, qint64 size);
    // Waits for the fetch started last to end: its press time, or 0 when it failed.
    qint64 pressedAt();

private:
    pid_t m_fetcher = -1;
    pid_t m_sender = -1;
    int m_press = -1;  // to the fetcher
    int m_result = -1; // from it
};
