// quellix-log's configuration file: what a good file sets, each mistake with
// its line, and the command line over the file.
#include "tools/log/config.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/log/options.h"

namespace quellix::logtool {
namespace {

using namespace std::chrono_literals;

// Messages begin with this path. The text is handed to readConfig separately, so these tests need
// no file there.
const std::string kPath = "/etc/quellix/bench3.toml";

// A bench of three instruments, one with its own speed and interval.
constexpr const char* kBench = R"(# bench 3
interval = 0.1
speed = 19200
out = "/var/lib/quellix/bench3-{name}.csv"
format = "csv"
append = true
publish = "mqtts://bench3@broker.lab:8883/quellix/bench3"
ca-file = "/etc/quellix/lab-ca.pem"
password-credential = "mqtt-password"
duration = "8h"

[[instrument]]
name = "tank1"
port = "/dev/serial/by-id/usb-FTDI-port0"

[[instrument]]
name = "tank2"
port = "com2"
speed = 9600
interval = "250ms"

[[instrument]]
port = "/dev/ttyACM0"
interval = 1
)";

TEST(Config, AGoodFileSetsTheOptionsAndTheInstruments) {
    Options o;
    std::string error;
    // The third argument says whether others can read the file. True is accepted here because the
    // text holds no password itself, just the name of a credential.
    ASSERT_TRUE(readConfig(kBench, kPath, true, {}, o, error)) << error;
    // A bare number is in seconds, so 0.1 becomes 100 ms; a string such as "250ms" or "8h" carries
    // its own unit.
    EXPECT_EQ(o.interval, 100ms);
    EXPECT_EQ(o.speed, 19200);
    EXPECT_EQ(o.out, "/var/lib/quellix/bench3-{name}.csv");
    EXPECT_TRUE(o.append);
    EXPECT_EQ(o.publish, "mqtts://bench3@broker.lab:8883/quellix/bench3");
    EXPECT_EQ(o.caFile, "/etc/quellix/lab-ca.pem");
    EXPECT_EQ(o.passwordCredential, "mqtt-password");
    EXPECT_EQ(o.duration, std::chrono::hours(8));
    const std::vector<PortChoice> in = instruments(o);
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].name, "tank1");
    EXPECT_EQ(in[0].port, "/dev/serial/by-id/usb-FTDI-port0");
    // tank1 gives neither speed nor interval and falls back to the file's 19200 and 100 ms, while
    // tank2's own 9600 and 250 ms win over them.
    EXPECT_EQ(speedOf(o, in[0]), 19200);
    EXPECT_EQ(intervalOf(o, in[0]), 100ms);
    EXPECT_EQ(speedOf(o, in[1]), 9600);
    EXPECT_EQ(intervalOf(o, in[1]), 250ms);
    // Named after its port, as on the command line.
    EXPECT_EQ(in[2].name, "ttyACM0");
    EXPECT_EQ(intervalOf(o, in[2]), 1s);
    // The {name} in the file's out is replaced by the instrument's name, which gives each
    // instrument its own file.
    EXPECT_EQ(outFor(o, in[1].name), "/var/lib/quellix/bench3-tank2.csv");

    // The credential resolves to its file in the folder systemd names.
    ASSERT_EQ(setenv("CREDENTIALS_DIRECTORY", "/run/credentials/quellix-log@bench3.service", 1), 0);
    // checkOptions does more than check: it also fills passwordFile with the folder, a slash and
    // the credential's name, so it has to run before the next line.
    EXPECT_EQ(checkOptions(o), "");
    EXPECT_EQ(o.passwordFile, "/run/credentials/quellix-log@bench3.service/mqtt-password");
    // The environment belongs to the whole process. Clearing it sets up the check below and keeps
    // the folder from reaching later tests.
    ASSERT_EQ(unsetenv("CREDENTIALS_DIRECTORY"), 0);
    Options outsideTheService;
    ASSERT_TRUE(readConfig(kBench, kPath, true, {}, outsideTheService, error)) << error;
    // Without the folder a credential cannot be resolved, and the message points to the systemd
    // setting that provides one.
    EXPECT_NE(checkOptions(outsideTheService).find("LoadCredential="), std::string::npos);
}

