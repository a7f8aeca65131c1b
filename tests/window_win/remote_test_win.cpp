// quellix.exe showing a remote instrument: the Linux recorder polls a
// simulated device and publishes its rows on a private broker (remote_run.sh),
// and the window, given the instrument's URL in its port box, shows them.
//
//   quellix-window-remote-test.exe QUELLIX_EXE URL ROWS PNG
//
// URL: the instrument's, mqtt://127.0.0.1:PORT/PREFIX/NAME. ROWS: the
// recorder's own file of the rows it published (JSON lines, a Windows
// path), which the figures shown are compared with. PNG: the window while
// it shows the instrument. Types "qx" into the terminal box while it does,
// which must not reach the device (the script reads the device's log).
// Prints one line per failed check and, last, "N passed, M failed".
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/window_win/driver_win.h"
#include "view/windowtexts.h"

namespace {

using namespace quellix::test::driver;

// Types text into a combo box's field as the keyboard would, replacing
// what it held, so the box hears every change as it does from the user.
bool typeInto(HWND box, const std::string& text) {
    HWND field = FindWindowExW(box, nullptr, L"Edit", nullptr);
    if (!field) return false;
    SendMessageW(box, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    for (const wchar_t c : widen(text)) PostMessageW(field, WM_CHAR, c, 1);
    return waitFor([&] { return textOf(box) == text; }, 5000);
}

// The JSON text or number a row gives name, its quotes taken off.
std::string member(const std::string& row, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    auto at = row.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    while (at < row.size() && (row[at] == ' ' || row[at] == '"')) ++at;
    const auto end = row.find_first_of(",\"}", at);
    return row.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A reading as the window shows it, each field by the row's member that
// holds it, with the figures' separator a full stop as in the file.
using Shown = std::vector<std::pair<std::string, std::string>>;

Shown shownReading(const Window& w) {
    const char sep = decimalSeparator();
    Shown shown{{"hex", w.text("Edit3")},
                {"reading", w.text("Edit4")},
                {"volts", w.text("Edit5")},
                {"level", w.text("Label7")}};
    for (auto& [name, text] : shown) {
        for (char& c : text) c = c == sep ? '.' : c;
    }
    return shown;
}

std::string describe(const Shown& shown) {
    std::string text;
    for (const auto& [name, value] : shown) text += " " + name + " " + value;
    return text;
}

// Whether the recorder wrote a row with these fields.
bool recorded(const std::string& rows, const Shown& shown) {
    std::ifstream in(rows);
    for (std::string row; std::getline(in, row);) {
        if (std::all_of(shown.begin(), shown.end(), [&](const auto& f) { return member(row, f.first) == f.second; })) {
            return true;
        }
    }
    return false;
}

bool running(const Window& w) { return !w.enabled("Button2") && w.enabled("Button3"); }
bool idle(const Window& w) { return w.enabled("Button2") && !w.enabled("Button3"); }

// A URL without the instrument's name: the open error box with why, and
// nothing started or added to the list.
void wrongUrl(const Window& w, DWORD pid, const std::string& url) {
    const std::string wrong = url.substr(0, url.find('/', std::string("mqtt://").size()));
    const auto entries = SendMessageW(w["ComboBox1"], CB_GETCOUNT, 0, 0);
    check(typeInto(w["ComboBox1"], wrong), "the port box takes '" + wrong + "' as typed");
    w.click("Button2");
    std::string texts;
    HWND box = messageBox(pid, 10000, texts);
    const std::string said = std::string(quellix::windowtexts::kOpenError) + "\n\n";
    const auto at = texts.find(said);
    check(box != nullptr && at != std::string::npos && texts.size() > at + said.size() + 1,
          "the open error box says why " + wrong + " does not open: " + texts);
    if (box) {
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        waitFor([&] { return !IsWindow(box); }, 5000);
    }
    check(idle(w) && textOf(w.hwnd()) == std::string(quellix::layout::kCaption),
          "nothing started after the wrong URL: '" + textOf(w.hwnd()) + "'");
    check(SendMessageW(w["ComboBox1"], CB_GETCOUNT, 0, 0) == entries, "the wrong URL is not listed");
}

// Readings as they come: each one's figures are those of a row the
// recorder wrote, read again when a refresh came in between.
void figuresFollowRows(const Window& w, const std::string& rows) {
    std::set<std::string> seen;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (seen.size() < 4 && Clock::now() < until) {
        const Shown shown = shownReading(w);
        const std::string& hex = shown.front().second;
        if (hex.empty() || w.text("Edit3") != hex || seen.count(hex)) {
            Sleep(10);
            continue;
        }
        seen.insert(hex);
        check(waitFor([&] { return recorded(rows, shown); }, 5000),
              "the window shows a row the recorder wrote:" + describe(shown));
    }
    check(seen.size() >= 4, std::to_string(seen.size()) + " readings of the remote instrument shown");
}

// Typed into the URL and started: shown as the recorder records it, the
// caption naming it and that only viewing, the URL kept in the list.
void showRemote(const Window& w, const std::string& url, const std::string& rows, const std::string& png) {
    HWND box = w["ComboBox1"];
    const auto entries = SendMessageW(box, CB_GETCOUNT, 0, 0);
    check(typeInto(box, url), "the port box takes the URL as typed: '" + textOf(box) + "'");
    w.click("Button2");
    const bool started = waitFor([&] { return running(w); }, 5000);
    check(started, "Start shows " + url);
    if (!started) return;
    const std::string viewing = "view only: quellix/wine/level1";
    check(waitFor([&] { return textOf(w.hwnd()).find(viewing) != std::string::npos; }, 5000),
          "the caption says view only and names the instrument: '" + textOf(w.hwnd()) + "'");
    figuresFollowRows(w, rows);
    check(textOf(w.hwnd()) == std::string(quellix::layout::kCaption) + " - " + viewing,
          "the caption while the recorder is online: '" + textOf(w.hwnd()) + "'");
    for (const wchar_t c : std::wstring(L"qx")) PostMessageW(w["Memo1"], WM_CHAR, c, 1);
    const auto listed = SendMessageW(box, CB_GETCOUNT, 0, 0);
    check(listed == entries + 1 && SendMessageW(box, CB_GETCURSEL, 0, 0) == entries && textOf(box) == url,
          "the URL joins the port box's list, selected: " + std::to_string(listed) + " entries");
    Sleep(500);  // painting comes after every other message
    check(screenshot(w.hwnd(), png), "screenshot written to " + png);
    w.click("Button3");
    check(waitFor([&] { return idle(w) && textOf(w.hwnd()) == std::string(quellix::layout::kCaption); }, 5000),
          "Stop ends the view: '" + textOf(w.hwnd()) + "'");
    // The view's last refresh may still show what came before the Stop;
    // after it, nothing more comes, though the recorder goes on.
    const std::string atStop = w.text("Edit3");
    Sleep(500);
    const std::string last = w.text("Edit3");
    Sleep(1500);
    check(w.text("Edit3") == last, "the figures stand still after Stop: " + atStop + " at the Stop, " + last +
                                       " after 0.5 s, " + w.text("Edit3") + " after 2 s");
}

// The URL chosen from the list starts the instrument again.
void chosenAgain(const Window& w, const std::string& url) {
    HWND box = w["ComboBox1"];
    check(typeInto(box, "com1"), "com1 typed over the URL");
    const auto at =
        SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(widen(url).c_str()));
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    w.click("Button2");
    check(
        at != CB_ERR && waitFor([&] { return running(w); }, 5000) &&
            waitFor([&] { return textOf(w.hwnd()).find("view only: quellix/wine/level1") != std::string::npos; }, 5000),
        "the listed URL starts again: '" + textOf(w.hwnd()) + "'");
    w.click("Button3");
    check(waitFor([&] { return idle(w); }, 5000), "Stop after the listed URL");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: quellix-window-remote-test QUELLIX_EXE URL ROWS PNG\n");
        return 2;
    }
    std::wstring command = L"\"" + widen(argv[1]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("FAILED: cannot start %s (error %lu)\n0 passed, 1 failed\n", argv[1], GetLastError());
        return 1;
    }
    HWND main = nullptr;
    waitFor([&] { return (main = topWindow(pi.dwProcessId, L"QuellixMain")) != nullptr; }, 20000);
    if (main) {
        HDC screen = GetDC(nullptr);
        const Window w(main, GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
        wrongUrl(w, pi.dwProcessId, argv[2]);
        showRemote(w, argv[2], argv[3], argv[4]);
        chosenAgain(w, argv[2]);
        w.click("Button1");
    }
    check(main != nullptr, "the window shows");
    const bool ended = WaitForSingleObject(pi.hProcess, 10000) == WAIT_OBJECT_0;
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    check(ended && code == 0, "Close ends the program with status 0");
    if (!ended) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
