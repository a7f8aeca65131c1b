#include "tools/log/session.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/recordingdisplay.h"
#include "core/sharedreplyledger.h"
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

// Poll times that passed while the machine was too busy to poll: no row
// stands for them, so the user is told.
std::string skippedText(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " poll time" : " poll times") + " skipped (the machine was busy)";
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

struct Session::Instrument {
    Instrument(PortChoice c, std::string_view settings, const Stamp& start, std::int32_t speed)
        : choice(std::move(c)), ledger(start, ReplyLedger::kLagAllowance, byteTimeAt(speed)), port(settings) {}

    PortChoice choice;
    // What the messages call it: the port as given when it is the only one.
    std::string label;
    SharedReplyLedger ledger;
    RecordingDisplay display{ledger};
    // After the ledger and its display, so its monitor ends before they go.
    Measurement port;
    std::string path;
    State state = State::Recording;
    Clock::time_point nextPoll{};
    Clock::time_point nextReopen{};
    Clock::time_point lostAt{};
    FileSink* file = nullptr;  // the sink of this instrument's output, one of the session's
    std::atomic<std::uint64_t> replies{0};
    std::uint64_t skipped = 0;  // poll times let pass because the machine was busy
};

Session::Session(const Options& options, std::string_view settings, SessionHooks hooks)
    : options_(options), hooks_(std::move(hooks)), start_(Stamp::now()) {
    const std::vector<PortChoice> choices = instruments(options_);
    for (const PortChoice& choice : choices) {
        auto in = std::make_unique<Instrument>(choice, settings, start_, speedOf(options_, choice));
        in->label = choices.size() == 1 ? choice.port : choice.name;
        in->port.decodeInto(in->display);
        in->port.linkHandlers();
        in->port.port().txtimeout = std::min(in->port.port().txtimeout, kLongestPollWriteMs);
        instruments_.push_back(std::move(in));
    }
    // The time zone is read here once, not by a monitor at its first row.
    loadTimeZone();
}

Session::~Session() {
    for (auto& in : instruments_) in->port.close();
}

bool Session::openPort() {
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
        Instrument& in = *instruments_[i];
        const bool opened = in.port.open(in.choice.port, speedOf(options_, in.choice));
        in.path = in.port.port().devicepath();
        if (!opened) {
            failed_ = i;
            return false;
        }
    }
    return true;
}

const std::string& Session::portPath() const { return instruments_[failed_]->path; }

Trs232cerror Session::openError() const { return instruments_[failed_]->port.port().lasterror(); }

std::string Session::openFailure() const {
    const Instrument& in = *instruments_[failed_];
    std::string message = openFailureMessage(in.choice.port, in.path, openError());
    if (instruments_.size() > 1) message += " (" + in.choice.name + ")";
    return message;
}

int Session::run(Output& out) {
    sharedOut_ = instruments_.size() > 1;
    return run(std::vector<Output*>(instruments_.size(), &out));
}

int Session::run(const std::vector<Output*>& outs) {
    if (outs.size() != instruments_.size()) throw std::invalid_argument("one output per instrument");
    if (!begin(outs)) return 1;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (writeFailed_.load(std::memory_order_acquire) || finished(now)) break;
        for (auto& in : instruments_) step(*in, now);
        showStatus(now);
        wait(now);
    }
    return end();
}

// Each output's sink, then each instrument online with its rows going to
// its sinks. False when a header cannot be written.
bool Session::begin(const std::vector<Output*>& outs) {
    if (!startFiles(outs)) {
        files_.clear();
        return false;
    }
    for (auto& in : instruments_) {
        Instrument* p = in.get();
        if (hooks_.listener) hooks_.listener->state(p->choice.name, InstrumentState::Online);
        p->ledger.setSink([this, p](const Row& row) { takeRow(*p, row); });
        p->nextPoll = Clock::now();
    }
    return true;
}

