// What the measuring device and the tool say to each other on the line, in
// one place: the tool's decoder and the simulated device both follow it.
//
// The tool sends one poll byte; the device answers with a line ended by CR.
// A reply that carries a reading is 20 bytes long, with the reading as four
// hexadecimal digits in bytes 16 to 19 (offsets 15 to 18):
//     000042,00:01:23 03FF V      (without the blanks)
// Every byte other than CR belongs to the line, LF and commas included.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellix::protocol {

inline constexpr std::uint8_t kPollByte = 0x73;  // 's'
inline constexpr std::uint8_t kCarriageReturn = 0x0D;

inline constexpr std::size_t kReplyLength = 20;
inline constexpr std::size_t kHexOffset = 15;
inline constexpr std::size_t kHexLength = 4;

}  // namespace quellix::protocol
