#include "gui/qt/windowtrend.h"

#include <QAction>
#include <QScreen>

#include "gui/qt/placement.h"
#include "gui/qt/trendview.h"

namespace quellix {

WindowTrend::WindowTrend(TrendStore& store) : store_(store) {}
WindowTrend::~WindowTrend() = default;

bool WindowTrend::shown() const { return window_ && window_->isVisible(); }

void WindowTrend::show(bool shown, const QWidget& main, const QString& caption, QAction* toggle,
                       const QList<QAction*>& actions) {
    if (shown && !window_) {
        window_ = std::make_unique<TrendWindow>(store_, caption);
        window_->addActions(actions);
        QObject::connect(window_.get(), &TrendWindow::shownChanged, toggle, &QAction::setChecked);
        place(main);
    }
    if (window_) {
        window_->setVisible(shown);
        if (shown) {
            window_->raise();
            window_->activateWindow();
        }
    }
}

// Once, when the trend window is made: beside the main window on its screen,
// so that the figures and the terminal box stay in view. From then on the
// trend window stays wherever the user puts it, hidden and shown again
// included. Its frame is not known before it is shown; the window manager
// frames it as it framed the main one.
void WindowTrend::place(const QWidget& main) {
    const QRect outer = main.frameGeometry();
    const QRect inner = main.geometry();
    const QSize frame(outer.width() - inner.width(), outer.height() - inner.height());
    const QSize least = window_->minimumSizeHint().expandedTo(window_->minimumSize());
    const QRect place = placeBeside(outer, window_->size() + frame, least + frame, main.screen()->availableGeometry());
    window_->resize(place.size() - frame);
    window_->move(place.topLeft());
}

}  // namespace quellix
