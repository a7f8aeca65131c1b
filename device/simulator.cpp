/*
 * Runs the simulated device on a background thread that sleeps in ppoll until input, a stop
 * request, room to write or a deadline wakes it. Poll bytes read from the line are numbered and
 * turned into replies, which wait in the pacer until they are due and are then written back. After
 * a set number of replies the line can hang up, stay down for a while and open again. Start
 * prepares all state before the thread exists, and the thread then owns it until joined; only the
 * path, open count and error text are shared, under a mutex.
 */
#include "device/simulator.h"

#include "device/line.h"
#include "device/link.h"
#include "device/pacer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace quellix::device {
namespace {

// Replies waiting for the line beyond this many are not queued: a client that
// polls without ever reading must not make the simulator grow without bound.
constexpr std::size_t maxQueuedChunks = 4096;

// Before hanging up, the last replies are given this long to reach a client
// that is reading; one that is not reading does not hold the hang-up back.
constexpr auto drainLimit = std::chrono::seconds(1);
constexpr auto drainCheck = std::chrono::milliseconds(5);

// A deadline already past gives a zero timeout, because ppoll rejects a negative one. A deadline
// 1.5 s ahead gives {1, 500000000}.
timespec until(Clock::time_point now, Clock::time_point at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at - now).count();
    if (ns <= 0) return timespec{0, 0};
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

class Simulator::Impl {
public:
    // Members are initialised in declaration order, so config_ is filled first and the others read
    // it, not the moved-from parameter.
    explicit Impl(Config config)
        : config_(std::move(config)),
          line_(config_.port, config_.speed),
          pacer_(config_.fullSpeed ? 0 : config_.speed, config_.delivery, std::chrono::milliseconds(config_.latencyMs)),
          log_(config_.log, Clock::now()) {}

    std::string start();
    void finish(bool requestStop);

    // Guards the three fields below, which callers may read while the serving thread changes them.
    mutable std::mutex mutex_;
    std::string clientPath_;
    std::uint64_t opens_ = 0;
    std::string error_;

private:
    void serve();
    bool serveOnce();
    void openLine(Clock::time_point now);
    short lineEvents() const;
    std::optional<Clock::time_point> nextWake() const;
    void readInput();
    void answer(Clock::time_point at);
    void queueReply(std::uint64_t n, Clock::time_point at);
    void sendDue();
    void hangUpOrComeBack(Clock::time_point now);
    std::int64_t elapsedMs(Clock::time_point at) const;

    Config config_;
    Line line_;
    std::optional<Link> link_;
    Pacer pacer_;
    Log log_;
    Clock::time_point origin_{};
    int wakeFd_ = -1;
    std::thread thread_;

