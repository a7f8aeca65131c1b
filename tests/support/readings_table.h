// Readings with the texts the decoder must write for them, worked out apart
// from the code from the scale (volts = reading x 5 / 1023, level = volts /
// 0.0259 - 82.48, both held in single precision) and the two number formats: zero,
// the smallest steps, the midpoint, a level that rounds to 0.0 from below,
// a half rounded away from zero, the last fixed level, the exponent forms
// above it and the top of the scale. Tests compare with these literals, not
// with what the code under test computes. A full stop as the separator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quellix::test {

struct WorkedReading {
    std::string_view hex;  // the reading field, upper case
    std::int32_t value;
    std::string_view reading, volts, level;
};

inline constexpr std::array<WorkedReading, 20> kWorkedReadings{{
    {"0000", 0, "0", "0", "-82.5"},
    {"0001", 1, "1", "0.0048875855281949", "-82.3"},
    {"0002", 2, "2", "0.00977517105638981", "-82.1"},
    {"0003", 3, "3", "0.0146627565845847", "-81.9"},
    {"0064", 100, "100", "0.488758563995361", "-63.6"},
    {"01B5", 437, "437", "2.13587498664856", "0.0"},  // -0.0138
    {"01FF", 511, "511", "2.49755620956421", "14.0"},
    {"0200", 512, "512", "2.50244379043579", "14.1"},
    {"0201", 513, "513", "2.50733137130737", "14.3"},
    {"03E8", 1000, "1000", "4.88758563995361", "106.2"},
    {"03FE", 1022, "1022", "4.99511241912842", "110.4"},
    {"03FF", 1023, "1023", "5", "110.6"},
    {"07FE", 2046, "2046", "10", "303.6"},
    {"0FFF", 4095, "4095", "20.0146636962891", "690.3"},
    {"34CE", 13518, "13518", "66.0703811645508", "2469.0"},  // exactly 2468.5
    {"8000", 32768, "32768", "160.156402587891", "6101.0"},
    {"D0B1", 53425, "53425", "261.119262695313", "9999.0"},
    {"D0B3", 53427, "53427", "261.129028320313", "1E4"},
    {"FF0B", 65291, "65291", "319.115356445313", "1.224E4"},  // volts exactly 319.1153564453125
    {"FFFF", 65535, "65535", "320.307922363281", "1.228E4"},
}};

// The worked reading whose field is hex (either case), or none.
inline const WorkedReading* workedReading(std::string_view hex) {
    for (const WorkedReading& w : kWorkedReadings) {
        if (w.hex.size() != hex.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < hex.size() && same; ++i) {
            const char c = hex[i] >= 'a' && hex[i] <= 'f' ? static_cast<char>(hex[i] - 'a' + 'A') : hex[i];
            same = c == w.hex[i];
        }
        if (same) return &w;
    }
    return nullptr;
}

// A text of the table with the separator the decoder was told to use.
inline std::string withSeparator(std::string_view text, char separator) {
    std::string s(text);
    for (char& c : s) {
        if (c == '.') c = separator;
    }
    return s;
}

// The simulated device's square signal between 0x0001 and 0xD0B3, two
// readings of the table whose texts cover the long volts form and the
// exponent form of the level: --signal square --level 0x685A --amplitude 0x6859.
inline constexpr std::int64_t kSquareLevel = 0x685A;
inline constexpr std::int64_t kSquareAmplitude = 0x6859;

}  // namespace quellix::test
