// The port map: which device a Windows port name stands for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include "platform/portmap.h"
#include "tests/support/devroot.h"

namespace {

// One look-up with the text of both sources. nullopt means that the source does not exist, which
// differs from a text that lacks the name.
struct MapCase {
    const char* title;
    const char* name;
    std::optional<std::string> environment;
    std::optional<std::string> file;
    const char* expected;
};

// Test names show the case, not the bytes of the record.
void PrintTo(const MapCase& c, std::ostream* out) { *out << c.title; }

class PortMap : public ::testing::TestWithParam<MapCase> {};

// Passes both texts in directly, so the result depends on neither the real environment nor a real
// file.
TEST_P(PortMap, Resolves) {
    const MapCase& c = GetParam();
    EXPECT_EQ(quellix::portmap::resolve(c.name, c.environment, c.file), c.expected);
}

// com1 stands in both texts with different targets, so the result shows which source was used.
// com3 stands only in the file.
const std::string env = "com1=/dev/ttyUSB0,com2=/dev/pts/7";
// Holds a comment, an empty line, a line ending in \r\n and blanks around the equals sign. The
// expected targets carry none of this, so the parser has to trim both ends.
const std::string file = "# adapters on this bench\n\ncom1=/dev/from-file\r\ncom3 = /dev/ttyACM0 \n";

// Without a mapping, comN becomes ttyS with N-1, so com4 gives /dev/ttyS3. Numbers above nine
// count only in the device namespace form: \\.\com12 gives /dev/ttyS11, but plain com10 comes back
// unchanged. In the junk case one entry has no equals sign, one has no key and one has no value,
// and com1 between them is still found.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortMap,
    ::testing::Values(MapCase{"EnvironmentFirst", "com1", env, file, "/dev/ttyUSB0"},
                      MapCase{"AnyCase", "COM2", env, file, "/dev/pts/7"},
                      MapCase{"MixedCase", "cOm2", env, std::nullopt, "/dev/pts/7"},
                      MapCase{"FileWhenEnvironmentLacksIt", "com3", env, file, "/dev/ttyACM0"},
                      MapCase{"FileWithoutEnvironment", "com1", std::nullopt, file, "/dev/from-file"},
                      MapCase{"DefaultWhenNeitherHasIt", "com4", env, file, "/dev/ttyS3"},
                      MapCase{"DefaultCom1", "com1", std::nullopt, std::nullopt, "/dev/ttyS0"},
                      MapCase{"DeviceNamespaceForm", "\\\\.\\COM3", std::nullopt, std::nullopt, "/dev/ttyS2"},
                      MapCase{"DeviceNamespaceAboveNine", "\\\\.\\com12", std::nullopt, std::nullopt, "/dev/ttyS11"},
                      MapCase{"DeviceNamespaceMapped", "\\\\.\\COM2", env, std::nullopt, "/dev/pts/7"},
                      MapCase{"KeysInEitherForm", "com5", std::string("\\\\.\\COM5=/dev/five"), std::nullopt,
                              "/dev/five"},
                      MapCase{"BlanksAndJunkEntries", "com1", std::string(" junk, =x , com1 = /dev/a ,com2="),
                              std::nullopt, "/dev/a"},
                      MapCase{"EmptyValueIsNoMapping", "com2", std::string("com2="), std::nullopt, "/dev/ttyS1"},
                      MapCase{"VirtualPortAsTarget", "com1", std::string("com1=vnull0a"), std::nullopt, "vnull0a"},
                      MapCase{"AbsolutePathAsGiven", "/dev/ttyUSB1", env, file, "/dev/ttyUSB1"},
                      MapCase{"PlainNamesAreNotPortNames", "com10", env, file, "com10"},
                      MapCase{"NoPortZero", "com0", env, file, "com0"},
                      MapCase{"NoLeadingZero", "com01", env, file, "com01"},
                      MapCase{"NoTrailingText", "com1x", env, file, "com1x"}, MapCase{"Empty", "", env, file, ""}),
    [](const auto& param) { return std::string(param.param.title); });

using quellix::portmap::Mapping;
using quellix::portmap::Source;

// Where a name leads when adapters are present: an explicit mapping wins,
// then comN takes the Nth adapter, then the built-in port.
struct SourceCase {
    const char* title;
    const char* name;
    std::optional<std::string> environment;
    std::optional<std::string> file;
    // Holds the target and the source that supplied it, so a right path found for the wrong reason
    // fails as well.
    Mapping expected;
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.title; }

