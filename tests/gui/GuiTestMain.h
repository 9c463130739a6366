#pragma once

#include "forms/Application.h"

#include <QTest>

// Like QTEST_MAIN, but with the program's own application object, so that
// its style, fonts, error report and notify() are the ones under test.
#define LOGCOMPRESS_GUI_TEST_MAIN(TestClass)                                                       \
    int main(int argc, char** argv) {                                                              \
        forms::Application app;                                                                    \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
