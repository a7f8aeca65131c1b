// quellix-bench-trend: what the trend window costs the program, side by side
// with the trend closed.
//
//     quellix-bench-trend [--seconds S] [--rounds N]
//
// Polling: the window measures a quellix-sim process (its CPU time is not
// counted) every 0.1 s at 19200 bit/s; round after round, the order
// rotating, it runs S seconds each with the trend closed and open over each
// span. A figure is this process's CPU time (user and system, all threads:
// the monitor's decoding, the window's refreshes and the trend's redraws)
// over the wall time, after a second to settle.
//
// Line rate: a thread plays the device on a pseudo-terminal, sending one
// reply every 3.646 ms (57600 bit/s, back to back) whatever is polled; the
// window measures at 57600. A 5 ms timer on the window's thread records the
// longest time between two of its ticks beyond its interval: the longest
// the event loop did not get round to it, whether it was busy or the system
// gave the core to another process (on a shared machine that alone reaches
// 100 ms); and the longest the window's thread itself worked between two
// ticks (its own CPU time), which is what the program can be blamed for.
// The trend's redraws a second are counted too.
//
// Medians with the (min–max) spread over the rounds, as a Markdown table.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/window/eventloop.h"
#include "gui/qt/mainu.h"
#include "gui/qt/mainu_mainthread.h"
#include "gui/qt/trendview.h"

namespace {

using namespace std::chrono_literals;

struct Options {
    int seconds = 20;
    int rounds = 5;
};

// What a run measures in; -1: the trend closed.
struct Setup {
    const char* name;
    int span;
};

constexpr Setup kSetups[] = {
    {"trend closed", -1}, {"trend open, 1 min", 0}, {"trend open, 10 min", 1}, {"trend open, 60 min", 2}};

struct Figures {
    double cpuShare = 0;  // of one core
    double stallMs = 0;   // the event loop's longest stall
    double busyMs = 0;    // the window thread's longest work between two ticks
    double redrawsPerS = 0;
};

qint64 threadCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

using quellix::bench::processCpuSeconds;
using quellix::bench::serveEvents;

void click(Tmain& window, const char* name) {
    if (auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name))) button->click();
}

void chooseSpeed(Tmain& window, const QString& speed) {
    auto* box = window.findChild<QComboBox*>(QStringLiteral("ComboBox2"));
    box->setCurrentIndex(box->findText(speed));
}

void apply(Tmain& window, const Setup& setup) {
    window.showTrend(setup.span >= 0);
    if (setup.span >= 0) window.trendWindow()->setSpan(setup.span);
}

// One run of the setup: the CPU share, the longest stall and the redraws.
Figures measure(Tmain& window, const Setup& setup, int seconds) {
    apply(window, setup);
    serveEvents(1000);
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    qint64 busiest = 0;
    qint64 cpuAtTick = threadCpuNs();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed() - 5'000'000);
        const qint64 cpu = threadCpuNs();
        busiest = std::max(busiest, cpu - cpuAtTick);
        cpuAtTick = cpu;
        sinceTick.start();
    });
    const std::uint64_t redraws = setup.span >= 0 ? window.trendWindow()->redraws() : 0;
    QElapsedTimer wall;
    const double before = processCpuSeconds();
    wall.start();
    sinceTick.start();
    cpuAtTick = threadCpuNs();
    ticker.start();
    serveEvents(seconds * 1000);
    ticker.stop();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    Figures f;
    f.cpuShare = (processCpuSeconds() - before) / elapsed;
    f.stallMs = double(longest) / 1e6;
    f.busyMs = double(busiest) / 1e6;
    if (setup.span >= 0) f.redrawsPerS = double(window.trendWindow()->redraws() - redraws) / elapsed;
    return f;
}

std::string spread(std::vector<double> values, const char* format, double scale = 1.0) {
    std::sort(values.begin(), values.end());
    const double median = values.size() % 2 == 1 ? values[values.size() / 2]
                                                 : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    char text[96];
    char f[48];
    std::snprintf(f, sizeof f, "%s (%s–%s)", format, format, format);
    std::snprintf(text, sizeof text, f, median * scale, values.front() * scale, values.back() * scale);
    return text;
}

// Runs every setup in every round, the order rotating; results by setup.
std::vector<std::vector<Figures>> rounds(Tmain& window, const Options& o, const std::vector<Setup>& setups) {
    std::vector<std::vector<Figures>> results(setups.size());
    for (int round = 0; round < o.rounds; ++round) {
        for (std::size_t k = 0; k < setups.size(); ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(round)) % setups.size();
            results[i].push_back(measure(window, setups[i], o.seconds));
            std::fprintf(stderr, "round %d: %-20s cpu %.3f %%, stall %.1f ms, busy %.1f ms\n", round + 1,
                         setups[i].name, results[i].back().cpuShare * 100, results[i].back().stallMs,
                         results[i].back().busyMs);
        }
    }
    return results;
}

