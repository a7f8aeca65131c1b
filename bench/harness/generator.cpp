/*
 * Runs one consumer process on a pseudo-terminal and plays the device at the other end. One thread
 * does both: ppoll() waits on the consumer's output pipe and the pty master, for no longer than
 * the next line, stop request or deadline allows. No line is sent until the consumer prints
 * "ready"; after that lines go out as a flood, at a fixed period or in answer to requests. The
 * consumer's "done" and "lat" lines fill the Outcome, whose ok is settled after the process has
 * been reaped.
 */
#include "bench/harness/generator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Whole lines only, so that the block can be sent over and over without a broken line at the seam:
// 21-byte lines give 3120 lines, 65520 bytes.
constexpr std::size_t kBlockLines = 65536 / kLineSize;

struct Pty {
    int master = -1;
    int keeper = -1;  // the harness's own hold on the port's end
    std::string slave;
};

Pty openPty() {
    Pty p;
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) {
        std::perror("pty");
        std::exit(1);
    }
    p.slave = ptsname(p.master);
    // Holding the port's end open keeps the master from reporting a hang-up
    // before the consumer has opened it and after it has closed it.
    p.keeper = ::open(p.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return p;
}

// One reply: the send time in 15 decimal digits, the reading in four hex
// digits, a filler byte and CR.
void replyLine(char* out, std::int64_t stampNs, unsigned reading) {
    char text[48];  // room for any value, though stamps and readings fit the line
    std::snprintf(text, sizeof text, "%015lld%04XZ\r", static_cast<long long>(stampNs % kStampModulus), reading);
    std::memcpy(out, text, kLineSize);
}

unsigned readingOf(std::size_t line) { return static_cast<unsigned>(line % 1024); }

std::string floodBlock() {
    std::string block(kBlockLines * kLineSize, '\0');
    for (std::size_t i = 0; i < kBlockLines; ++i) {
        std::snprintf(&block[i * kLineSize], kLineSize + 1, "ABCDEFGHIJKLMNO%04XZ\r", readingOf(i));
    }
    return block;
}

const char* workName(Work w) {
    switch (w) {
    case Work::Flood: return "flood";
    case Work::Rate: return "rate";
    case Work::Latency: return "latency";
    case Work::Poll: return "poll";
    }
    return "?";
}

// Searching resumes after the inserted value, so a value that contains the name is not expanded
// again and the loop ends.
std::string replaceAll(std::string text, const std::string& name, const std::string& value) {
    for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size())
        text.replace(at, name.size(), value);
    return text;
}

std::string replacePort(const std::string& text, const std::string& port) { return replaceAll(text, "%PORT%", port); }

struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output
    int in = -1;   // its standard input
};

// The pointers refer into the strings' own storage, so the vector must stay alive and unchanged
// until the spawn call returns.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

Child spawn(const ConsumerSpec& consumer, const WorkSpec& work, const std::string& port) {
    std::vector<std::string> args = consumer.command;
    // The count is in milliseconds for polling and in lines otherwise: a pollTime of 2 s is passed
    // as 2000, which consumer_raw.cpp multiplies by 1'000'000 to get nanoseconds.
    const std::size_t count = work.work == Work::Poll ? static_cast<std::size_t>(work.pollTime.count()) : work.lines;
    args.insert(args.end(), {workName(work.work), port, std::to_string(count)});
    for (auto& a : args) a = replaceAll(replaceAll(a, "%CONSUMER%", consumer.key), "%WORK%", workName(work.work));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& e : consumer.env) env.push_back(replacePort(e, port));
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    Child child;
    auto argv = pointers(args);
    auto envp = pointers(env);
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
    // The harness must drop its copies of the consumer's pipe ends: while it held the write end of
    // the output pipe, reading would never reach end of file after the consumer exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    child.out = out[0];
    child.in = in[1];
    return child;
}

