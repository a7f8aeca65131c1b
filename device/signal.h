// The converter reading the simulated device reports: a signal chosen by the
// user, evaluated at a position that is either the reply number or the time
// since the device started, always a whole number in 0..0xFFFF.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quellix::device {

// List: the readings given, one a reply, over and over (--readings).
enum class Waveform { Constant, Ramp, Sine, Square, Noise, List };

struct SignalConfig {
    Waveform waveform = Waveform::Sine;
    std::int64_t level = 0x0200;
    std::int64_t amplitude = 0x0100;
    // The period counts replies, or milliseconds when periodInTime is set.
    std::int64_t period = 60;
    bool periodInTime = false;
    std::uint64_t seed = 1;
    // For List: the readings in the order they are sent.
    std::vector<std::uint16_t> readings;
};

// The reading for reply number n (0 for the first reply), sent elapsedMs
// milliseconds after the device started. Pure: the same arguments always
// give the same reading, which is what lets tests predict it.
std::uint16_t readingAt(const SignalConfig& config, std::uint64_t n, std::int64_t elapsedMs);

// A well-mixed 64-bit value for (seed, n), so that noise and random drops
// depend only on the seed and the reply number, not on any hidden state.
std::uint64_t mix(std::uint64_t seed, std::uint64_t n);

std::optional<Waveform> parseWaveform(std::string_view name);
std::string_view waveformName(Waveform w);

}  // namespace quellix::device
