// quellix-log: records the measuring device unattended, one row per reply,
// until a duration, a count of replies or an interrupt (Ctrl-C, SIGTERM).
// See --help.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/waiting.h"
#if QUELLIX_PUBLISH
#include "publish/brokersink.h"
#include "publish/discovery.h"
#include "publish/publisher.h"
#endif
#include "quellix_version.h"
#include "tools/log/options.h"
#include "tools/log/output.h"
#include "tools/log/session.h"
#include "tools/log/statusline.h"
#include "tools/log/storedsettings.h"

namespace {

using namespace quellix::logtool;

void say(const std::string& text) { std::fprintf(stderr, "quellix-log: %s\n", text.c_str()); }

#if QUELLIX_PUBLISH
// The publisher and the session's sink over it, which hands it the rows and
// states.
class Publishing {
public:
    explicit Publishing(std::unique_ptr<quellix::publish::Publisher> publisher)
        : publisher_(std::move(publisher)), sink_(*publisher_) {}
    quellix::RowSink* sink() { return &sink_; }
    // What the broker takes within the time given; the rest is counted.
    void stop(std::chrono::milliseconds within) { publisher_->stop(within); }

private:
    std::unique_ptr<quellix::publish::Publisher> publisher_;
    quellix::publish::BrokerSink sink_;
};

// The broker's password: the first line of --password-file, or
// QUELLIX_MQTT_PASSWORD; never an argument, which every user sees.
bool brokerPassword(const Options& options, std::optional<std::string>& password, std::string& error) {
    if (!options.passwordFile.empty()) {
        std::ifstream in(options.passwordFile);
        std::string line;
        if (!in || !std::getline(in, line)) {
            error = "cannot read the password from " + options.passwordFile;
            return false;
        }
        if (line.ends_with('\r')) line.pop_back();
        password = line;
    } else if (const char* text = std::getenv("QUELLIX_MQTT_PASSWORD")) {
        password = text;
    }
    return true;
}

// Rows kept for a broker that is away: an hour of every instrument at the
// window's fastest polling, whatever the interval.
std::size_t queueBound(const Options& options) { return 36'000 * instruments(options).size(); }

// The Home Assistant configurations the options ask for, the bench's and
// then each instrument's, in line ahead of every row.
void announceDiscovery(const Options& options, quellix::publish::Publisher& publisher) {
    if (options.discovery.empty()) return;
    const std::string& bench = publisher.prefix();
    quellix::publish::RetainedMessage m = quellix::publish::benchDiscovery(options.discovery, bench, quellix::kVersion);
    publisher.retained(std::move(m.topic), std::move(m.payload));
    for (const PortChoice& port : instruments(options)) {
        for (auto& s : quellix::publish::instrumentDiscovery(options.discovery, bench, port.name, quellix::kVersion))
            publisher.retained(std::move(s.topic), std::move(s.payload));
    }
}

// The publishing the options ask for, connected or trying again; null, with
// the reason in error, when it cannot be used or the broker refuses it.
std::unique_ptr<Publishing> startPublishing(const Options& options, StopRequest& stop, StatusLine& statusLine,
                                            std::string& error) {
    quellix::publish::PublisherConfig config;
    quellix::publish::parseBrokerUrl(options.publish, config.broker, error);
    if (!brokerPassword(options, config.password, error)) return nullptr;
    config.caFile = options.caFile;
    config.certFile = options.certFile;
    config.keyFile = options.keyFile;
    config.queueBound = queueBound(options);
    // A broker that takes the connection but does not answer must not
    // keep an interrupt waiting.
    auto probe = std::make_shared<Sleeper>();
    config.stopAsked = [probe, &stop] { return probe->sleep(&stop, std::chrono::milliseconds(0)); };
    // Its messages come from its connection thread too: the status
    // line steps aside for them as for the session's.
    config.say = [&statusLine](const std::string& text) {
        statusLine.clear();
        say(text);
    };
    auto publisher = std::make_unique<quellix::publish::Publisher>(std::move(config));
    if (publisher->start(error) == quellix::publish::Publisher::Start::Refused) return nullptr;
    announceDiscovery(options, *publisher);
    return std::make_unique<Publishing>(std::move(publisher));
}
#endif

// Standard output, or a file for each instrument; each instrument's in
// `each`.
bool openOutputs(const Options& options, std::vector<std::unique_ptr<Output>>& outs, std::vector<Output*>& each,
                 std::string& error) {
    const std::vector<PortChoice> ports = instruments(options);
    for (std::size_t i = 0; i < (options.out.empty() ? 1 : ports.size()); ++i) {
        outs.push_back(std::make_unique<Output>());
        if (!outs.back()->open(options, ports[i].name, error)) return false;
    }
    for (std::size_t i = 0; i < ports.size(); ++i) each.push_back(outs[options.out.empty() ? 0 : i].get());
    return true;
}

int record(const Options& options) {
    std::string error;
    // Lives until the program ends: the interrupts are routed to it.
    static StopRequest stop;
    if (!outputAllowed(options, error) || !stop.catchInterrupts()) {
        say(error.empty() ? "cannot catch the interrupt and termination requests" : error);
        return 1;
    }
    StatusLine statusLine(kStandardError, statusTerminal());
    SessionHooks hooks{&stop, say, &statusLine};
#if QUELLIX_PUBLISH
    std::unique_ptr<Publishing> publishing;
    if (!options.publish.empty() && !(publishing = startPublishing(options, stop, statusLine, error))) {
        say(error);
        return 1;
    }
    if (publishing) hooks.listener = publishing->sink();
#endif
    Session session(options, windowSettings(), hooks);
    if (!session.openPort()) {
        say(session.openFailure());
        return 1;
    }
    std::vector<std::unique_ptr<Output>> outs;
    std::vector<Output*> each;
    if (!openOutputs(options, outs, each, error)) {
        say(error);
        return 1;
    }
    const int status = options.out.empty() ? session.run(*outs.front()) : session.run(each);
#if QUELLIX_PUBLISH
    if (publishing) publishing->stop(std::chrono::seconds(1));
#endif
    for (const std::string& line : session.summary()) say(line);
    return status;
}

}  // namespace

int main(int argc, char** argv) try {
#if !QUELLIX_PUBLISH
    // This build has no MQTT client library.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--publish")) {
            say("--publish: this build cannot publish (no MQTT client library)");
            return 2;
        }
    }
#endif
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
    if (options.version) {
        std::printf("quellix-log %s\n", quellix::kVersion);
        return 0;
    }
    return record(options);
} catch (const std::exception& e) {
    say(e.what());
    return 1;
}
