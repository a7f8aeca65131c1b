// What the programs that drive quellix.exe from outside share: checks that
// count, waiting for a condition, finding a program's windows and their
// controls, keys, Save dialogs and screenshots. Private to tests/window_win.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/win32/widetext_win.h"
#include "tests/window_win/pngwrite.h"
#include "view/windowlayout.h"

namespace quellix::test::driver {

namespace layout = quellix::layout;
using quellix::win::narrow;
using quellix::win::widen;
using Clock = std::chrono::steady_clock;

inline int passed = 0;
inline int failed = 0;

inline void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
        std::fflush(stdout);
    }
}

// A control's text from the other process (WM_GETTEXT is carried across).
inline std::string textOf(HWND hwnd) {
    std::vector<wchar_t> buffer(8192);
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                             2000, &n)) {
        return {};
    }
    return narrow(std::wstring(buffer.data(), std::min<std::size_t>(n, buffer.size() - 1)));
}

inline bool waitFor(const std::function<bool()>& condition, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (condition()) return true;
        Sleep(5);
    }
    return condition();
}

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Found {
    DWORD pid;
    const wchar_t* cls;
    HWND hwnd;
};

inline BOOL CALLBACK findTop(HWND hwnd, LPARAM lp) {
    auto* f = reinterpret_cast<Found*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (pid == f->pid && wcscmp(cls, f->cls) == 0 && IsWindowVisible(hwnd)) {
        f->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

inline HWND topWindow(DWORD pid, const wchar_t* cls) {
    Found f{pid, cls, nullptr};
    EnumWindows(findTop, reinterpret_cast<LPARAM>(&f));
    return f.hwnd;
}

inline BOOL CALLBACK collectText(HWND hwnd, LPARAM lp) {
    auto* all = reinterpret_cast<std::string*>(lp);
    *all += textOf(hwnd) + "\n";
    return TRUE;
}

class Window {
public:
    Window(HWND hwnd, int dpi) : hwnd_(hwnd), dpi_(dpi) {}
    HWND hwnd() const { return hwnd_; }
    HWND operator[](std::string_view name) const { return GetDlgItem(hwnd_, layout::control(name).id); }
    std::string text(std::string_view name) const { return textOf((*this)[name]); }
    int scale(int px) const { return MulDiv(px, dpi_, 96); }
    void click(std::string_view name) const { PostMessageW((*this)[name], BM_CLICK, 0, 0); }
    bool enabled(std::string_view name) const { return IsWindowEnabled((*this)[name]) != FALSE; }
    RECT rect(std::string_view name) const {
        RECT r{};
        GetWindowRect((*this)[name], &r);
        MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

private:
    HWND hwnd_;
    int dpi_;
};

inline std::string describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// A part of the screen as it shows.
inline bool screenshotOf(const RECT& r, const std::string& path) {
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), bgra.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(bgra.size() / 4 * 3);
    for (std::size_t i = 0; i < bgra.size(); i += 4) rgb.insert(rgb.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
    return quellix::test::writePng(path, width, height, rgb);
}

// The window as the screen shows it.
inline bool screenshot(HWND hwnd, const std::string& path) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return screenshotOf(r, path);
}

// The message box quellix.exe shows, with all its texts; null after ms.
inline HWND messageBox(DWORD pid, int ms, std::string& texts) {
    HWND box = nullptr;
    waitFor([&] { return (box = topWindow(pid, L"#32770")) != nullptr; }, ms);
    if (box) {
        texts = textOf(box) + "\n";
        EnumChildWindows(box, collectText, reinterpret_cast<LPARAM>(&texts));
    }
    return box;
}

// The separator the window writes its figures with, the user's.
inline char decimalSeparator() {
    wchar_t sep[8] = {};
    return GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8) == 2 && sep[0] < 0x80
               ? static_cast<char>(sep[0])
               : '.';
}

// Types a key into the window as the keyboard would: down and up to the
// control with the focus.
inline void press(HWND control, WPARAM key) {
    PostMessageW(control, WM_KEYDOWN, key, 1);
    PostMessageW(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

// The Save dialog's edit box whose text starts with the suggestion.
inline BOOL CALLBACK suggestedName(HWND child, LPARAM lp) {
    auto* found = reinterpret_cast<std::pair<HWND*, std::string>*>(lp);
    wchar_t cls[16] = {};
    GetClassNameW(child, cls, 16);
    if (_wcsicmp(cls, L"Edit") == 0 && textOf(child).rfind(found->second, 0) == 0) {
        *found->first = child;
        return FALSE;
    }
    return TRUE;
}

// The trend window from F6 and the context menu, its figures, Pause, and
// its picture saved through the Save dialog to png (a Windows path), with
// both windows' screenshot to pair (trend_checks_win.cpp).
void checkTrend(const Window& w, DWORD pid, const std::string& png, const std::string& pair);
// The port box: com1..com4, then the ports the prefix has (COM5 and COM12),
// each opening its own device, and the tooltip naming what it opens.
void checkPortList(const Window& w, DWORD pid);
// The ports this test says the system has, as the registry's device map
// lists them (Wine's mount manager, which would, is kept out of the prefix).
void listPresentPorts();

}  // namespace quellix::test::driver
