// quellix-log: records the measuring device unattended, one row per reply,
// until a duration, a count of replies or an interrupt (Ctrl-C, SIGTERM).
// See --help.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/waiting.h"
#include "tools/log/options.h"
#include "tools/log/output.h"
#include "tools/log/session.h"
#include "tools/log/statusline.h"
#include "tools/log/storedsettings.h"

namespace {

using namespace quellix::logtool;

void say(const std::string& text) { std::fprintf(stderr, "quellix-log: %s\n", text.c_str()); }

int record(const Options& options) {
    std::string error;
    if (!outputAllowed(options, error)) {
        say(error);
        return 1;
    }
    // Lives until the program ends: the interrupts are routed to it.
    static StopRequest stop;
    if (!stop.catchInterrupts()) {
        say("cannot catch the interrupt and termination requests");
        return 1;
    }
    StatusLine statusLine(kStandardError, statusTerminal());
    Session session(options, windowSettings(), {&stop, say, &statusLine});
    if (!session.openPort()) {
        say(session.openFailure());
        return 1;
    }
    // Standard output, or a file for each instrument.
    const std::vector<PortChoice> ports = instruments(options);
    std::vector<std::unique_ptr<Output>> outs;
    for (std::size_t i = 0; i < (options.out.empty() ? 1 : ports.size()); ++i) {
        outs.push_back(std::make_unique<Output>());
        if (!outs.back()->open(options, ports[i].name, error)) {
            say(error);
            return 1;
        }
    }
    std::vector<Output*> each;
    for (std::size_t i = 0; i < ports.size(); ++i) each.push_back(outs[options.out.empty() ? 0 : i].get());
    const int status = options.out.empty() ? session.run(*outs.front()) : session.run(each);
    for (const std::string& line : session.summary()) say(line);
    return status;
}

}  // namespace

int main(int argc, char** argv) try {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    Options options;
    std::string error;
    if (!parseOptions(args, options, error)) {
        say(error + " (quellix-log --help lists the options)");
        return 2;
    }
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    return record(options);
} catch (const std::exception& e) {
    say(e.what());
    return 1;
}
