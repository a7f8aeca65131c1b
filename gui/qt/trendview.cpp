#include "gui/qt/trendview.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/numfmt.h"

namespace {

using namespace std::chrono_literals;

// The CPU time the calling thread has used.
std::chrono::nanoseconds threadCpuTime() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

using quellix::TrendPanel;

// A figure of the statistics: right-aligned and as wide as the widest text
// the level format writes, so a new figure never moves the others.
QLabel* figureLabel(const char* name) {
    auto* label = new QLabel(QStringLiteral("_"));
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("-1.228E4 ")));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// Ticks at whole multiples of the step, labelled with the decimals it needs.
void showLevelRange(QValueAxis* axis, const quellix::AxisRange& range) {
    const int decimals = quellix::axisDecimals(range.step);
    axis->setRange(range.low, range.high);
    axis->setTickAnchor(0.0);
    axis->setTickInterval(range.step);
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

}  // namespace

TrendWindow::TrendWindow(quellix::TrendStore& store, const QString& caption) : panel_(store) {
    setObjectName(QStringLiteral("trend"));
    setWindowTitle(caption + QStringLiteral(" - Trend"));
    // Closing the main window ends the program even while this one is shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    askPictureFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save the trend as PNG"), suggested,
                                            QStringLiteral("PNG images (*.png)"));
    };
    showError = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    buildChart();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 8, 8);
    layout->addWidget(view_, 1);
    layout->addWidget(buildSide());
    axisLow_->setValue(panel_.range().low);
    axisHigh_->setValue(panel_.range().high);
    resize(780, 420);
    timer_.setInterval(kRedrawMs);
    connect(&timer_, &QTimer::timeout, this, &TrendWindow::tick);
    setSpan(0);
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::buildChart() {
    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setMargins(QMargins(4, 4, 4, 4));
    series_ = new QLineSeries;
    series_->setName(QStringLiteral("Level"));
    chart_->addSeries(series_);
    timeAxis_ = new QValueAxis;
    timeAxis_->setLabelFormat(QStringLiteral("%.0f"));
    levelAxis_ = new QValueAxis;
    levelAxis_->setTitleText(QStringLiteral("dBm"));
    levelAxis_->setTickType(QValueAxis::TicksDynamic);
    timeAxis_->setTickType(QValueAxis::TicksDynamic);
    timeAxis_->setTickAnchor(0.0);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(levelAxis_, Qt::AlignLeft);
    series_->attachAxis(timeAxis_);
    series_->attachAxis(levelAxis_);
    showRange();
    view_ = new QChartView(chart_);  // takes the chart
    view_->viewport()->installEventFilter(this);
    view_->setObjectName(QStringLiteral("trendChart"));
    view_->setRenderHint(QPainter::Antialiasing, false);
    view_->setMinimumSize(360, 240);
}

QWidget* TrendWindow::buildSide() {
    auto* side = new QWidget;
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildStats());
    auto* spanRow = new QHBoxLayout;
    spanRow->addWidget(new QLabel(QStringLiteral("Span")));
    spans_ = new QComboBox;
    spans_->setObjectName(QStringLiteral("trendSpan"));
    spans_->addItems({QStringLiteral("1 min"), QStringLiteral("10 min"), QStringLiteral("60 min")});
    connect(spans_, &QComboBox::currentIndexChanged, this, &TrendWindow::setSpan);
    spanRow->addWidget(spans_, 1);
    layout->addLayout(spanRow);
    layout->addWidget(buildAxisControls());
    layout->addStretch(1);
    layout->addWidget(buildButtons());
    return side;
}

QWidget* TrendWindow::buildStats() {
    auto* box = new QGroupBox(QStringLiteral("Over the span (dBm)"));
    auto* form = new QFormLayout(box);
    last_ = figureLabel("trendLast");
    min_ = figureLabel("trendMin");
    max_ = figureLabel("trendMax");
    mean_ = figureLabel("trendMean");
    stddev_ = figureLabel("trendStddev");
    form->addRow(QStringLiteral("Last"), last_);
    form->addRow(QStringLiteral("Minimum"), min_);
    form->addRow(QStringLiteral("Maximum"), max_);
    form->addRow(QStringLiteral("Mean"), mean_);
    form->addRow(QStringLiteral("Std. deviation"), stddev_);
    counts_ = new QLabel;
    counts_->setObjectName(QStringLiteral("trendCounts"));
    form->addRow(counts_);
    return box;
}

