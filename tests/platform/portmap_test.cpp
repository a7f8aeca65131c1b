// The port map: which device a Windows port name stands for.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/portmap.h"

namespace {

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

TEST_P(PortMap, Resolves) {
    const MapCase& c = GetParam();
    EXPECT_EQ(quellix::portmap::resolve(c.name, c.environment, c.file), c.expected);
}

const std::string env = "com1=/dev/ttyUSB0,com2=/dev/pts/7";
const std::string file = "# adapters on this bench\n\ncom1=/dev/from-file\r\ncom3 = /dev/ttyACM0 \n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PortMap,
    ::testing::Values(
        MapCase{"EnvironmentFirst", "com1", env, file, "/dev/ttyUSB0"},
        MapCase{"AnyCase", "COM2", env, file, "/dev/pts/7"},
        MapCase{"MixedCase", "cOm2", env, std::nullopt, "/dev/pts/7"},
        MapCase{"FileWhenEnvironmentLacksIt", "com3", env, file, "/dev/ttyACM0"},
        MapCase{"FileWithoutEnvironment", "com1", std::nullopt, file, "/dev/from-file"},
        MapCase{"DefaultWhenNeitherHasIt", "com4", env, file, "/dev/ttyS3"},
        MapCase{"DefaultCom1", "com1", std::nullopt, std::nullopt, "/dev/ttyS0"},
        MapCase{"DeviceNamespaceForm", "\\\\.\\COM3", std::nullopt, std::nullopt, "/dev/ttyS2"},
        MapCase{"DeviceNamespaceAboveNine", "\\\\.\\com12", std::nullopt, std::nullopt, "/dev/ttyS11"},
        MapCase{"DeviceNamespaceMapped", "\\\\.\\COM2", env, std::nullopt, "/dev/pts/7"},
        MapCase{"KeysInEitherForm", "com5", std::string("\\\\.\\COM5=/dev/five"), std::nullopt, "/dev/five"},
        MapCase{"BlanksAndJunkEntries", "com1", std::string(" junk, =x , com1 = /dev/a ,com2="), std::nullopt,
                "/dev/a"},
        MapCase{"EmptyValueIsNoMapping", "com2", std::string("com2="), std::nullopt, "/dev/ttyS1"},
        MapCase{"VirtualPortAsTarget", "com1", std::string("com1=vnull0a"), std::nullopt, "vnull0a"},
        MapCase{"AbsolutePathAsGiven", "/dev/ttyUSB1", env, file, "/dev/ttyUSB1"},
        MapCase{"PlainNamesAreNotPortNames", "com10", env, file, "com10"},
        MapCase{"NoPortZero", "com0", env, file, "com0"},
        MapCase{"NoLeadingZero", "com01", env, file, "com01"},
        MapCase{"NoTrailingText", "com1x", env, file, "com1x"},
        MapCase{"Empty", "", env, file, ""}),
    [](const auto& param) { return std::string(param.param.title); });

}  // namespace
