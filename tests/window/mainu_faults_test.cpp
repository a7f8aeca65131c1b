// The window under a device that does not let up: closing the window while
// replies stream in without a pause, a device that sends a minute's worth of
// bytes without ever ending its line, and a flood of megabytes without CR or
// with a CR only every 64 KiB. The window must close at once, release the
// port, keep serving its events and hold no more memory than when idle.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "core/decoder.h"
#include "gui/qt/mainu.h"
#include "serial/rs232c.h"
#include "tests/reliability/harness.h"
#include "tests/reliability/proc_counts.h"
#include "window_test_main.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kReply = "000001,00:00:0003FFV\r";

// A device on a pseudo-terminal that sends what it is given as fast as the
// terminal takes it, from its own thread, and reads and drops whatever the
// tool sends, so neither direction ever fills up.
class Streamer {
public:
    Streamer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            qFatal("cannot open a pseudo-terminal");
        }
        path_ = ::ptsname(master_);
    }
    ~Streamer() {
        stopSending();
        ::close(master_);
    }

    const std::string& path() const { return path_; }

    // Sends pattern again and again until stopped, or once when once is set.
    void startSending(std::string pattern, bool once) { sendTimes(std::move(pattern), once ? 1 : 0); }
    // Sends pattern times over (for ever when times is 0), until stopped.
    void sendTimes(std::string pattern, std::size_t times) {
        stopSending();
        stop_ = false;
        done_ = false;
        sent_ = 0;
        thread_ = std::thread([this, pattern = std::move(pattern), times] { run(pattern, times); });
    }
    void stopSending() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool done() const { return done_; }
    std::uint64_t sent() const { return sent_; }
    // Poll bytes the tool has sent since the device was made.
    std::uint64_t polls() const { return polls_; }

private:
    void run(const std::string& pattern, std::size_t times) {
        std::size_t at = 0;
        std::size_t round = 0;
        while (!stop_ && !(times != 0 && round == times)) {
            pollfd p{master_, static_cast<short>(POLLIN | POLLOUT), 0};
            ::poll(&p, 1, 5);
            char sink[4096];
            for (ssize_t got; (got = ::read(master_, sink, sizeof sink)) > 0;) {
                polls_ += static_cast<std::uint64_t>(std::count(sink, sink + got, 's'));
            }
            const ssize_t n = ::write(master_, pattern.data() + at, pattern.size() - at);
            if (n > 0) {
                at += static_cast<std::size_t>(n);
                sent_ += static_cast<std::uint64_t>(n);
            }
            if (at == pattern.size()) {
                at = 0;
                ++round;
            }
        }
        done_ = true;
    }

    int master_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<std::uint64_t> polls_{0};
};

// The highest resident memory of this process since start(), sampled from a
// thread of its own, so a window thread that stalls cannot hide a peak.
class PeakMemory {
public:
    PeakMemory() : thread_([this] { run(); }) {}
    ~PeakMemory() {
        stop_ = true;
        thread_.join();
    }
    void start() { peakKb_ = quellix::test::usageNow().rssKb; }
    long peakKb() const { return static_cast<long>(peakKb_.load()); }

private:
    void run() {
        while (!stop_) {
            const std::size_t now = quellix::test::usageNow().rssKb;
            std::size_t seen = peakKb_.load();
            while (now > seen && !peakKb_.compare_exchange_weak(seen, now)) {}
            std::this_thread::sleep_for(10ms);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> peakKb_{0};
    std::thread thread_;
};

long residentKb() { return static_cast<long>(quellix::test::usageNow().rssKb); }

// A flood of QUELLIX_WINDOW_FLOOD_MB megabytes (8 by default; the soak runs
// 100) in 64 KiB blocks, with or without a CR at the end of each block.
struct Flood {
    std::string block;
    std::size_t blocks = 0;
};

Flood floodOf(bool withCarriageReturns) {
    constexpr std::size_t kBlock = 64 * 1024;
    const long megabytes = quellix::test::envNumber("QUELLIX_WINDOW_FLOOD_MB", 8);
    Flood flood;
    flood.block.resize(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) {
        flood.block[i] = static_cast<char>('A' + i % 26);
    }
    if (withCarriageReturns) {
        flood.block.back() = '\r';
    }
    flood.blocks = static_cast<std::size_t>(megabytes) * 1024 * 1024 / kBlock;
    return flood;
}

// The longest the window's thread went without serving a 10 ms timer while
// probe ran the event loop.
template <class F>
qint64 longestStall(F probe) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(10);
    probe();
    return longest;
}

}  // namespace

class TmainFaultsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Streamer> device;
    std::unique_ptr<Tmain> window;

    void openWindow(bool fastPolling = false) {
        qputenv("QUELLIX_PORTS", QByteArray("com1=") + device->path().c_str());
        window = std::make_unique<Tmain>();
        if (fastPolling) {
            QTest::mouseClick(control<QAbstractButton>(*window, "RadioGroup1Item0"), Qt::LeftButton);
        }
        window->beep = [] {};
        window->showOpenError = [](const QString& text) { qFatal("open failed: %s", qPrintable(text)); };
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::mouseClick(control<QPushButton>(*window, "Button2"), Qt::LeftButton);
        QVERIFY(window->measuring());
    }

