// quellix-log: records the measuring device unattended, one row per reply,
// until a duration, a count of replies or an interrupt (Ctrl-C, SIGTERM).
// See --help.
#include <cstdio>
#include <exception>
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
        say(openFailureMessage(options.port, session.portPath(), session.openError()));
        return 1;
    }
    Output out;
    if (!out.open(options, error)) {
        say(error);
        return 1;
    }
    const int status = session.run(out);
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
