// quellix-log: records the measuring device unattended, one row per reply,
// until a duration, a count of replies or SIGINT/SIGTERM. See --help.
#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tools/log/options.h"
#include "tools/log/output.h"
#include "tools/log/session.h"
#include "tools/log/statusline.h"
#include "tools/log/storedsettings.h"

namespace {

using namespace quellix::logtool;

int stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t stopSignals = 0;

// The first SIGINT or SIGTERM asks the session to stop through the pipe,
// which it waits on; a second one ends the program at once, in case
// something should ever keep the first from being heard.
extern "C" void onStopSignal(int number) {
    if (stopSignals != 0) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    stopSignals = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

bool catchStopSignals() {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // A reader of standard output that goes away ends the recording with a
    // message (the write fails), not silently by the signal.
    std::signal(SIGPIPE, SIG_IGN);
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void say(const std::string& text) { std::fprintf(stderr, "quellix-log: %s\n", text.c_str()); }

int record(const Options& options) {
    std::string error;
    if (!outputAllowed(options, error)) {
        say(error);
        return 1;
    }
    if (!catchStopSignals()) {
        say("cannot catch SIGINT and SIGTERM");
        return 1;
    }
    StatusLine statusLine(STDERR_FILENO, ::isatty(STDERR_FILENO) == 1);
    Session session(options, windowSettings(), {stopPipe[0], say, &statusLine});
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
