// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessageStore.h"
#include "MessageTransfer.h"
#include "PlayLoop.h"

#include <ServiceWindows.h>
#include <ThrottledPanel.h>

#include <QObject>
#include <QPointer>

#include <memory>

class AnsweringMachineWindow;
class AudioBackendChoice;
class CallCore;
class Dialogs;
class LogSink;
class SettingsStore;
class LeaveMessageWindow;
class WaveStream;

// The answering machine side of the program: the message store, the byte transfer on the
// message channel (Sock4) on both ends, and the two windows, the answering machine (answerer)
// and the leave-message window (caller). It attaches itself to the core's service windows for
// both roles and handles the control words the dispatcher hands on; the core must outlive it.
class AnsweringService : public QObject {
    Q_OBJECT
public:
    // A received greeting plays on audio's back-end; the machine window's boxes go through dialogs.
    AnsweringService(CallCore& core, WaveStream& messageEngine, SettingsStore& settings, Dialogs& dialogs,
                     LogSink& log, AudioBackendChoice& audio, QObject* parent = nullptr);
    ~AnsweringService() override;

    // The windows, once loaded (else null).
    AnsweringMachineWindow* machineWindow() const { return m_machine.get(); }
    LeaveMessageWindow* leaveWindow() const { return m_leave.get(); }
    // The store over the settings and the data directory in use now.
    MessageStore store() const;
    MessageTransfer& transfer() { return m_transfer; }
    // Once per settings file: the message files the list names and the greeting named without a
    // folder, found in the start folder where earlier versions kept them, go to DataDir (the
    // messages moved, the greeting copied). Says in System Messages what moved or could not.
    void takeFilesFromStartFolder();
    PlayLoop& playLoop() { return m_loop; }

private:
    // One role of the table; forwards to the service.
    class Role : public ServiceWindow {
    public:
        Role(AnsweringService& service, ServiceWindows::Window window) : m_service(service), m_window(window)
        {}
        void open() override { m_service.open(m_window); }
        void close() override { m_service.close(m_window); }
        bool isOpen() const override { return m_service.isOpen(m_window); }
        void notify(Notice notice, const QString& argument) override { m_service.notify(notice, argument); }
        void callEnded() override { m_service.callEnded(); }

    private:
        AnsweringService& m_service;
        ServiceWindows::Window m_window;
    };

    void open(ServiceWindows::Window window);
    void close(ServiceWindows::Window window);
    bool isOpen(ServiceWindows::Window window) const;
    void notify(ServiceWindow::Notice notice, const QString& argument);
    // The call ended: nothing more goes out for it, and the leave-message window says so.
    void callEnded();

    // The greeting file's setting, as stored.
    QString greetingSetting() const;
    // The answering machine window, loaded hidden when the store or its status is needed.
    AnsweringMachineWindow& machine();
    void machineClosed();
    // AnsweringOn follows the window and the store: a full store takes no message.
    void updateAnswering();
    // The greeting file named in the settings, with DataDir for a name without a folder.
    QString greetingPath() const;
    // The default greeting named but not there: the built-in one is put there.
    void provideDefaultGreeting();
    void playOwnGreeting();
    void dropEmptyMessage(int number, const MessageEntry& caller);
    void sendGreeting();
    void startMessage();
    void playGreeting(const QString& path);
    void Sock4_OnReceive();
    void Sock4_Closed();

    // Every send of this service goes through these two.
    void sendCommand(const QString& body, bool withFiller);
    void sendBytes(const QByteArray& bytes, int count);

    CallCore& m_core;
    WaveStream& m_engine;
    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    LogSink& m_log;
    AudioBackendChoice& m_audio;
    MessageTransfer m_transfer;
    PlayLoop m_loop;
    Role m_machineRole;
    Role m_leaveRole;
    std::unique_ptr<AnsweringMachineWindow> m_machine;
    std::unique_ptr<LeaveMessageWindow> m_leave;
    // Panel 3 of the leave-message window: the greeting's count is shown a few times a second.
    ThrottledPanel m_leavePanel;
    // The machine's panel while it sends the greeting: its count likewise.
    ThrottledPanel m_greetingPanel;
    bool m_sendingGreeting = false;
    // Until the message channel or the control connection of a new call comes up.
    bool callOver() const;
    bool m_callOver = false;
};