// One file sink per output (once, where instruments share one), which says
// when its file failed by waking this thread; its writer steps beside the
// status line when both are on one terminal. False with the failure said
// when a header cannot be written.
bool Session::startFiles(const std::vector<Output*>& outs) {
    std::vector<Output*> started;
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
        if (const auto at = std::find(started.begin(), started.end(), outs[i]); at != started.end()) {
            instruments_[i]->file = files_[static_cast<std::size_t>(at - started.begin())].get();
            continue;
        }
        FileSink::Options o;
        o.format = options_.format;
        o.names = sharedOut_;
        o.onFailure = [this] {
            writeFailed_.store(true, std::memory_order_release);
            wake();
        };
        if (hooks_.status && outs[i]->isTerminal())
            o.beside = [status = hooks_.status](const std::function<void()>& write) { status->besideLine(write); };
        auto file = std::make_unique<FileSink>(*outs[i], &writer_);
        std::string error;
        if (!file->start(std::move(o), error)) {
            say(writeFailure(error, 0));
            return false;
        }
        instruments_[i]->file = file.get();
        started.push_back(outs[i]);
        files_.push_back(std::move(file));
    }
    return true;
}

// Every port closed and its last rows settled, each instrument offline,
// every file written to its end; the exit status.
int Session::end() {
    for (auto& in : instruments_) {
        in->port.close();
        in->ledger.finish();
        if (hooks_.listener) hooks_.listener->state(in->choice.name, InstrumentState::Offline);
    }
    if (hooks_.status) hooks_.status->clear();
    const int status = reportFiles();
    // The outputs are the caller's, and may go once run() returns.
    for (auto& in : instruments_) in->file = nullptr;
    files_.clear();
    return status;
}

// Each file's writer ends once its queue is written. 1 when a file failed,
// said once for each with the rows it kept and those it dropped, under the
// instrument's name where several record to files of their own.
int Session::reportFiles() {
    for (auto& file : files_) file->close();
    int status = 0;
    std::vector<const FileSink*> said;
    for (auto& in : instruments_) {
        const FileSink* file = in->file;
        if (!file->failed() || std::find(said.begin(), said.end(), file) != said.end()) continue;
        said.push_back(file);
        const std::string who = instruments_.size() > 1 && !sharedOut_ ? in->choice.name + ": " : std::string();
        say(who + writeFailure(file->error(), file->rowsWritten()));
        if (const std::uint64_t n = file->dropped(); n > 0)
            say(who + std::to_string(n) + (n == 1 ? " row" : " rows") + " not written to " + file->name());
        status = 1;
    }
    return status;
}

// Under the instrument's ledger's lock, on the thread whose event made
// the row: its texts are made once, and each sink only takes it over.
void Session::takeRow(Instrument& in, const Row& row) {
    const RowTexts texts = RowTexts::of(row);
    const InstrumentRow taken{in.choice.name, row, texts};
    in.file->take(taken);
    // The broker hears of the row whether or not the file took it: each
    // keeps its own record.
    if (hooks_.listener) hooks_.listener->take(taken);
    const bool reply = row.poll != 0 && row.status != Status::Missing;
    if (reply && options_.count && in.replies.fetch_add(1, std::memory_order_relaxed) + 1 == *options_.count) wake();
}

void Session::wake() { sleeper_.wake(); }

bool Session::finished(Clock::time_point now) {
    if (stopRequested_) return true;
    const auto answered = [this] {
        return std::none_of(instruments_.begin(), instruments_.end(),
                            [](const auto& in) { return in->ledger.tally().awaitingReply; });
    };
    if (draining_) return answered() || now >= drainUntil_;
    // Lines whose poll is not yet clear will each answer one: no poll more
    // is sent for them.
    const bool counted =
        options_.count && std::all_of(instruments_.begin(), instruments_.end(), [this](const auto& in) {
            const Tally t = in->ledger.tally();
            return t.replies + t.linesWaiting >= *options_.count;
        });
    if (counted || (options_.duration && now - start_.mono >= *options_.duration)) {
        // The reply to the last poll is still worth waiting for, briefly: at
        // the count it is the one more a late last reply lets out, which the
        // device is sending already.
        draining_ = true;
        drainUntil_ = now + kLongestDrain;
        return answered();
    }
    return false;
}

