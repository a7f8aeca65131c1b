// The window session without a window: its timers and clock are the test's
// own, so the refresh throttle and the stale rule are checked to the
// millisecond without waiting; a pseudo-terminal plays the device where a
// port has to be open, fail or hang up.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/pty.h"
#include "tests/view/sessionfakes.h"
#include "view/windowsession.h"
#include "view/windowtexts.h"

namespace quellix::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

// The settings the window stores for its component.
std::string windowSettings() {
    std::ifstream in(QUELLIX_WINDOW_SETTINGS);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
const std::string kSettings = windowSettings();
const std::string kReply = "000001,00:00:0003FFV\r";

class WindowSessionTest : public testing::Test {
protected:
    WindowSessionTest() {
        session.setStaleRule([](int) { return 300; });
    }

    // A reading as the decoder writes it: every field, the length last.
    void line(const std::string& level) {
        session.fields().setField(Field::Level, level);
        session.fields().setField(Field::Length, "20");
        view.deliver(session);
    }
    void startOnDevice() {
        session.linkHandlers();
        ASSERT_TRUE(session.start(device.slavePath(), 9600));
    }
    void advance(milliseconds by) { timers.advance(session, by); }
    std::string lostCaption() const { return windowtexts::caption(kCaption, false, true); }

    PtyPair device;
    FakeClock clock;
    FakeTimers timers{clock};
    FakeView view;
    std::unique_ptr<WindowSession> owned = std::make_unique<WindowSession>(kSettings, kCaption, view, timers, clock);
    WindowSession& session = *owned;
};

// The throttle: the latest state at most every 100 ms, and at once after a
// quiet spell. Each case writes readings at the given moments (ms) and
// expects the level shown at each moment checked.
struct Throttle {
    const char* name;
    std::vector<int> writes;
    std::vector<std::pair<int, const char*>> seen;  // at ms, the level shown then
};

class SessionThrottle : public WindowSessionTest, public testing::WithParamInterface<Throttle> {};

TEST_P(SessionThrottle, ShowsTheLatestStateAtMostEveryPeriod) {
    const Throttle& c = GetParam();
    std::size_t w = 0, s = 0;
    int now = 0;
    while (w < c.writes.size() || s < c.seen.size()) {
        const int nextWrite = w < c.writes.size() ? c.writes[w] : INT32_MAX;
        const int nextSeen = s < c.seen.size() ? c.seen[s].first : INT32_MAX;
        const int at = std::min(nextWrite, nextSeen);
        advance(milliseconds(at - now));
        now = at;
        if (nextWrite <= nextSeen) {
            line(std::to_string(w++));
        } else {
            EXPECT_EQ(view.shown[Field::Level], c.seen[s].second) << "at " << at << " ms";
            ++s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionThrottle,
    testing::Values(Throttle{"AfterAQuietSpellAtOnce", {0, 500}, {{0, "0"}, {499, "0"}, {500, "1"}}},
                    Throttle{"ABurstShowsItsLatestAtThePeriodsEnd",
                             {0, 10, 40, 90},
                             {{0, "0"}, {10, "0"}, {99, "0"}, {100, "3"}, {150, "3"}}},
                    Throttle{"AStreamTenTimesASecond",
                             {0, 30, 60, 90, 120, 150, 180, 210},
                             {{0, "0"}, {99, "0"}, {100, "3"}, {199, "3"}, {200, "6"}, {300, "7"}}},
                    Throttle{"QuietAgainAfterABurst", {0, 50, 400}, {{100, "1"}, {400, "2"}}}),
    [](const testing::TestParamInfo<Throttle>& p) { return std::string(p.param.name); });

TEST_F(WindowSessionTest, AStreamCostsOneFieldWritePerRefreshAndNotOnePerLine) {
    for (int i = 0; i < 100; ++i) {
        line(std::to_string(i));
        advance(10ms);
    }
    advance(200ms);
    EXPECT_EQ(view.shown[Field::Level], "99");
    EXPECT_LE(view.fieldWrites, 2 * 12);  // two fields, at most one refresh per 100 ms and the first
}

// Stale after the period without a line, counted from Start; fresh with the
// next line; judged by a new rate's period from its change on.
TEST_F(WindowSessionTest, FiguresTurnStaleAfterThePeriodAndFreshWithTheNextLine) {
    startOnDevice();
    const auto startedAt = clock.wallNow();
    advance(299ms);
    EXPECT_FALSE(view.stale);
    advance(1ms);
    EXPECT_TRUE(view.stale);
    EXPECT_TRUE(session.stale());
    const std::time_t t = std::chrono::system_clock::to_time_t(startedAt);
    char since[16];
    std::strftime(since, sizeof since, "%H:%M:%S", std::localtime(&t));
    EXPECT_EQ(view.staleTip, windowtexts::staleTip(since));

    line("110.6");
    EXPECT_FALSE(view.stale);
    EXPECT_EQ(view.staleTip, "");
    advance(299ms);
    EXPECT_FALSE(view.stale);
    advance(1ms);
    EXPECT_TRUE(view.stale);
}

TEST_F(WindowSessionTest, AFasterRateIsJudgedByItsOwnPeriodFromItsChange) {
    session.setStaleRule([](int sampling) { return 3 * sampling; });
    EXPECT_TRUE(session.setSamplingInterval(10000));
    EXPECT_FALSE(session.setSamplingInterval(10000));  // the sampling timer keeps its period
    startOnDevice();
    advance(20s);
    EXPECT_FALSE(view.stale);
    EXPECT_TRUE(session.setSamplingInterval(100));
    advance(299ms);
    EXPECT_FALSE(view.stale);  // not by the old silence of 20 s
    advance(1ms);
    EXPECT_TRUE(view.stale);
}

TEST_F(WindowSessionTest, NothingIsStaleOrLostWhileIdle) {
    advance(10s);
    line("1");
    advance(10s);
    EXPECT_FALSE(view.stale);
    EXPECT_EQ(view.caption, kCaption);
    EXPECT_FALSE(timers.armed(SessionTimer::Silence));
}

// A device whose waits fail is lost though nothing was written to it; a line
// clears that until waits fail again; a healthy device is never lost.
TEST_F(WindowSessionTest, WaitsThatFailWithoutAnyWriteMarkTheDeviceLost) {
    session.setSamplingInterval(10000);
    startOnDevice();
    advance(1s);
    EXPECT_EQ(view.caption, kCaption);
    device.hangup();
    ASSERT_TRUE(eventually([&] { return session.measurement().port().failedwaits() > 0; }));
    advance(WindowSession::kWatch);
    EXPECT_EQ(view.caption, lostCaption());
    EXPECT_TRUE(view.stale);

    const unsigned failed = session.measurement().port().failedwaits();
    line("1");
    EXPECT_EQ(view.caption, kCaption);
    EXPECT_FALSE(view.stale);
    ASSERT_TRUE(eventually([&] { return session.measurement().port().failedwaits() > failed; }));
    advance(WindowSession::kWatch);
    EXPECT_EQ(view.caption, lostCaption());
}

TEST_F(WindowSessionTest, AFailedWriteMarksTheDeviceLostAndAHealthyOneNeverIs) {
    startOnDevice();
    for (int i = 0; i < 10; ++i) {
        session.poll();
        ASSERT_EQ(device.read(1), std::string(1, static_cast<char>(protocol::kPollByte)));
        advance(WindowSession::kWatch);
    }
    EXPECT_EQ(view.caption, kCaption);
    session.stop();
    ASSERT_TRUE(session.start(device.slavePath(), 9600));
    device.hangup();
    ASSERT_TRUE(eventually([&] {
        session.type('x');
        return view.caption == lostCaption();
    }));
}

// Typed characters reach the device as one byte each, only while measuring;
// one beyond a byte is only shown.
TEST_F(WindowSessionTest, TypedCharactersGoOutAsBytesWhileMeasuring) {
    session.type(U'a');
    startOnDevice();
    for (const char32_t c : {U'q', U'\u00e9', U'\u3042', U'x'}) session.type(c);
    EXPECT_EQ(device.read(3), "q\xe9x");
    session.stop();
    session.type(U'z');
    EXPECT_EQ(device.readAvailable(200), "");
}

// Recording: only while measuring, the file the user chose, its tick, its end.
TEST_F(WindowSessionTest, RecordingStartsOnlyWhileMeasuringAndStopsWithItsCaption) {
    const fs::path folder = fs::temp_directory_path() / ("quellix-session-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    view.file = {(folder / "r.csv").string(), "r.csv", ""};
    session.startRecording();
    EXPECT_EQ(view.beeps, 1);
    EXPECT_EQ(view.asked, 0);
    EXPECT_FALSE(session.recording());

    startOnDevice();
    session.startRecording();
    ASSERT_TRUE(session.recording());
    EXPECT_EQ(session.recordFile(), "r.csv");
    EXPECT_EQ(view.caption, windowtexts::caption(kCaption, true, false));
    EXPECT_TRUE(timers.armed(SessionTimer::RecordTick));
    advance(WindowSession::kRecordTick);
    EXPECT_TRUE(timers.armed(SessionTimer::RecordTick));
    session.startRecording();  // a second request changes nothing
    EXPECT_EQ(view.asked, 1);
    EXPECT_EQ(view.beeps, 1);

    session.stopRecording();
    EXPECT_FALSE(session.recording());
    EXPECT_FALSE(timers.armed(SessionTimer::RecordTick));
    EXPECT_EQ(view.caption, kCaption);
    EXPECT_TRUE(fs::exists(folder / "r.csv"));
    fs::remove_all(folder);
}

struct Refused {
    const char* name;
    RecordFile file;
    const char* error;  // empty: nothing said
};

class SessionRecordRefused : public WindowSessionTest, public testing::WithParamInterface<Refused> {};

TEST_P(SessionRecordRefused, NothingRecordsAndTheUserLearnsWhy) {
    startOnDevice();
    view.file = GetParam().file;
    session.startRecording();
    EXPECT_FALSE(session.recording());
    EXPECT_FALSE(timers.armed(SessionTimer::RecordTick));
    EXPECT_EQ(view.caption, kCaption);
    const std::string error = GetParam().error;
    if (error.empty()) {
        EXPECT_TRUE(view.recordErrors.empty());
    } else {
        ASSERT_EQ(view.recordErrors.size(), 1u);
        EXPECT_EQ(view.recordErrors[0], windowtexts::recordCannotStart(error));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionRecordRefused,
                         testing::Values(Refused{"Cancelled", {}, ""},
                                         Refused{"AMissingFolder",
                                                 {"/nonexistent/quellix/r.csv", "r.csv", ""},
                                                 "cannot write /nonexistent/quellix/r.csv: No such file or directory"},
                                         Refused{"AnUnusableName",
                                                 {"", "r?.csv", "the name cannot be written"},
                                                 "the name cannot be written"}),
                         [](const testing::TestParamInfo<Refused>& p) { return std::string(p.param.name); });

// A disk that fails mid-recording ends it on the view's thread, once, with
// the file named, while the measurement goes on.
TEST_F(WindowSessionTest, ADiskThatFailsEndsTheRecordingAndSaysWhy) {
    const fs::path folder = fs::temp_directory_path() / ("quellix-session-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    view.file = {(folder / "r.csv").string(), "shown r.csv", ""};
    startOnDevice();
    FileSizeLimit limit(600);
    session.startRecording();
    ASSERT_TRUE(session.recording());
    ASSERT_TRUE(eventually([&] {
        session.poll();
        device.readAvailable();
        device.write(kReply);
        return view.pending(SessionWake::RecordingFailed);
    }));
    EXPECT_TRUE(session.recording());  // until the view's thread hears of it
    view.deliver(session);
    EXPECT_FALSE(session.recording());
    ASSERT_EQ(view.recordErrors.size(), 1u);
    EXPECT_NE(view.recordErrors[0].find("shown r.csv"), std::string::npos) << view.recordErrors[0];
    EXPECT_EQ(view.caption, kCaption);
    EXPECT_TRUE(session.measuring());
    fs::remove_all(folder);
}

// Stop and the window's close in every state: the figures show as usual,
// the caption loses its suffixes, nothing is left armed or open.
enum class State { Idle, Measuring, Stale, Lost, Recording, All };

std::string stateName(const testing::TestParamInfo<State>& p) {
    static const char* const kNames[] = {"Idle", "Measuring", "Stale", "Lost", "Recording", "All"};
    return kNames[static_cast<int>(p.param)];
}

class SessionStop : public WindowSessionTest, public testing::WithParamInterface<State> {
protected:
    void enter(State s) {
        if (s == State::Idle) return;
        startOnDevice();
        if (s == State::Stale || s == State::All) advance(300ms);
        if (s == State::Recording || s == State::All) {
            view.file = {(fs::temp_directory_path() / ("quellix-stop-" + std::to_string(::getpid()) + ".csv")).string(),
                         "r.csv", ""};
            session.startRecording();
            ASSERT_TRUE(session.recording());
        }
        if (s == State::Lost || s == State::All) {
            device.hangup();
            ASSERT_TRUE(eventually([&] { return session.measurement().port().failedwaits() > 0; }));
            advance(WindowSession::kWatch);
            ASSERT_TRUE(session.deviceLost());
        }
    }
    void TearDown() override { fs::remove(view.file.path.empty() ? fs::path() : fs::path(view.file.path)); }
};

TEST_P(SessionStop, StopLeavesAFinishedMeasurement) {
    enter(GetParam());
    // A second Stop while the first one closes (its wait may serve queued work).
    std::optional<bool> inner;
    view.onCloseReadError = [&] {
        if (!inner) inner = session.stop();
    };
    EXPECT_TRUE(session.stop());
    EXPECT_EQ(inner, false);
    EXPECT_FALSE(session.measuring());
    EXPECT_FALSE(session.measurement().isopen());
    EXPECT_FALSE(session.recording());
    EXPECT_FALSE(view.stale);
    EXPECT_EQ(view.caption, kCaption);
    EXPECT_FALSE(timers.armed(SessionTimer::Silence));
    EXPECT_FALSE(timers.armed(SessionTimer::RecordTick));
    advance(10s);
    session.poll();
    EXPECT_FALSE(view.stale);
    EXPECT_EQ(view.caption, kCaption);
    EXPECT_TRUE(session.stop());  // and again, from idle
}

// The window goes: the port closes and a recording ends with it, and the
// view, which may be half gone already, hears nothing.
TEST_P(SessionStop, CloseInAnyStateClosesThePortWithoutTellingTheView) {
    enter(GetParam());
    const std::string caption = view.caption;
    const bool stale = view.stale;
    view.onCloseReadError = [] { ADD_FAILURE() << "the view was told while the window went"; };
    owned.reset();
    EXPECT_EQ(view.readErrorsClosed, 0);
    EXPECT_EQ(view.caption, caption);
    EXPECT_EQ(view.stale, stale);
    if (!view.file.path.empty()) {
        std::ifstream file(view.file.path);
        std::string header;
        EXPECT_TRUE(std::getline(file, header)) << "the recording's file was not written out";
    }
}

INSTANTIATE_TEST_SUITE_P(States, SessionStop,
                         testing::Values(State::Idle, State::Measuring, State::Stale, State::Lost, State::Recording,
                                         State::All),
                         stateName);

}  // namespace
}  // namespace quellix::test