QWidget* TrendWindow::buildAxisControls() {
    auto* box = new QGroupBox(QStringLiteral("Level axis"));
    auto* form = new QFormLayout(box);
    autoAxis_ = new QCheckBox(QStringLiteral("Fit to the readings"));
    autoAxis_->setObjectName(QStringLiteral("trendAutoAxis"));
    autoAxis_->setChecked(true);
    form->addRow(autoAxis_);
    const auto spin = [](const char* name) {
        auto* level = new QDoubleSpinBox;
        level->setObjectName(QString::fromLatin1(name));
        level->setRange(TrendPanel::kLowestLevel, TrendPanel::kHighestLevel);
        level->setDecimals(1);
        level->setSuffix(QStringLiteral(" dBm"));
        level->setEnabled(false);
        return level;
    };
    axisLow_ = spin("trendAxisLow");
    axisHigh_ = spin("trendAxisHigh");
    form->addRow(QStringLiteral("From"), axisLow_);
    form->addRow(QStringLiteral("To"), axisHigh_);
    connect(autoAxis_, &QCheckBox::toggled, this,
            [this](bool fitted) { setFixedAxis(!fitted, panel_.range().low, panel_.range().high); });
    const auto fixedChanged = [this] {
        if (!autoAxis_->isChecked()) setFixedAxis(true, axisLow_->value(), axisHigh_->value());
    };
    connect(axisLow_, &QDoubleSpinBox::valueChanged, this, fixedChanged);
    connect(axisHigh_, &QDoubleSpinBox::valueChanged, this, fixedChanged);
    return box;
}

QWidget* TrendWindow::buildButtons() {
    auto* buttons = new QWidget;
    auto* layout = new QHBoxLayout(buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    pause_ = new QPushButton(QStringLiteral("Pause"));
    pause_->setObjectName(QStringLiteral("trendPause"));
    pause_->setCheckable(true);
    connect(pause_, &QPushButton::toggled, this, &TrendWindow::setPaused);
    auto* clearButton = new QPushButton(QStringLiteral("Clear"));
    clearButton->setObjectName(QStringLiteral("trendClear"));
    connect(clearButton, &QPushButton::clicked, this, &TrendWindow::clear);
    auto* save = new QPushButton(QStringLiteral("Save PNG…"));
    save->setObjectName(QStringLiteral("trendSave"));
    connect(save, &QPushButton::clicked, this, &TrendWindow::savePictureAs);
    layout->addWidget(pause_);
    layout->addWidget(clearButton);
    layout->addWidget(save);
    return buttons;
}

void TrendWindow::setSpan(int index) {
    index = std::clamp(index, 0, static_cast<int>(kSpans.size()) - 1);
    if (spans_->currentIndex() != index) {
        spans_->setCurrentIndex(index);  // comes back here
        return;
    }
    panel_.setSpan(index);
    showTimeAxis();
    redraw();
}

int TrendWindow::span() const { return panel_.span(); }

// Seconds for the shortest span, minutes for the others, counted back from
// now, or from the moment of the pause.
void TrendWindow::showTimeAxis() {
    const quellix::TimeAxis axis = panel_.timeAxis();
    timeAxis_->setRange(axis.low, 0.0);
    timeAxis_->setTickInterval(axis.step);
    timeAxis_->setTitleText(fromStd(axis.title));
}

void TrendWindow::setPaused(bool paused) {
    if (pause_->isChecked() != paused) {
        pause_->setChecked(paused);  // comes back here
        return;
    }
    panel_.setPaused(paused, Clock::now(), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString());
    showTimeAxis();
    followTimer();
    redraw();
}

bool TrendWindow::paused() const { return panel_.paused(); }

void TrendWindow::setFixedAxis(bool fixed, double low, double high) {
    if (autoAxis_->isChecked() == fixed) {
        const QSignalBlocker block(autoAxis_);
        autoAxis_->setChecked(!fixed);
    }
    axisLow_->setEnabled(fixed);
    axisHigh_->setEnabled(fixed);
    if (!fixed) {
        panel_.fitAxis();
        redraw();
        return;
    }
    {
        const QSignalBlocker blockLow(axisLow_);
        const QSignalBlocker blockHigh(axisHigh_);
        axisLow_->setValue(low);
        axisHigh_->setValue(high);
    }
    // A range the wrong way round is not taken until it is put right.
    if (panel_.holdAxis(axisLow_->value(), axisHigh_->value())) showRange();
}

void TrendWindow::clear() {
    panel_.store().clear();
    redraw();
}

bool TrendWindow::savePicture(const QString& file) {
    if (grab().save(file, "PNG")) return true;
    showError(fromStd(quellix::pictureErrorText(QDir::toNativeSeparators(file).toStdString())));
    return false;
}

void TrendWindow::savePictureAs() {
    const QString name = fromStd(quellix::suggestedPictureFile(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString()));
    const QString file = askPictureFile(QDir::home().filePath(name));
    if (!file.isEmpty()) savePicture(file);
}

void TrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followTimer();
    redraw();
    emit shownChanged(true);
}

void TrendWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    followTimer();
    emit shownChanged(false);
}

// A wider plot has more columns to fill.
void TrendWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    panel_.invalidate();
}

// Redraws run only while there is something to see change.
void TrendWindow::followTimer() {
    if (isVisible() && !paused()) {
        if (!timer_.isActive()) timer_.start();
    } else {
        timer_.stop();
    }
}

void TrendWindow::tick() {
    if (panel_.due(Clock::now(), plotColumns())) redraw();
    // The next wake is when a redraw may be due again, not every tenth of a
    // second: a slow redraw would otherwise leave many wakes for nothing.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(panel_.lastRedraw() + redrawSpacing() - Clock::now());
    timer_.setInterval(std::max(kRedrawMs, static_cast<int>(wait.count())));
}

// The window's repaint: the chart, the figures beside it and the copy to the
// screen, all in one pass over the window.
bool TrendWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The chart's scene reaches its view through the event loop, so the
    // first repaint after a redraw may show only the figures: the redraw is
    // shown once a repaint has painted the chart.
    if (event->type() == QEvent::UpdateRequest && redrawPending_ && chartPainted_) {
        redrawPending_ = false;
        // A repaint long after the redraw (the window was covered or
        // minimised) is not what the redraw cost.
        if (Clock::now() - panel_.lastRedraw() < kPaintFollowsWithin) {
            panel_.noteDrawCost(threadCpuTime() - redrawStartedCpu_);
        }
    }
    return handled;
}

bool TrendWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::Paint) chartPainted_ = true;
    return QWidget::eventFilter(watched, event);
}

// The cost of a redraw is the window thread's time from its start to the
// end of the repaint that puts it on the screen: its own work, the chart's
// layout in between, the painting of every part that changed and the copy.
// Whatever else the thread did in between counts too, which errs on the
// side of redrawing less.

int TrendWindow::plotColumns() const {
    const int width = static_cast<int>(chart_->plotArea().width());
    return width > 10 ? width : 600;
}

void TrendWindow::redraw() {
    redrawStartedCpu_ = threadCpuTime();
    redrawPending_ = isVisible();
    chartPainted_ = false;
    showStats(panel_.redraw(Clock::now(), quellix::decimalSeparator()));
    showRange();
    drawPoints();
    ++redraws_;
}

void TrendWindow::drawPoints() {
    panel_.points(plotColumns(), points_);
    const double unit = panel_.timeAxis().unitSeconds;
    plotted_.clear();
    plotted_.reserve(static_cast<qsizetype>(points_.size()));
    for (const quellix::TrendPoint& p : points_) plotted_.append(QPointF(p.seconds / unit, p.level));
    // A point whose level is not a number breaks the line: replace() keeps
    // it, where append() would drop it and join the readings around it.
    series_->replace(plotted_);
}

void TrendWindow::showStats(const quellix::TrendFigures& figures) {
    const quellix::TrendTexts& texts = figures.texts;
    setTextIfChanged(last_, fromStd(texts.last));
    setTextIfChanged(min_, fromStd(texts.min));
    setTextIfChanged(max_, fromStd(texts.max));
    setTextIfChanged(mean_, fromStd(texts.mean));
    setTextIfChanged(stddev_, fromStd(texts.stddev));
    setTextIfChanged(counts_, fromStd(figures.counts));
}

// The level axis as the panel has it, when that changed; a fitted range is
// where holding the axis starts from.
void TrendWindow::showRange() {
    if (panel_.range() == shownRange_) return;
    shownRange_ = panel_.range();
    showLevelRange(levelAxis_, shownRange_);
    if (!panel_.fitted() || axisLow_ == nullptr) return;
    const QSignalBlocker blockLow(axisLow_);
    const QSignalBlocker blockHigh(axisHigh_);
    axisLow_->setValue(shownRange_.low);
    axisHigh_->setValue(shownRange_.high);
}
