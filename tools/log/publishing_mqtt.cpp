// Publishing through the publisher (publish/publisher.h) and the broker's
// sink over it.
#include <cstdlib>
#include <fstream>
#include <optional>

#include "publish/brokersink.h"
#include "publish/discovery.h"
#include "publish/publisher.h"
#include "publish/spool.h"
#include "quellix_version.h"
#include "tools/log/publishing.h"

namespace quellix::logtool {

namespace {

using quellix::publish::Publisher;

class MqttPublishing final : public Publishing {
public:
    explicit MqttPublishing(std::unique_ptr<Publisher> publisher)
        : publisher_(std::move(publisher)), sink_(*publisher_) {}
    RowSink* sink() override { return &sink_; }
    void start() override { publisher_->launch(); }
    std::string stop(std::chrono::milliseconds within) override {
        publisher_->stop(within);
        return publisher_->refusal();
    }

private:
    std::unique_ptr<Publisher> publisher_;
    quellix::publish::BrokerSink sink_;
};

// The broker's password: the configuration file's, the first line of
// --password-file (or of the service's credential), or QUELLIX_MQTT_PASSWORD; never an argument, which every user sees.
bool brokerPassword(const Options& options, std::optional<std::string>& password, std::string& error) {
    if (options.password) {
        password = options.password;
    } else if (!options.passwordFile.empty()) {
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

// The folder where rows wait for the broker across restarts; what an
// earlier run left there goes before the new rows.
std::shared_ptr<quellix::publish::Spool> openSpool(const Options& options,
                                                   const std::function<void(const std::string&)>& tell,
                                                   std::string& error) {
    quellix::publish::SpoolConfig config;
    config.dir = options.spool;
    config.limitBytes = options.spoolLimit;
    config.say = tell;
    std::shared_ptr<quellix::publish::Spool> spool = quellix::publish::Spool::open(std::move(config), error);
    if (spool && spool->unread() > 0)
        tell(std::to_string(spool->unread()) + " rows from an earlier run wait in the spool at " + options.spool +
             "; they go to the broker first");
    return spool;
}

// The Home Assistant configurations the options ask for, the bench's and
// then each instrument's, in line ahead of every row.
void announceDiscovery(const Options& options, Publisher& publisher) {
    if (options.discovery.empty()) return;
    const std::string& bench = publisher.prefix();
    quellix::publish::RetainedMessage m = quellix::publish::benchDiscovery(options.discovery, bench, quellix::kVersion);
    publisher.retained(std::move(m.topic), std::move(m.payload));
    for (const PortChoice& port : instruments(options)) {
        for (auto& s : quellix::publish::instrumentDiscovery(options.discovery, bench, port.name, quellix::kVersion))
            publisher.retained(std::move(s.topic), std::move(s.payload));
    }
}

}  // namespace

bool canPublish() { return true; }

// Rows kept for a broker that is away: an hour of every instrument at the
// window's fastest polling, whatever the interval. The instruments' names
// let each connection clear the retained statuses of those no longer
// configured.
std::unique_ptr<Publishing> makePublishing(const Options& options, std::function<void(const std::string&)> say,
                                           std::string& error) {
    quellix::publish::PublisherConfig config;
    if (!quellix::publish::parseBrokerUrl(options.publish, config.broker, error)) return nullptr;
    if (!brokerPassword(options, config.password, error)) return nullptr;
    config.caFile = options.caFile;
    config.certFile = options.certFile;
    config.keyFile = options.keyFile;
    const std::vector<PortChoice> ports = instruments(options);
    config.queueBound = 36'000 * ports.size();
    for (const PortChoice& port : ports) config.instruments.push_back(port.name);
    config.say = std::move(say);
    if (!options.spool.empty() && !(config.spool = openSpool(options, config.say, error))) return nullptr;
    // An instrument no longer configured leaves Home Assistant too: its
    // discovery topics are cleared with its status. The bench is the
    // publisher's prefix, known once it is made and before it is launched.
    auto bench = std::make_shared<std::string>();
    if (!options.discovery.empty()) {
        config.alsoClear = [bench, prefix = options.discovery](std::string_view name) {
            return quellix::publish::instrumentDiscoveryTopics(prefix, *bench, name);
        };
    }
    auto publisher = std::make_unique<Publisher>(std::move(config));
    if (!publisher->prepare(error)) return nullptr;
    *bench = publisher->prefix();
    announceDiscovery(options, *publisher);
    return std::make_unique<MqttPublishing>(std::move(publisher));
}

}  // namespace quellix::logtool
