// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>

class LogSink;

// One service window as the call logic sees it. The window's own folder supplies the adapter and
// attaches it to the program's ServiceWindows; the call logic never includes a window header.
class ServiceWindow {
public:
    // Control words the dispatcher hands on to the window they concern.
    enum class Notice {
        TimeReturn,          // Delay: argument is the tick count text as received
        StartTalk,           // Talk: the peer started sending voice
        StopTalk,            // Talk: the peer stopped (RemoteStopped is already set)
        MessageSize,         // LeaveMessage: the greeting's size is in BytesOut; open its file
        MessageStart,        // AnsweringMachine: send the greeting on Sock4
        FirstLeaveMessage,   // AnsweringMachine: a caller starts a message (reply is the window's)
        FirstLeaveMessageOK, // LeaveMessage: start recording (CaptureStarted already cleared)
        MessageByteRec,      // LeaveMessage: argument is the acknowledged count text
        FinishLeaveMessage,  // AnsweringMachine: the message is complete
    };

    virtual ~ServiceWindow() = default;

    // Shows the window without waiting, loading it first; an open window stays open. The chat
    // window also gives its typing box the focus.
    virtual void open() = 0;
    // Closes the window when it is open; its closing handler runs. Closing a closed window does
    // nothing (a close word may cross the window's own close on the wire).
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void notify(Notice notice, const QString& argument) { (void)notice, (void)argument; }
    // The call this window served has ended: it says so and sends nothing more. Its next
    // open(), for a service connection of a new call, makes it live again.
    virtual void callEnded() {}
};

// The service windows of the program by role. A role with no window attached yet only logs what
// would have happened, so the call logic runs the same before every window exists.
class ServiceWindows {
public:
    explicit ServiceWindows(LogSink& log) : m_log(log) {}

    enum class Window { Chat, Talk, Whiteboard, AnsweringMachine, LeaveMessage, Delay };
    static constexpr int WindowCount = 6;

    // Attaches the adapter of one window (not owned: its owner detaches it, with null, before
    // destroying it).
    void attach(Window window, ServiceWindow* adapter);
    ServiceWindow* adapter(Window window) const;

    void open(Window window);
    void close(Window window);
    bool isOpen(Window window) const;
    void notify(Window window, ServiceWindow::Notice notice, const QString& argument = {});
    // Tells every attached window that the call has ended.
    void callEnded();

    static QString name(Window window);

private:
    LogSink& m_log;
    std::array<ServiceWindow*, WindowCount> m_adapters{};
};