// The simulated device as a process of its own, com1 mapped to it.
bool startSimulator(QProcess& sim, const QString& link) {
    sim.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/quellix-sim"));
    sim.setArguments({QStringLiteral("--link"), link, QStringLiteral("--print-ports")});
    sim.start();
    if (!sim.waitForStarted(5000)) return false;
    for (int i = 0; i < 50; ++i) {
        sim.waitForReadyRead(100);
        const QByteArray out = sim.readAllStandardOutput();
        const qsizetype at = out.indexOf("com1=");
        if (at >= 0) {
            qputenv("QUELLIX_PORTS", out.mid(at).split('\n').front().trimmed());
            return true;
        }
    }
    return false;
}

void polling(const Options& o) {
    QTemporaryDir dir;
    QProcess sim;
    if (!startSimulator(sim, dir.filePath(QStringLiteral("com1")))) {
        std::fprintf(stderr, "quellix-bench-trend: the simulator did not start\n");
        std::exit(1);
    }
    Tmain window;
    window.show();
    click(window, "RadioGroup1Item0");
    click(window, "Button2");
    serveEvents(2000);
    const std::vector<Setup> setups(std::begin(kSetups), std::end(kSetups));
    const auto results = rounds(window, o, setups);
    click(window, "Button3");
    std::printf("\nPolling every 0.1 s at 19200 bit/s, %d rounds of %d s: CPU %% of one core\n\n", o.rounds, o.seconds);
    std::printf("| setup | CPU %% | added by the trend, %% | trend redraws a second |\n|---|---|---|---|\n");
    for (std::size_t i = 0; i < setups.size(); ++i) {
        std::vector<double> cpu, added, redraws;
        for (std::size_t r = 0; r < results[i].size(); ++r) {
            cpu.push_back(results[i][r].cpuShare);
            added.push_back(results[i][r].cpuShare - results[0][r].cpuShare);
            redraws.push_back(results[i][r].redrawsPerS);
        }
        std::printf("| %s | %s | %s | %s |\n", setups[i].name, spread(cpu, "%.3f", 100).c_str(),
                    i == 0 ? "" : spread(added, "%+.3f", 100).c_str(), i == 0 ? "" : spread(redraws, "%.2f").c_str());
    }
    sim.terminate();
    sim.waitForFinished(3000);
}

// Plays a device that sends replies back to back at 57600 bit/s on the
// master side of a pseudo-terminal, draining what the window sends.
class Streamer {
public:
    Streamer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::exit(1);
        path_ = ::ptsname(master_);
        // A reply the line cannot take is lost, as on a real line; the
        // device never waits.
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~Streamer() {
        done_ = true;
        thread_.join();
        ::close(master_);
    }
    const std::string& path() const { return path_; }

private:
    void run() {
        const auto every = std::chrono::nanoseconds(21 * 10 * 1'000'000'000LL / 57600);
        auto next = std::chrono::steady_clock::now();
        char drain[256];
        for (unsigned n = 0; !done_; ++n) {
            char reply[32];
            std::snprintf(reply, sizeof reply, "%06u,12:00:00%04XV\r", n % 1000000, 0x0200 + (n % 64) * 4);
            [[maybe_unused]] const ssize_t w = ::write(master_, reply, 21);
            while (::read(master_, drain, sizeof drain) > 0) {}
            next += every;
            std::this_thread::sleep_until(next);
        }
    }

    int master_ = -1;
    std::string path_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

void lineRate(const Options& o) {
    Streamer device;
    qputenv("QUELLIX_PORTS", QByteArray("com1=") + device.path().c_str());
    Tmain window;
    window.show();
    chooseSpeed(window, QStringLiteral("57600"));
    click(window, "RadioGroup1Item0");
    click(window, "Button2");
    serveEvents(1000);
    const std::vector<Setup> setups{kSetups[0], kSetups[1], kSetups[3]};
    const auto results = rounds(window, o, setups);
    click(window, "Button3");
    std::printf("\nReplies back to back at 57600 bit/s (274 a second), %d rounds of %d s\n\n", o.rounds, o.seconds);
    std::printf(
        "| setup | longest stall, ms | longest own work, ms | trend redraws a second | CPU %% |\n"
        "|---|---|---|---|---|\n");
    for (std::size_t i = 0; i < setups.size(); ++i) {
        std::vector<double> stall, busy, redraws, cpu;
        for (const Figures& f : results[i]) {
            stall.push_back(f.stallMs);
            busy.push_back(f.busyMs);
            redraws.push_back(f.redrawsPerS);
            cpu.push_back(f.cpuShare);
        }
        std::printf("| %s | %s | %s | %s | %s |\n", setups[i].name, spread(stall, "%.1f").c_str(),
                    spread(busy, "%.1f").c_str(), i == 0 ? "" : spread(redraws, "%.1f").c_str(),
                    spread(cpu, "%.2f", 100).c_str());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(Tmain::applicationTitle());
    const quellix::MainThreadBridge bridge;
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) o.seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--rounds") == 0) o.rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    polling(o);
    lineRate(o);
    return 0;
}
