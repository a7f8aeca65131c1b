// The serial component as the reading decoder's byte source: the one adapter
// between Trs232c and the decoder, for the window, the command-line tools,
// the tests and the benchmarks.
#pragma once

#include <cstdint>

#include "core/decoder.h"
#include "serial/rs232c.h"

namespace quellix {

// Final, so that the decoder's typed form (LineDecoder::receiveTyped) reaches
// the component's inline inqueuecount and readchar without a virtual call. A
// source that needs to do more wraps one rather than deriving from it.
class PortSource final : public ByteSource {
public:
    explicit PortSource(Trs232c& port) : port_(port) {}
    std::int32_t inqueuecount() override { return port_.inqueuecount(); }
    bool readchar(std::uint8_t& b) override { return port_.readchar(b); }

private:
    Trs232c& port_;
};

}  // namespace quellix