    // Counts every poll, answered or not, and runs on across hang-ups; only start() resets it.
    std::uint64_t polls_ = 0;
    std::uint64_t repliesSinceOpen_ = 0;
    bool hangupPending_ = false;
    // Set by a short or refused write and cleared by POLLOUT. Meanwhile sendDue() writes nothing
    // and nextWake() gives no deadline, which avoids a busy loop on overdue bytes.
    bool writeBlocked_ = false;
    std::optional<Clock::time_point> reopenAt_;
    std::optional<Clock::time_point> drainUntil_;
};

std::string Simulator::Impl::start() {
    // A thread that ended by itself stays joinable, so wait() or stop() must come before another
    // start.
    if (thread_.joinable()) throw std::logic_error("the simulator is already running");
    origin_ = Clock::now();
    log_ = Log(config_.log, origin_, config_.logEpoch);
    polls_ = repliesSinceOpen_ = 0;
    hangupPending_ = writeBlocked_ = false;
    reopenAt_.reset();
    drainUntil_.reset();
    pacer_.clear();
    {
        std::lock_guard lock(mutex_);
        opens_ = 0;
        error_.clear();
    }
    if (!config_.link.empty()) link_.emplace(config_.link);
    try {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot create an eventfd");
        openLine(origin_);
    } catch (...) {
        // No thread exists yet, so this only releases the line, the link and the eventfd.
        finish(false);
        throw;
    }
    // Taken before the thread starts: from then on the line belongs to it.
    std::string path = line_.clientPath();
    thread_ = std::thread([this] { serve(); });
    return path;
}

// Serves both stop(), which wakes the thread through the eventfd, and wait(), which lets it run
// until stopFd or an error ends it. The join comes before the descriptors are closed because the
// thread polls them. The destructor may repeat the call after wait(), when there is nothing left
// to join.
void Simulator::Impl::finish(bool requestStop) {
    if (thread_.joinable()) {
        if (requestStop) {
            const std::uint64_t one = 1;
            // The counter cannot overflow from a handful of writes; a failure
            // here would leave the join waiting, so it is checked.
            if (::write(wakeFd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) std::terminate();
        }
        thread_.join();
    }
    line_.close();
    link_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
}

// Called by start() on the caller's thread and later by the serving thread after a hang-up. The
// terminal's path is known only once the line is open, so the link is pointed afterwards.
void Simulator::Impl::openLine(Clock::time_point now) {
    line_.open();
    if (link_) link_->point(line_.clientPath());
    {
        std::lock_guard lock(mutex_);
        clientPath_ = line_.clientPath();
        ++opens_;
    }
    repliesSinceOpen_ = 0;
    log_.event("open " + line_.clientPath(), now);
}

void Simulator::Impl::serve() {
    // An exception leaving a thread function would terminate the program, so it is kept as text
    // for error().
    try {
        while (serveOnce()) {}
    } catch (const std::exception& e) {
        log_.event(std::string("error ") + e.what(), Clock::now());
        std::lock_guard lock(mutex_);
        error_ = e.what();
    }
}

// One wait and what follows it; false once the thread is asked to end.
bool Simulator::Impl::serveOnce() {
    pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {config_.stopFd, POLLIN, 0}, {line_.fd(), lineEvents(), 0}};
    const auto wake = nextWake();
    const timespec timeout = wake ? until(Clock::now(), *wake) : timespec{};
    if (::ppoll(fds, 3, wake ? &timeout : nullptr, nullptr) < 0) {
        if (errno == EINTR) return true;
        throw std::system_error(errno, std::generic_category(), "poll failed");
    }
    // Checked before any line work, so a stop abandons replies still queued.
    if (fds[0].revents != 0 || fds[1].revents != 0) return false;
    if ((fds[2].revents & POLLOUT) != 0) writeBlocked_ = false;
    // Input is taken before an error is considered, so bytes that arrived ahead of a failure are
    // still read.
    if ((fds[2].revents & POLLIN) != 0) {
        readInput();
    } else if ((fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        throw std::runtime_error(line_.clientPath() + ": the line failed");
    }
    // Sending first may empty the pacer, which a pending hang-up waits for.
    sendDue();
    hangUpOrComeBack(Clock::now());
    return true;
}

short Simulator::Impl::lineEvents() const { return static_cast<short>(POLLIN | (writeBlocked_ ? POLLOUT : 0)); }

std::optional<Clock::time_point> Simulator::Impl::nextWake() const {
    if (reopenAt_) return reopenAt_;
    if (!line_.isOpen() || writeBlocked_) return std::nullopt;
    // Whether the client has taken the last reply can only be asked, not
    // waited for, so a pending hang-up looks again every few milliseconds.
    if (hangupPending_ && pacer_.empty()) return Clock::now() + drainCheck;
    return pacer_.next();
}

// Reads until the line has no more, which relies on a non-blocking descriptor. Polls that arrive
// in one read share one time point.
void Simulator::Impl::readInput() {
    std::uint8_t buffer[256];
    for (;;) {
        const ssize_t n = ::read(line_.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0)
            throw std::system_error(n == 0 ? EIO : errno, std::generic_category(), "cannot read " + line_.clientPath());
        const Clock::time_point at = Clock::now();
        log_.bytes("rx", buffer, static_cast<std::size_t>(n), at);
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == pollByte) answer(at);
        }
    }
}

