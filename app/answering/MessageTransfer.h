// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessageStore.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <functional>

class ProgramState;

// The byte side of the leave-a-message exchange, on both ends of the message channel: the one
// transfer file of this side (the greeting "TempMsg.wav" on the caller, the new message file on
// the answerer), the counts BytesIn and BytesOut, and the replies that follow from them. No
// socket and no window: the service hands it what arrived and relays what it announces.
//
// Nothing the peer sends can grow a file without bound: a message keeps at most MaxMessageBytes
// (20 minutes of WAV49 audio; later bytes are acknowledged, so the caller finishes as usual, and
// dropped), and a greeting keeps at most its announced length and never more than
// MaxGreetingBytes.
class MessageTransfer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxMessageBytes = qint64(1625) * 60 * 20;
    static constexpr qint64 MaxGreetingBytes = qint64(32) * 1024 * 1024;
    static constexpr int MaxMessages = MessageStore::MaxMessages;
    static constexpr auto GreetingFile = "TempMsg.wav";

    // Sends one control message (with or without the filler).
    using CommandSender = std::function<void(const QString& body, bool withFiller)>;

    MessageTransfer(ProgramState& state, CommandSender send);
    ~MessageTransfer() override;

    // Caller: the greeting's announced size is in BytesOut already (0 when none or negative);
    // creates a fresh greeting file (TempMsg.wav) for it in folder, the session's private one,
    // without following a link.
    void MessageSize(const QString& folder);
    // Answerer: a caller starts a message. Takes its number, opens its file, resets the counts
    // and answers "FirstLeaveMessageOK". Returns the number; 0 when the store is full: then no
    // go-ahead goes out, so the caller never records into nothing.
    int FirstLeaveMessage(MessageStore& store, const MessageEntry& caller);
    // Answerer: the message is complete: its file is closed.
    void FinishLeaveMessage();
    // The message channel closed: a message keeps what arrived, a greeting is abandoned.
    void channelClosed();
    // One arrival on the message channel.
    void Receive(const QByteArray& bytes);

    bool receivingGreeting() const { return m_mode == Mode::Greeting; }
    bool receivingMessage() const { return m_mode == Mode::Message; }

signals:
    // Answerer: panel 1 of the answering machine window.
    void machineStatus(const QString& text);
    // Caller: panel 3 of the leave-message window.
    void leaveStatus(const QString& text);
    // Caller: the whole greeting is in the file, ready to play.
    void greetingComplete(const QString& path);
    // Answerer: a message was closed; who left it, and under which number.
    void messageStored(int number, const MessageEntry& caller);
    // Answerer: a message was closed without a byte of audio: its entry and file are to go.
    void messageEmpty(int number, const MessageEntry& caller);
    // Answerer: the message reached its cap; what follows is not kept.
    void messageCapped(int number);
    // Answerer: a message was refused because the store is full.
    void storeFull();

private:
    enum class Mode { None, Greeting, Message };
    void closeFile();
    void receiveGreeting(const QByteArray& bytes);
    void receiveMessage(const QByteArray& bytes);

    ProgramState& m_state;
    QString m_greetingPath;
    CommandSender m_send;
    QFile m_file;
    Mode m_mode = Mode::None;
    qint64 m_kept = 0; // bytes written to the file
    int m_number = 0;  // the message being received
    MessageEntry m_caller;
};
