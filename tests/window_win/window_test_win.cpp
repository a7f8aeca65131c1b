// quellix.exe seen from outside, as a user's Windows would: a program of its
// own starts it, finds the window and its controls by their identifiers,
// clicks, types and reads every text back through the Windows API.
//
//   quellix-window-test.exe QUELLIX_EXE SCREENSHOT_PNG FIGURES_FILE CSV LOST_PNG TREND_PNG PAIR_PNG
//
// Against the simulated device on com1 (the script links it), sending the
// readings of the worked table in turn, one on com2 that hangs up after a
// few replies, one on com3 that hangs up after its first, while com4 leads
// nowhere. CSV: where a recording goes;
// LOST_PNG: the window with the device lost; TREND_PNG: where the trend
// window saves its picture; PAIR_PNG: both windows' screenshot. COM5 and
// COM12 are ports the system lists besides (port_checks_win.cpp). Prints one
// line per failed check and, last, "N passed, M failed"; the exit status is
// 0 only when all passed. The timings of Start, Stop and Close and the time
// to the shown window go to FIGURES_FILE when given.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gui/win32/widetext_win.h"
#include "tests/support/readings_table.h"
#include "tests/window_win/driver_win.h"
#include "view/windowlayout.h"

namespace {

using namespace quellix::test::driver;

// Every control where the stored description puts it, at this DPI. Labels
// may be wider than stored (their text decides) and the level figure keeps
// its right edge; a radio item's place is within its group.
void checkPlaces(const Window& w) {
    RECT outer{};
    GetWindowRect(w.hwnd(), &outer);
    const layout::Bounds& b = layout::kWindow;
    check(outer.right - outer.left == w.scale(b.width) && outer.bottom - outer.top == w.scale(b.height),
          "window outer size " + describe(outer));
    const RECT group = w.rect("RadioGroup1");
    for (const layout::Control& c : layout::kControls) {
        RECT r = w.rect(c.name);
        int left = w.scale(c.bounds.left), top = w.scale(c.bounds.top);
        if (c.kind == layout::Kind::Radio) {
            left += group.left;
            top += group.top;
        }
        const int width = r.right - r.left, height = r.bottom - r.top;
        std::string where = std::string(c.name) + " at " + describe(r);
        if (c.kind == layout::Kind::ComboBox) {
            where += " (field " +
                     std::to_string(SendMessageW(w[c.name], CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) + ")";
        }
        if (c.name == "Label7") {
            check(r.right == w.scale(layout::kLevelRight) && r.top == top && height == w.scale(c.bounds.height),
                  where + ": the level figure keeps its right edge");
        } else if (c.kind == layout::Kind::Label) {
            check(r.left == left && r.top == top && height == w.scale(c.bounds.height) &&
                      width >= w.scale(c.bounds.width),
                  where);
        } else if (c.kind == layout::Kind::ComboBox) {
            // The box's height is its text field's and a frame; the system
            // keeps the field tall enough for the font (Wine: 2 px more).
            check(r.left == left && r.top == top && width == w.scale(c.bounds.width) &&
                      height >= w.scale(c.bounds.height) && height <= w.scale(c.bounds.height) + 2,
                  where);
        } else {
            check(r.left == left && r.top == top && width == w.scale(c.bounds.width) &&
                      height == w.scale(c.bounds.height),
                  where);
        }
        if (c.kind != layout::Kind::Memo && c.kind != layout::Kind::Edit && c.name != "Label7" &&
            c.kind != layout::Kind::ComboBox) {
            check(w.text(c.name) == c.text, std::string(c.name) + " says '" + w.text(c.name) + "'");
        }
    }
}

// Tab goes through the controls in their stored order, the sampling group
// being one stop and a disabled control none.
void checkTabOrder(const Window& w) {
    std::vector<std::pair<int, std::string>> stored;
    for (const layout::Control& c : layout::kControls) {
        if (c.tab >= 0 && c.kind != layout::Kind::Group && w.enabled(c.name)) {
            stored.emplace_back(c.tab, std::string(c.name));
        }
    }
    std::sort(stored.begin(), stored.end());
    std::string want, got;
    for (const auto& s : stored) want += s.second + " ";
    want += "RadioGroup1Item1 " + stored.front().second + " ";
    HWND at = w["Button1"];
    for (std::size_t i = 0; i <= stored.size() + 1; ++i) {
        const int id = GetDlgCtrlID(at);
        for (const layout::Control& c : layout::kControls) {
            if (c.id == id) got += std::string(c.name) + " ";
        }
        at = GetNextDlgTabItem(w.hwnd(), at, FALSE);
    }
    check(got == want, "tab order: " + got);
}

// The darkest pixel of a control's inside as the screen shows it (0 black,
// 255 white): its text's colour, as far as a screenshot tells.
int darkest(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    HDC screen = GetDC(nullptr);
    int least = 255;
    for (int y = r.top + 3; y < r.bottom - 3; ++y) {
        for (int x = r.left + 3; x < r.right - 3; ++x) {
            const COLORREF c = GetPixel(screen, x, y);
            least =
                std::min(least, static_cast<int>((GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100));
        }
    }
    ReleaseDC(nullptr, screen);
    return least;
}

struct Snapshot {
    std::string hex, reading, volts, level, length, last;
    RECT levelRect;
};

// The result fields as one reading: the hex field read before and after the
// rest, so a refresh in between is noticed and the read made again.
bool snapshot(const Window& w, Snapshot& s) {
    for (int tries = 0; tries < 5; ++tries) {
        s.hex = w.text("Edit3");
        s.reading = w.text("Edit4");
        s.volts = w.text("Edit5");
        s.level = w.text("Label7");
        s.length = w.text("Edit2");
        s.last = w.text("Memo2");
        s.levelRect = w.rect("Label7");
        if (w.text("Edit3") == s.hex) return true;
    }
    return false;
}

// Whether a display box draws its whole text, asked as any program may ask
// it (no pointer crosses the process): where its first and its last
// character are drawn, against its client area less its margins. A box that
// scrolled its text to the end draws the first character left of its
// margin; one that cut the tail draws the last one past the right margin.
bool wholeInBox(HWND box, std::string& why) {
    const std::wstring text = widen(textOf(box));
    if (text.size() < 2) return true;
    RECT client{};
    GetClientRect(box, &client);
    const auto margins = static_cast<DWORD>(SendMessageW(box, EM_GETMARGINS, 0, 0));
    const int left = LOWORD(margins), right = client.right - HIWORD(margins);
    const auto at = [box](std::size_t i) {
        return static_cast<int>(static_cast<short>(LOWORD(SendMessageW(box, EM_POSFROMCHAR, i, 0))));
    };
    const int first = at(0), last = at(text.size() - 1);
    // The last character is about as wide as the others on average; a
    // pixel or two more for a wider last letter.
    const int end = last + (last - first) / static_cast<int>(text.size() - 1);
    why = narrow(text) + ": drawn from " + std::to_string(first) + " to about " + std::to_string(end) + " in " +
          std::to_string(left) + ".." + std::to_string(right);
    return first >= left && end <= right + 2;
}

// The display boxes that do not draw their whole text, with why; empty when all do.
std::string boxesCut(const Window& w) {
    std::string cut;
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5"}) {
        std::string why;
        if (!wholeInBox(w[name], why)) cut += std::string(" ") + name + " " + why + ";";
    }
    return cut;
}

// Everything the window does while measuring: the tooltip, a failed open,
// the readings, typing, recording, Stop, and a device that hangs up.
void measure(const Window& w, HWND main, DWORD pid, const PROCESS_INFORMATION& pi, int argc, char** argv,
             std::map<std::string, double>& figures) {
    GUITHREADINFO gui{};
    gui.cbSize = sizeof(gui);
    // The port box's tooltip says what its name opens, when the mouse rests on it.
    const RECT port = w.rect("ComboBox1");
    POINT over{(port.left + port.right) / 2, (port.top + port.bottom) / 2};
    ClientToScreen(main, &over);
    SetCursorPos(over.x - 1, over.y);
    SetCursorPos(over.x, over.y);
    HWND tip = nullptr;
    waitFor([&] { return (tip = topWindow(pid, L"tooltips_class32")) != nullptr; }, 5000);
    const std::string tipText = tip ? textOf(tip) : std::string();
    check(tipText == "com1 → \\\\.\\COM1 (the system's port)", "the port tooltip says '" + tipText + "'");
    SetCursorPos(0, 0);

    // A port that leads nowhere: the box with the reason and the device, and
    // Start stays enabled.
    SendMessageW(w["ComboBox1"], CB_SETCURSEL, 3, 0);
    w.click("Button2");
    std::string texts;
    HWND box = messageBox(pid, 10000, texts);
    check(box != nullptr && texts.find("回線オープンエラー") != std::string::npos &&
              texts.find("COM4") != std::string::npos,
          "the open error box with the device: " + texts);
    if (box) {
        check(textOf(box) == "Quellix", "the box's caption is the application title");
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        waitFor([&] { return !IsWindow(box); }, 5000);
    }
    check(w.enabled("Button2") && !w.enabled("Button3"), "Start still enabled after a failed open");

    // 0.1 s sampling, then Start on com1.
    SendMessageW(w["ComboBox1"], CB_SETCURSEL, 0, 0);
    w.click("RadioGroup1Item0");
    waitFor([&] { return SendMessageW(w["RadioGroup1Item0"], BM_GETCHECK, 0, 0) == BST_CHECKED; }, 2000);
    auto t = Clock::now();
    w.click("Button2");
    const bool opened = waitFor([&] { return !w.enabled("Button2") && w.enabled("Button3"); }, 5000);
    figures["start_click_ms"] = msSince(t);
    check(opened, "Start opens com1");
    // The buttons change just before the focus moves.
    const bool focused = waitFor(
        [&] {
            GetGUIThreadInfo(pi.dwThreadId, &gui);
            return gui.hwndFocus == w["Memo1"];
        },
        2000);
    check(focused,
          "Start gives the terminal box the focus, not control " + std::to_string(GetDlgCtrlID(gui.hwndFocus)));
    if (!opened) {
        if ((box = messageBox(pid, 100, texts))) std::printf("  the box says: %s\n", texts.c_str());
    }

    // Every reading of the table, each shown exactly as the decoder writes it.
    const char sep = decimalSeparator();
    std::map<std::string, bool> seen;
    bool whole = true;
    const auto readUntil = Clock::now() + std::chrono::seconds(60);
    while (opened && seen.size() < quellix::test::kWorkedReadings.size() && Clock::now() < readUntil) {
        Snapshot s;
        if (!snapshot(w, s)) continue;
        const quellix::test::WorkedReading* worked = quellix::test::workedReading(s.hex);
        if (!worked || seen.count(s.hex)) {
            Sleep(10);
            continue;
        }
        using quellix::test::withSeparator;
        const bool same = s.reading == worked->reading && s.volts == withSeparator(worked->volts, sep) &&
                          s.level == withSeparator(worked->level, sep) && s.length == "20" && s.last.size() == 20 &&
                          s.last.substr(15, 4) == worked->hex;
        check(same, "reading " + s.hex + " shows " + s.reading + " | " + s.volts + " | " + s.level + " | " + s.length +
                        " | " + s.last);
        const std::string cut = boxesCut(w);
        check(cut.empty(), "reading " + s.hex + " shows whole in its boxes:" + cut);
        whole = whole && s.levelRect.left >= w.rect("Memo1").right;
        seen[s.hex] = same;
    }
    int exact = 0;
    for (const auto& [hex, same] : seen) exact += same ? 1 : 0;
    figures["readings_exact"] = exact;
    check(exact == static_cast<int>(quellix::test::kWorkedReadings.size()),
          std::to_string(exact) + " of 20 readings shown exact");
    check(whole, "the level figure stays clear of the terminal box");

    // Typed while measuring: sent (the script reads the device's log) and shown.
    for (const wchar_t c : std::wstring(L"qx7")) PostMessageW(w["Memo1"], WM_CHAR, c, 1);
    check(waitFor([&] { return w.text("Memo1") == "qx7"; }, 3000), "the terminal box shows '" + w.text("Memo1") + "'");
    // Painting comes after every other message: give the window time to show it.
    Sleep(500);
    check(screenshot(main, argv[2]), std::string("screenshot written to ") + argv[2]);
    if (argc > 6) checkTrend(w, pid, argv[6], argc > 7 ? argv[7] : "");

    // Recording from the keyboard: F7 asks for the file with the system's
    // Save dialog, the caption says it records, F8 ends it with rows written.
    const std::string csv = argc > 4 ? argv[4] : "";
    if (!csv.empty()) {
        DeleteFileW(widen(csv).c_str());
        press(w["Memo1"], VK_F7);
        HWND dialog = nullptr;
        waitFor([&] { return (dialog = topWindow(pid, L"#32770")) != nullptr; }, 10000);
        check(dialog != nullptr && textOf(dialog) == "Record to file", "F7 opens the Save dialog");
        if (dialog) {
            // The file name field: the dialog's edit box holding the suggestion.
            HWND name = nullptr;
            std::pair<HWND*, std::string> want{&name, "quellix-"};
            EnumChildWindows(dialog, suggestedName, reinterpret_cast<LPARAM>(&want));
            check(name != nullptr && textOf(name).find(".csv") != std::string::npos,
                  "the dialog suggests " + (name ? textOf(name) : std::string("nothing")));
            if (name) SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widen(csv).c_str()));
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            waitFor([&] { return !IsWindow(dialog); }, 5000);
        }
        check(waitFor([&] { return textOf(main) == std::string(layout::kCaption) + " - recording"; }, 5000),
              "recording caption '" + textOf(main) + "'");
        Sleep(1500);
        press(w["Memo1"], VK_F8);
        check(waitFor([&] { return textOf(main) == std::string(layout::kCaption); }, 5000),
              "caption after F8 '" + textOf(main) + "'");
        std::ifstream rows(csv);
        int lines = 0;
        for (std::string line; std::getline(rows, line);) ++lines;
        check(lines >= 5, "the recording holds " + std::to_string(lines) + " lines");
    }