void Session::step(Instrument& in, Clock::time_point now) {
    if (draining_) {
        in.ledger.tick();
    } else if (in.state == State::Away) {
        if (now >= in.nextReopen) tryReopen(in, now);
    } else if (in.port.failing()) {
        lose(in, now, false);
    } else if (now >= in.nextPoll) {
        pollNow(in, now);
    } else {
        // Far-apart polls: a poll whose reply was dropped is settled by time.
        in.ledger.tick();
    }
}

void Session::pollNow(Instrument& in, Clock::time_point now) {
    // Ticks keep to the grid from the first poll; a tick missed (the
    // machine was busy) is skipped rather than made up in a burst, so each
    // row's time stays the time of its poll, and counted for the summary.
    const auto interval = std::chrono::duration_cast<Clock::duration>(intervalOf(options_, in.choice));
    in.nextPoll += interval;
    if (in.nextPoll <= now) {
        in.skipped += static_cast<std::uint64_t>((now - in.nextPoll) / interval) + 1;
        in.nextPoll = now + interval;
    }
    // An instrument that has its count sends no poll more, which the
    // recorder decides with the poll's stamp: a reply completing meanwhile
    // either stops this poll or is late, and then this poll's reply is the
    // one more the count allows.
    if (!in.ledger.pollSentBelow(options_.count.value_or(UINT64_MAX))) {
        in.ledger.tick();
        return;
    }
    if (!in.port.poll()) lose(in, now, true);
}

// The port is closed first, so a reply the monitor completes meanwhile
// still counts, then the ledger settles what has no reply.
void Session::lose(Instrument& in, Clock::time_point now, bool pollFailed) {
    in.port.close();
    if (pollFailed) {
        in.ledger.pollFailed();
    } else {
        in.ledger.lost();
    }
    if (hooks_.listener) hooks_.listener->state(in.choice.name, InstrumentState::Lost);
    in.state = State::Away;
    in.lostAt = now;
    in.nextReopen = now + hooks_.reopenEvery;
    say(stampedNow() + ": lost " + portDescription(in.label, in.path) + "; trying again every second");
}

void Session::tryReopen(Instrument& in, Clock::time_point now) {
    const bool opened = in.port.open(in.choice.port, speedOf(options_, in.choice));
    in.path = in.port.port().devicepath();
    if (!opened) {
        in.nextReopen = now + hooks_.reopenEvery;
        return;
    }
    in.ledger.back();
    if (hooks_.listener) hooks_.listener->state(in.choice.name, InstrumentState::Online);
    in.state = State::Recording;
    in.nextPoll = Clock::now();
    say(stampedNow() + ": " + in.label + " is back after " + seconds(now - in.lostAt) + " s");
}

std::optional<Session::Clock::time_point> Session::nextWake(Clock::time_point now) const {
    std::optional<Clock::time_point> at;
    auto consider = [&at](Clock::time_point t) { at = at ? std::min(*at, t) : t; };
    if (draining_) {
        consider(drainUntil_);
    } else {
        for (const auto& in : instruments_) {
            if (in->state == State::Away) {
                consider(in->nextReopen);
            } else {
                consider(in->nextPoll);
                consider(now + kLookEvery);
            }
        }
        if (options_.duration) consider(start_.mono + *options_.duration);
    }
    if (hooks_.status) {
        if (const auto due = hooks_.status->nextDue()) consider(*due);
    }
    return at;
}

