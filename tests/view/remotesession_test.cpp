// A remote instrument in the window's session, with a stand-in for the
// subscription: its rows show in the fields and the trend exactly as the
// same reply from a local device would, its states drive the caption and
// the lost device, its recorder's interval the stale rule, a recording
// copies its rows, and nothing goes to a device. The subscription against
// a real broker is tested in tests/publish.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fieldmodel.h"
#include "core/memorysource.h"
#include "output/rows.h"
#include "tests/view/sessionfakes.h"
#include "view/windowsession.h"
#include "view/windowtexts.h"

namespace quellix::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::string windowSettings() {
    std::ifstream in(QUELLIX_WINDOW_SETTINGS);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
const std::string kUrl = "mqtt://127.0.0.1:18830/quellix/bench3/tank1";
const std::string kShown = "quellix/bench3/tank1";
// A reply as the device sends it, without its CR, as a row carries it.
const std::string kLine = "000001,00:00:0003FFV";

// The subscription's stand-in: the test tells the session through the
// events it was opened with; its end is noted.
struct Opened {
    RemoteEvents* events = nullptr;
    std::string url;
    std::atomic<bool> alive{false};
};

class FakeLink final : public RemoteLink {
public:
    explicit FakeLink(Opened& opened) : opened_(opened) { opened_.alive = true; }
    ~FakeLink() override { opened_.alive = false; }

private:
    Opened& opened_;
};

Row rowOf(Status status, std::uint64_t poll, std::chrono::system_clock::time_point wall,
          std::optional<std::string> line = std::nullopt) {
    Row row;
    row.status = status;
    row.poll = poll;
    row.wall = wall;
    row.line = std::move(line);
    if (row.line) row.length = row.line->size();
    row.run = std::chrono::system_clock::time_point{} + std::chrono::hours(1);
    row.seq = poll;
    return row;
}

class RemoteSessionTest : public testing::Test {
protected:
    RemoteSessionTest() {
        session.setStaleRule([](int sampling) { return 3 * sampling; });
        session.setRemoteOpener([this](const std::string& url, RemoteEvents& events, std::string& error) {
            if (url.find("refused") != std::string::npos) {
                error = "no instrument name in the URL";
                return std::unique_ptr<RemoteLink>();
            }
            opened.events = &events;
            opened.url = url;
            return std::unique_ptr<RemoteLink>(std::make_unique<FakeLink>(opened));
        });
    }
    void startRemote() {
        ASSERT_TRUE(session.start(kUrl, 9600));
        ASSERT_TRUE(opened.alive);
    }
    void state(RemoteState s, const std::string& detail = {}) {
        opened.events->remoteState(s, detail);
        view.deliver(session);
    }
    std::string viewing(RemoteState s, const std::string& detail = {}) const {
        return windowtexts::caption(kCaption, false, s == RemoteState::Lost, windowtexts::viewing(kShown, s, detail));
    }