    t = Clock::now();
    w.click("Button3");
    const bool stopped = waitFor([&] { return w.enabled("Button2") && !w.enabled("Button3"); }, 5000);
    figures["stop_click_ms"] = msSince(t);
    check(stopped, "Stop");
    // Typed while idle: only shown.
    PostMessageW(w["Memo1"], WM_CHAR, L'z', 1);
    check(waitFor([&] { return w.text("Memo1") == "qx7z"; }, 3000), "typed while idle is shown");

    // A device that hangs up (COM2): the caption says it is lost and the
    // figures turn grey, keeping their texts.
    const int fresh = darkest(w["Edit4"]);
    SendMessageW(w["ComboBox1"], CB_SETCURSEL, 1, 0);
    w.click("Button2");
    check(waitFor([&] { return !w.enabled("Button2") && w.enabled("Button3"); }, 5000), "Start opens com2");
    check(waitFor([&] { return textOf(main) == std::string(layout::kCaption) + " - device lost"; }, 15000),
          "device lost caption '" + textOf(main) + "'");
    Sleep(1500);  // stale after a second without a line at 0.1 s
    const int stale = darkest(w["Edit4"]);
    check(fresh < 60 && stale > 90 && !w.text("Edit4").empty(),
          "the figures grey while stale: darkest " + std::to_string(fresh) + " fresh, " + std::to_string(stale) +
              " stale, the reading still '" + w.text("Edit4") + "'");
    if (argc > 5) screenshot(main, argv[5]);
    w.click("Button3");
    check(waitFor([&] { return w.enabled("Button2") && textOf(main) == std::string(layout::kCaption); }, 5000),
          "Stop forgets the lost device");
}