TEST(Config, PortsAsOnTheCommandLineAndAnEmptyFile) {
    Options o;
    std::string error;
    ASSERT_TRUE(readConfig("port = [\"a=com1\", \"/dev/ttyUSB1\"]\n", kPath, true, {}, o, error)) << error;
    // "a=com1" splits into name and port; an entry without a name takes the last part of its path,
    // here ttyUSB1. The order of the list is kept.
    EXPECT_EQ(instruments(o), (std::vector<PortChoice>{{"a", "com1"}, {"ttyUSB1", "/dev/ttyUSB1"}}));
    Options one;
    ASSERT_TRUE(readConfig("port = \"com3\"\n", kPath, true, {}, one, error)) << error;
    // A single string lands in the plain port option, the one that holds com1 when nothing is
    // given.
    EXPECT_EQ(one.port, "com3");
    // Nothing given, nothing changed: the defaults stay the program's.
    Options empty;
    ASSERT_TRUE(readConfig("# nothing yet\n", kPath, true, {}, empty, error)) << error;
    EXPECT_EQ(empty.port, "com1");
    EXPECT_EQ(empty.interval, 1s);
}

// Each mistake is refused with the file, the line it is on and what is
// wrong; a password never shows in the message.
TEST(Config, EachMistakeIsToldWithItsLine) {
    struct Case {
        const char* text;
        int line;
        const char* says;
        // Set just for the case about a readable password. The case with a number as password
        // leaves it false, so that the message about the type is the one expected.
        bool othersCanRead = false;
    };
    for (const Case& c : {
             Case{"interval = 1\nspead = 9600\n", 2, "unknown key 'spead'"},
             Case{"[broker]\nurl = \"mqtt://h\"\n", 1, "unknown key 'broker'"},
             Case{"config = \"other.toml\"\n", 1, "unknown key 'config'"},
             Case{"help = true\n", 1, "unknown key 'help'"},
             Case{"[[instrument]]\nport = \"com1\"\nbaud = 9600\n", 3, "unknown key 'baud' in an [[instrument]]"},
             Case{"append = \"yes\"\n", 1, "append must be true or false"},
             Case{"\n\nspeed = 9600.5\n", 3, "speed must be a whole number or a string"},
             Case{"out = 5\n", 1, "out must be a string"},
             Case{"interval = true\n", 1, "interval must be a number of seconds"},
             Case{"speed = 9601\n", 1, "speed '9601' is not one of 2400, 9600"},
             Case{"interval = 0.01\n", 1, "is below the shortest interval"},
             Case{"count = 0\n", 1, "count '0' is not a whole number from 1 up"},
             Case{"format = \"xml\"\n", 1, "is neither csv nor jsonl"},
             Case{"publish = \"mqtt://broker.lab:99999/lab\"\n", 1, "has a port other than 1 to 65535"},
             Case{"instrument = \"com1\"\n", 1, "instrument must be tables, each headed [[instrument]]"},
             Case{"[instrument]\nport = \"com1\"\n", 1, "instrument must be tables"},
             Case{"port = 5\n", 1, "port must be a string"},
             Case{"port = \"com1\"\n[[instrument]]\nport = \"com2\"\n", 1, "not both"},
             Case{"[[instrument]]\nname = \"a\"\n", 1, "an [[instrument]] needs a port"},
             Case{"[[instrument]]\nname = \"a\"\nport = \"\"\n", 2, "names no port"},
             Case{"[[instrument]]\nport = 1\n", 2, "an instrument's port must be a string"},
             Case{"[[instrument]]\nname = \"a/b\"\nport = \"com1\"\n", 2, "has a name other than letters"},
             Case{"[[instrument]]\nport = \"com1\"\nspeed = 100\n", 3, "speed '100' is not one of"},
             Case{"[[instrument]]\nname = \"a\"\nport = \"com1\"\n\n[[instrument]]\nname = \"a\"\nport = \"com2\"\n", 6,
                  "repeats the name 'a'"},
             Case{"publish = \"mqtt://u@h\"\npassword = \"hunter2\"\n", 2, "a password in a file every user can read",
                  true},
             Case{"password = 12\n", 1, "password must be a string"},
             Case{"speed = 9600\nspeed = 2400\n", 2, ""},  // a key given twice: the parser's own words
             Case{"interval = \n", 1, ""},
             Case{"[[instrument]]\nname = \"a\"\nport = \"com1\n", 3, ""},
         }) {
        // Fresh for each case, so nothing a refused file may have set carries over to the next.
        Options o;
        std::string error;
        EXPECT_FALSE(readConfig(c.text, kPath, c.othersCanRead, {}, o, error)) << c.text;
        // The prefix pins file and line together: for the misspelt speed key it is the path
        // followed by ":2: ". The right words at the wrong line still fail.
        EXPECT_TRUE(error.starts_with(kPath + ":" + std::to_string(c.line) + ": ")) << c.text << "\n" << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << "\n" << error;
        // Checked for every case, though one alone contains this password, so a new case that uses
        // it is covered too.
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
}

// A file on disk, as --config reads it, with the mode given.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs running side by side out of each
        // other's folders.
        dir_ =
            std::filesystem::temp_directory_path() / ("quellix-config-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& text, std::filesystem::perms mode) {
        const std::filesystem::path file = dir_ / "bench.toml";
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the mode changes. Setting the mode afterwards also allows one without write
        // permission for the owner.
        std::ofstream(file) << text;
        std::filesystem::permissions(file, mode);
        return file.string();
    }

    std::filesystem::path dir_;
};

