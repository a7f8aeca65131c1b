#include "publish/brokerurl.h"

#include <charconv>

namespace quellix::publish {

bool plainTopicLevels(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.back() == '/') return false;
    if (text.find("//") != std::string_view::npos) return false;
    return text.find_first_of(std::string_view("+#\0", 3)) == std::string_view::npos;
}

std::string defaultPrefix(std::string_view hostName) {
    // A host name is one topic level: a dot-separated one stays as it is,
    // anything a topic cannot hold becomes '_'.
    std::string level(hostName.empty() ? std::string_view("localhost") : hostName);
    for (char& c : level) {
        if (c == '/' || c == '+' || c == '#' || c == '\0') c = '_';
    }
    return "quellix/" + level;
}

namespace {

// mqtt:// or mqtts:// (TLS, its own default port), taken off the URL.
bool takeScheme(std::string_view& url, Broker& b, std::string& error) {
    if (url.starts_with("mqtt://")) {
        url.remove_prefix(7);
    } else if (url.starts_with("mqtts://")) {
        url.remove_prefix(8);
        b.tls = true;
        b.port = kMqttsPort;
    } else {
        error = "is not mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...";
        return false;
    }
    return true;
}

// USER@, taken off the authority; a password there is refused, as it would
// stand on the command line.
bool takeUser(std::string_view& authority, Broker& b, std::string& error) {
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return true;
    const std::string_view user = authority.substr(0, at);
    if (user.find(':') != std::string_view::npos) {
        error = "has a password: give it in QUELLIX_MQTT_PASSWORD or --password-file instead";
        return false;
    }
    if (user.empty()) {
        error = "has an empty user name";
        return false;
    }
    b.user = user;
    authority.remove_prefix(at + 1);
    return true;
}

// HOST, [ADDRESS] or either with :PORT.
bool takeHostAndPort(std::string_view authority, Broker& b, std::string& error) {
    std::string_view portText;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            error = "has an address without its closing ]";
            return false;
        }
        b.host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) {
            error = "has something after the address other than :PORT";
            return false;
        }
        if (!rest.empty()) portText = rest.substr(1);
        if (rest == ":") portText = ":";  // an empty port
    } else {
        const std::size_t colon = authority.find(':');
        b.host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            portText = colon + 1 < authority.size() ? authority.substr(colon + 1) : ":";
    }
    if (b.host.empty()) {
        error = "names no host";
        return false;
    }
    if (portText.empty()) return true;
    int port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) {
        error = "has a port other than 1 to 65535";
        return false;
    }
    b.port = port;
    return true;
}

}  // namespace

bool parseBrokerUrl(std::string_view url, Broker& broker, std::string& error) {
    Broker b;
    if (!takeScheme(url, b, error)) return false;
    // A query would otherwise end up in the host or the prefix ("x?qos=2"),
    // publishing somewhere else than asked and not as asked.
    if (url.find('?') != std::string_view::npos) {
        error = "has a query (?...): none is taken; rows go at QoS 1, statuses retained";
        return false;
    }
    std::string_view authority = url.substr(0, url.find('/'));
    std::string_view path = authority.size() < url.size() ? url.substr(authority.size() + 1) : std::string_view();
    if (!takeUser(authority, b, error) || !takeHostAndPort(authority, b, error)) return false;
    while (path.ends_with('/')) path.remove_suffix(1);
    if (!path.empty() && !plainTopicLevels(path)) {
        error = "has a prefix that is no plain topic (no +, #, or empty level)";
        return false;
    }
    b.prefix = path;
    broker = std::move(b);
    return true;
}

std::string brokerAddress(const Broker& broker) {
    const bool v6 = broker.host.find(':') != std::string::npos;
    return (v6 ? "[" + broker.host + "]" : broker.host) + ":" + std::to_string(broker.port);
}

}  // namespace quellix::publish
