// The main window's functions beyond its stored description: the trend
// window and recording to a file, reached through the window's context menu
// and keyboard shortcuts so that no control of the window moves.
#pragma once

#include <QList>

class QAction;
class QPoint;
class QWidget;

namespace quellix {

class WindowSession;
class WindowTrend;

class WindowMenu {
public:
    // Adds the actions to window; trend and session tell the check marks.
    // All three outlive this. Triggering an action is the window's to link.
    WindowMenu(QWidget& window, const WindowTrend& trend, const WindowSession& session);

    QAction* trendAction() const { return trend_; }
    QAction* recordAction() const { return record_; }
    QAction* stopRecordAction() const { return stopRecord_; }
    QList<QAction*> actions() const { return {trend_, record_, stopRecord_}; }

    // The check marks and texts follow what is active.
    void update();
    // The context menu at pos, greying out what would do nothing now.
    void exec(const QPoint& pos, bool measuring);

private:
    QWidget& window_;
    const WindowTrend& trendShown_;
    const WindowSession& session_;
    QAction* trend_;
    QAction* record_;
    QAction* stopRecord_;
};

}  // namespace quellix
