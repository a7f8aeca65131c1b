// quellix-bench-polls: how evenly the window polls, as the device sees it.
//
//     quellix-bench-polls [--fast N] [--slow N] [--slowest N]
//
// The window measures the simulated device (in this process, on a
// pseudo-terminal, answering at once) and the sampling item is picked as a
// user picks it: 0.1 s for N polls (default 50), then 1 s (default 30), then
// 10 s (default 4). The intervals are the differences of the times the
// simulator's log gives each received poll; the first poll after a pick is
// timed from the pick, on this process's steady clock (the log is written as
// the poll is read, and the time is taken there too). For each rate: the
// median interval, its (min–max) spread, the share of intervals within 1 %
// of the rate, and the first poll after the pick. Runs on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise; the window's refreshes
// and the decoding run as usual meanwhile.
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/window/eventloop.h"
#include "device/simulator.h"
#include "gui/qt/mainu.h"
#include "gui/qt/mainu_mainthread.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Rate {
    const char* item;  // the sampling item's control
    const char* name;
    double seconds;
    int polls;
};

// Every poll the device received: the log's time and ours.
class PollLog {
public:
    void add(const std::string& line) {
        const Clock::time_point now = Clock::now();
        std::istringstream fields(line);
        double stamp = 0;
        std::string direction, count, byte;
        fields >> stamp >> direction >> count >> byte;
        if (direction != "rx" || byte != "73") return;
        const std::lock_guard lock(mutex_);
        stamps_.push_back(stamp);
        arrivals_.push_back(now);
    }
    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return stamps_.size();
    }
    double stamp(std::size_t i) const {
        const std::lock_guard lock(mutex_);
        return stamps_[i];
    }
    Clock::time_point arrival(std::size_t i) const {
        const std::lock_guard lock(mutex_);
        return arrivals_[i];
    }

private:
    mutable std::mutex mutex_;
    std::vector<double> stamps_;
    std::vector<Clock::time_point> arrivals_;
};

void click(Tmain& window, const char* name) {
    if (auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name))) button->click();
}

// Serves the window's events until the log holds count polls.
void waitForPolls(const PollLog& log, std::size_t count) {
    while (log.size() < count) quellix::bench::serveEvents(20);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void measure(Tmain& window, const PollLog& log, const Rate& rate) {
    // Picked just after a poll, so the pick is well inside a period.
    waitForPolls(log, log.size() + 1);
    const Clock::time_point picked = Clock::now();
    const std::size_t first = log.size();
    click(window, rate.item);
    waitForPolls(log, first + static_cast<std::size_t>(rate.polls) + 1);
    const double firstAfter = std::chrono::duration<double>(log.arrival(first) - picked).count();
    std::vector<double> intervals;
    int within = 0;
    for (std::size_t i = first + 1; i <= first + static_cast<std::size_t>(rate.polls); ++i) {
        const double d = log.stamp(i) - log.stamp(i - 1);
        intervals.push_back(d);
        within += std::abs(d - rate.seconds) <= rate.seconds / 100 ? 1 : 0;
    }
    const auto [low, high] = std::minmax_element(intervals.begin(), intervals.end());
    std::printf("| %s | %d | %.4f s (%.4f–%.4f) | %d of %d | %.4f s |\n", rate.name, rate.polls, median(intervals),
                *low, *high, within, rate.polls, firstAfter);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(Tmain::applicationTitle());
    const quellix::MainThreadBridge bridge;
    Rate rates[] = {{"RadioGroup1Item0", "0.1 s", 0.1, 50},
                    {"RadioGroup1Item1", "1 s", 1.0, 30},
                    {"RadioGroup1Item2", "10 s", 10.0, 4}};
    for (int i = 1; i + 1 < argc; i += 2) {
        for (auto [option, rate] : {std::pair{"--fast", &rates[0]}, {"--slow", &rates[1]}, {"--slowest", &rates[2]}}) {
            if (std::strcmp(argv[i], option) == 0) rate->polls = std::max(2, std::atoi(argv[i + 1]));
        }
    }

    PollLog log;
    quellix::device::Config config;
    config.delayMs = 1;
    config.log = [&log](const std::string& line) { log.add(line); };
    quellix::device::Simulator device(config);
    qputenv("QUELLIX_PORTS", QByteArray("com1=") + device.start().c_str());

    Tmain window;
    window.show();
    click(window, "Button2");
    if (!window.measuring()) {
        std::fprintf(stderr, "quellix-bench-polls: the window could not open the simulated device\n");
        return 1;
    }
    std::printf("| sampling | intervals | median (min–max) | within 1 %% | first poll after the pick |\n");
    std::printf("|---|---|---|---|---|\n");
    // From the start's 1 s, so that every pick changes the rate.
    for (const Rate& rate : rates) measure(window, log, rate);
    click(window, "Button3");
    return 0;
}