class PortMapWithAdapters : public ::testing::TestWithParam<SourceCase> {};

// Two entries make com3 the first name without an adapter. The list is handed to map, so no device
// folder has to exist for these cases.
const std::vector<std::string> twoAdapters = {"/dev/serial/by-id/usb-A", "/dev/serial/by-id/usb-B"};

TEST_P(PortMapWithAdapters, DecidesByTheFirstSourceThatKnowsTheName) {
    const SourceCase& c = GetParam();
    EXPECT_EQ(quellix::portmap::map(c.name, c.environment, c.file, twoAdapters), c.expected);
}

// The number picks the adapter by position: com2 takes index 1, usb-B, while com3 would need index
// 2, past the end, and falls to /dev/ttyS2. Names that are not port names come back as
// Source::Given, even with mappings and adapters present.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortMapWithAdapters,
    ::testing::Values(
        SourceCase{"FirstAdapter", "com1", std::nullopt, std::nullopt, {"/dev/serial/by-id/usb-A", Source::Adapter}},
        SourceCase{"SecondAdapter", "COM2", std::nullopt, std::nullopt, {"/dev/serial/by-id/usb-B", Source::Adapter}},
        SourceCase{"DeviceNamespaceForm",
                   "\\\\.\\COM2",
                   std::nullopt,
                   std::nullopt,
                   {"/dev/serial/by-id/usb-B", Source::Adapter}},
        SourceCase{"LeftOverNameKeepsTheDefault", "com3", std::nullopt, std::nullopt, {"/dev/ttyS2", Source::Default}},
        SourceCase{"EnvironmentWins", "com1", env, file, {"/dev/ttyUSB0", Source::Environment}},
        SourceCase{"FileWins", "com3", std::nullopt, file, {"/dev/ttyACM0", Source::File}},
        SourceCase{"FileWinsOverAnAdapter", "com1", std::nullopt, file, {"/dev/from-file", Source::File}},
        // A mapping of one name moves no other name: com2 stays the second adapter.
        SourceCase{"OtherNamesKeepTheirPlace",
                   "com2",
                   std::string("com1=/dev/pts/7"),
                   std::nullopt,
                   {"/dev/serial/by-id/usb-B", Source::Adapter}},
        SourceCase{"PathAsGiven", "/dev/ttyUSB1", env, file, {"/dev/ttyUSB1", Source::Given}},
        SourceCase{"VirtualPortAsGiven", "vnull0a", env, file, {"vnull0a", Source::Given}}),
    [](const auto& param) { return std::string(param.param.title); });

namespace fs = std::filesystem;
using quellix::test::DeviceRoot;

// The Prolific link is made first but sorts after the FTDI one, so the expected order a, b can
// only come from the names and not from the order of plugging.
TEST(Adapters, ByIdLinksInNameOrderSoAnAdapterKeepsItsPlaceWhenPluggedAgain) {
    DeviceRoot dev;
    dev.node("ttyUSB0");  // kernel names count only without udev's links
    const std::string b = dev.plug("usb-Prolific_PL2303-if00-port0", "/dev/null");
    const std::string a = dev.plug("usb-FTDI_FT232R_A1-if00-port0", "/dev/null");
    // A dot sorts before the letter u, so this entry would take first place and move both adapters
    // if it were not skipped.
    fs::create_symlink("/dev/null", fs::path(dev.path()) / "serial" / "by-id" / ".hidden");
    EXPECT_EQ(quellix::portmap::adapters(dev.path()), (std::vector<std::string>{a, b}));

    dev.unplug("usb-FTDI_FT232R_A1-if00-port0");
    // While the first adapter is out, the other one moves up to its place. The order is restored
    // once it is plugged in again.
    EXPECT_EQ(quellix::portmap::adapters(dev.path()), (std::vector<std::string>{b}));
    dev.plug("usb-FTDI_FT232R_A1-if00-port0", "/dev/null");  // back, after the other one
    EXPECT_EQ(quellix::portmap::adapters(dev.path()), (std::vector<std::string>{a, b}));
}