// The password itself may be in a file its owner (and group) alone read.
TEST_F(ConfigFile, APasswordOnlyInAFileOthersCannotRead) {
    using std::filesystem::perms;
    const std::string text = "publish = \"mqtt://bench3@broker.lab\"\npassword = \"hunter2\"\n";
    // Modes 0600 and 0440 are both accepted: reading by the group is allowed. The file below has
    // 0604, where the bit for others alone makes the difference.
    for (perms mode : {perms::owner_read | perms::owner_write, perms::owner_read | perms::group_read}) {
        Options o;
        std::string error;
        EXPECT_TRUE(readConfigFile(write(text, mode), {}, o, error)) << error;
        EXPECT_EQ(o.password, "hunter2");
    }
    Options o;
    std::string error;
    const std::string path = write(text, perms::owner_read | perms::owner_write | perms::others_read);
    EXPECT_FALSE(readConfigFile(path, {}, o, error));
    EXPECT_TRUE(error.starts_with(path + ":2: ")) << error;
    EXPECT_FALSE(o.password);
    EXPECT_FALSE(readConfigFile((dir_ / "absent.toml").string(), {}, o, error));
    EXPECT_NE(error.find("cannot read the configuration"), std::string::npos) << error;
    // A path that exists but is a folder is refused as well.
    EXPECT_FALSE(readConfigFile(dir_.string(), {}, o, error));
}

