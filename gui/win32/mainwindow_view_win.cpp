// The Windows main window's view of the window session: the texts it hands
// on put into their controls, the level figure fitted, stale figures and a
// lost device shown, its timers fed, and recording from the context menu.
#include "gui/win32/mainwindow_win.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "core/decoder.h"
#include "core/numfmt.h"
#include "gui/win32/mainwindow_parts_win.h"
#include "gui/win32/widetext_win.h"
#include "platform/portmap.h"
#include "protocol/protocol.h"
#include "serial/openerror.h"
#include "serial/rs232c.h"
#include "view/speedtext.h"
#include "view/windowlayout.h"
#include "view/windowtexts.h"

namespace quellix::win {
using namespace parts;
namespace {

// Where the first recording is offered: the user's Documents, else the
// profile, else wherever the dialog starts.
std::wstring documentsFolder() {
    wchar_t profile[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    const std::wstring folder = profile;
    const std::wstring documents = folder + L"\\Documents";
    return GetFileAttributesW(documents.c_str()) != INVALID_FILE_ATTRIBUTES ? documents : folder;
}

}  // namespace

// The decoder names the terminal box the window's active control after each
// pass: it takes the focus at once if no control has it, else when the
// window is next activated. A user working in another control keeps it.
void MainWindow::terminalNamed() {
    if (GetActiveWindow() == hwnd_ && GetFocus() == nullptr) {
        SetFocus(item(kTerminal));
        terminalPending_ = false;
        return;
    }
    terminalPending_ = GetActiveWindow() != hwnd_;
}

// A top-level window that is not a dialog keeps its focused control over a
// spell in the background itself.
void MainWindow::activated(bool active) {
    if (!active) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
        return;
    }
    if (terminalPending_) {
        terminalPending_ = false;
        SetFocus(item(kTerminal));
    } else if (lastFocus_ && IsWindow(lastFocus_)) {
        SetFocus(lastFocus_);
    }
}

// A control that already shows the text is left alone: a steady reading
// leaves most fields as they are, and setting them would redraw them. A
// display box takes the font its text fits at before the text, so it is
// drawn once, whole.
void MainWindow::show(int id, const std::string& bytes) {
    HWND control = item(id);
    const std::wstring text = fromBytes(bytes);
    if (windowText(control) == text) return;
    if (id != kLevel && id != kResultIds[0]) fitBox(control, text);
    settingLine_ = id == kLine;
    SetWindowTextW(control, text.c_str());
    settingLine_ = false;
    if (id == kLevel) fitLevel();
}

// An edit box scrolls a text wider than itself to show its end: a volts
// figure would read as a number many times too large, the digits cut off
// unseen. Condensed within the limits, every figure shows whole; a line too
// long even for those shows its head, as the box shows any set text.
void MainWindow::fitBox(HWND box, const std::wstring& text) {
    RECT inside{};
    SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&inside));
    const int room = boxRoom_.try_emplace(box, inside.right - inside.left).first->second;
    HFONT font = boxFonts_.fit(text, room, {layout::kMinBoxStretch, scale(layout::kMinBoxPixels)});
    if (reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)) != font) {
        SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
}

// The level figure grows to the left from its fixed right edge; a text wider
// than the room left of it (the exponent forms) is condensed just enough, so
// the figure stays whole, keeps its height and never slides under the
// terminal box.
void MainWindow::fitLevel() {
    HWND label = item(kLevel);
    const std::wstring text = windowText(label);
    RECT memo = boundsIn(hwnd_, item(kTerminal));
    const int right = scale(layout::kLevelRight);
    const int room = right - memo.right - scale(layout::kLevelGap);
    int width = 0;
    HFONT font = levelFonts_.fit(text, room, {layout::kMinLevelStretch, scale(layout::kMinLevelPixels)}, &width);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    width = std::max(1, width);
    const layout::Bounds b = ctl("Label7").bounds;
    SetWindowPos(label, nullptr, right - width, scale(b.top), width, scale(b.height), SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(label, nullptr, TRUE);
}

// The decoder holds the monitor until the user has answered.
void MainWindow::showReadError() {
    MessageBoxW(hwnd_, widen(windowtexts::kReadError).c_str(), widen(windowtexts::kApplicationTitle).c_str(),
                MB_OK | MB_ICONWARNING);
    session_.fields().dismissReadError();
}

// Called on the monitor's or the recording writer's thread: only posted.
void MainWindow::wake(SessionWake what) { PostMessageW(hwnd_, kSessionWake, static_cast<WPARAM>(what), 0); }

void MainWindow::showLine(const std::string& bytes) { show(kLine, bytes); }

void MainWindow::showField(Field field, const std::string& bytes) {
    show(kResultIds[static_cast<std::size_t>(field)], bytes);
}

// Stale figures keep their texts and places and the controls stay usable:
// only the text turns grey (controlColour), and the level's tooltip says
// since when (tooltipText).
void MainWindow::showStale(bool /*stale*/, const std::string& /*tip*/) {
    for (const int id : kResultIds) InvalidateRect(item(id), nullptr, TRUE);
}

void MainWindow::showCaption(const std::string& caption) {
    if (hwnd_) SetWindowTextW(hwnd_, widen(caption).c_str());
}

// Each of the session's timers is a window timer of its own, fired once.
void MainWindow::start(SessionTimer timer, std::chrono::milliseconds after) {
    if (hwnd_) SetTimer(hwnd_, kRefreshTimer + static_cast<UINT_PTR>(timer), static_cast<UINT>(after.count()), nullptr);
}

void MainWindow::stop(SessionTimer timer) {
    if (hwnd_) KillTimer(hwnd_, kRefreshTimer + static_cast<UINT_PTR>(timer));
}

// The save dialog, in the folder of the last recording, else the user's
// documents, with a file named by the moment.
RecordFile MainWindow::chooseRecordFile() {
    const std::wstring folder = recordFolder_.empty() ? documentsFolder() : recordFolder_;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::wstring file = widen(windowtexts::suggestedRecordFile(narrow(localStamp(now, true))));
    std::vector<wchar_t> name(32768, L'\0');
    file.copy(name.data(), name.size() - 1);
    const std::wstring title = widen(windowtexts::kRecordDialogTitle);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hwnd_;
    ofn.lpstrFilter = L"CSV files (*.csv)\0*.csv\0All files (*.*)\0*.*\0";
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = L"csv";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetSaveFileNameW(&ofn)) return {};
    const std::wstring chosen = name.data();
    recordFolder_ = chosen.substr(0, chosen.find_last_of(L"\\/"));
    const std::string path = toAnsiPath(chosen);
    if (path.empty()) return {"", narrow(chosen), "the file name has characters the system's code page cannot write"};
    return {path, narrow(chosen), ""};
}

void MainWindow::recordingError(const std::string& text) {
    MessageBoxW(hwnd_, widen(text).c_str(), widen(windowtexts::kApplicationTitle).c_str(), MB_OK | MB_ICONWARNING);
}

void MainWindow::refused() { MessageBeep(MB_ICONASTERISK); }

}  // namespace quellix::win