private slots:
    void init() { device = std::make_unique<Streamer>(); }

    void cleanup() {
        window.reset();
        device.reset();
    }

    // Replies arrive back to back, so a notification is nearly always being
    // decoded when the window goes: it must close at once and never let a
    // notification reach a control that is gone (the sanitizers watch).
    void closingTheWindowWhileRepliesStreamIn() {
        std::string replies;
        for (int i = 0; i < 50; ++i) {
            replies += kReply;
        }
        device->startSending(replies, false);
        qint64 slowest = 0;
        for (int round = 0; round < 10; ++round) {
            openWindow();
            QTRY_COMPARE(control<QLineEdit>(*window, "Edit4")->text(), QStringLiteral("1023"));
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(control<QPushButton>(*window, "Button1"), Qt::LeftButton);
            window.reset();
            slowest = std::max(slowest, clock.elapsed());
        }
        std::printf("[ figures ] window closed while replies stream in: slowest of 10 closes %lld ms\n",
                    static_cast<long long>(slowest));
        QVERIFY(slowest < 5000);
        Trs232c other(nullptr);
        other.portname = device->path();
        QVERIFY(other.open());  // released
        QVERIFY(other.close());
    }

    // A minute's worth of bytes at 19200 bit/s (115,200), never a CR, sent as
    // fast as the terminal takes them: the line field holds them all until
    // the next notification, and the window keeps serving its events.
    void lineWithoutCarriageReturnKeepsTheWindowResponsive() {
        openWindow();
        std::string bytes(115200, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>('A' + i % 26);
        }
        device->startSending(bytes, true);
        const qint64 stall = longestStall([&] {
            QTRY_VERIFY_WITH_TIMEOUT(device->done(), 60000);
            QTest::qWait(300);  // the last notifications and refreshes
        });
        std::printf("[ figures ] 115200 bytes without CR: the window's longest stall %lld ms\n",
                    static_cast<long long>(stall));
        QVERIFY(stall < 2000);
        // A reply on its own, once the stream has been quiet for longer than
        // an adapter ever holds bytes back, decodes as ever.
        QTest::qWait(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(quellix::LineDecoder::kQuietGap).count() + 100));
        device->startSending(std::string(kReply), true);
        QTRY_COMPARE(control<QLineEdit>(*window, "Edit4")->text(), QStringLiteral("1023"));
        QCOMPARE(control<QLineEdit>(*window, "Edit2")->text(), QStringLiteral("20"));
    }

    // A device flooding the line as fast as a terminal takes it, without CR
    // or with one only every 64 KiB, while the window polls every 0.1 s:
    // the window holds no more memory than when idle (the line it keeps is
    // bounded, and nothing it copies per refresh grows), keeps serving its
    // events, and Stop or Close in the middle of the flood return at once,
    // release the port and send no poll afterwards.
    void floodHoldsNothingBackAndStopsAtOnce_data() {
        QTest::addColumn<bool>("withCarriageReturns");
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("no CR, Stop") << false << false;
        QTest::newRow("CR every 64 KiB, Stop") << true << false;
        QTest::newRow("no CR, Close") << false << true;
        QTest::newRow("CR every 64 KiB, Close") << true << true;
    }

    void floodHoldsNothingBackAndStopsAtOnce() {
        QFETCH(bool, withCarriageReturns);
        QFETCH(bool, closeWindow);
        const Flood flood = floodOf(withCarriageReturns);
        openWindow(true);
        QTest::qWait(500);  // a few polls: the idle figure includes what measuring sets up
        PeakMemory memory;
        const long idleKb = residentKb();
        memory.start();

        // First the whole flood while measuring, then a second one that the
        // click cuts short in the middle.
        device->sendTimes(flood.block, flood.blocks);
        const qint64 stall = longestStall([&] { QTRY_VERIFY_WITH_TIMEOUT(device->done(), 300000); });
        QTest::qWait(300);
        const long afterFloodKb = residentKb();
        device->sendTimes(flood.block, flood.blocks);
        QTRY_VERIFY_WITH_TIMEOUT(device->sent() >= flood.block.size() * flood.blocks / 2, 300000);

        QElapsedTimer clock;
        clock.start();
        const std::uint64_t pollsAtClick = device->polls();
        if (closeWindow) {
            QTest::mouseClick(control<QPushButton>(*window, "Button1"), Qt::LeftButton);
            window.reset();
        } else {
            QTest::mouseClick(control<QPushButton>(*window, "Button3"), Qt::LeftButton);
        }
        const qint64 clickMs = clock.elapsed();
        Trs232c other(nullptr);
        other.portname = device->path();
        const bool released = other.open();
        other.close();
        QTest::qWait(300);  // a poll that still went out would have arrived
        const std::uint64_t pollsAfter = device->polls() - pollsAtClick;
        device->stopSending();

        std::printf(
            "[ figures ] %s flood of %zu MB at 0.1 s polling: resident %ld kB idle, peak %+ld kB, "
            "%+ld kB after; longest stall %lld ms; %s took %lld ms; polls after it %llu\n",
            withCarriageReturns ? "CR-every-64-KiB" : "no-CR", flood.block.size() * flood.blocks >> 20, idleKb,
            memory.peakKb() - idleKb, afterFloodKb - idleKb, static_cast<long long>(stall),
            closeWindow ? "Close" : "Stop", static_cast<long long>(clickMs),
            static_cast<unsigned long long>(pollsAfter));
        QVERIFY(released);
        QCOMPARE(pollsAfter, std::uint64_t{0});
        // Generous bounds for a loaded machine; the figures above are what to read.
        QVERIFY(clickMs < 2000);
        QVERIFY(stall < 2000);
        if (!quellix::test::kSanitized) {
            QVERIFY2(memory.peakKb() - idleKb < 10 * 1024, "resident memory grew by 10 MB or more");
        }
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainFaultsTest)
#include "mainu_faults_test.moc"
