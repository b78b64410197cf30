// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

class CallCore;

// The control vocabulary: one ordered table of words, each matched exactly or as a prefix, and
// the action of each. The first match wins, so the order is part of the behaviour (a prefix word
// captures every body that begins with it). Every body is logged first; a body that matches
// nothing is answered with "MSGUnknown" and the body less its last ten characters.
class CommandDispatcher {
public:
    enum class Match { Exact, Prefix };
    using Action = void (CommandDispatcher::*)(QStringView argument);
    struct Entry {
        QStringView word;
        Match match;
        Action action;
    };

    explicit CommandDispatcher(CallCore& core) : m_core(core) {}

    void ProcessCommand(const QString& body);

    // The table, in matching order (tests read it to check the order).
    static constexpr int WordCount = 32;
    static const Entry* table();

    // Reads a number the way "MessageSize" and "MessageByteRec" are read: leading blanks
    // skipped, an optional sign and digits, stopping at the first other character; no number
    // reads as 0. Returns nothing when the number does not fit 32 bits.
    static std::optional<int32_t> leadingNumber(QStringView text);

private:
    void Delay(QStringView arg);
    void TimeReturn(QStringView arg);
    void Chat(QStringView arg);
    void ChatOK(QStringView arg);
    void ChatClose(QStringView arg);
    void Message(QStringView arg);
    void MessageNotOK(QStringView arg);
    void MessageOK(QStringView arg);
    void SendMessage(QStringView arg);
    void MessageSize(QStringView arg);
    void MessageStart(QStringView arg);
    void FirstLeaveMessage(QStringView arg);
    void FirstLeaveMessageOK(QStringView arg);
    void MessageByteRec(QStringView arg);
    void FinishLeaveMessage(QStringView arg);
    void Talk(QStringView arg);
    void TalkOK(QStringView arg);
    void TalkClose(QStringView arg);
    void StartTalk(QStringView arg);
    void StopTalk(QStringView arg);
    void Scribble(QStringView arg);
    void ScribbleOK(QStringView arg);
    void ScribbleClose(QStringView arg);
    void MyInfo(QStringView arg);
    void SoundQuality(QStringView arg);
    void Charset(QStringView arg);
    void Secure(QStringView arg);
    void Voice(QStringView arg);
    void SecureOn(QStringView arg);
    void SecureUnknown(QStringView arg);
    void Ignore(QStringView arg);

    CallCore& m_core;
};
