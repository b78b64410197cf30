// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace bench {

Cpus chooseCpus()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    Cpus c;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return c;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        if (c.driver < 0)
            c.driver = cpu;
        else if (c.server < 0)
            c.server = cpu;
        else
            c.spare.push_back(cpu);
    }
    if (c.server < 0)
        c.server = c.driver;
    return c;
}

void moveTo(pid_t pid, const std::vector<int>& cpus)
{
    if (cpus.empty() || pid <= 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    const QStringList threads =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : threads)
        ::sched_setaffinity(pid_t(tid.toInt()), sizeof set, &set);
}

void runOn(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
}

pid_t spawn(const QByteArray& program, const QList<QByteArray>& args, int cpu, const QByteArray& log)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // a child that outlived the bench would hold ports
        runOn(cpu);
        // What the program prints would bury the figures.
        const int out = log.isEmpty() ? ::open("/dev/null", O_WRONLY)
                                      : ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        std::vector<char*> argv{const_cast<char*>(program.constData())};
        for (const QByteArray& a : args)
            argv.push_back(const_cast<char*>(a.constData()));
        argv.push_back(nullptr);
        ::execv(program.constData(), argv.data());
        ::_exit(127);
    }
    return pid;
}

void kill(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool canConnect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return up;
}

bool listening(int port)
{
    // Asked of the kernel's listening table over sock_diag, not by connecting: a connection to
    // the program's control port is a caller, whom it answers (and rings for), which is not what
    // a start costs. /proc/net/tcp walks every socket of the machine and takes milliseconds.
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    bool found = false;
    for (const uint8_t family : {uint8_t(AF_INET), uint8_t(AF_INET6)}) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } ask{};
        ask.header.nlmsg_len = sizeof ask;
        ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.request.sdiag_family = family;
        ask.request.sdiag_protocol = IPPROTO_TCP;
        ask.request.idiag_states = 1u << 10; // TCP_LISTEN
        if (::send(fd, &ask, sizeof ask, 0) != ssize_t(sizeof ask))
            break;
        alignas(nlmsghdr) char buffer[16384];
        for (bool more = true; more;) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, size_t(n));
                 h = NLMSG_NEXT(h, n)) {
                if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                    more = false;
                    break;
                }
                const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                found = found || ntohs(m->id.idiag_sport) == port;
            }
        }
    }
    ::close(fd);
    return found;
}

double now()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long rssKb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double cpuSeconds(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // Fields 14 and 15 (user and system time) follow the command name in parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(f.value(11).toLongLong() + f.value(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

long long wakeUps(pid_t pid, int seconds)
{
    // Every return from a wait of the event loop or of another thread is a wake-up; the kernel
    // here keeps no count of them, so they are traced. An empty trace from an attached tracer
    // is a count of nought: a program with nothing to do waits without a time-out.
    QTemporaryDir dir;
    const QByteArray out = dir.filePath(QStringLiteral("trace")).toLocal8Bit();
    const QByteArray log = dir.filePath(QStringLiteral("log")).toLocal8Bit();
    const QByteArray attach = QByteArray::number(pid);
    const pid_t tracer = spawn("/usr/bin/strace",
                               {"-f", "-e", "trace=poll,ppoll,epoll_wait,epoll_pwait,select,pselect6,futex",
                                "-o", out, "-p", attach},
                               -1, log);
    ::sleep(unsigned(seconds));
    ::kill(tracer, SIGINT);
    ::waitpid(tracer, nullptr, 0);
    QFile said(QString::fromLocal8Bit(log));
    QFile trace(QString::fromLocal8Bit(out));
    if (!said.open(QIODevice::ReadOnly) || !said.readAll().contains("attached") ||
        !trace.open(QIODevice::ReadOnly))
        return -1; // strace missing, or not allowed to attach
    long long n = 0;
    for (const QByteArray& l : trace.readAll().split('\n')) {
        // A call that returned: whole, or the end of one that was cut by another thread's line.
        if (l.contains("resumed>") || (!l.contains("<unfinished") && l.contains(") = ")))
            ++n;
    }
    return n;
}

Spread spread(std::vector<double> samples, double tolerance)
{
    Spread s;
    s.count = samples.size();
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    const auto at = [&samples](double q) { return samples[size_t(q * double(samples.size() - 1) + 0.5)]; };
    s.median = at(0.5);
    s.low = at(0.25);
    s.high = at(0.75);
    s.noisy = samples.size() < 3 || (s.median != 0 && (s.high - s.low) > tolerance * std::abs(s.median));
    return s;
}

bool report(const char* figure, const Spread& s, Goal goal, double target, const char* unit)
{
    const bool met = goal == Goal::AtMost ? s.median <= target : s.median >= target;
    const char* verdict = s.noisy ? "too noisy to count" : met ? "met" : "MISSED";
    std::printf("%-44s %8.2f%s  (quartiles %.2f-%.2f, %zu runs)  goal: %s %.2f%s  %s\n", figure, s.median,
                unit, s.low, s.high, s.count, goal == Goal::AtMost ? "at most" : "at least", target, unit,
                verdict);
    std::fflush(stdout);
    return !s.noisy && met;
}

} // namespace bench
