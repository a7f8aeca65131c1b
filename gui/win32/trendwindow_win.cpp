/*
 * Runs the trend window: a column of figures, span, level axis and buttons beside a plot, all fed
 * by one TrendPanel. create must succeed before the window can be shown; windowProc then hands its
 * messages to handle, which passes clicks and typing to the panel and timer ticks to tick. Data
 * flows through redraw: the panel works out figures and range, the controls take them, points_ is
 * filled, and the paint that follows reads points_ and the panel's range. Each visible redraw
 * reports its CPU cost to the panel, and tick sets the next timer from the spacing the panel
 * gives.
 */
#include "gui/win32/trendwindow_win.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/numfmt.h"
#include "gui/win32/mainwindow_parts_win.h"
#include "gui/win32/trendids_win.h"
#include "gui/win32/widetext_win.h"

namespace quellix::win {
using namespace trendids;
namespace {

using Clock = TrendPanel::Clock;

constexpr UINT_PTR kRedrawTimer = 1;
// The client area it opens at, and the least, at 96 dots per inch; the
// column of controls beside the plot is this wide, from the right edge.
constexpr SIZE kClient{780, 420};
// Applied through WM_GETMINMAXINFO. At 400 high the buttons start at 368, clear of the level axis
// frame, which ends at 194 + 96 = 290.
constexpr SIZE kLeastClient{570, 400};
constexpr int kSide = 210;
// The labels and frames, which nothing else looks for, are numbered from here.
constexpr int kFirstLabel = 2100;

// A control of the side column: its place from the column's left edge and
// the window's top (the buttons' from its bottom when top < 0).
struct Part {
    // Zero for a label or frame, which partId then numbers by its place in the list.
    int id;
    const wchar_t* cls;
    const wchar_t* text;
    DWORD style;
    RECT at;  // left, top, width, height
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kFigure = kChild | SS_RIGHT | SS_NOPREFIX;
constexpr DWORD kLabel = kChild | SS_LEFT | SS_NOPREFIX;
// A group's frame is drawn below the controls it holds, never over them.
constexpr DWORD kFrame = kChild | BS_GROUPBOX | WS_CLIPSIBLINGS;

// An entry's index decides the identifier of a part without one, so creation and layout must walk
// the list in the same order.
const std::array<Part, 22> kParts{{
    {0, L"BUTTON", L"Over the span (dBm)", kFrame, {0, 4, 200, 150}},
    {0, L"STATIC", L"Last", kLabel, {10, 24, 100, 18}},
    {kLast, L"STATIC", L"_", kFigure, {104, 24, 86, 18}},
    {0, L"STATIC", L"Minimum", kLabel, {10, 44, 100, 18}},
    {kMin, L"STATIC", L"_", kFigure, {104, 44, 86, 18}},
    {0, L"STATIC", L"Maximum", kLabel, {10, 64, 100, 18}},
    {kMax, L"STATIC", L"_", kFigure, {104, 64, 86, 18}},
    {0, L"STATIC", L"Mean", kLabel, {10, 84, 100, 18}},
    {kMean, L"STATIC", L"_", kFigure, {104, 84, 86, 18}},
    {0, L"STATIC", L"Std. deviation", kLabel, {10, 104, 100, 18}},
    {kStddev, L"STATIC", L"_", kFigure, {104, 104, 86, 18}},
    {kCounts, L"STATIC", L"", kLabel, {10, 128, 186, 18}},
    {0, L"STATIC", L"Span", kLabel | SS_CENTERIMAGE, {0, 162, 40, 22}},
    {kSpan, L"COMBOBOX", L"", kChild | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, {44, 162, 156, 120}},
    {0, L"BUTTON", L"Level axis", kFrame, {0, 194, 200, 96}},
    {kFit, L"BUTTON", L"Fit to the readings", kChild | WS_TABSTOP | BS_AUTOCHECKBOX, {10, 212, 180, 20}},
    {0, L"STATIC", L"From (dBm)", kLabel | SS_CENTERIMAGE, {10, 236, 80, 22}},
    {kFrom, L"EDIT", L"", kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, {96, 236, 94, 22}},
    {0, L"STATIC", L"To (dBm)", kLabel | SS_CENTERIMAGE, {10, 262, 80, 22}},
    {kTo, L"EDIT", L"", kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, {96, 262, 94, 22}},
    {kPause, L"BUTTON", L"Pause", kChild | WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE, {0, -32, 62, 24}},
    {kClear, L"BUTTON", L"Clear", kChild | WS_TABSTOP | BS_PUSHBUTTON, {68, -32, 62, 24}},
}};
// Kept outside kParts; both loops run one step past the array's end and take this part at that
// index.
constexpr Part kSavePart{kSave, L"BUTTON", L"Save PNG…", kChild | WS_TABSTOP | BS_PUSHBUTTON, {136, -32, 64, 24}};

// The CPU time the calling thread has used.
std::chrono::nanoseconds threadCpuTime() {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return {};
    const auto hundreds = [](const FILETIME& t) {
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined.
        return (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // A FILETIME counts in units of 100 ns, hence the factor.
    return std::chrono::nanoseconds((hundreds(kernel) + hundreds(user)) * 100);
}

// The user's Pictures, else Documents, else the profile.
std::wstring picturesFolder() {
    wchar_t profile[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed, so n >= MAX_PATH means nothing usable was written. The caller then offers a
    // bare file name.
    if (n == 0 || n >= MAX_PATH) return {};
    for (const wchar_t* sub : {L"\\Pictures", L"\\Documents"}) {
        const std::wstring folder = std::wstring(profile) + sub;
        if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return folder;
    }
    return profile;
}

// Returns the chosen path, or an empty string when the dialog is cancelled or fails.
std::wstring askWithDialog(HWND owner, const std::wstring& suggested) {
    std::vector<wchar_t> name(32768, L'\0');
    const std::size_t slash = suggested.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : suggested.substr(0, slash);
    // The suggestion is split at its last slash: C:\Pics\a.png opens the dialog in C:\Pics with
    // a.png in the name box. copy writes no terminator; the zeroed buffer and the one character
    // held back supply it.
    suggested.substr(slash == std::wstring::npos ? 0 : slash + 1).copy(name.data(), name.size() - 1);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = L"PNG images (*.png)\0*.png\0";
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = kSaveTitle;
    ofn.lpstrDefExt = L"png";
    // The overwrite question has to be asked here, because savePicture writes to the path without
    // asking.
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    return GetSaveFileNameW(&ofn) ? std::wstring(name.data()) : std::wstring();
}

// A level typed into a box: a full stop or the user's separator.
bool parseLevel(std::wstring text, double& value) {
    // "3,5" is read as 3.5, while "1.234,5" becomes "1.234.5", where strtod stops at the second
    // point and the text is refused.
    std::replace(text.begin(), text.end(), L',', L'.');
    const std::string bytes = narrow(text);
    char* end = nullptr;
    value = std::strtod(bytes.c_str(), &end);
    // The test for empty text is needed because strtod gives 0 for it with end at the terminator,
    // which would pass for a typed 0. A NaN fails the range comparisons.
    return !bytes.empty() && end != nullptr && *end == '\0' && value >= TrendPanel::kLowestLevel &&
           value <= TrendPanel::kHighestLevel;
}

}  // namespace

TrendWindow::TrendWindow(TrendStore& store, std::function<void(bool)> shownChanged)
    : panel_(store), shownChanged_(std::move(shownChanged)) {
    // The lambda reads hwnd_ when it is called, so it can be set here before the window exists.
    askPictureFile = [this](const std::wstring& suggested) { return askWithDialog(hwnd_, suggested); };
}

TrendWindow::~TrendWindow() {
    if (hwnd_) {
        // With the pointer cleared, messages sent while the window is destroyed go to
        // DefWindowProcW instead of handle, so shownChanged_ is not called from a half-destroyed
        // object.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    endDrawing();
}

bool TrendWindow::create(HINSTANCE instance, const std::wstring& caption, int dpi, HFONT font) {
    // Set before wantedFrame and createControls, whose sizes are scaled by it.
    dpi_ = dpi;
    startDrawing();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &TrendWindow::windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = kClass;
    // Registering a class name twice fails, so a class left by an earlier window of this instance
    // is used again.
    if (!GetClassInfoExW(instance, kClass, &wc) && !RegisterClassExW(&wc)) return false;
    const SIZE frame = wantedFrame();
    // The last argument reaches windowProc in WM_NCCREATE, which sets hwnd_ before this call
    // returns. Without WS_VISIBLE the window stays hidden until show.
    hwnd_ = CreateWindowExW(0, kClass, caption.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, frame.cx,
                            frame.cy, nullptr, nullptr, instance, this);
    if (!hwnd_) return false;
    createControls(font);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the panel has to be told of the first span here.
    panel_.setSpan(0);
    showRange();
    redraw();
    return true;
}

SIZE TrendWindow::wantedFrame() const {
    RECT r{0, 0, scale(kClient.cx), scale(kClient.cy)};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return {r.right - r.left, r.bottom - r.top};
}

// ptMinTrackSize limits the whole window, so the least client area is widened by the border and
// caption.
SIZE TrendWindow::leastFrame() const {
    RECT r{0, 0, scale(kLeastClient.cx), scale(kLeastClient.cy)};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return {r.right - r.left, r.bottom - r.top};
}

// Made with no size; layoutControls places it. For a child window the menu argument carries the
// identifier.
HWND TrendWindow::control(int id, const wchar_t* cls, const wchar_t* text, DWORD style) {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
    return CreateWindowExW(0, cls, text, style, 0, 0, 0, 0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           instance, nullptr);
}

namespace {

// The label "Minimum" stands at index 3 and gets 2103, above the identifiers in trendids.
int partId(const Part& p, std::size_t index) { return p.id != 0 ? p.id : kFirstLabel + static_cast<int>(index); }

}  // namespace

void TrendWindow::createControls(HFONT font) {
    font_ = font;
    for (std::size_t i = 0; i <= kParts.size(); ++i) {
        const Part& p = i < kParts.size() ? kParts[i] : kSavePart;
        HWND h = control(partId(p, i), p.cls, p.text, p.style);
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        if (p.style == kFrame) SetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    HWND spans = GetDlgItem(hwnd_, kSpan);
    // An entry's index is what command passes to setSpan, so the order here must match the panel's
    // spans.
    for (const wchar_t* text : {L"1 min", L"10 min", L"60 min"}) {
        SendMessageW(spans, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendMessageW(spans, CB_SETCURSEL, 0, 0);
    // Ticked with both boxes disabled, the same state fitChanged sets for a fitted axis.
    CheckDlgButton(hwnd_, kFit, BST_CHECKED);
    EnableWindow(GetDlgItem(hwnd_, kFrom), FALSE);
    EnableWindow(GetDlgItem(hwnd_, kTo), FALSE);
    layoutControls();
}

// The side column keeps to the right edge; the buttons to the bottom.
void TrendWindow::layoutControls() {
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int left = client.right - scale(kSide);
    for (std::size_t i = 0; i <= kParts.size(); ++i) {
        const Part& p = i < kParts.size() ? kParts[i] : kSavePart;
        // In a client area of 780 by 420 at 96 dpi the column starts at 570, and Pause, with top
        // -32, is placed at 388.
        const int top = p.at.top < 0 ? client.bottom + scale(p.at.top) : scale(p.at.top);
        SetWindowPos(GetDlgItem(hwnd_, partId(p, i)), nullptr, left + scale(p.at.left), top, scale(p.at.right),
                     scale(p.at.bottom), SWP_NOZORDER | SWP_NOACTIVATE);
        if (p.style == kFrame) InvalidateRect(GetDlgItem(hwnd_, partId(p, i)), nullptr, TRUE);
    }
    InvalidateRect(hwnd_, nullptr, TRUE);
}

// Showing and hiding only change visibility here; the timer, the redraw and shownChanged_ follow
// from the WM_SHOWWINDOW that ShowWindow sends.
void TrendWindow::show(bool shown) {
    if (!hwnd_) return;
    if (shown) {
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        SetForegroundWindow(hwnd_);
    } else {
        ShowWindow(hwnd_, SW_HIDE);
    }
}

LRESULT CALLBACK TrendWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TrendWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TrendWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE, such as the first WM_GETMINMAXINFO, find no object
    // and take the default handling.
    return self ? self->handle(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT TrendWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND: command(LOWORD(wp), HIWORD(wp)); return 0;
    case WM_TIMER:
        if (wp == kRedrawTimer) tick();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        paint(dc);
        EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: paint(reinterpret_cast<HDC>(wp)); return 0;
    case WM_SIZE:
        layoutControls();
        // paintLine scales whatever points_ holds to the present plot, so the old points still
        // draw at the new size; points for the new width are taken by a later redraw.
        panel_.invalidate();
        return 0;
    case WM_GETMINMAXINFO: {
        const SIZE least = leastFrame();
        reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {least.cx, least.cy};
        return 0;
    }
    case WM_SHOWWINDOW:  // before it is visible
        // The state comes from wp because IsWindowVisible still gives the old answer at this
        // moment. For the same reason the redraw below neither paints at once nor reports a cost.
        followTimer(wp != FALSE);
        if (wp) redraw();
        if (shownChanged_) shownChanged_(wp != FALSE);
        break;
    // DefWindowProcW would answer WM_CLOSE by destroying the window, leaving hwnd_ naming nothing.
    case WM_CLOSE: show(false); return 0;  // hidden, kept with its place and choices
    default: break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

void TrendWindow::command(int id, int code) {
    if (id == kSpan && code == CBN_SELCHANGE) {
        panel_.setSpan(static_cast<int>(SendMessageW(GetDlgItem(hwnd_, kSpan), CB_GETCURSEL, 0, 0)));
        redraw();
    } else if (id == kPause && code == BN_CLICKED) {
        // An automatic check box changes its state before it notifies, so this reads the new one.
        setPaused(IsDlgButtonChecked(hwnd_, kPause) == BST_CHECKED);
    } else if (id == kClear && code == BN_CLICKED) {
        panel_.store().clear();
        redraw();
    } else if (id == kSave && code == BN_CLICKED) {
        savePictureAs();
    } else if (id == kFit && code == BN_CLICKED) {
        fitChanged();
    } else if ((id == kFrom || id == kTo) && code == EN_CHANGE && !settingRange_) {
        heldChanged();
    }
}

void TrendWindow::setPaused(bool paused) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    panel_.setPaused(paused, Clock::now(), narrow(parts::localStamp(now, false)));
    // Comes after the panel's change, since followTimer asks the panel whether it is paused.
    followTimer(IsWindowVisible(hwnd_) != FALSE);
    redraw();
}

// Fitted, the boxes show the range and cannot be typed into; held, the
// range shown is where the user starts from.
void TrendWindow::fitChanged() {
    const bool fitted = IsDlgButtonChecked(hwnd_, kFit) == BST_CHECKED;
    EnableWindow(GetDlgItem(hwnd_, kFrom), !fitted);
    EnableWindow(GetDlgItem(hwnd_, kTo), !fitted);
    if (fitted) {
        panel_.fitAxis();
    } else {
        // Holding the range on show keeps the plot from jumping when the tick is removed.
        panel_.holdAxis(panel_.range().low, panel_.range().high);
    }
    redraw();
}

// A range the wrong way round, or not a number, is not taken until it is put right.
void TrendWindow::heldChanged() {
    // Runs at every keystroke, so half-typed text comes here too: "-" does not parse and the panel
    // keeps its range.
    double low = 0.0, high = 0.0;
    if (!parseLevel(parts::windowText(GetDlgItem(hwnd_, kFrom)), low) ||
        !parseLevel(parts::windowText(GetDlgItem(hwnd_, kTo)), high)) {
        return;
    }
    if (panel_.holdAxis(low, high)) {
        showRange();
        // The axes and the line read the range from the panel as they paint, so repainting is
        // enough and no figures or points are gathered again.
        InvalidateRect(hwnd_, nullptr, FALSE);
    }
}

// The boxes follow a fitted axis.
void TrendWindow::showRange() {
    // A held axis leaves the boxes alone, so text being typed is not overwritten.
    if (panel_.range() == shownRange_ || !panel_.fitted()) return;
    shownRange_ = panel_.range();
    const int decimals = std::max(1, axisDecimals(shownRange_.step));
    // SetWindowTextW makes an edit box send EN_CHANGE before it returns; without this flag command
    // would take that for typing and hold the axis that is being fitted.
    settingRange_ = true;
    SetWindowTextW(GetDlgItem(hwnd_, kFrom), widen(axisLabel(shownRange_.low, decimals)).c_str());
    SetWindowTextW(GetDlgItem(hwnd_, kTo), widen(axisLabel(shownRange_.high, decimals)).c_str());
    settingRange_ = false;
}

// Redraws run only while there is something to see change.
void TrendWindow::followTimer(bool shown) {
    if (shown && !panel_.paused()) {
        // Setting a timer with an identifier already in use replaces it, so repeated calls do not
        // pile up timers.
        SetTimer(hwnd_, kRedrawTimer, static_cast<UINT>(TrendPanel::kRedraw.count()), nullptr);
    } else {
        KillTimer(hwnd_, kRedrawTimer);
    }
}

void TrendWindow::tick() {
    if (panel_.due(Clock::now(), plotColumns())) redraw();
    // The next wake is when a redraw may be due again: a slow redraw would
    // otherwise leave many wakes for nothing.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(panel_.lastRedraw() + panel_.redrawSpacing() - Clock::now());
    const auto least = static_cast<UINT>(TrendPanel::kRedraw.count());
    // With a spacing of 400 ms and 150 ms gone since the last redraw, the wait is 250 ms, or
    // kRedraw if that is longer. An overdue redraw gives a negative wait, cut to 0 before the cast
    // would turn it into a huge unsigned value.
    SetTimer(hwnd_, kRedrawTimer, std::max(least, static_cast<UINT>(std::max<std::int64_t>(0, wait.count()))), nullptr);
}

// Left of the side column, with a margin.
RECT TrendWindow::plotRect() const {
    RECT client{};
    GetClientRect(hwnd_, &client);
    // A client area of 780 by 420 at 96 dpi gives a plot from 4,4 to 562,416. The floor of 40
    // keeps the rectangle from turning inside out in a tiny window; innerOf may still leave no
    // room, and plotColumns then falls back to 600.
    return {scale(4), scale(4), std::max<LONG>(scale(40), client.right - scale(kSide) - scale(8)),
            std::max<LONG>(scale(40), client.bottom - scale(4))};
}

void TrendWindow::setText(int id, const std::string& text) {
    HWND h = GetDlgItem(hwnd_, id);
    const std::wstring wide = widen(text);
    // Unchanged text is not set again, which spares the control a needless repaint.
    if (parts::windowText(h) != wide) SetWindowTextW(h, wide.c_str());
}

// The figures, the axis and the plot, and what that cost of this thread,
// the paint included, which paces the next redraws.
void TrendWindow::redraw() {
    const auto started = threadCpuTime();
    // Comes first, as the range and points used below are read from the panel after it.
    const TrendFigures figures = panel_.redraw(Clock::now(), decimalSeparator());
    setText(kLast, figures.texts.last);
    setText(kMin, figures.texts.min);
    setText(kMax, figures.texts.max);
    setText(kMean, figures.texts.mean);
    setText(kStddev, figures.texts.stddev);
    setText(kCounts, figures.counts);
    showRange();
    panel_.points(plotColumns(), points_);
    const RECT plot = plotRect();
    InvalidateRect(hwnd_, &plot, FALSE);
    if (IsWindowVisible(hwnd_)) {
        // Makes WM_PAINT run now, inside the measured time; left to the message loop, the paint
        // would be missing from the cost.
        UpdateWindow(hwnd_);
        panel_.noteDrawCost(threadCpuTime() - started);
    }
    ++redraws_;
}

void TrendWindow::savePictureAs() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::wstring name = widen(suggestedPictureFile(narrow(parts::localStamp(now, true))));
    const std::wstring folder = picturesFolder();
    // An empty answer means no file was chosen and nothing is saved. savePicture reports its own
    // failure, so its result is not needed here.
    const std::wstring file = askPictureFile(folder.empty() ? name : folder + L"\\" + name);
    if (!file.empty()) savePicture(file);
}

}  // namespace quellix::win
