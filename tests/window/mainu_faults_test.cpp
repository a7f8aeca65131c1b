// The window under a device that does not let up: closing the window while
// replies stream in without a pause, and a device that sends a minute's
// worth of bytes without ever ending its line. The window must close at
// once, release the port, and keep serving its events throughout.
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

#include "app/mainu.h"
#include "serial/rs232c.h"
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
    void startSending(std::string pattern, bool once) {
        stopSending();
        stop_ = false;
        done_ = false;
        thread_ = std::thread([this, pattern = std::move(pattern), once] { run(pattern, once); });
    }
    void stopSending() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool done() const { return done_; }

private:
    void run(const std::string& pattern, bool once) {
        std::size_t at = 0;
        while (!stop_ && !(once && at == pattern.size())) {
            pollfd p{master_, static_cast<short>(POLLIN | POLLOUT), 0};
            ::poll(&p, 1, 5);
            char sink[4096];
            while (::read(master_, sink, sizeof sink) > 0) {
            }
            const ssize_t n = ::write(master_, pattern.data() + at, pattern.size() - at);
            if (n > 0) {
                at += static_cast<std::size_t>(n);
            }
            if (!once && at == pattern.size()) {
                at = 0;
            }
        }
        done_ = true;
    }

    int master_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
};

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

    void openWindow() {
        qputenv("QUELLIX_PORTS", QByteArray("com1=") + device->path().c_str());
        window = std::make_unique<Tmain>();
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
        device->startSending(std::string(kReply), true);  // a reply on its own decodes as ever
        QTRY_COMPARE(control<QLineEdit>(*window, "Edit4")->text(), QStringLiteral("1023"));
        QCOMPARE(control<QLineEdit>(*window, "Edit2")->text(), QStringLiteral("20"));
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainFaultsTest)
#include "mainu_faults_test.moc"
