// The terminal box as the window's active control: the decoder names it
// after each pass, and it takes the focus when the window is next activated,
// or at once if no control has it. A user working in another control keeps
// the focus.
#pragma once

#include <QObject>

class QWidget;

namespace quellix {

class TerminalFocus final : public QObject {
public:
    // window: the main window; terminal: its terminal box. Both outlive this.
    TerminalFocus(QWidget& window, QWidget& terminal);

    // The decoder named the terminal box the active control.
    void named();
    // The window became the active one.
    void windowActivated();

private:
    void apply();
    bool focusInControl() const;
    void followUser(QWidget* now);

    QWidget& window_;
    QWidget& terminal_;
    bool pending_ = false;
};

}  // namespace quellix
