// The soak's bookkeeping: a reply is followed by its number from what the
// device sent, through the bytes handed out, to the completed lines.
#include <gtest/gtest.h>

#include "tests/reliability/soak_account.h"

namespace {

using quellix::test::account;
using quellix::test::Received;

const std::string r1 = "000001,00:00:0003FFV\r";
const std::string r2 = "000002,00:00:0003FFV\r";
const std::string r3 = "000003,00:00:0003FFV\r";

TEST(SoakAccount, FollowsEachReplyFromTheDeviceToTheLines) {
    // r1 decoded though a notification began inside it; r2 behind junk
    // (damaged: no reading by design); r3 intact in the bytes, yet in no
    // line; r4 never reached the component; and a line the device never sent.
    Received got;
    got.bytes = r1 + "#" + r2 + r3;
    got.starts = {0, 7};
    got.opens = {0};
    got.lines = {r1.substr(0, 20), "#" + r2.substr(0, 20), "999999,00:00:000000V"};
    got.readings = 2;
    const auto t = account(r1 + r2 + "junk" + r3 + "000004,00:00:0003FFV\r", got);
    EXPECT_EQ(t.sent, 4u);
    EXPECT_EQ(t.arrived, 3u);
    EXPECT_EQ(t.lostInTransit, 1u);  // r4
    EXPECT_EQ(t.damaged, 1u);        // r2
    EXPECT_EQ(t.intact, 2u);         // r1 and r3
    EXPECT_EQ(t.split, 1u);          // r1
    EXPECT_EQ(t.delivered, 1u);      // r1
    EXPECT_EQ(t.lostIntact, 1u);     // r3
    EXPECT_EQ(t.foreign, 1u);
    EXPECT_EQ(t.decoded, 2u);
}

TEST(SoakAccount, WhatMakesAReplyIntact) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::size_t> opens;
        bool intact;
    };
    const std::vector<Case> cases = {
        {"first bytes of the stream", r1, {0}, true},
        {"after the last reply's CR", r2 + r1, {0}, true},
        {"right after a reopening", "000002,00:00" + r1, {0, 12}, true},
        {"LF in front", "\n" + r1, {0}, false},
        {"without its CR", r1.substr(0, 20), {0}, false},
        {"CR LF after it is still its CR", r1 + "\n", {0}, true},
    };
    for (const Case& c : cases) {
        Received got;
        got.bytes = c.bytes;
        got.starts = {0};
        got.opens = c.opens;
        const auto t = account(r1, got);
        EXPECT_EQ(t.intact, c.intact ? 1u : 0u) << c.name;
        EXPECT_EQ(t.damaged, c.intact ? 0u : 1u) << c.name;
    }
}

TEST(SoakAccount, ReplyWhoseCarriageReturnComesInTheNextNotificationIsSplitAndStillCounts) {
    Received got;
    got.bytes = r1;
    got.starts = {0, 20};  // the CR alone in a second notification
    got.lines = {r1.substr(0, 20)};
    got.readings = 1;
    const auto t = account(r1, got);
    EXPECT_EQ(t.split, 1u);
    EXPECT_EQ(t.delivered, 1u);
    EXPECT_EQ(t.lostIntact, 0u);
}

TEST(SoakAccount, ReadsTheSimulatorsLog) {
    const std::vector<std::string> log = {"0.1 rx 2 73 73 |ss|", "0.2 tx 3 41 0D 0A |A..|", "0.3 ev drop 2",
                                          "0.4 rx 1 78 |x|"};
    EXPECT_EQ(quellix::test::sentBytes(log), "A\r\n");
    EXPECT_EQ(quellix::test::pollsReceived(log), 2u);
}

}  // namespace
