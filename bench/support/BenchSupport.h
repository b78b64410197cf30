// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

#include <vector>

// What the benchmarks share: where the driver and the servers run, starting and watching a
// program, and reading a set of side-by-side ratios against a goal.
namespace bench {

// The two CPUs a benchmark uses: the driver on one, the programs it measures and their
// baselines on the other. Left to the scheduler, where a woken server runs swings a round trip
// by a factor of three between runs on a virtual machine.
struct Cpus {
    int driver = -1;
    int server = -1;
    std::vector<int> spare = {}; // the others this process may use
};
Cpus chooseCpus();
void runOn(int cpu);
// Moves every thread of a running process onto cpus (none: left where it is).
void moveTo(pid_t pid, const std::vector<int>& cpus);

// A program started on cpu, killed when this process dies; what it prints goes to log (to
// nowhere when empty).
pid_t spawn(const QByteArray& program, const QList<QByteArray>& args, int cpu, const QByteArray& log = {});
void kill(pid_t pid);
bool canConnect(int port);
// Whether something on this machine (or this network namespace) listens on a TCP port.
bool listening(int port);
// Seconds from a steady clock.
double now();
// Resident memory of a process in kilobytes, or -1.
long rssKb(pid_t pid);
// CPU seconds a process has used, all its threads (at clock-tick resolution).
double cpuSeconds(pid_t pid);
// How often a process's threads came back from a wait during the next seconds, traced; -1
// where it could not be traced.
long long wakeUps(pid_t pid, int seconds);

// A set of samples: the median, the quartiles and whether they spread too far to count.
struct Spread {
    double median = 0, low = 0, high = 0;
    size_t count = 0;
    bool noisy = true;
};
// Noisy when the quartiles lie further apart than tolerance times the median, or there are
// fewer than three samples.
Spread spread(std::vector<double> samples, double tolerance = 0.25);

enum class Goal { AtMost, AtLeast };
// Prints a figure beside its goal: "met", "MISSED", or "too noisy to count" when it is. Returns
// whether it counted and met the goal.
bool report(const char* figure, const Spread& s, Goal goal, double target, const char* unit = "x");

} // namespace bench
