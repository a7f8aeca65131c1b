// quellix-log's service commands and what a service's options must be, the
// same on every system (the service manager's side runs under Wine:
// tests/service_win).
#include "tools/log/service.h"

#include <gtest/gtest.h>

#include <vector>

namespace quellix::logtool {
namespace {

using Kind = ServiceCommand::Kind;

// Tables of cases drive three functions: parseServiceCommand, which reads a service command from
// the arguments, checkServiceOptions, which returns an empty string or the reason for refusal, and
// serviceLogFile, which derives the path for messages. Messages are matched by a fragment, so
// their wording may grow around it. The option tests start from serviceOptions, whose result is
// acceptable when given a full path, and change one thing at a time.
struct CommandCase {
    // Views into string literals, which outlive the table; a case built from a temporary
    // std::string would dangle.
    std::vector<std::string_view> args;
    Kind kind;
    std::string name;
    std::string config;
};

TEST(ServiceCommand, ReadsEachCommandInBothSpellings) {
    // Arguments without a service command are still a success, with Kind::None and an empty name
    // and config, even when --config is among them.
    const std::vector<CommandCase> cases = {
        {{}, Kind::None, "", ""},
        {{"--port", "com5", "--config", "lab.toml"}, Kind::None, "", ""},
        {{"--service-install", "bench2", "--config", "C:\\lab\\q.toml"}, Kind::Install, "bench2", "C:\\lab\\q.toml"},
        {{"--service-install=bench2", "--config=q.toml"}, Kind::Install, "bench2", "q.toml"},
        {{"--service-remove", "bench2"}, Kind::Remove, "bench2", ""},
        {{"--service-remove=tank_3.a"}, Kind::Remove, "tank_3.a", ""},
        {{"--service", "bench2", "--config", "C:\\lab\\q.toml"}, Kind::Run, "bench2", "C:\\lab\\q.toml"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ServiceCommand command;
        command.kind = Kind::Remove;  // replaced whatever it held
        std::string error;
        // ASSERT ends the whole test at the first refused case, as the fields below mean nothing
        // after a failure.
        ASSERT_TRUE(parseServiceCommand(c.args, command, error)) << error;
        EXPECT_EQ(command.kind, c.kind);
        EXPECT_EQ(command.name, c.name);
        EXPECT_EQ(command.config, c.config);
    }
}

TEST(ServiceCommand, RefusesWhatAServiceCannotBe) {
    // A missing name and an empty one are refused differently: "--service-install" alone needs a
    // name, while "--service-install=" gives one that is not valid.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
        {{"--service-install"}, "--service-install needs a service name"},
        {{"--service-install", "..\\x", "--config", "q.toml"}, "is not a service name"},
        {{"--service-remove", "a b"}, "is not a service name"},
        {{"--service-install="}, "is not a service name"},
        {{"--service-install", "bench"}, "--service-install needs --config FILE and nothing else"},
        {{"--service", "bench"}, "--service needs --config FILE"},
        {{"--service-install", "bench", "--config", "q.toml", "--port", "com1"}, "and nothing else"},
        {{"--service-install", "bench", "--config", "a", "--config", "b"}, "and nothing else"},
        {{"--service-install", "bench", "--config="}, "the file's name is empty"},
        {{"--service-remove", "bench", "--config", "q.toml"}, "takes the service's name and nothing else"},
        {{"--config", "q.toml", "--service-install", "bench"}, "--service-install comes first"},
        {{"--port", "com5", "--service=bench"}, "--service comes first"},
    };
    for (const auto& [args, wanted] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        ServiceCommand command;
        std::string error;
        EXPECT_FALSE(parseServiceCommand(args, command, error));
        EXPECT_NE(error.find(wanted), std::string::npos) << error;
        EXPECT_EQ(command.kind, Kind::None);
    }
}

// Options as a service's configuration file would give them.
Options serviceOptions(std::string out) {
    Options o;
    o.ports = {PortChoice{"tank", "com5"}};
    o.out = std::move(out);
    // Without append or force the check refuses the options, which would hide the reason a case is
    // after.
    o.append = true;
    return o;
}

TEST(ServiceOptions, NeedAFullPathKeptOverARestart) {
    struct Case {
        Options options;
        std::string wanted;  // empty: taken
    };
    Options none = serviceOptions("");
    Options neither = serviceOptions("C:\\lab\\{name}.csv");
    neither.append = false;
    // Copied from neither, so append stays false and force alone must make the options acceptable.
    Options forced = neither;
    forced.force = true;
    Options spool = serviceOptions("C:\\lab\\{name}.csv");
    spool.spool = "spool";
    Options cert = serviceOptions("C:\\lab\\{name}.csv");
    cert.certFile = "C:\\certs\\me.pem";
    // Only the key is relative, so the message must name key and not the certificate.
    cert.keyFile = "me.key";
    // Both Windows and POSIX full paths are taken on every system. "C:lab.csv" is refused because,
    // with no separator after the colon, it depends on the drive's current folder.
    const std::vector<Case> cases = {
        {serviceOptions("C:\\lab\\{name}.csv"), ""},
        {serviceOptions("c:/lab/{name}.csv"), ""},
        {serviceOptions("\\\\server\\lab\\{name}.csv"), ""},
        {serviceOptions("/srv/lab/{name}.csv"), ""},
        {forced, ""},
        {none, "no standard output"},
        {serviceOptions("{name}.csv"), "give out as a full path"},
        {serviceOptions("C:lab.csv"), "give out as a full path"},
        {serviceOptions("lab\\{name}.csv"), "give out as a full path"},
        {neither, "give append = true"},
        {spool, "give spool as a full path"},
        {cert, "give key as a full path"},
    };
    for (const Case& c : cases) {
        // Several cases share the same out, so the trace alone does not tell them apart; the
        // wanted text does.
        SCOPED_TRACE(c.options.out);
        const std::string wrong = checkServiceOptions(c.options);
        // Finding an empty string succeeds in any message, so accepted cases need an exact
        // comparison.
        if (c.wanted.empty())
            EXPECT_EQ(wrong, "");
        else
            EXPECT_NE(wrong.find(c.wanted), std::string::npos) << wrong;
    }
}

TEST(ServiceOptions, MessagesGoBesideTheFirstInstrumentsRows) {
    // The name is filled in before the last component is replaced: "/srv/lab/{name}/{date}.csv"
    // gives the folder "/srv/lab/tank". A bare file name has no folder, so the log has none
    // either.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\lab\\{name}.csv", "C:\\lab\\bench2.log"},
        {"/srv/lab/{name}/{date}.csv", "/srv/lab/tank/bench2.log"},
        {"C:/lab/tank.csv", "C:/lab/bench2.log"},
        {"tank.csv", "bench2.log"},
    };
    for (const auto& [out, wanted] : cases) {
        Options o = serviceOptions(out);
        // A second instrument shows that the first one decides: picking this one would give
        // "/srv/lab/other/bench2.log".
        o.ports.push_back(PortChoice{"other", "com6"});
        EXPECT_EQ(serviceLogFile(o, "bench2"), wanted);
    }
}

}  // namespace
}  // namespace quellix::logtool
