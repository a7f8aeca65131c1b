// The window's trend: the completed readings gathered into the trend store
// on the window's thread, and the trend window that draws them, made the
// first time it is shown and placed beside the main window once.
#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

#include "core/readingfeed.h"
#include "core/trendstore.h"

class QAction;
class QWidget;
class TrendWindow;

namespace quellix {

class WindowTrend {
public:
    WindowTrend();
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

    // Moves the readings completed since the last call into the store. A
    // reading more than joinLimit after the one before (a silence, a stop)
    // or after readings lost on the way is not joined to it.
    void take(ReadingQueue& queue, std::chrono::milliseconds joinLimit);
    // A new measurement's first reading is not joined to the last one's.
    void breakLine() { store_.breakLine(); }

private:
    void place(const QWidget& main);

    TrendStore store_;
    std::vector<Reading> taken_;  // the last readings taken, kept for their room
    std::chrono::steady_clock::time_point lastReadingAt_{};
    std::unique_ptr<TrendWindow> window_;
};

}  // namespace quellix
