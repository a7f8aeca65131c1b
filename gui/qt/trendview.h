// The trend window: the level of every completed reading plotted against
// time over the last 1, 10 or 60 minutes, scrolling, with the statistics of
// that span beside it, a pause, a clear and a picture to keep.
//
// A top-level window of its own, so it can sit on another screen. It reads
// the main window's trend store on the window thread and redraws at most ten
// times a second, and only while it is shown and not paused; the store keeps
// collecting whether it is shown or not.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/trendstore.h"
#include "view/trendpanel.h"

class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

class TrendWindow : public QWidget {
    Q_OBJECT

public:
    using Clock = quellix::TrendStore::Clock;

    // The spans offered, in the order of the span list.
    static constexpr auto kSpans = quellix::TrendPanel::kSpans;
    // The shortest time between two redraws.
    static constexpr int kRedrawMs = static_cast<int>(quellix::TrendPanel::kRedraw.count());
    static constexpr double kDrawShare = quellix::TrendPanel::kDrawShare;
    static constexpr std::chrono::seconds kLongestSpacing = quellix::TrendPanel::kLongestSpacing;
    // A repaint this soon after a redraw is the one that shows it.
    static constexpr std::chrono::milliseconds kPaintFollowsWithin{50};

    // caption: the main window's own caption, which this one extends.
    TrendWindow(quellix::TrendStore& store, const QString& caption);
    ~TrendWindow() override;
    TrendWindow(const TrendWindow&) = delete;
    TrendWindow& operator=(const TrendWindow&) = delete;

    // The file a picture is saved to, asked of the user (empty: cancelled),
    // and how a failure to save it is told; tests replace both.
    std::function<QString(const QString& suggested)> askPictureFile;
    std::function<void(const QString& text)> showError;

    void setSpan(int index);
    int span() const;
    void setPaused(bool paused);
    bool paused() const;
    // The level axis fitted to the readings, or fixed by the user.
    void setFixedAxis(bool fixed, double low = 0.0, double high = 0.0);
    void clear();
    // Saves the window's picture; false (and told) when it cannot.
    bool savePicture(const QString& file);
    void savePictureAs();

    // Redraws now, whether or not anything changed.
    void redraw();
    // How many redraws there have been, for tests and benchmarks.
    std::uint64_t redraws() const { return redraws_; }
    // What a redraw and the repaint that shows it cost of the window
    // thread's time lately, and so the time kept between two redraws.
    std::chrono::nanoseconds drawCost() const { return panel_.drawCost(); }
    std::chrono::nanoseconds redrawSpacing() const { return panel_.redrawSpacing(); }
    QChartView* chartView() const { return view_; }

signals:
    // Shown or hidden, by its owner or by its own frame.
    void shownChanged(bool shown);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildChart();
    QWidget* buildSide();
    QWidget* buildStats();
    QWidget* buildAxisControls();
    QWidget* buildButtons();
    void tick();
    void drawPoints();
    void showStats(const quellix::TrendFigures& figures);
    void showRange();
    void showTimeAxis();
    int plotColumns() const;
    void followTimer();

    quellix::TrendPanel panel_;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QLineSeries* series_ = nullptr;
    QValueAxis* timeAxis_ = nullptr;
    QValueAxis* levelAxis_ = nullptr;
    QLabel* last_ = nullptr;
    QLabel* min_ = nullptr;
    QLabel* max_ = nullptr;
    QLabel* mean_ = nullptr;
    QLabel* stddev_ = nullptr;
    QLabel* counts_ = nullptr;
    QComboBox* spans_ = nullptr;
    QCheckBox* autoAxis_ = nullptr;
    QDoubleSpinBox* axisLow_ = nullptr;
    QDoubleSpinBox* axisHigh_ = nullptr;
    QPushButton* pause_ = nullptr;
    QTimer timer_;
    quellix::AxisRange shownRange_{};  // what the level axis shows
    std::vector<quellix::TrendPoint> points_;
    QList<QPointF> plotted_;
    std::uint64_t redraws_ = 0;
    std::chrono::nanoseconds redrawStartedCpu_{0};  // the window thread's CPU time then
    bool redrawPending_ = false;                    // until the repaint that shows it
    bool chartPainted_ = false;                     // since the last redraw
};