TEST(Adapters, WithoutUdevKernelNamesInNumberOrderUsbBeforeAcm) {
    DeviceRoot dev;
    // Only ttyUSB or ttyACM followed by a plain number counts. ttyUSB has no number, ttyUSB01 has
    // a leading zero, ttyUSB1x has text after it and xttyUSB3 has text before it, while ttyS0 and
    // ttyAMA0 are other kinds of port.
    for (const char* name : {"ttyUSB10", "ttyACM0", "ttyUSB2", "ttyS0", "ttyUSB", "ttyUSB01", "ttyUSB1x", "ttyACM1",
                             "ttyUSB0", "xttyUSB3", "ttyAMA0"}) {
        dev.node(name);
    }
    const std::string root = dev.path() + "/";
    // Sorting as text would put ttyUSB10 before ttyUSB2. ttyACM0 comes after ttyUSB10 because the
    // kind is compared before the number.
    EXPECT_EQ(quellix::portmap::adapters(dev.path()),
              (std::vector<std::string>{root + "ttyUSB0", root + "ttyUSB2", root + "ttyUSB10", root + "ttyACM0",
                                        root + "ttyACM1"}));
}

// udev removes the folder with the last link; an empty one left behind means
// the same: no links, so the kernel names are looked at.
TEST(Adapters, AnEmptyByIdFolderFallsBackToKernelNames) {
    DeviceRoot dev;
    fs::create_directories(fs::path(dev.path()) / "serial" / "by-id");
    const std::string acm = dev.node("ttyACM3");
    EXPECT_EQ(quellix::portmap::adapters(dev.path()), (std::vector<std::string>{acm}));
}

TEST(Adapters, NoneInAMissingOrEmptyRoot) {
    DeviceRoot dev;
    // The first root exists but holds no adapters, the second does not exist at all. Both must
    // give an empty list and not an exception.
    EXPECT_TRUE(quellix::portmap::adapters(dev.path()).empty());
    EXPECT_TRUE(quellix::portmap::adapters(dev.path() + "/nothing-here").empty());
}

// Nothing is kept between two look-ups: what is plugged in, taken out or
// mapped in between counts at once.
TEST(Current, LooksAgainEachTime) {
    // current is given no path, so it depends on this object for the place where it looks. It has
    // to be created before the first look-up.
    DeviceRoot dev;
    EXPECT_EQ(quellix::portmap::current("com1"), (Mapping{"/dev/ttyS0", Source::Default}));
    const std::string link = dev.plug("usb-FTDI_FT232R_A1-if00-port0", "/dev/null");
    EXPECT_EQ(quellix::portmap::current("com1"), (Mapping{link, Source::Adapter}));
    EXPECT_EQ(quellix::portmap::resolve("com1"), link);

    const fs::path ports = fs::path(dev.path()) / "config" / "quellix" / "ports";
    // An ofstream creates the file but not its folder, so the folder must be there first.
    fs::create_directories(ports.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is written before
    // the next look-up reads it.
    std::ofstream(ports) << "com1=/dev/from-file\n";
    EXPECT_EQ(quellix::portmap::current("com1"), (Mapping{"/dev/from-file", Source::File}));
    ::setenv("QUELLIX_PORTS", "com1=/dev/from-env", 1);  // the fixture puts the old value back
    // The adapter, the file and the variable all offer com1 at this point, and the variable must
    // win.
    EXPECT_EQ(quellix::portmap::current("com1"), (Mapping{"/dev/from-env", Source::Environment}));

    ::unsetenv("QUELLIX_PORTS");
    fs::remove(ports);
    // With this the last of the three sources is gone, and com1 must be back at its built-in port.
    dev.unplug("usb-FTDI_FT232R_A1-if00-port0");
    EXPECT_EQ(quellix::portmap::current("com1"), (Mapping{"/dev/ttyS0", Source::Default}));
}

TEST(Describe, SaysWhereTheNameLeadsAndWhy) {
    // Needed for the Source::File text, which names the ports file under the folder this object
    // sets up.
    DeviceRoot dev;
    using quellix::portmap::describe;
    EXPECT_EQ(describe("com1", {"/dev/ttyUSB0", Source::Environment}), "com1 → /dev/ttyUSB0 (QUELLIX_PORTS)");
    EXPECT_EQ(describe("com2", {"/dev/x", Source::File}), "com2 → /dev/x (" + dev.path() + "/config/quellix/ports)");
    EXPECT_EQ(describe("com1", {"/dev/serial/by-id/usb-A", Source::Adapter}),
              "com1 → /dev/serial/by-id/usb-A (serial adapter present)");
    EXPECT_EQ(describe("com3", {"/dev/ttyS2", Source::Default}),
              "com3 → /dev/ttyS2 (default: no mapping, no adapter for it)");
}

}  // namespace
