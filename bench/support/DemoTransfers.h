// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the benchmarks that drive a demo call share: the folder a copy keeps a transfer's files
// in, a copy without a key pair, and the greeting timed from the press.
#include <QString>

class DemoCall;
class DrivenCopy;

namespace bench {

// A copy's private folder for the files of a transfer: it runs with XDG_RUNTIME_DIR in its
// folder, where it makes one velnaro-XXXXXX.
QString privateFolderOf(const DrivenCopy& copy);

// Makes profile's identity.key something that is not a key pair, so that copy answers an offer
// of encryption as an older copy does and its calls stay plain.
void withoutKeyPair(const QString& profile);

// alice asks for bob's greeting of size bytes: from the press, and from the first byte in her
// folder, until the last (ms; -1 on failure). why names the failure.
struct GreetingTransfer {
    double fromPress = -1;
    double fromFirstByte = -1;
};
GreetingTransfer greetingTransfer(DemoCall& call, qint64 size, QString* why = nullptr);

} // namespace bench
