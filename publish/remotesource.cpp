// What every build knows of remote instruments, with or without an MQTT
// library: which port texts name one, and how their URL reads.
#include "publish/remotesource.h"

#include <algorithm>
#include <cctype>

#include "publish/remoteurl.h"

namespace quellix {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && std::equal(head.begin(), head.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

bool isRemoteName(std::string_view portText) {
    return startsWithNoCase(portText, "mqtt://") || startsWithNoCase(portText, "mqtts://");
}

namespace publish {

namespace {

constexpr std::string_view kForm = "is not mqtt://[USER@]HOST[:PORT]/PREFIX/NAME or mqtts://...";

// A password before the host: refused here with where a window takes it
// from, before the broker's URL is read.
bool hasPassword(std::string_view url) {
    const std::size_t start = url.find("://");
    if (start == std::string_view::npos) return false;
    const std::string_view rest = url.substr(start + 3);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    const std::size_t at = authority.rfind('@');
    return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

}  // namespace

bool parseRemoteUrl(std::string_view typed, RemoteAddress& address, std::string& error) {
    if (!isRemoteName(typed)) {
        error = kForm;
        return false;
    }
    // The scheme in any case, as isRemoteName takes it.
    std::string url(typed);
    std::transform(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(url.find(':')), url.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (hasPassword(url)) {
        error = "has a password: put it in the file QUELLIX_MQTT_PASSWORD_FILE names instead";
        return false;
    }
    RemoteAddress a;
    if (!parseBrokerUrl(url, a.broker, error)) return false;
    const std::size_t slash = a.broker.prefix.rfind('/');
    if (slash == std::string::npos) {
        error = a.broker.prefix.empty() ? "names no instrument: " + std::string(kForm.substr(7))
                                        : "names no prefix before the instrument: " + std::string(kForm.substr(7));
        return false;
    }
    a.name = a.broker.prefix.substr(slash + 1);
    a.broker.prefix.resize(slash);
    address = std::move(a);
    return true;
}

std::string readingTopic(const RemoteAddress& a) { return a.broker.prefix + "/" + a.name + "/reading"; }
std::string instrumentStatusTopic(const RemoteAddress& a) { return a.broker.prefix + "/" + a.name + "/status"; }
std::string recorderStatusTopic(const RemoteAddress& a) { return a.broker.prefix + "/status"; }

}  // namespace publish

}  // namespace quellix
