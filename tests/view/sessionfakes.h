// The window session's surroundings as a test plays them: a clock the test
// moves, one-shot timers fired in order as it does, and a view that notes
// what it is told and holds the posted wake-ups until the test delivers
// them, as a window's event loop would.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "view/windowsession.h"

namespace quellix::test {

using namespace std::chrono_literals;

inline const std::string kCaption = "Quellix V0.15";

class FakeClock final : public SessionClock {
public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::time_point{} + t; }
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 30) + t;
    }
    std::chrono::milliseconds t{1'000'000};
};

// One-shot timers on the fake clock; the test moves the clock and fires
// what came due, in order.
class FakeTimers final : public SessionTimers {
public:
    explicit FakeTimers(FakeClock& clock) : clock_(clock) {}
    void start(SessionTimer timer, std::chrono::milliseconds after) override { due_[timer] = clock_.t + after; }
    void stop(SessionTimer timer) override { due_.erase(timer); }
    bool armed(SessionTimer timer) const { return due_.count(timer) > 0; }

    void advance(WindowSession& session, std::chrono::milliseconds by) {
        const std::chrono::milliseconds end = clock_.t + by;
        for (;;) {
            auto next = due_.end();
            for (auto it = due_.begin(); it != due_.end(); ++it) {
                if (it->second <= end && (next == due_.end() || it->second < next->second)) next = it;
            }
            if (next == due_.end()) break;
            clock_.t = std::max(clock_.t, next->second);
            const SessionTimer fired = next->first;
            due_.erase(next);
            session.timerFired(fired);
        }
        clock_.t = end;
    }

private:
    FakeClock& clock_;
    std::map<SessionTimer, std::chrono::milliseconds> due_;
};

// Notes what the session tells it; wakes wait until the test delivers them,
// as a window's posted work waits for its event loop.
class FakeView final : public SessionView {
public:
    void wake(SessionWake what) override {
        std::lock_guard lock(mutex_);
        wakes_.push_back(what);
    }
    void showLine(const std::string& bytes) override { line = bytes; }
    void showField(Field field, const std::string& bytes) override {
        shown[field] = bytes;
        ++fieldWrites;
    }
    void terminalNamed() override {}
    void showStale(bool s, const std::string& tip) override {
        stale = s;
        staleTip = tip;
    }
    void showCaption(const std::string& text) override { caption = text; }
    void recordingChanged() override {}
    void showReadError() override {}
    void closeReadError() override {
        ++readErrorsClosed;
        if (onCloseReadError) onCloseReadError();
    }
    RecordFile chooseRecordFile() override {
        ++asked;
        return file;
    }
    void recordingError(const std::string& text) override { recordErrors.push_back(text); }
    void refused() override { ++beeps; }

    // Delivers the posted wakes, as the window's thread would.
    int deliver(WindowSession& session) {
        std::vector<SessionWake> now;
        {
            std::lock_guard lock(mutex_);
            now.swap(wakes_);
        }
        for (const SessionWake w : now) session.woken(w);
        return static_cast<int>(now.size());
    }
    bool pending(SessionWake what) {
        std::lock_guard lock(mutex_);
        return std::find(wakes_.begin(), wakes_.end(), what) != wakes_.end();
    }

    std::optional<std::string> line;
    std::map<Field, std::string> shown;
    int fieldWrites = 0;
    bool stale = false;
    std::string staleTip;
    std::string caption = kCaption;
    int readErrorsClosed = 0;
    std::function<void()> onCloseReadError;
    RecordFile file;
    int asked = 0;
    std::vector<std::string> recordErrors;
    int beeps = 0;

private:
    std::mutex mutex_;
    std::vector<SessionWake> wakes_;
};

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace quellix::test
