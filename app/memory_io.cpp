#include "app/memory_io.h"

#include <algorithm>
#include <limits>

namespace quellix {

std::int32_t MemorySource::inqueuecount() {
    // A count can say no more than the largest 32-bit value; the rest follows
    // once that much has been read.
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min(remaining(), most));
}

bool MemorySource::readchar(std::uint8_t& b) {
    if (next_ == bytes_.size()) {
        return false;
    }
    b = static_cast<std::uint8_t>(bytes_[next_++]);
    return true;
}

void MemoryDisplay::appendLine(std::uint8_t b) {
    // The line field is zero-terminated text: a zero byte cannot become part of it.
    if (b != 0) {
        line_.push_back(static_cast<char>(b));
    }
}

void MemoryDisplay::setField(Field f, std::string_view text) { fields_[index(f)].assign(text); }

}  // namespace quellix
