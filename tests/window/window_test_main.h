// The entry of every window test binary: the application set up as the
// program sets it up (title, main-thread calls served by the event loop).
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "gui/qt/mainu.h"
#include "gui/qt/mainu_fields.h"
#include "gui/qt/mainu_mainthread.h"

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

// The display control that shows a role, as the window's role table names it.
inline QWidget* fieldControl(const QWidget& window, quellix::FieldRole role) {
    return control<QWidget>(window, quellix::controlName(role));
}

// The text a display control shows, whatever its kind.
inline QString shownText(const QWidget* control) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        return edit->text();
    }
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(control)) {
        return memo->toPlainText();
    }
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    qFatal("%s is no display control", qPrintable(control->objectName()));
}

#define QUELLIX_WINDOW_TEST_MAIN(TestClass)                          \
    int main(int argc, char* argv[]) {                               \
        QApplication app(argc, argv);                                \
        QApplication::setApplicationName(Tmain::applicationTitle()); \
        const quellix::MainThreadBridge bridge;                      \
        TestClass test;                                              \
        return QTest::qExec(&test, argc, argv);                      \
    }
