// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up baseline: a Qt hello-world that shows a window and listens on the port it is
// given right after show(), before its event loop runs, as velnaro listens during its start-up.
#include <QApplication>
#include <QLabel>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int port = argc > 1 ? std::atoi(argv[1]) : 7002;
    QLabel hello(QStringLiteral("Hello, world"));
    hello.show();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    return app.exec();
}