void Session::showStatus(Clock::time_point now) {
    if (!hooks_.status) return;
    if (instruments_.size() == 1) {
        hooks_.status->show(now, now - start_.mono, instruments_.front()->ledger.tally());
        return;
    }
    std::vector<std::pair<std::string, Tally>> all;
    all.reserve(instruments_.size());
    for (const auto& in : instruments_) all.emplace_back(in->choice.name, in->ledger.tally());
    hooks_.status->show(now, now - start_.mono, all);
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

Tally Session::tally() const { return instruments_.front()->ledger.tally(); }

Tally Session::tally(std::string_view name) const {
    for (const auto& in : instruments_) {
        if (in->choice.name == name) return in->ledger.tally();
    }
    throw std::invalid_argument("no instrument " + std::string(name));
}

std::vector<std::string> Session::summary() const {
    if (instruments_.size() == 1) return summaryOf(*instruments_.front());
    std::vector<std::string> lines;
    // The speed once when all share it; a configuration may give each its own.
    const std::int32_t speed = speedOf(options_, instruments_.front()->choice);
    const bool oneSpeed = std::all_of(instruments_.begin(), instruments_.end(),
                                      [&](const auto& in) { return speedOf(options_, in->choice) == speed; });
    lines.push_back("recorded " + seconds(Clock::now() - start_.mono) + " s from " +
                    std::to_string(instruments_.size()) + " ports" +
                    (oneSpeed ? " at " + std::to_string(speed) + " bit/s" : ""));
    for (const auto& in : instruments_) lines.push_back(summaryLine(*in));
    return lines;
}

// One instrument among several, on one line.
std::string Session::summaryLine(const Instrument& in) const {
    const Tally t = in.ledger.tally();
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s: polls sent %llu, replies %llu (late %llu), missing %llu, without a reading %llu, "
                  "answering no poll %llu",
                  portDescription(in.choice.name, in.path).c_str(), static_cast<unsigned long long>(t.polls),
                  static_cast<unsigned long long>(t.replies), static_cast<unsigned long long>(t.late),
                  static_cast<unsigned long long>(t.missing), static_cast<unsigned long long>(t.noReading),
                  static_cast<unsigned long long>(t.extra));
    std::string line = text;
    if (t.gaps > 0)
        line +=
            ", away " + std::to_string(t.gaps) + " time" + (t.gaps == 1 ? "" : "s") + " (" + seconds(t.away) + " s)";
    if (in.skipped > 0) line += ", " + skippedText(in.skipped);
    if (t.awaitingReply) line += ", the last reply not yet come";
    return line;
}

std::vector<std::string> Session::summaryOf(const Instrument& in) const {
    const Tally t = in.ledger.tally();
    const auto elapsed = Clock::now() - start_.mono;
    std::vector<std::string> lines;
    lines.push_back("recorded " + seconds(elapsed) + " s from " + portDescription(in.choice.port, in.path) + " at " +
                    std::to_string(speedOf(options_, in.choice)) + " bit/s");
    char text[256];
    std::snprintf(text, sizeof text,
                  "polls sent %llu, replies %llu (late %llu), missing %llu, lines without a reading %llu, "
                  "lines answering no poll %llu",
                  static_cast<unsigned long long>(t.polls), static_cast<unsigned long long>(t.replies),
                  static_cast<unsigned long long>(t.late), static_cast<unsigned long long>(t.missing),
                  static_cast<unsigned long long>(t.noReading), static_cast<unsigned long long>(t.extra));
    lines.emplace_back(text);
    if (in.skipped > 0) lines.push_back(skippedText(in.skipped));
    if (t.awaitingReply) lines.emplace_back("the reply to the last poll had not come yet at the end");
    if (t.gaps > 0) {
        std::string gaps = "device away " + std::to_string(t.gaps) + " time" + (t.gaps == 1 ? "" : "s") + ", " +
                           seconds(t.away) + " s in all:";
        for (const Gap& g : in.ledger.firstGaps()) {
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
