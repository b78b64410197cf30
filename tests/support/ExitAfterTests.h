// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTest>

#include <cstdio>
#include <unistd.h>

// The main of a test process that used Qt Multimedia: runs the tests, flushes, and leaves with
// _exit, because the sound library's static destructors can abort after main returns.
template <typename Application, typename Test> int execAndExit(int argc, char** argv)
{
    Application app(argc, argv);
    Test test;
    const int rc = QTest::qExec(&test, argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
}
