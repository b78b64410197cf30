// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTest>

#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// The main of a test process that used Qt Multimedia: runs the tests, flushes, and leaves with
// _exit, because the sound library's static destructors can abort after main returns. _exit
// skips the leak check that runs at exit, so it runs here (where leak detection is on).
template <typename Application, typename Test> int execAndExit(int argc, char** argv)
{
    Application app(argc, argv);
    Test test;
    int rc = QTest::qExec(&test, argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    if (__lsan_do_recoverable_leak_check() != 0 && rc == 0)
        rc = 1;
#endif
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
}
