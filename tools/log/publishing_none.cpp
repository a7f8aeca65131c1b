// A build without an MQTT client library: --publish is refused at the start.
#include "tools/log/publishing.h"

namespace quellix::logtool {

bool canPublish() { return false; }

std::unique_ptr<Publishing> makePublishing(const Options&, std::function<void(const std::string&)>,
                                           std::string& error) {
    error = "--publish: this build cannot publish (no MQTT client library)";
    return nullptr;
}

}  // namespace quellix::logtool
