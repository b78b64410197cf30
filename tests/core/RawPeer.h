// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;

// The other copy of the program as a bare POSIX socket: it writes exactly the bytes a test
// gives it and collects exactly what arrives, so a test sees the wire, not our own code. Reads
// are driven by the event loop; await them with QTRY_*.
class RawPeer : public QObject {
    Q_OBJECT
public:
    RawPeer();
    ~RawPeer() override;

    // Connects to 127.0.0.1:port, waiting for the result while events run.
    bool connectTo(int port, int receiveBuffer = 0);
    // Listens on 127.0.0.1:port; accept() takes the next caller (waiting while events run).
    bool listen(int port);
    bool accept(int timeoutMs = 5000);
    bool write(const QByteArray& bytes);
    void close();
    // Stops collecting, so the kernel buffers fill and the sender meets a full window.
    void stopReading();

    QByteArray received;
    bool peerClosed = false;

private:
    void readAvailable();
    void watch();

    int m_fd = -1;
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
