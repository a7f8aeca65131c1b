// The entry of every window test binary: the application set up as the
// program sets it up (title, main-thread calls served by the event loop).
#pragma once

#include <QApplication>
#include <QTest>

#include "app/mainu.h"
#include "app/mainu_mainthread.h"

#define QUELLIX_WINDOW_TEST_MAIN(TestClass)                      \
    int main(int argc, char* argv[]) {                           \
        QApplication app(argc, argv);                            \
        QApplication::setApplicationName(Tmain::applicationTitle()); \
        const quellix::MainThreadBridge bridge;                  \
        TestClass test;                                          \
        return QTest::qExec(&test, argc, argv);                  \
    }
