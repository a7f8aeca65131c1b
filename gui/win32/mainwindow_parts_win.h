// What the parts of the Windows main window share: the messages, timers
// and commands it defines, the controls' IDs from the shared layout, and a
// few small calls on controls. Private to gui/win32.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <string_view>

#include "view/windowlayout.h"

namespace quellix::win::parts {

// Posted for the window session by the port's monitor and the recording's
// writer, from their threads; wParam says what (SessionWake).
constexpr UINT kSessionWake = WM_APP + 1;

constexpr UINT_PTR kTimer1 = 1;
constexpr UINT_PTR kRefreshTimer = 2;
constexpr UINT_PTR kSilenceTimer = 3;
constexpr UINT_PTR kRecordTimer = 4;

// The context menu's commands, reached by F7 and F8 too. Function keys type
// no character, so every key that does still reaches the device.
constexpr int kRecordCommand = 900;
constexpr int kStopRecordCommand = 901;
constexpr int kTrendCommand = 902;

inline const layout::Control& ctl(std::string_view name) { return layout::control(name); }
inline int idOf(std::string_view name) { return ctl(name).id; }

inline const int kStart = idOf("Button2");
inline const int kStop = idOf("Button3");
inline const int kClose = idOf("Button1");
inline const int kTerminal = idOf("Memo1");
inline const int kLine = idOf("Edit1");
inline const int kPort = idOf("ComboBox1");
inline const int kSpeed = idOf("ComboBox2");
inline const int kLevel = idOf("Label7");
inline const int kFirstItem = idOf("RadioGroup1Item0");

// The control that shows each of the decoder's result fields, in Field order.
inline const std::array<int, 6> kResultIds{idOf("Memo2"), idOf("Edit2"), idOf("Edit3"),
                                           idOf("Edit4"), idOf("Edit5"), idOf("Label7")};

inline std::wstring windowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

inline int textWidth(HWND control, HFONT font, const std::wstring& text) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

inline RECT boundsIn(HWND parent, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

inline std::wstring localStamp(const SYSTEMTIME& t, bool forFile) {
    wchar_t text[32];
    if (forFile) {
        wsprintfW(text, L"%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    } else {
        wsprintfW(text, L"%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
    }
    return text;
}

}  // namespace quellix::win::parts