// Waits for the consumer to end, giving it a few seconds before killing it,
// and takes its peak resident memory.
double reap(pid_t pid) {
    rusage usage{};
    int status = 0;
    const auto end = Clock::now() + 10s;
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (Clock::now() > end) kill(pid, SIGKILL);
        std::this_thread::sleep_for(2ms);
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One run: the pty, the consumer and the loop that feeds one and listens to both.
class Run {
public:
    Run(const ConsumerSpec& consumer, const WorkSpec& work) : consumer_(consumer), work_(work) {}

    Outcome go() {
        pty_ = openPty();
        child_ = spawn(consumer_, work_, pty_.slave);
        if (child_.pid < 0)
            outcome_.error = "cannot start " + consumer_.command.front();
        else
            loop();
        finish();
        return outcome_;
    }

private:
    bool finished() const {
        // A latency run needs both reports, "done" and "lat", in whichever order they come; a run
        // that counted no lines is not held up for a list.
        const bool latenciesIn = work_.work != Work::Latency || haveLatencies_ || outcome_.lines == 0;
        return (haveDone_ && latenciesIn) || child_.out < 0 || !outcome_.error.empty();
    }

    // Allows 60 s to get ready, then the work's nominal length plus a margin: 1000 lines at 1 ms
    // each give 1 s + 30 s. A flood goes at the consumer's own pace, hence the wide 600 s.
    Clock::time_point deadline() const {
        if (!ready_) return started_ + 60s;
        const auto length = work_.period * static_cast<long>(work_.lines) + work_.pollTime;
        return readyAt_ + length + (work_.work == Work::Flood ? 600s : 30s);
    }

    void loop() {
        started_ = Clock::now();
        while (!finished()) {
            if (Clock::now() > deadline()) {
                outcome_.error = ready_ ? "timed out" : "never ready";
                break;
            }
            waitOnce();
            if (ready_) generate();
        }
    }

    void waitOnce() {
        // A negative descriptor makes ppoll() skip the entry, so a master that has failed does not
        // wake the loop again and again.
        pollfd fds[2] = {{child_.out, POLLIN, 0}, {masterGone_ ? -1 : pty_.master, POLLIN, 0}};
        // Writability is asked for just while flood data remains; an idle pty is nearly always
        // writable, and the wait would return at once.
        if (ready_ && work_.work == Work::Flood && floodSent_ < work_.lines) fds[1].events |= POLLOUT;
        const auto wait = std::min(nextWake(), deadline()) - Clock::now();
        const auto ns = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count());
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        if (::ppoll(fds, 2, &timeout, nullptr) < 0) return;
        // The report pipe goes first, so that a "ready" that came in together with the first poll
        // request takes effect before readMaster(), which drops requests until then.
        if (fds[0].revents != 0) readChild();
        if (fds[1].revents & POLLIN) readMaster();
        if (fds[1].revents & (POLLERR | POLLHUP)) masterGone_ = true;
        if (fds[1].revents & POLLOUT) writeFlood();
    }

    Clock::time_point nextWake() const {
        const bool paced = work_.work == Work::Rate || work_.work == Work::Latency;
        if (ready_ && paced && sent_ < work_.lines) return nextSend_;
        if (ready_ && consumer_.stopsOnRequest && !stopSent_) return stopAt_;
        return Clock::now() + 100ms;
    }

    void generate() {
        const auto now = Clock::now();
        const bool paced = work_.work == Work::Rate || work_.work == Work::Latency;
        if (paced && sent_ < work_.lines && now >= nextSend_) {
            sendLine(sent_++);
            // Steps from the planned time, not from now, so that lateness does not add up: after a
            // 3 ms stall at a 1 ms period the following passes send the overdue lines one by one
            // without waiting.
            nextSend_ += work_.period;
            if (sent_ == work_.lines) stopAt_ = now + 100ms;
        }
        // When polling with lines at 0, sent_ matches from the start and stopAt_ alone decides;
        // paced work waits until 100 ms after the last line, which gives the consumer time to take
        // it in.
        if (consumer_.stopsOnRequest && !stopSent_ && sent_ == work_.lines && now >= stopAt_) {
            stopSent_ = true;
            if (::write(child_.in, "stop\n", 5) != 5) outcome_.error = "cannot stop the consumer";
        }
    }

    void sendLine(std::size_t index) {
        char line[kLineSize];
        replyLine(line, monotonicNs(), readingOf(index));
        outcome_.expectedSum += readingOf(index);
        writeAll(line, sizeof line);
    }

    // Paced lines and replies are small: the pty always takes them whole
    // unless the consumer has stopped reading, which the deadline catches.
    void writeAll(const char* data, std::size_t size) {
        while (size > 0 && outcome_.error.empty()) {
            const ssize_t n = ::write(pty_.master, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                outcome_.error = std::string("write: ") + std::strerror(errno);
            } else {
                pollfd p{pty_.master, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    void writeFlood() {
        while (floodSent_ < work_.lines) {
            // floodOffset_ can stop inside a line. At offset 50, two lines are out and 8 bytes of
            // the third; with enough work left this asks for 3118 lines less those 8 bytes, 65470
            // bytes, which ends exactly at the block's end.
            const std::size_t lines = std::min(kBlockLines - floodOffset_ / kLineSize, work_.lines - floodSent_);
            const std::size_t size = lines * kLineSize - floodOffset_ % kLineSize;
            const ssize_t n = ::write(pty_.master, block_.data() + floodOffset_, size);
            // A full pty fails with EAGAIN here; the offset is kept and the next POLLOUT goes on
            // from the same byte.
            if (n <= 0) return;
            floodOffset_ += static_cast<std::size_t>(n);
            floodSent_ = floodBase_ + floodOffset_ / kLineSize;
            if (floodOffset_ == block_.size()) {
                floodBase_ += kBlockLines;
                floodOffset_ = 0;
            }
        }
    }

    // Takes what the consumer wrote (poll requests, the window's own polls)
    // and, when polling, answers each request at once.
    void readMaster() {
        char buffer[4096];
        const ssize_t n = ::read(pty_.master, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR) masterGone_ = true;
            return;
        }
        // Outside polling work the bytes are read and dropped, so that the consumer's own writes
        // do not fill the pty and block it.
        if (work_.work != Work::Poll || !ready_) return;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] == 's') sendLine(replies_++);
    }

    void readChild() {
        char buffer[65536];
        const ssize_t n = ::read(child_.out, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(child_.out);
            child_.out = -1;
            return;
        }
        text_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = text_.find('\n')) != std::string::npos; text_.erase(0, nl + 1))
            childLine(text_.substr(0, nl));
    }

    void childLine(const std::string& line) {
        if (line == "ready" && !ready_) {
            ready_ = true;
            readyAt_ = nextSend_ = Clock::now();
            stopAt_ = readyAt_ + work_.pollTime;
        } else if (line.rfind("done ", 0) == 0) {
            unsigned long long lines = 0, sum = 0;
            // All four figures must parse or the report does not count; a trailing main= is
            // optional, and mainCpu stays at -1 without it.
            haveDone_ = std::sscanf(line.c_str(), "done lines=%llu sum=%llu cpu=%lf wall=%lf", &lines, &sum,
                                    &outcome_.cpu, &outcome_.wall) == 4;
            outcome_.lines = lines;
            outcome_.sum = sum;
            if (const auto at = line.find(" main="); at != std::string::npos)
                outcome_.mainCpu = std::strtod(line.c_str() + at + 6, nullptr);
        } else if (line.rfind("lat", 0) == 0) {
            std::istringstream in(line.substr(3));
            for (long long v; in >> v;) outcome_.latencies.push_back(v);
            haveLatencies_ = true;
        }
    }

    void finish() {
        // Closing standard input and both pty ends first lets a consumer that still waits on them
        // see end of file or a hang-up and leave before reap() runs out of patience.
        if (child_.in >= 0) ::close(child_.in);
        ::close(pty_.master);
        ::close(pty_.keeper);
        if (child_.pid > 0) {
            // A failed run is killed at once, so that reap() need not wait out its 10 s.
            if (!outcome_.error.empty()) kill(child_.pid, SIGKILL);
            outcome_.peakRssMb = reap(child_.pid);
        }
        if (child_.out >= 0) ::close(child_.out);
        if (work_.work == Work::Flood) outcome_.expectedSum = floodSum();
        if (consumer_.stopsOnRequest && work_.work == Work::Poll) outcome_.lines = replies_;
        if (outcome_.error.empty() && !haveDone_) outcome_.error = "ended without a report";
        outcome_.ok = outcome_.error.empty();
    }

    std::uint64_t floodSum() const {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < work_.lines; ++i) sum += readingOf(i % kBlockLines);
        return sum;
    }

    const ConsumerSpec& consumer_;
    const WorkSpec& work_;
    Pty pty_;
    Child child_;
    Outcome outcome_;
    std::string text_;
    std::string block_ = floodBlock();
    bool ready_ = false, haveDone_ = false, haveLatencies_ = false, stopSent_ = false, masterGone_ = false;
    Clock::time_point started_, readyAt_, nextSend_, stopAt_;
    std::size_t sent_ = 0, replies_ = 0;
    // floodSent_ counts complete lines: those in finished blocks (floodBase_) plus the whole ones
    // before floodOffset_, so a half-written line is still owed.
    std::size_t floodSent_ = 0, floodBase_ = 0, floodOffset_ = 0;
};

}  // namespace

Outcome runOne(const ConsumerSpec& consumer, const WorkSpec& work) { return Run(consumer, work).go(); }

}  // namespace harness
