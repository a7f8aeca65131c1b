// quellix-sim: the measuring-device simulator as a program. Serves until
// SIGINT or SIGTERM, then closes the line and removes its link.
#include "device/options.h"
#include "device/simulator.h"
#include "quellix_version.h"

#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <exception>

namespace {

// The read end becomes config.stopFd in serve(); the handler, which gets no context argument,
// writes to the other end.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the serving thread sees the pipe readable.
extern "C" void onSignal(int) {
    const char byte = 1;
    // The pipe is non-blocking, so a full one cannot stall the handler. Losing the byte then does
    // no harm, since unread ones already keep the read end readable.
    [[maybe_unused]] const auto ignored = ::write(signalPipe[1], &byte, 1);
}

// The pipe has to exist before either handler is installed, or an early signal would write to
// descriptor -1. On failure errno is left for perror() in main().
bool catchSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A reader of --print-ports that goes away must not kill us before the
    // link is removed; failed writes to standard output are ignored instead.
    std::signal(SIGPIPE, SIG_IGN);
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

bool setLog(quellix::device::Options& options, std::FILE*& file) {
    if (options.quiet) return true;
    file = options.logFile.empty() ? stderr : std::fopen(options.logFile.c_str(), "w");
    if (file == nullptr) {
        std::perror(("quellix-sim: cannot write the log " + options.logFile).c_str());
        return false;
    }
    // Keeps a copy of the FILE pointer, so the stream must outlive the simulator: main() closes it
    // only after serve() has returned.
    options.config.log = [file](const std::string& line) {
        std::fputs(line.c_str(), file);
        std::fputc('\n', file);
        std::fflush(file);
    };
    return true;
}

// With a link configured, the first line names the link, which follows the device to its new
// terminal after a hang-up; the second names the terminal opened at the start.
void printPorts(const quellix::device::Options& options, const std::string& path) {
    const std::string& stable = options.config.link.empty() ? path : options.config.link;
    std::printf("%s=%s\n%s\n", options.com.c_str(), stable.c_str(), path.c_str());
    std::fflush(stdout);
}

int serve(quellix::device::Options& options) {
    options.config.stopFd = signalPipe[0];
    quellix::device::Simulator simulator(options.config);
    try {
        const std::string path = simulator.start();
        if (options.printPorts) printPorts(options, path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quellix-sim: %s\n", e.what());
        return 1;
    }
    // Blocks until a signal makes the pipe readable or the serving thread fails; error() is empty
    // in the first case.
    simulator.wait();
    if (const std::string error = simulator.error(); !error.empty()) {
        std::fprintf(stderr, "quellix-sim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// Exit status is 2 for a bad command line, 1 for a failure while setting up or serving, and 0
// otherwise.
int main(int argc, char* argv[]) {
    quellix::device::Options options;
    std::string error;
    if (!quellix::device::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "quellix-sim: %s\nTry 'quellix-sim --help' for the options.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(quellix::device::usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quellix-sim %s\n", quellix::kVersion);
        return 0;
    }
    if (!catchSignals()) {
        std::perror("quellix-sim: cannot catch signals");
        return 1;
    }
    std::FILE* log = nullptr;
    if (!setLog(options, log)) return 1;
    const int status = serve(options);
    if (log != nullptr && log != stderr) std::fclose(log);
    return status;
}
