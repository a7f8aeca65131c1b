// quellix.exe's trend window and port box seen from outside: the trend from
// F6 and from the context menu, placed beside the main window, its figures
// over the worked readings, Pause holding them while readings keep coming,
// and its picture saved and read back; the port box listing the ports
// present after com1..com4, each opening its own device.
#include <windows.h>
// GDI+ (reading the saved picture back) needs the COM declarations that
// WIN32_LEAN_AND_MEAN leaves out, and min and max in its own namespace.
#include <objidl.h>

#include <algorithm>
#include <set>
#include <string>

namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "gui/win32/trendids_win.h"
#include "tests/support/readings_table.h"
#include "tests/window_win/driver_win.h"

namespace quellix::test::driver {
namespace {

namespace ids = quellix::win::trendids;

char separator() {
    wchar_t sep[8] = {};
    return GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8) == 2 && sep[0] < 0x80
               ? static_cast<char>(sep[0])
               : '.';
}

std::string figure(HWND trend, int id) { return textOf(GetDlgItem(trend, id)); }

void click(HWND trend, int id) { PostMessageW(GetDlgItem(trend, id), BM_CLICK, 0, 0); }

bool checked(HWND trend, int id) { return SendMessageW(GetDlgItem(trend, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

bool shown(HWND hwnd) { return hwnd && IsWindowVisible(hwnd); }

// The trend window of the program, shown or not.
HWND trendWindow(DWORD pid) {
    HWND found = nullptr;
    for (HWND h = FindWindowExW(nullptr, nullptr, ids::kClass, nullptr); h;
         h = FindWindowExW(nullptr, h, ids::kClass, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner == pid) found = h;
    }
    return found;
}

// The count of readings the trend shows, from "N readings, M lines without".
long readingsShown(HWND trend) { return std::strtol(figure(trend, ids::kCounts).c_str(), nullptr, 10); }

// The Trend window entry is the menu's first: down to it, then Enter.
void chooseTrendFromMenu(const Window& w, DWORD pid) {
    PostMessageW(w.hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(w.hwnd()), MAKELPARAM(-1, -1));
    HWND menu = nullptr;
    const bool opened = waitFor([&] { return (menu = topWindow(pid, L"#32768")) != nullptr; }, 5000);
    check(opened, "the context menu opens");
    if (!opened) return;
    press(menu, VK_DOWN);
    press(menu, VK_RETURN);
}

// Every figure beside the plot in one text, to see whether any moved.
std::string allFigures(HWND trend) {
    std::string all;
    for (const int id : {ids::kCounts, ids::kLast, ids::kMean, ids::kStddev, ids::kMin, ids::kMax})
        all += figure(trend, id) + " | ";
    return all;
}

// The figures over the worked readings, all of which came within the span:
// the lowest and highest level of the table, written as the window writes
// its level.
void checkFigures(HWND trend) {
    const char sep = separator();
    const std::string low = withSeparator("-82.5", sep), high = withSeparator("1.228E4", sep);
    const bool all = waitFor(
        [&] {
            return readingsShown(trend) >= static_cast<long>(kWorkedReadings.size()) &&
                   figure(trend, ids::kMin) == low && figure(trend, ids::kMax) == high;
        },
        10000);
    check(all, "the trend's figures over the worked readings: min '" + figure(trend, ids::kMin) + "' max '" +
                   figure(trend, ids::kMax) + "' " + figure(trend, ids::kCounts));
    check(figure(trend, ids::kLast) != "_" && figure(trend, ids::kMean) != "_" && figure(trend, ids::kStddev) != "_",
          "every figure shown: last '" + figure(trend, ids::kLast) + "' mean '" + figure(trend, ids::kMean) + "'");
    // Shown, it follows the readings that keep coming. Once the span is
    // full the count can stay as it is (a reading leaves as one comes), so
    // every figure is looked at.
    const std::string before = allFigures(trend);
    check(waitFor([&] { return allFigures(trend) != before; }, 5000),
          "the figures follow new readings: still '" + before + "'");
}

// Paused, the figures hold while the main window shows new readings; going
// on, they move again.
void checkPause(const Window& w, HWND trend) {
    click(trend, ids::kPause);
    check(waitFor([&] { return checked(trend, ids::kPause); }, 3000), "Pause is down");
    const std::string held = allFigures(trend);
    std::set<std::string> since;
    const bool moved = waitFor(
        [&] {
            since.insert(w.text("Edit3"));
            return since.size() >= 6;
        },
        20000);
    check(moved, "readings keep coming while paused (" + std::to_string(since.size()) + " seen)");
    check(allFigures(trend) == held, "Pause holds '" + held + "', now '" + allFigures(trend) + "'");
    click(trend, ids::kPause);
    check(waitFor([&] { return allFigures(trend) != held; }, 5000), "going on, the figures move again");
}

// The picture read back by the system's decoder: the window's size, and the
// plot's line in it.
void checkPicture(HWND trend, const std::string& png) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    {
        Gdiplus::Bitmap image(widen(png).c_str());
        RECT client{};
        GetClientRect(trend, &client);
        const bool read = image.GetLastStatus() == Gdiplus::Ok;
        check(read && static_cast<LONG>(image.GetWidth()) == client.right &&
                  static_cast<LONG>(image.GetHeight()) == client.bottom,
              "the picture decodes at the window's size: " + std::to_string(image.GetWidth()) + "x" +
                  std::to_string(image.GetHeight()));
        int line = 0;
        for (UINT y = 0; read && y < image.GetHeight(); y += 2) {
            for (UINT x = 0; x < image.GetWidth(); x += 2) {
                Gdiplus::Color c;
                image.GetPixel(static_cast<INT>(x), static_cast<INT>(y), &c);
                if (c.GetB() > 150 && c.GetR() < 90 && c.GetG() < 130) ++line;
            }
        }
        check(line > 20, "the picture shows the level's line (" + std::to_string(line) + " pixels)");
    }
    Gdiplus::GdiplusShutdown(token);
}

void savePicture(DWORD pid, HWND trend, const std::string& png) {
    DeleteFileW(widen(png).c_str());
    click(trend, ids::kSave);
    HWND dialog = nullptr;
    waitFor([&] { return (dialog = topWindow(pid, L"#32770")) != nullptr; }, 10000);
    check(dialog != nullptr && widen(textOf(dialog)) == ids::kSaveTitle, "Save PNG opens the Save dialog");
    if (!dialog) return;
    HWND name = nullptr;
    std::pair<HWND*, std::string> want{&name, "quellix-trend-"};
    EnumChildWindows(dialog, suggestedName, reinterpret_cast<LPARAM>(&want));
    check(name != nullptr && textOf(name).find(".png") != std::string::npos,
          "the dialog suggests " + (name ? textOf(name) : std::string("nothing")));
    if (name) SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widen(png).c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    waitFor([&] { return !IsWindow(dialog); }, 5000);
    // Written once the window has let go of it: nobody else has it open.
    const bool written = waitFor(
        [&] {
            HANDLE f = CreateFileW(widen(png).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (f == INVALID_HANDLE_VALUE) return false;
            LARGE_INTEGER size{};
            GetFileSizeEx(f, &size);
            CloseHandle(f);
            return size.QuadPart > 0;
        },
        5000);
    check(written, "the picture is written to " + png);
    if (written) checkPicture(trend, png);
}

}  // namespace

void checkTrend(const Window& w, DWORD pid, const std::string& png, const std::string& pair) {
    press(w["Memo1"], VK_F6);
    HWND trend = nullptr;
    check(waitFor([&] { return shown(trend = trendWindow(pid)); }, 10000), "F6 shows the trend window");
    if (!trend) return;
    check(textOf(trend) == std::string(layout::kCaption) + " - Trend", "the trend's caption '" + textOf(trend) + "'");
    RECT main{}, beside{};
    GetWindowRect(w.hwnd(), &main);
    GetWindowRect(trend, &beside);
    check(beside.left == main.right + 8 && beside.top == main.top,
          "the trend opens right of the main window: " + describe(beside) + " beside " + describe(main));
    checkFigures(trend);
    checkPause(w, trend);
    press(trend, VK_F6);
    check(waitFor([&] { return !shown(trend); }, 5000), "F6 in the trend window hides it");
    chooseTrendFromMenu(w, pid);
    check(waitFor([&] { return shown(trend); }, 5000), "the menu's Trend window shows it again");
    GetWindowRect(trend, &beside);
    check(beside.left == main.right + 8, "shown again where it was: " + describe(beside));
    Sleep(300);  // painting comes after every other message
    RECT both{main.left, std::min(main.top, beside.top), beside.right, std::max(main.bottom, beside.bottom)};
    if (!pair.empty()) check(screenshotOf(both, pair), "both windows' screenshot written to " + pair);
    savePicture(pid, trend, png);
    press(trend, VK_F6);
    check(waitFor([&] { return !shown(trend); }, 5000), "F6 hides the trend window again");
}

}  // namespace quellix::test::driver