    Opened opened;
    FakeClock clock;
    FakeTimers timers{clock};
    FakeView view;
    std::unique_ptr<WindowSession> owned =
        std::make_unique<WindowSession>(windowSettings(), kCaption, view, timers, clock);
    WindowSession& session = *owned;
};

// The fields are the decoder's, so they must equal those the same reply
// writes when it comes from a port; the row comes on another thread, as
// the subscription's.
TEST_F(RemoteSessionTest, ARowShowsAsTheSameReplyFromAPortWould) {
    startRemote();
    EXPECT_EQ(opened.url, kUrl);
    EXPECT_TRUE(session.remote());
    EXPECT_EQ(view.caption, viewing(RemoteState::Connecting));
    state(RemoteState::Online);
    EXPECT_EQ(view.caption, viewing(RemoteState::Online));

    std::thread([&] { opened.events->remoteRow(rowOf(Status::Ok, 1, clock.wallNow(), kLine)); }).join();
    view.deliver(session);
    timers.advance(session, WindowSession::kRefresh);

    FieldModel local;
    LineDecoder decoder;
    MemorySource reply(kLine + "\r");
    decoder.receive(reply, local);
    for (const Field f : {Field::LastLine, Field::Length, Field::Hex, Field::Reading, Field::Volts, Field::Level}) {
        EXPECT_EQ(view.shown[f], local.field(f)) << "field " << static_cast<int>(f);
    }
    EXPECT_FALSE(view.shown[Field::Level].empty());
    EXPECT_EQ(session.trend().stats(std::chrono::steady_clock::now(), std::chrono::minutes(1)).readings, 1U);
}

// Nothing goes to a device: a poll or a typed byte would fail on the port
// that is not open, and mark the device lost.
TEST_F(RemoteSessionTest, NeitherPollsNorTypedCharactersGoAnywhere) {
    startRemote();
    state(RemoteState::Online);
    session.poll();
    session.type(U'A');
    EXPECT_FALSE(session.deviceLost());
    EXPECT_EQ(view.caption, viewing(RemoteState::Online));
    EXPECT_FALSE(session.measurement().isopen());
}

struct Told {
    RemoteState state;
    std::string detail;
    bool lost;
    std::string said;  // what the caption adds after the URL
};

class RemoteStates : public RemoteSessionTest, public testing::WithParamInterface<Told> {};

TEST_P(RemoteStates, TheCaptionAndTheLostDeviceFollowTheRecordersWord) {
    startRemote();
    state(RemoteState::Online);
    const Told& t = GetParam();
    state(t.state, t.detail);
    EXPECT_EQ(session.deviceLost(), t.lost);
    EXPECT_EQ(view.caption, kCaption + " - view only: " + kShown + t.said);
    state(RemoteState::Online);
    EXPECT_FALSE(session.deviceLost());
    EXPECT_EQ(view.caption, kCaption + " - view only: " + kShown);
}

std::string toldName(const testing::TestParamInfo<Told>& p) {
    static const char* const kNames[] = {"Connecting", "Online", "Lost", "Offline", "BrokerAway"};
    return kNames[static_cast<int>(p.param.state)] + std::string(p.param.detail.empty() ? "" : "WithDetail");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteStates,
    testing::Values(Told{RemoteState::Lost, "", true, " - device lost"},
                    Told{RemoteState::Offline, "", false, " - recorder offline"},
                    Told{RemoteState::Offline, "not published", false, " - recorder offline (not published)"},
                    Told{RemoteState::BrokerAway, "connection refused", false, " - broker away (connection refused)"},
                    Told{RemoteState::Connecting, "not authorised", false, " - connecting (not authorised)"}),
    toldName);

// The window's own interval is 10 s; the recorder polls every 100 ms, so
// the figures turn stale after three of its intervals, not of the window's.
TEST_F(RemoteSessionTest, FiguresTurnStaleByTheRecordersInterval) {
    session.setSamplingInterval(10000);
    startRemote();
    const auto at = clock.wallNow();
    opened.events->remoteRow(rowOf(Status::Ok, 7, at, kLine));
    opened.events->remoteRow(rowOf(Status::Ok, 9, at + 201ms, kLine));
    view.deliver(session);
    EXPECT_FALSE(view.stale);
    timers.advance(session, 299ms);
    EXPECT_FALSE(view.stale);
    timers.advance(session, 1ms);
    EXPECT_TRUE(view.stale);
}

TEST(RemoteSampling, TheIntervalIsTheNearestTheRecorderPollsAt) {
    const auto t0 = std::chrono::system_clock::time_point{} + std::chrono::hours(1);
    EXPECT_EQ(RemoteInput::samplingBetween(1, t0, 2, t0 + 130ms), 100);
    EXPECT_EQ(RemoteInput::samplingBetween(1, t0, 11, t0 + 9800ms), 1000);
    EXPECT_EQ(RemoteInput::samplingBetween(5, t0, 6, t0 + 9s), 10000);
    EXPECT_EQ(RemoteInput::samplingBetween(0, t0, 6, t0 + 9s), 0);  // no poll before
    EXPECT_EQ(RemoteInput::samplingBetween(6, t0, 6, t0 + 9s), 0);  // the same poll again
    EXPECT_EQ(RemoteInput::samplingBetween(5, t0, 6, t0), 0);       // no time between
}

// The file holds the recorder's rows as they came, gaps and unanswered
// polls included: the same lines its own file has.
TEST_F(RemoteSessionTest, ARecordingCopiesTheRecordersRows) {
    const fs::path file = fs::temp_directory_path() / ("quellix-remote-" + std::to_string(::getpid()) + ".csv");
    view.file = {file.string(), "r.csv", ""};
    startRemote();
    session.startRecording();
    ASSERT_TRUE(session.recording());
    const auto at = clock.wallNow();
    std::vector<Row> rows{rowOf(Status::Ok, 1, at, kLine), rowOf(Status::Missing, 2, at + 1s),
                          rowOf(Status::Extra, 0, at + 1500ms, "12,\\x\x01"), rowOf(Status::Late, 3, at + 2s, kLine)};
    rows.push_back(rowOf(Status::Gap, 0, at + 5s));
    rows.back().away = 3s;
    for (const Row& r : rows) opened.events->remoteRow(r);
    session.stop();
    EXPECT_FALSE(session.recording());

    std::string expected(csvHeader());
    for (const Row& r : rows) appendRow(expected, r, Format::Csv);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
    fs::remove(file);
}

// Stop ends the subscription before it returns (nothing is told after),
// the caption forgets the instrument; a wrong URL or a build without
// remote instruments does not start and says why.
TEST_F(RemoteSessionTest, StopEndsTheSubscriptionAndAWrongNameDoesNotStart) {
    startRemote();
    EXPECT_TRUE(session.stop());
    EXPECT_FALSE(opened.alive);
    EXPECT_FALSE(session.remote());
    EXPECT_EQ(view.caption, kCaption);
    EXPECT_FALSE(timers.armed(SessionTimer::Silence));

    EXPECT_FALSE(session.start("mqtt://127.0.0.1/refused", 9600));
    EXPECT_EQ(session.remoteError(), "no instrument name in the URL");
    EXPECT_FALSE(session.measuring());

    WindowSession bare(windowSettings(), kCaption, view, timers, clock);
    EXPECT_FALSE(bare.start(kUrl, 9600));
    EXPECT_EQ(bare.remoteError(), windowtexts::kNoRemoteInstruments);
}

TEST_F(RemoteSessionTest, TheWindowGoingEndsTheSubscription) {
    startRemote();
    owned.reset();
    EXPECT_FALSE(opened.alive);
}

}  // namespace
}  // namespace quellix::test
