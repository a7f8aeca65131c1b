#include "gui/qt/terminalfocus.h"

#include <QApplication>
#include <QWidget>

namespace quellix {

// The focus is followed for as long as this lives; the window's controls go
// after it, and their focus with them.
TerminalFocus::TerminalFocus(QWidget& window, QWidget& terminal) : window_(window), terminal_(terminal) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* /*old*/, QWidget* now) { followUser(now); });
}

// Pulled away after every reply, the focus would leave Stop, Close, the lists
// and the sampling group out of reach of the keyboard at fast sampling, and a
// Space meant for Stop would go to the device. A control the user moves to
// after the request becomes the active one in its place (see followUser).
void TerminalFocus::named() {
    pending_ = true;
    if (window_.isActiveWindow() && !focusInControl()) {
        apply();
    }
}

void TerminalFocus::windowActivated() {
    if (pending_) {
        apply();
    }
}

void TerminalFocus::apply() {
    pending_ = false;
    terminal_.setFocus(Qt::OtherFocusReason);
}

bool TerminalFocus::focusInControl() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && focus != &window_ && window_.isAncestorOf(focus);
}

// Focus arriving in a control of the window, the box included, makes that
// control the one the window comes back to; the focus leaving the window
// (now empty, or another window's) changes nothing.
void TerminalFocus::followUser(QWidget* now) {
    if (now != nullptr && now != &window_ && window_.isAncestorOf(now)) {
        pending_ = false;
    }
}

}  // namespace quellix
