// The entry of every window test binary: the application set up as the
// program sets it up (title, main-thread calls served by the event loop).
#pragma once

#include <QApplication>
#include <QTest>

#include "app/mainu.h"
#include "app/mainu_mainthread.h"

// A control of the window by its object name; a missing one ends the test
// binary at once, since every later step would only fail more obscurely.
template <typename T>
T* control(const QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        qFatal("control %s is missing", name);
    }
    return found;
}

#define QUELLIX_WINDOW_TEST_MAIN(TestClass)                      \
    int main(int argc, char* argv[]) {                           \
        QApplication app(argc, argv);                            \
        QApplication::setApplicationName(Tmain::applicationTitle()); \
        const quellix::MainThreadBridge bridge;                  \
        TestClass test;                                          \
        return QTest::qExec(&test, argc, argv);                  \
    }
