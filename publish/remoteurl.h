// The URL of a remote instrument, mqtt[s]://[USER@]HOST[:PORT]/PREFIX/NAME:
// the broker and the recorder's prefix as quellix-log's --publish takes
// them, and the instrument's name as the last level. Plain C++, built on
// every system.
#pragma once

#include <string>
#include <string_view>

#include "publish/brokerurl.h"

namespace quellix::publish {

struct RemoteAddress {
    Broker broker;     // its prefix: the levels before the name
    std::string name;  // the instrument, one topic level
};

// Reads url; false with what is wrong in error (to follow the URL in a
// message). Refused: another scheme, a password, a wildcard or an empty
// level, and a URL without both a prefix and a name.
bool parseRemoteUrl(std::string_view url, RemoteAddress& address, std::string& error);

// The topics a subscriber of the instrument reads.
std::string readingTopic(const RemoteAddress& address);
std::string instrumentStatusTopic(const RemoteAddress& address);
std::string recorderStatusTopic(const RemoteAddress& address);

}  // namespace quellix::publish