void Simulator::Impl::answer(Clock::time_point at) {
    // The number is used up before the tests below, so an unanswered poll leaves a gap: with
    // dropEvery 5, reply 000004 is followed by 000006.
    const std::uint64_t n = polls_++;
    const std::string number = std::to_string(n + 1);
    if (hangupPending_) {
        log_.event("ignored " + number + " (hanging up)", at);
    } else if (dropped(n, config_.signal.seed, config_.faults)) {
        log_.event("drop " + number, at);
    } else if (pacer_.chunks() >= maxQueuedChunks) {
        log_.event("overflow " + number, at);
    } else {
        queueReply(n, at);
    }
}

void Simulator::Impl::queueReply(std::uint64_t n, Clock::time_point at) {
    const Faults& f = config_.faults;
    // The time and reading are those of the poll's arrival; delayMs only postpones the sending.
    const std::int64_t ms = elapsedMs(at);
    std::string reply = formatLine(n, ms, readingAt(config_.signal, n, ms), f) + lineEnd(n, config_.signal.seed, f);
    const Clock::time_point due = at + std::chrono::milliseconds(config_.delayMs);
    // With splitAt 8, a 21-byte reply goes out as 8 bytes, a pause and 13 bytes. A split at or
    // past the end sends it whole.
    if (f.splitAt > 0 && f.splitAt < reply.size()) {
        pacer_.push(reply.substr(0, f.splitAt), due);
        pacer_.push(reply.substr(f.splitAt), due, std::chrono::milliseconds(f.splitPauseMs));
    } else {
        pacer_.push(std::move(reply), due);
    }
    // With hangupAfter 3, the third reply queued since opening sets the flag, and answer() ignores
    // later polls until the line has closed.
    if (f.hangupAfter != 0 && ++repliesSinceOpen_ >= f.hangupAfter) hangupPending_ = true;
}

void Simulator::Impl::sendDue() {
    while (line_.isOpen() && !writeBlocked_) {
        const Clock::time_point now = Clock::now();
        const std::string_view bytes = pacer_.due(now);
        if (bytes.empty()) return;
        const ssize_t n = ::write(line_.fd(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeBlocked_ = true;
            return;
        }
        if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + line_.clientPath());
        if (config_.logSent)
            log_.bytes("tx", reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(n), now);
        pacer_.sent(static_cast<std::size_t>(n));
        // If 30 of 62 bytes were taken, the other 32 stay in the pacer until POLLOUT.
        writeBlocked_ = static_cast<std::size_t>(n) < bytes.size();
    }
}

// Runs after each wait: the first pass with an empty pacer sets the drain deadline, a later one
// closes the line, and another reopens it once the pause is over.
void Simulator::Impl::hangUpOrComeBack(Clock::time_point now) {
    if (hangupPending_ && pacer_.empty() && line_.isOpen()) {
        // The first look comes a few milliseconds after the last write: bytes
        // just written may not have reached the client's queue yet.
        if (!drainUntil_) {
            drainUntil_ = now + drainLimit;
            return;
        }
        if (line_.undelivered() > 0 && now < *drainUntil_) return;
        // The link goes first, as an unplugged adapter's device node does:
        // the old terminal's name is free once the line closes, and another
        // program's terminal may get it before the device comes back.
        if (link_) link_->remove();
        line_.close();
        drainUntil_.reset();
        hangupPending_ = writeBlocked_ = false;
        reopenAt_ = now + std::chrono::milliseconds(config_.faults.hangupPauseMs);
        log_.event("hangup", now);
    } else if (reopenAt_ && now >= *reopenAt_) {
        reopenAt_.reset();
        openLine(now);
    }
}

// Counts from start(), not from the latest opening, so the time in replies runs on across
// hang-ups.
std::int64_t Simulator::Impl::elapsedMs(Clock::time_point at) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - origin_).count();
}

Simulator::Simulator(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

// The thread works on the Impl, so it must be joined before impl_ is destroyed.
Simulator::~Simulator() { stop(); }

std::string Simulator::start() { return impl_->start(); }

void Simulator::stop() { impl_->finish(true); }

void Simulator::wait() { impl_->finish(false); }

// Returns a copy made under the lock. During a hang-up it is still the old terminal's path.
std::string Simulator::clientPath() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->clientPath_;
}

std::uint64_t Simulator::opens() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->opens_;
}

std::string Simulator::error() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->error_;
}

}  // namespace quellix::device