// A device polled every 10 s hangs up between two polls (com3 hangs up after
// its first reply, asked for by typing the poll byte): nothing is written to
// it afterwards, yet its failing waits show it lost long before the next
// poll, and its figures turn grey once the silence is stale (25 s at 10 s).
void lostWithoutAWrite(const Window& w, HWND main) {
    w.click("RadioGroup1Item2");
    const auto rateChosen = Clock::now();  // Timer1's next tick is 10 s away
    SendMessageW(w["ComboBox1"], CB_SETCURSEL, 2, 0);
    w.click("Button2");
    check(waitFor([&] { return !w.enabled("Button2") && w.enabled("Button3"); }, 5000), "Start opens com3");
    PostMessageW(w["Memo1"], WM_CHAR, L's', 1);
    check(waitFor([&] { return w.text("Edit4") == "200"; }, 5000),
          "com3 answers the typed poll: '" + w.text("Edit4") + "'");
    const int fresh = darkest(w["Edit4"]);
    const std::string lost = std::string(layout::kCaption) + " - device lost";
    const bool seen = waitFor([&] { return textOf(main) == lost; }, 8000);
    const double after = msSince(rateChosen);
    check(seen && after < 10000,
          "device lost without a poll: '" + textOf(main) + "' " + std::to_string(after) + " ms after the rate");
    const bool grey = waitFor([&] { return darkest(w["Edit4"]) > 90; }, 40000);
    check(fresh < 60 && grey && w.text("Edit4") == "200",
          "the silent device's figures grey: darkest " + std::to_string(fresh) + " fresh, " +
              std::to_string(darkest(w["Edit4"])) + " now, the reading '" + w.text("Edit4") + "'");
    w.click("Button3");
    check(waitFor([&] { return w.enabled("Button2") && textOf(main) == std::string(layout::kCaption); }, 5000),
          "Stop forgets the silent lost device");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: quellix-window-test QUELLIX_EXE SCREENSHOT_PNG [FIGURES_FILE [CSV [LOST_PNG "
                     "[TREND_PNG [PAIR_PNG]]]]]\n");
        return 2;
    }
    std::map<std::string, double> figures;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    // The ports the system has beside com1..com4, before the window looks.
    if (std::string(argv[2]) != "-") listPresentPorts();
    // Start-up: from the process being created to its window shown.
    std::wstring command = L"\"" + widen(argv[1]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    const auto started = Clock::now();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("FAILED: cannot start %s (error %lu)\n0 passed, 1 failed\n", argv[1], GetLastError());
        return 1;
    }
    HWND main = nullptr;
    waitFor([&] { return (main = topWindow(pi.dwProcessId, L"QuellixMain")) != nullptr; }, 20000);
    figures["start_ms"] = msSince(started);
    if (!main) {
        std::printf("FAILED: no window\n0 passed, 1 failed\n");
        TerminateProcess(pi.hProcess, 1);
        return 1;
    }
    const Window w(main, dpi);
    const DWORD pid = pi.dwProcessId;

    // As created: the lists, the sampling group, the buttons, the figure, the focus.
    check(textOf(main) == std::string(layout::kCaption), "caption '" + textOf(main) + "'");
    check(w.text("ComboBox1") == "com1" && w.text("ComboBox2") == "19200",
          "lists at " + w.text("ComboBox1") + " / " + w.text("ComboBox2"));
    check(SendMessageW(w["RadioGroup1Item1"], BM_GETCHECK, 0, 0) == BST_CHECKED, "1s chosen");
    check(w.enabled("Button2") && !w.enabled("Button3"), "Start enabled, Stop disabled");
    check(w.text("Label7") == "_", "the figure shows '" + w.text("Label7") + "'");
    GUITHREADINFO gui{};
    gui.cbSize = sizeof(gui);
    GetGUIThreadInfo(pi.dwThreadId, &gui);
    check(gui.hwndFocus == w["Button1"], "Close holds the focus");
    checkPlaces(w);
    checkTabOrder(w);
    // "-" for the screenshot: only the window as created (another DPI, say).
    const bool placesOnly = std::string(argv[2]) == "-";
    if (!placesOnly) {
        measure(w, main, pid, pi, argc, argv, figures);
        lostWithoutAWrite(w, main);
        checkPortList(w, pid);
    }

    const auto t = Clock::now();
    w.click("Button1");
    waitFor([&] { return !IsWindow(main); }, 10000);
    figures["close_window_ms"] = msSince(t);
    const bool ended = WaitForSingleObject(pi.hProcess, 10000) == WAIT_OBJECT_0;
    figures["close_exit_ms"] = msSince(t);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    check(ended && code == 0, "Close ends the program with status 0");
    if (!ended) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    if (argc > 3) {
        std::ofstream out(argv[3]);
        for (const auto& [name, value] : figures) out << name << " " << value << "\n";
    }
    for (const auto& [name, value] : figures) std::printf("figure %s %.1f\n", name.c_str(), value);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
