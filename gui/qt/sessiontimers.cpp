#include "gui/qt/sessiontimers.h"

#include <utility>

namespace quellix {
namespace {

std::size_t indexOf(SessionTimer timer) { return static_cast<std::size_t>(timer); }

}  // namespace

QtSessionTimers::QtSessionTimers(std::function<void(SessionTimer)> fired) : fired_(std::move(fired)) {
    for (const SessionTimer timer : {SessionTimer::Refresh, SessionTimer::Silence, SessionTimer::RecordTick}) {
        QTimer& t = timers_[indexOf(timer)];
        t.setSingleShot(true);
        // None needs more than a coarse timer: a refresh a few ms late is
        // not seen, silences and overdue polls are judged in whole periods.
        t.setTimerType(Qt::CoarseTimer);
        QObject::connect(&t, &QTimer::timeout, &t, [this, timer] { fired_(timer); });
    }
}

void QtSessionTimers::start(SessionTimer timer, std::chrono::milliseconds after) {
    timers_[indexOf(timer)].start(static_cast<int>(after.count()));
}

void QtSessionTimers::stop(SessionTimer timer) { timers_[indexOf(timer)].stop(); }

}  // namespace quellix
