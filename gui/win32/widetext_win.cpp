/*
 * Converts text between 8-bit strings and UTF-16: as UTF-8, byte for character, or into the ANSI
 * code page, by functions that share no state.
 */
#include "gui/win32/widetext_win.h"

#include <windows.h>

namespace quellix::win {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // Without a buffer the call only counts; the explicit length leaves out a terminator, so the
    // two bytes C3 A9 give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring fromBytes(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    // Through unsigned char, or a signed char would extend its sign: byte 0xE9 would become
    // 0xFFE9.
    for (const char c : bytes) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

std::string toBytes(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        // 0xB0 is kept as one byte; 0x20AC is skipped without a substitute, so the result can be
        // shorter.
        if (c <= 0xFF) out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string toAnsiPath(std::wstring_view path) {
    if (path.empty()) return {};
    BOOL lossy = FALSE;
    // Without best fit, a lookalike letter cannot slip in unreported and name another file.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), static_cast<int>(path.size()), nullptr,
                                      0, nullptr, &lossy);
    if (n <= 0 || lossy) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), static_cast<int>(path.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

}  // namespace quellix::win
