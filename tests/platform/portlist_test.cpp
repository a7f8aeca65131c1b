// The port box's list of the ports present: the order, the labels and what
// each entry opens, from what the system's device map and device manager say.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/portlist.h"

namespace {

using quellix::portlist::arrange;
using quellix::portlist::PresentPort;

struct ListCase {
    const char* title;
    std::vector<std::string> names;
    std::map<std::string, std::string> friendly;
    std::vector<PresentPort> want;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.title; }

class PortList : public ::testing::TestWithParam<ListCase> {};

TEST_P(PortList, ListsThePortsByNumberWithTheirNames) {
    const ListCase& c = GetParam();
    const std::vector<PresentPort> got = arrange(c.names, c.friendly);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, c.want[i].name) << i;
        EXPECT_EQ(got[i].label, c.want[i].label) << i;
        EXPECT_EQ(got[i].opens, c.want[i].opens) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PortList,
    ::testing::Values(
        ListCase{"Nothing", {}, {}, {}},
        // Numbers, not text: COM2 before COM10; a port named twice once.
        ListCase{"ByNumber",
                 {"COM12", "COM5", "COM10", "COM2", "com5"},
                 {},
                 {{"COM2", "COM2", "\\\\.\\COM2"},
                  {"COM5", "COM5", "\\\\.\\COM5"},
                  {"COM10", "COM10", "\\\\.\\COM10"},
                  {"COM12", "COM12", "\\\\.\\COM12"}}},
        // The device manager's names where it has them, matched in any case;
        // one that does not say its port gets it after it.
        ListCase{"FriendlyNames",
                 {"COM7", "COM3", "COM1"},
                 {{"COM7", "USB Serial Port (COM7)"}, {"com3", "Modem"}, {"COM9", "Gone (COM9)"}},
                 {{"COM1", "COM1", "\\\\.\\COM1"},
                  {"COM3", "Modem (COM3)", "\\\\.\\COM3"},
                  {"COM7", "USB Serial Port (COM7)", "\\\\.\\COM7"}}},
        // A driver's own names: last, by name, opened as they are.
        ListCase{"OtherNames",
                 {"CNCA0", "COM4", "", "BTSER"},
                 {},
                 {{"COM4", "COM4", "\\\\.\\COM4"}, {"BTSER", "BTSER", "BTSER"}, {"CNCA0", "CNCA0", "CNCA0"}}},
        ListCase{"NotQuitePortNumbers",
                 {"COM05", "COMX", "COM3"},
                 {},
                 {{"COM3", "COM3", "\\\\.\\COM3"}, {"COM05", "COM05", "COM05"}, {"COMX", "COMX", "COMX"}}}),
    [](const ::testing::TestParamInfo<ListCase>& param) { return std::string(param.param.title); });

}  // namespace
