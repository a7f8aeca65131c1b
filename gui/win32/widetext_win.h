// Text between the shared code's strings and the wide Windows API: UTF-8
// texts (captions, messages) and 8-bit device texts (each byte the character
// with the same code, as the Linux window shows them).
#pragma once

#include <string>
#include <string_view>

namespace quellix::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
// A device text: byte b is character b; back, characters above 0xFF are lost.
std::wstring fromBytes(std::string_view bytes);
std::string toBytes(std::wstring_view text);
// A file name as the system's 8-bit calls take it (the ANSI code page); empty
// when the name has a character that page cannot write.
std::string toAnsiPath(std::wstring_view path);

}  // namespace quellix::win
