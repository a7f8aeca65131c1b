// Fuzzes the reading of a published row, as a remote instrument's
// subscription reads whatever arrives on the broker: any bytes are read or
// refused without a fault, and a row read is written back as JSON that
// reads again into the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "output/rows.h"
#include "publish/rowpayload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    quellix::Row row;
    std::string reason, name;
    if (!quellix::publish::parseRowPayload(text, row, reason, &name)) return 0;
    std::string once;
    quellix::appendJsonObject(once, row, name);
    quellix::Row again;
    std::string againName;
    if (!quellix::publish::parseRowPayload(once, again, reason, &againName)) std::abort();
    std::string twice;
    quellix::appendJsonObject(twice, again, againName);
    if (twice != once) std::abort();
    return 0;
}
