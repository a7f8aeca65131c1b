#include "device/signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace quellix::device {
namespace {

constexpr std::array<std::pair<std::string_view, Waveform>, 5> waveformNames{{
    {"constant", Waveform::Constant},
    {"ramp", Waveform::Ramp},
    {"sine", Waveform::Sine},
    {"square", Waveform::Square},
    {"noise", Waveform::Noise},
}};

// Where in its period the signal is, as a whole step count and the period in
// the same unit, so a ramp over replies stays in exact integer arithmetic.
std::pair<std::int64_t, std::int64_t> phase(const SignalConfig& c, std::uint64_t n, std::int64_t elapsedMs) {
    const std::int64_t period = std::max<std::int64_t>(c.period, 1);
    const std::int64_t position = c.periodInTime ? std::max<std::int64_t>(elapsedMs, 0)
                                                 : static_cast<std::int64_t>(n % static_cast<std::uint64_t>(period));
    return {position % period, period};
}

std::int64_t noise(const SignalConfig& c, std::uint64_t n) {
    const std::int64_t a = std::max<std::int64_t>(c.amplitude, 0);
    const auto span = static_cast<std::uint64_t>(2 * a + 1);
    return c.level - a + static_cast<std::int64_t>(mix(c.seed, n) % span);
}

std::int64_t unclamped(const SignalConfig& c, std::uint64_t n, std::int64_t elapsedMs) {
    const auto [step, period] = phase(c, n, elapsedMs);
    switch (c.waveform) {
    case Waveform::Constant: return c.level;
    case Waveform::Ramp:
        // Rises from level to just below level + amplitude, then starts again.
        return c.level + c.amplitude * step / period;
    case Waveform::Sine: {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(step) / static_cast<double>(period);
        return c.level + std::llround(static_cast<double>(c.amplitude) * std::sin(angle));
    }
    case Waveform::Square: return 2 * step < period ? c.level + c.amplitude : c.level - c.amplitude;
    case Waveform::Noise: return noise(c, n);
    case Waveform::List:
        return c.readings.empty() ? c.level : c.readings[static_cast<std::size_t>(n % c.readings.size())];
    }
    return c.level;
}

}  // namespace

std::uint64_t mix(std::uint64_t seed, std::uint64_t n) {
    // splitmix64 over the pair: cheap, stateless and identical on every platform,
    // unlike the standard distributions, whose output is implementation-defined.
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + n + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint16_t readingAt(const SignalConfig& config, std::uint64_t n, std::int64_t elapsedMs) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(unclamped(config, n, elapsedMs), 0, 0xFFFF));
}

std::optional<Waveform> parseWaveform(std::string_view name) {
    for (const auto& [text, w] : waveformNames) {
        if (text == name) return w;
    }
    return std::nullopt;
}

std::string_view waveformName(Waveform w) {
    if (w == Waveform::List) return "list";
    for (const auto& [text, value] : waveformNames) {
        if (value == w) return text;
    }
    return "?";
}

}  // namespace quellix::device