// The command line replaces every value the file gives an option, the
// instruments' own included; what it does not give stays the file's.
TEST_F(ConfigFile, TheCommandLineReplacesWhatItGives) {
    const std::string path = write(std::string(kBench) + "\n", std::filesystem::perms::owner_all);
    const std::string config = "--config=" + path;
    struct Case {
        // These are views, so the strings behind them, config above all, must outlive the cases.
        std::vector<std::string_view> args;
        std::vector<std::string> names;
        // What the second instrument ends up with: tank2, which has a speed and an interval of its
        // own, or b where --port replaces the list.
        std::int32_t speedOfSecond;
        std::chrono::nanoseconds intervalOfSecond;
        bool append;
    };
    // --speed 57600 beats even tank2's own 9600, and --interval works the same way although it
    // stands before --config, so order does not matter. With --port the file's instruments go
    // altogether: b has no values of its own and takes the file's general 19200 and 100 ms.
    for (const Case& c : {
             Case{{config}, {"tank1", "tank2", "ttyACM0"}, 9600, 250ms, true},
             Case{{config, "--speed", "57600"}, {"tank1", "tank2", "ttyACM0"}, 57600, 250ms, true},
             Case{{"--interval", "10", config}, {"tank1", "tank2", "ttyACM0"}, 9600, 10s, true},
             Case{{config, "--port", "a=com3", "--port", "b=com4"}, {"a", "b"}, 19200, 100ms, true},
             Case{{config, "--force"}, {"tank1", "tank2", "ttyACM0"}, 9600, 250ms, false},
         }) {
        Options o;
        std::string error;
        // The file names a password credential, which needs this folder to resolve.
        ASSERT_EQ(setenv("CREDENTIALS_DIRECTORY", dir_.c_str(), 1), 0);
        ASSERT_TRUE(parseOptions(c.args, o, error)) << error;
        std::vector<std::string> names;
        for (const PortChoice& in : instruments(o)) names.push_back(in.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(speedOf(o, instruments(o)[1]), c.speedOfSecond);
        EXPECT_EQ(intervalOf(o, instruments(o)[1]), c.intervalOfSecond);
        EXPECT_EQ(o.append, c.append);
        // In these cases force and append exclude each other: --force on the command line switches
        // off the append = true that the file gives.
        EXPECT_EQ(o.force, !c.append);
        // The rest stays the file's.
        EXPECT_EQ(o.publish, "mqtts://bench3@broker.lab:8883/quellix/bench3");
        EXPECT_EQ(o.duration, std::chrono::hours(8));
    }
    // The password's source too: a file named here replaces the credential.
    Options o;
    std::string error;
    const std::vector<std::string_view> args = {config, "--password-file", "/etc/quellix/other.password"};
    // Cleared on purpose: the file's credential could not be resolved now, so parsing succeeds
    // only if --password-file has really displaced it.
    ASSERT_EQ(unsetenv("CREDENTIALS_DIRECTORY"), 0);
    ASSERT_TRUE(parseOptions(args, o, error)) << error;
    EXPECT_EQ(o.passwordFile, "/etc/quellix/other.password");
    EXPECT_EQ(o.passwordCredential, "");
}

// A mistake in the file is told even where the command line replaces the
// key, and a mistake on the command line before the file is read.
TEST_F(ConfigFile, MistakesAreToldWhateverReplacesThem) {
    const std::string path = write(
        "speed = 1200\n[[instrument]]\nname = \"a\"\nport = \"com1\"\n[[instrument]]\nname = \"a\"\nport = "
        "\"com2\"\n",
        std::filesystem::perms::owner_all);
    const std::string config = "--config=" + path;
    struct Case {
        std::vector<std::string_view> args;
        std::string says;
    };
    for (const Case& c : {
             Case{{config, "--speed", "9600"}, path + ":1: speed '1200'"},
             Case{{"--speed", "9600", "--port", "b=com2", config}, path + ":1: speed '1200'"},
             Case{{config, "--speed", "9601"}, "--speed '9601'"},
             Case{{"--config"}, "--config needs a value"},
         }) {
        Options o;
        std::string error;
        EXPECT_FALSE(parseOptions(c.args, o, error));
        EXPECT_TRUE(error.starts_with(c.says)) << error;
    }
    const std::string twice = write(
        "[[instrument]]\nname = \"a\"\nport = \"com1\"\n[[instrument]]\nname = \"a\"\nport "
        "= \"com2\"\n",
        std::filesystem::perms::owner_all);
    Options o;
    std::string error;
    const std::vector<std::string_view> args = {"--config", twice, "--port", "com1"};
    EXPECT_FALSE(parseOptions(args, o, error));
    EXPECT_TRUE(error.starts_with(twice + ":5: ")) << error;
}

}  // namespace
}  // namespace quellix::logtool
