#include "publish/remotesource.h"

#include <algorithm>
#include <cctype>

namespace quellix {

bool isRemoteName(std::string_view portText) {
    const auto startsWith = [portText](std::string_view scheme) {
        return portText.size() >= scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), portText.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return startsWith("mqtt://") || startsWith("mqtts://");
}

}  // namespace quellix
