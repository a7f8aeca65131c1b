#include "tools/log/session.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "protocol/protocol.h"
#include "serial/openerror.h"

namespace quellix::logtool {

namespace {

using namespace std::chrono_literals;

// The poll is written on the thread that must also answer a stop request
// within half a second; a poll byte that cannot leave in this time means a
// port that is stuck, and is handled as a lost one.
constexpr std::int32_t kLongestPollWriteMs = 200;

// While the port is open the session looks at the monitor at least this
// often, so a lost device is noticed soon even at a 10 s interval.
constexpr auto kLookEvery = 1s;

// After the duration the reply to the last poll is waited for, but no longer
// than this: it normally comes within milliseconds, but a busy machine may
// read it late.
constexpr auto kLongestDrain = 1s;

// Why writing stopped and what the output keeps: a row the disk took only
// in part is cut off again, so every row counted is whole.
std::string writeFailure(const std::string& error, std::uint64_t rows) {
    return error + "; " + std::to_string(rows) + (rows == 1 ? " whole row" : " whole rows") + " kept";
}

// Seconds to the nearest tenth: enough for a person.
std::string seconds(Session::Clock::duration d) {
    const auto tenths = (std::chrono::duration_cast<std::chrono::milliseconds>(d).count() + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string portDescription(std::string_view name, std::string_view path) {
    std::string text(name);
    if (!path.empty() && path != name) text += " (" + std::string(path) + ")";
    return text;
}

std::string openFailureMessage(std::string_view name, std::string_view path, const Trs232cerror& error) {
    std::string message = "cannot open " + portDescription(name, path);
    if (const std::string why = openerror::advice(error); !why.empty()) message += ": " + why;
    return message;
}

Session::Session(const Options& options, std::string_view settings, SessionHooks hooks)
    : options_(options),
      hooks_(std::move(hooks)),
      start_(Stamp::now()),
      recorder_(start_, ReplyLedger::kLagAllowance, std::chrono::nanoseconds(10'000'000'000LL / options.speed)),
      port_(settings) {
    port_.decodeInto(display_);
    port_.linkHandlers();
    port_.port().txtimeout = std::min(port_.port().txtimeout, kLongestPollWriteMs);
    // The time zone is read here once, not by the monitor at its first row.
    loadTimeZone();
}

Session::~Session() { port_.close(); }

bool Session::openPort() {
    const bool opened = port_.open(options_.port, options_.speed);
    path_ = port_.port().devicepath();
    return opened;
}

int Session::run(Output& out) {
    if (out.wantsHeader() && options_.format == Format::Csv && !out.write(csvHeader(), writeError_)) {
        say(writeFailure(writeError_, 0));
        return 1;
    }
    out_ = &out;
    recorder_.setSink([this](const Row& row) { writeRow(row); });
    nextPoll_ = Clock::now();
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (writeFailed_.load(std::memory_order_acquire) || finished(now)) break;
        step(now);
        if (hooks_.status) hooks_.status->show(now, now - start_.mono, recorder_.tally());
        wait(now);
    }
    port_.close();
    recorder_.finish();
    if (hooks_.status) hooks_.status->clear();
    if (writeFailed_.load(std::memory_order_acquire)) {
        say(writeFailure(writeError_, rowsWritten_));
        return 1;
    }
    out.sync();
    return 0;
}

// Under the recorder's lock, on the thread whose event made the row. The
// row goes out in one write, which the output cuts off again if the disk
// takes only part of it.
void Session::writeRow(const Row& row) {
    if (writeFailed_.load(std::memory_order_relaxed)) return;
    text_.clear();
    appendRow(text_, row, options_.format);
    bool written = false;
    if (hooks_.status && out_->isTerminal()) {
        hooks_.status->besideLine([&] { written = out_->write(text_, writeError_); });
    } else {
        written = out_->write(text_, writeError_);
    }
    if (written) {
        ++rowsWritten_;
    } else {
        writeFailed_.store(true, std::memory_order_release);
        wake();
    }
    const bool reply = row.poll != 0 && row.status != Status::Missing;
    if (reply && options_.count && replies_.fetch_add(1, std::memory_order_relaxed) + 1 == *options_.count) wake();
}

void Session::wake() { sleeper_.wake(); }

bool Session::finished(Clock::time_point now) {
    if (stopRequested_) return true;
    const Tally t = recorder_.tally();
    // Lines whose poll is not yet clear will each answer one: no poll more
    // is sent for them.
    if (options_.count && t.replies + t.linesWaiting >= *options_.count) return true;
    if (state_ == State::Draining) return !t.awaitingReply || now >= drainUntil_;
    if (options_.duration && now - start_.mono >= *options_.duration) {
        // The reply to the last poll is still worth waiting for, briefly.
        state_ = State::Draining;
        drainUntil_ = now + kLongestDrain;
        return !t.awaitingReply;
    }
    return false;
}

void Session::step(Clock::time_point now) {
    if (state_ == State::Away) {
        if (now >= nextReopen_) tryReopen(now);
    } else if (state_ == State::Recording && port_.failing()) {
        lose(now, false);
    } else if (state_ == State::Recording && now >= nextPoll_) {
        pollNow(now);
    } else {
        // Far-apart polls: a poll whose reply was dropped is settled by time.
        recorder_.tick();
    }
}

void Session::pollNow(Clock::time_point now) {
    recorder_.pollSent();
    if (!port_.poll()) {
        lose(now, true);
        return;
    }
    // Ticks keep to the grid from the first poll; a tick missed (the
    // machine was busy) is skipped rather than made up in a burst.
    nextPoll_ += std::chrono::duration_cast<Clock::duration>(options_.interval);
    if (nextPoll_ <= now) nextPoll_ = now + std::chrono::duration_cast<Clock::duration>(options_.interval);
}

// The port is closed first, so a reply the monitor completes meanwhile
// still counts, then the recorder settles what has no reply.
void Session::lose(Clock::time_point now, bool pollFailed) {
    port_.close();
    if (pollFailed) {
        recorder_.pollFailed();
    } else {
        recorder_.lost();
    }
    state_ = State::Away;
    lostAt_ = now;
    nextReopen_ = now + hooks_.reopenEvery;
    say(stampedNow() + ": lost " + portDescription(options_.port, path_) + "; trying again every second");
}

void Session::tryReopen(Clock::time_point now) {
    const bool opened = port_.open(options_.port, options_.speed);
    path_ = port_.port().devicepath();
    if (!opened) {
        nextReopen_ = now + hooks_.reopenEvery;
        return;
    }
    recorder_.back();
    state_ = State::Recording;
    nextPoll_ = Clock::now();
    say(stampedNow() + ": " + options_.port + " is back after " + seconds(now - lostAt_) + " s");
}

std::optional<Session::Clock::time_point> Session::nextWake(Clock::time_point now) const {
    std::optional<Clock::time_point> at;
    auto consider = [&at](Clock::time_point t) { at = at ? std::min(*at, t) : t; };
    switch (state_) {
    case State::Recording:
        consider(nextPoll_);
        consider(now + kLookEvery);
        break;
    case State::Away: consider(nextReopen_); break;
    case State::Draining: consider(drainUntil_); break;
    }
    if (options_.duration && state_ != State::Draining) consider(start_.mono + *options_.duration);
    if (hooks_.status) {
        if (const auto due = hooks_.status->nextDue()) consider(*due);
    }
    return at;
}

// Sleeps until the next thing to do, a row to write or a stop request.
void Session::wait(Clock::time_point now) {
    std::optional<std::chrono::milliseconds> limit;
    if (const auto next = nextWake(now)) {
        // Rounded up: waking a little early would only mean waiting again.
        limit = std::max(std::chrono::ceil<std::chrono::milliseconds>(*next - now), std::chrono::milliseconds(0));
    }
    if (sleeper_.sleep(hooks_.stop, limit)) stopRequested_ = true;
}

void Session::say(const std::string& text) {
    if (hooks_.status) hooks_.status->clear();
    if (hooks_.say) hooks_.say(text);
}

std::string Session::stampedNow() const {
    std::string text;
    appendLocalTime(text, std::chrono::system_clock::now());
    return text;
}

std::vector<std::string> Session::summary() const {
    const Tally t = recorder_.tally();
    const auto elapsed = Clock::now() - start_.mono;
    std::vector<std::string> lines;
    lines.push_back("recorded " + seconds(elapsed) + " s from " + portDescription(options_.port, path_) + " at " +
                    std::to_string(options_.speed) + " bit/s");
    char text[256];
    std::snprintf(text, sizeof text,
                  "polls sent %llu, replies %llu (late %llu), missing %llu, lines without a reading %llu, "
                  "lines answering no poll %llu",
                  static_cast<unsigned long long>(t.polls), static_cast<unsigned long long>(t.replies),
                  static_cast<unsigned long long>(t.late), static_cast<unsigned long long>(t.missing),
                  static_cast<unsigned long long>(t.noReading), static_cast<unsigned long long>(t.extra));
    lines.emplace_back(text);
    if (t.awaitingReply) lines.emplace_back("the reply to the last poll had not come yet at the end");
    if (t.gaps > 0) {
        std::string gaps = "device away " + std::to_string(t.gaps) + " time" + (t.gaps == 1 ? "" : "s") + ", " +
                           seconds(t.away) + " s in all:";
        for (const Gap& g : recorder_.firstGaps()) {
            gaps += ' ';
            appendLocalTime(gaps, g.wall);
            gaps += " for " + seconds(g.length) + " s;";
        }
        gaps.pop_back();
        if (t.gaps > ReplyLedger::kGapsKept)
            gaps += " and " + std::to_string(t.gaps - ReplyLedger::kGapsKept) + " more";
        lines.push_back(gaps);
    }
    return lines;
}

}  // namespace quellix::logtool
