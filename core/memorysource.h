// A byte source that lives in memory: the offline decoder reads a whole
// capture through it, and tests and benchmarks feed the decoder with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/decoder.h"

namespace quellix {

// Hands out a fixed run of bytes, one at a time; never fails.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}

    // Inline, with the held line's appendLine, so that the decoder's typed
    // form can take a byte without a call.
    std::int32_t inqueuecount() override {
        // A count can say no more than the largest 32-bit value; the rest
        // follows once that much has been read.
        constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
        return static_cast<std::int32_t>(std::min(remaining(), most));
    }
    bool readchar(std::uint8_t& b) override {
        if (next_ == bytes_.size()) {
            return false;
        }
        b = static_cast<std::uint8_t>(bytes_[next_++]);
        return true;
    }

    std::size_t remaining() const noexcept { return bytes_.size() - next_; }

private:
    std::string bytes_;
    std::size_t next_ = 0;
};

}  // namespace quellix
