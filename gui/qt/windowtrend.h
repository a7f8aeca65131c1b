// The window's trend: the trend window that draws the session's trend
// store, made the first time it is shown and placed beside the main window
// once.
#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "core/trendstore.h"

class QAction;
class QWidget;
class TrendWindow;

namespace quellix {

class WindowTrend {
public:
    // store: what the trend window draws; it outlives this.
    explicit WindowTrend(TrendStore& store);
    ~WindowTrend();
    WindowTrend(const WindowTrend&) = delete;
    WindowTrend& operator=(const WindowTrend&) = delete;

    TrendStore& store() { return store_; }
    TrendWindow* window() const { return window_.get(); }
    bool shown() const;

    // Shows or hides the trend window. The first time it is made, with the
    // main window's caption, the main window's actions and toggle checked
    // while it shows, and placed beside main.
    void show(bool shown, const QWidget& main, const QString& caption, QAction* toggle, const QList<QAction*>& actions);

private:
    void place(const QWidget& main);

    TrendStore& store_;
    std::unique_ptr<TrendWindow> window_;
};

}  // namespace quellix
