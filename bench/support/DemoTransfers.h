// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the benchmarks that drive a demo call share: the CPUs of each copy, the folder a copy
// keeps a transfer's files in, a copy without a key pair, and the greeting timed from the press.
#include <BenchSupport.h>

#include <QByteArray>
#include <QString>

#include <vector>

class DemoCall;
class DrivenCopy;
class FileWatch;

namespace bench {

// The CPUs of each copy in a demo call: two of its own each, as on two machines with more than
// one, the driver on another (bench::Cpus).
struct CallCpus {
    std::vector<int> alice, bob;
    explicit CallCpus(const Cpus& c);
    static QByteArray text(const std::vector<int>& cpus);
};

// A copy's private folder for the files of a transfer: it runs with XDG_RUNTIME_DIR in its
// folder, where it makes one velnaro-XXXXXX.
QString privateFolderOf(const DrivenCopy& copy);

// Makes profile's identity.key something that is not a key pair, so that copy answers an offer
// of encryption as an older copy does and its calls stay plain.
void withoutKeyPair(const QString& profile);

// bob's answering machine switched on, alice's leave-a-message window opened on it.
bool openLeaveMessage(DemoCall& call, QString* why = nullptr);

// One transfer's times on the steady clock (ns; 0 where not seen).
struct TransferTimes {
    qint64 pressed = 0, created = 0, firstWrite = 0, closed = 0;
    bool ok() const { return pressed && firstWrite && closed; }
    double fromPressMs() const { return double(closed - pressed) / 1e6; }
    double toFirstWriteMs() const { return double(firstWrite - pressed) / 1e6; }
    double fromFirstWriteMs() const { return double(closed - firstWrite) / 1e6; }
    double fromCreatedMs() const { return double(closed - created) / 1e6; }
};

// alice presses Remote Message in her open leave-a-message window: the press (her own time of
// it), the first write into her TempMsg.wav and its close, as watch (on her private folder)
// sees them. Returns once alice has handled the end (the greeting is playing).
TransferTimes remoteMessage(DemoCall& call, FileWatch& watch, QString* why = nullptr);

// alice asks for bob's greeting of size bytes once: from the press, and from the first byte in
// her folder, until her file is closed (ms; -1 on failure). why names the failure.
struct GreetingTransfer {
    double fromPress = -1;
    double fromFirstByte = -1;
};
GreetingTransfer greetingTransfer(DemoCall& call, qint64 size, QString* why = nullptr);

} // namespace bench
