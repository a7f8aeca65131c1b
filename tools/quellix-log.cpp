// quellix-log: records the measuring device unattended, one row per reply,
// until a duration, a count of replies or an interrupt (Ctrl-C, SIGTERM).
// See --help.
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/storedsettings.h"
#include "platform/waiting.h"
#include "quellix_version.h"
#include "tools/log/config.h"
#include "tools/log/options.h"
#include "tools/log/output.h"
#include "tools/log/publishing.h"
#include "tools/log/service.h"
#include "tools/log/session.h"
#include "tools/log/statusline.h"

namespace {

using namespace quellix::logtool;

// To standard error, or in a service to its file.
void say(const std::string& text) { std::fprintf(messageStream(), "quellix-log: %s\n", text.c_str()); }

// What the broker may take at the end, after the last row: short, so that
// a stop ends the run within a second whatever the broker does. What it has
// not acknowledged by then is counted and said (the files have every row).
constexpr std::chrono::milliseconds kPublishingEnd{700};

// Standard output, or a file for each instrument; each instrument's in
// `each`.
bool openOutputs(const Options& options, std::vector<std::unique_ptr<quellix::Output>>& outs,
                 std::vector<quellix::Output*>& each, std::string& error) {
    const std::vector<PortChoice> ports = instruments(options);
    for (std::size_t i = 0; i < (options.out.empty() ? 1 : ports.size()); ++i) {
        outs.push_back(std::make_unique<quellix::Output>());
        if (!openOutput(options, ports[i].name, *outs.back(), error)) return false;
    }
    for (std::size_t i = 0; i < ports.size(); ++i) each.push_back(outs[options.out.empty() ? 0 : i].get());
    return true;
}

// The publishing the options ask for, not yet started (null when none is);
// false with the reason when it cannot be used. Its messages come from its
// own thread too: the status line steps aside for them as for the
// session's.
bool publishingOf(const Options& options, StatusLine& statusLine, std::unique_ptr<Publishing>& publishing,
                  std::string& error) {
    if (options.publish.empty()) return true;
    const auto sayAside = [&statusLine](const std::string& text) {
        statusLine.clear();
        say(text);
    };
    publishing = makePublishing(options, sayAside, error);
    return publishing != nullptr;
}

// The closing summary, and the exit status: the files have every row, but
// the broker's refusal still fails the run, so that a service restarted on
// failure is seen failing.
int ended(const Session& session, int status, const std::string& refusal) {
    for (const std::string& line : session.summary()) say(line);
    if (refusal.empty()) return status;
    say("rows not published: " + refusal);
    return 1;
}

// Records until the end, or until stop is asked for: by Ctrl-C at a
// prompt, by the service manager in a service.
int record(const Options& options, StopRequest& stop) {
    std::string error;
    if (!outputAllowed(options, error)) {
        say(error);
        return 1;
    }
    // Files are opened again on SIGHUP (logrotate) instead of ending the
    // program; Windows has no such signal and rotates by --rotate alone.
    if (!options.out.empty()) quellix::catchReopenRequests();
    StatusLine statusLine(kStandardError, statusTerminal());
    SessionHooks hooks{&stop, say, &statusLine};
    // Made before anything is opened, so a password or TLS file that cannot
    // be used ends the run here; the broker hears nothing yet.
    std::unique_ptr<Publishing> publishing;
    if (!publishingOf(options, statusLine, publishing, error)) {
        say(error);
        return 1;
    }
    if (publishing) hooks.listener = publishing->sink();
    Session session(options, quellix::windowSettings(), hooks);
    if (!session.openPort()) {
        say(session.openFailure());
        return 1;
    }
    std::vector<std::unique_ptr<quellix::Output>> outs;
    std::vector<quellix::Output*> each;
    if (!openOutputs(options, outs, each, error)) {
        say(error);
        return 1;
    }
    // Only once the ports and files are open, and without waiting: the
    // recording never waits on the broker.
    if (publishing) publishing->start();
    const int status = options.out.empty() ? session.run(*outs.front()) : session.run(each);
    return ended(session, status, publishing ? publishing->stop(kPublishingEnd) : std::string());
}

int recordFromPrompt(const Options& options) {
    // Lives until the program ends: the interrupts are routed to it.
    static StopRequest stop;
    if (!stop.catchInterrupts()) {
        say("cannot catch the interrupt and termination requests");
        return 1;
    }
    return record(options, stop);
}

}  // namespace

int main(int argc, char** argv) try {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    Options options;
    std::string error;
    ServiceCommand service;
    if (!parseServiceCommand(args, service, error)) {
        say(error + " (quellix-log --help lists the options)");
        return 2;
    }
    if (service.kind != ServiceCommand::Kind::None) return serviceMain(service, record);
    if (!parseOptions(args, options, error)) {
        say(error + " (quellix-log --help lists the options)");
        return 2;
    }
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quellix-log %s\n", quellix::kVersion);
        return 0;
    }
    if (!options.publish.empty() && !canPublish()) {
        say("--publish: this build cannot publish (no MQTT client library)");
        return 2;
    }
    if (options.checkConfig) {
        std::fputs(configSummary(options).c_str(), stdout);
        return 0;
    }
    return recordFromPrompt(options);
} catch (const std::exception& e) {
    say(e.what());
    return 1;
}
