#include "gui/qt/silencewatch.h"

#include <QDateTime>

#include <utility>

namespace quellix {

SilenceWatch::SilenceWatch(Hooks hooks) : hooks_(std::move(hooks)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { judge(); });
}

// Called when the port opens, as a measurement runs exactly while it is open.
void SilenceWatch::start() {
    watching_ = true;
    lastLineAt_ = QDateTime::currentMSecsSinceEpoch();
    silence_.start();
    timer_.start(hooks_.staleAfter());
}

// After Stop the figures are the result of a finished measurement, not a
// stale one, and nothing more is expected.
void SilenceWatch::stop() {
    watching_ = false;
    timer_.stop();
    setStale(false);
    setDeviceLost(false);
}

// Lines only note the time; the timer comes back when the silence could have
// lasted long enough, so a steady stream of lines costs no timer work.
void SilenceWatch::lineCompleted() {
    lastLineAt_ = QDateTime::currentMSecsSinceEpoch();
    silence_.start();
    setStale(false);
    setDeviceLost(false);
    if (watching_ && !timer_.isActive()) {
        timer_.start(hooks_.staleAfter());
    }
}

// A faster rate must not find the figures stale by the slow period's old silence.
void SilenceWatch::rateChanged() {
    if (timer_.isActive()) {
        silence_.start();
        timer_.start(hooks_.staleAfter());
    }
}

void SilenceWatch::judge() {
    if (!watching_ || !hooks_.measuring()) {
        return;
    }
    const int limit = hooks_.staleAfter();
    const qint64 silent = silence_.elapsed();
    if (silent < limit) {
        timer_.start(static_cast<int>(limit - silent));
        return;
    }
    setStale(true);
}

void SilenceWatch::setStale(bool stale) {
    if (stale == stale_) {
        return;
    }
    stale_ = stale;
    hooks_.showStale(stale, lastLineAt_);
}

void SilenceWatch::setDeviceLost(bool lost) {
    if (lost == deviceLost_) {
        return;
    }
    deviceLost_ = lost;
    hooks_.showDeviceLost(lost);
}

}  // namespace quellix
