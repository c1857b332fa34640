#pragma once

#include "platform/ProcessEnd.h"

#include <QCoreApplication>
#include <QTest>

// QTEST_GUILESS_MAIN for tests that play through the sound server: the process ends as the
// program's does, without the libraries' teardown that now and then crashes after the last
// test has passed.
#define VEL_AUDIO_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        int status = 0;                                                                            \
        {                                                                                          \
            QCoreApplication app(argc, argv);                                                      \
            TestObject tc;                                                                         \
            QTEST_SET_MAIN_SOURCE_PATH                                                             \
            status = QTest::qExec(&tc, argc, argv);                                                \
        }                                                                                          \
        ProcessEnd::withoutLibraryTeardown(status);                                                \
    }
