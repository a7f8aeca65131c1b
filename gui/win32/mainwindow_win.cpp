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
#include "gui/win32/trendwindow_win.h"
#include "gui/win32/widetext_win.h"
#include "platform/portmap.h"
#include "protocol/protocol.h"
#include "publish/remotesource.h"
#include "serial/openerror.h"
#include "serial/rs232c.h"
#include "view/speedtext.h"
#include "view/windowlayout.h"
#include "view/windowtexts.h"

namespace quellix::win {
using namespace parts;
namespace {

constexpr wchar_t kClassName[] = L"QuellixMain";

// The Japanese faces the window may use, best first: the stored one, then
// those Windows ships, then those a Linux desktop (and so Wine) has.
constexpr std::array<const wchar_t*, 6> kFaces{L"ＭＳ Ｐゴシック", L"MS PGothic",   L"MS UI Gothic",
                                               L"Meiryo UI",       L"Yu Gothic UI", L"IPAPGothic"};

int CALLBACK noteFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) {
    auto* faces = reinterpret_cast<std::vector<std::wstring>*>(found);
    faces->emplace_back(font->lfFaceName);
    return 1;
}

// The faces with a Japanese character set on this system.
std::vector<std::wstring> japaneseFaces() {
    std::vector<std::wstring> faces;
    HDC dc = GetDC(nullptr);
    LOGFONTW want{};
    want.lfCharSet = SHIFTJIS_CHARSET;
    EnumFontFamiliesExW(dc, &want, noteFace, reinterpret_cast<LPARAM>(&faces), 0);
    ReleaseDC(nullptr, dc);
    return faces;
}

// The stored face where the system has it, else another Japanese one, else
// the system's own dialog font.
std::wstring chosenFace() {
    const std::vector<std::wstring> have = japaneseFaces();
    for (const wchar_t* want : kFaces) {
        if (std::find(have.begin(), have.end(), std::wstring(want)) != have.end()) return want;
    }
    if (!have.empty()) return have.front();
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    return metrics.lfMessageFont.lfFaceName;
}

LOGFONTW logFont(const std::wstring& face, int pixels) {
    LOGFONTW lf{};
    lf.lfHeight = -pixels;  // the character height, as the stored font gives it
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    return lf;
}

}  // namespace

MainWindow::MainWindow(const std::string& storedSettings)
    : session_(storedSettings, std::string(layout::kCaption), *this, *this, clock_) {}

// The monitor writes the model and posts to this window: the port is closed
// while both still exist.
MainWindow::~MainWindow() {
    stopPort();
    trend_.reset();
    if (keys_) DestroyAcceleratorTable(keys_);
    for (HFONT f : {font_, unitFont_, levelFont_, trendFont_}) {
        if (f) DeleteObject(f);
    }
}

bool MainWindow::create(HINSTANCE instance, int show) {
    INITCOMMONCONTROLSEX common{sizeof(common), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&common);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &MainWindow::windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) return false;

    HDC screen = GetDC(nullptr);
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    const layout::Bounds& w = layout::kWindow;
    hwnd_ = CreateWindowExW(0, kClassName, widen(layout::kCaption).c_str(), WS_OVERLAPPEDWINDOW, scale(w.left),
                            scale(w.top), scale(w.width), scale(w.height), nullptr, nullptr, instance, this);
    if (!hwnd_) return false;

    session_.linkHandlers();
    // Empty in a build without the MQTT library: the session then says why
    // a remote instrument does not start.
    session_.setRemoteOpener(remoteOpener());

    ACCEL accel[] = {
        {FVIRTKEY, VK_F6, kTrendCommand}, {FVIRTKEY, VK_F7, kRecordCommand}, {FVIRTKEY, VK_F8, kStopRecordCommand}};
    keys_ = CreateAcceleratorTableW(accel, 3);

    createControls();
    chooseFonts();
    reloadDecimalSeparator();
    SetTimer(hwnd_, kTimer1, static_cast<UINT>(session_.samplingInterval()), nullptr);
    formCreate();
    ShowWindow(hwnd_, show);
    UpdateWindow(hwnd_);
    return true;
}

namespace {

// The window class, styles and place a control of the layout is made with.
struct Creation {
    const wchar_t* cls = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD ex = 0;
    layout::Bounds bounds;
};

Creation creationOf(const layout::Control& c, const layout::Bounds& group) {
    Creation k;
    k.bounds = c.bounds;
    switch (c.kind) {
    case layout::Kind::Label: k.style |= (c.name == "Label7" ? SS_RIGHT : SS_LEFT) | SS_NOPREFIX | SS_NOTIFY; break;
    case layout::Kind::Memo:
        k.cls = L"EDIT";
        k.style |= WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
        k.ex = WS_EX_CLIENTEDGE;
        break;
    case layout::Kind::Edit:
        k.cls = L"EDIT";
        k.style |= WS_TABSTOP | ES_AUTOHSCROLL;
        k.ex = WS_EX_CLIENTEDGE;
        break;
    case layout::Kind::ComboBox:
        k.cls = L"COMBOBOX";
        k.style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL;
        k.bounds.height = 160;  // the dropped list; the box itself is set by its item height below
        break;
    case layout::Kind::Group:
        k.cls = L"BUTTON";
        // Its frame is drawn below the items it holds, never over them.
        k.style |= BS_GROUPBOX | WS_CLIPSIBLINGS;
        break;
    case layout::Kind::Radio:
        k.cls = L"BUTTON";
        k.style |= BS_AUTORADIOBUTTON | (c.name == "RadioGroup1Item0" ? WS_GROUP | WS_TABSTOP : 0);
        k.bounds.left += group.left;
        k.bounds.top += group.top;
        break;
    case layout::Kind::Button:
        k.cls = L"BUTTON";
        k.style |= WS_TABSTOP | BS_PUSHBUTTON | (c.tab == 0 ? WS_GROUP : 0);
        break;
    }
    return k;
}

// The controls in the tab order, which is the order Tab follows; the labels
// and the group's frame take no focus and come after.
std::vector<const layout::Control*> tabOrder() {
    std::vector<const layout::Control*> order;
    for (const auto& c : layout::kControls) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(), [](const layout::Control* a, const layout::Control* b) {
        const auto key = [](const layout::Control* c) {
            return c->kind == layout::Kind::Radio ? 100 : (c->tab < 0 ? 200 : c->tab);
        };
        return key(a) < key(b);
    });
    return order;
}

}  // namespace

void MainWindow::createControls() {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
    const layout::Bounds group = ctl("RadioGroup1").bounds;
    for (const layout::Control* c : tabOrder()) {
        const Creation k = creationOf(*c, group);
        HWND h = CreateWindowExW(k.ex, k.cls, widen(c->text).c_str(), k.style, scale(k.bounds.left),
                                 scale(k.bounds.top), scale(k.bounds.width), scale(k.bounds.height), hwnd_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(c->id)), instance, nullptr);
        if (c->kind == layout::Kind::Group) {
            // The frame stays behind the items it holds.
            SetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    // The first control after the radio items starts a new group for the arrow keys.
    EnableWindow(item(kStop), FALSE);
    fillLists();
    // The line field holds as much of a line as the decoder keeps.
    SendMessageW(item(kLine), EM_SETLIMITTEXT, LineDecoder::kMaxLine, 0);
    SetWindowSubclass(item(kTerminal), &MainWindow::terminalProc, 1, reinterpret_cast<DWORD_PTR>(this));
    createTips(instance);
}

// The port and speed boxes' lists, and their boxes' height.
void MainWindow::fillLists() {
    for (const int id : {kPort, kSpeed}) {
        const bool ports = id == kPort;
        HWND box = item(id);
        const auto add = [box](std::string_view text) {
            SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(text).c_str()));
        };
        if (ports) {
            fillPorts();
        } else {
            for (auto t : layout::kSpeeds) add(t);
        }
        SendMessageW(box, CB_SETITEMHEIGHT, 0, scale(12));
    }
}

void MainWindow::createTips(HINSTANCE instance) {
    // The port box's tooltip says what its name opens now, found out just
    // before it shows.
    tips_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance, nullptr);
    SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, scale(400));
    const auto addTip = [this](HWND tool) {
        TOOLINFOW ti{};
        ti.cbSize = sizeof(ti);
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = hwnd_;
        ti.uId = reinterpret_cast<UINT_PTR>(tool);
        ti.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    };
    HWND port = item(kPort);
    addTip(port);
    if (HWND portEdit = GetWindow(port, GW_CHILD)) addTip(portEdit);
    addTip(item(kLevel));
}

// The controls' fonts in the chosen face at the window's scale.
void MainWindow::chooseFonts() {
    const std::wstring face = chosenFace();
    LOGFONTW lf = logFont(face, scale(layout::kFontPixels));
    font_ = CreateFontIndirectW(&lf);
    boxFonts_.reset(lf, font_, item(kLine));
    lf = logFont(face, scale(layout::kUnitFontPixels));
    unitFont_ = CreateFontIndirectW(&lf);
    levelLog_ = logFont(face, scale(layout::kLevelFontPixels));
    levelFont_ = CreateFontIndirectW(&levelLog_);
    levelFonts_.reset(levelLog_, levelFont_, item(kLevel));
    for (const auto& c : layout::kControls) {
        HWND h = item(c.id);
        HFONT f = c.name == "Label7" ? levelFont_ : c.name == "Label2" ? unitFont_ : font_;
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
        // The stored label widths were measured with another font: a label
        // keeps its left edge and widens when its text needs more room.
        if (c.kind == layout::Kind::Label && c.name != "Label7") {
            const int needed = textWidth(h, f, widen(c.text));
            if (needed > scale(c.bounds.width)) {
                SetWindowPos(h, nullptr, 0, 0, needed, scale(c.bounds.height), SWP_NOMOVE | SWP_NOZORDER);
            }
        }
    }
    keepBoxHeights();
    fitLevel();
    // The trend window speaks the system's language in its own font.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    trendFont_ = CreateFontIndirectW(&metrics.lfMessageFont);
}

// The port and speed boxes keep their stored height whatever the font:
// the box is its selection field and a frame, and only the field's height
// can be set, so it is brought down step by step to what the system allows.
void MainWindow::keepBoxHeights() {
    for (const int id : {kPort, kSpeed}) {
        HWND box = item(id);
        for (int tries = 0; tries < 8; ++tries) {
            RECT r{};
            GetWindowRect(box, &r);
            const int excess = (r.bottom - r.top) - scale(20);
            if (excess == 0) break;
            const auto field = SendMessageW(box, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
            if (field - excess < 1 ||
                SendMessageW(box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field - excess) == CB_ERR) {
                break;
            }
        }
    }
}

// The function keys work in both windows, and Tab moves through the
// controls of each.
int MainWindow::run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        HWND trend = trend_ ? trend_->hwnd() : nullptr;
        const auto within = [&msg](HWND top) { return top && (msg.hwnd == top || IsChild(top, msg.hwnd)); };
        if ((within(hwnd_) || within(trend)) && TranslateAcceleratorW(hwnd_, keys_, &msg)) continue;
        if (within(trend) && IsDialogMessageW(trend, &msg)) continue;
        if (hwnd_ && IsDialogMessageW(hwnd_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK MainWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->handle(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

// What is typed into the terminal box goes to the device while measuring;
// the box shows it either way. Tab moves between controls, as everywhere.
LRESULT CALLBACK MainWindow::terminalProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
    if (msg == WM_CHAR) {
        reinterpret_cast<MainWindow*>(self)->terminalTyped(static_cast<wchar_t>(wp));
    } else if (msg == WM_GETDLGCODE) {
        LRESULT code = DefSubclassProc(hwnd, msg, wp, lp);
        const auto* key = reinterpret_cast<const MSG*>(lp);
        if (key && key->message == WM_KEYDOWN && key->wParam == VK_TAB) code &= ~(DLGC_WANTTAB | DLGC_WANTALLKEYS);
        return code;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT MainWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND: command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)); return 0;
    case WM_TIMER: timerFired(wp); return 0;
    case kSessionWake: session_.woken(static_cast<SessionWake>(wp)); return 0;
    case WM_CONTEXTMENU: contextMenu(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: return controlColour(msg, wp, lp);
    case WM_NOTIFY:
        if (tooltipText(lp)) return 0;
        break;
    case WM_ACTIVATE: activated(LOWORD(wp) != WA_INACTIVE); return 0;
    case WM_SETTINGCHANGE: reloadDecimalSeparator(); break;
    case WM_CLOSE:
        // The port goes while every control still exists, so no
        // notification in progress reaches a destroyed one.
        stopPort();
        trend_.reset();
        DestroyWindow(hwnd_);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

// The session's timers fire once each time they are armed.
void MainWindow::timerFired(WPARAM id) {
    static_assert(kSilenceTimer == kRefreshTimer + static_cast<UINT_PTR>(SessionTimer::Silence) &&
                  kRecordTimer == kRefreshTimer + static_cast<UINT_PTR>(SessionTimer::RecordTick));
    if (id == kTimer1) {
        timerTick();
    } else if (id >= kRefreshTimer && id <= kRecordTimer) {
        KillTimer(hwnd_, id);
        session_.timerFired(static_cast<SessionTimer>(id - kRefreshTimer));
    }
}

// Stale figures are drawn in the system's grey text colour.
LRESULT MainWindow::controlColour(UINT msg, WPARAM wp, LPARAM lp) {
    const LRESULT brush = DefWindowProcW(hwnd_, msg, wp, lp);
    const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
    if (session_.stale() && std::find(kResultIds.begin(), kResultIds.end(), id) != kResultIds.end()) {
        SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_GRAYTEXT));
    }
    return brush;
}

// A tooltip's text, asked for as it is about to show: the level figure's
// when stale, the port box's what its name opens.
bool MainWindow::tooltipText(LPARAM lp) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(lp);
    if (info->hdr.code != TTN_GETDISPINFOW) return false;
    const HWND tool = reinterpret_cast<HWND>(info->hdr.idFrom);
    tipText_ = tool == item(kLevel) ? widen(session_.staleTip()) : portTip();
    info->lpszText = tipText_.data();
    return true;
}

void MainWindow::formCreate() {
    SendMessageW(item(kPort), CB_SETCURSEL, layout::kFirstPort, 0);
    SendMessageW(item(kSpeed), CB_SETCURSEL, layout::kFirstSpeed, 0);
    CheckRadioButton(hwnd_, kFirstItem, kFirstItem + 2, kFirstItem + layout::kFirstSamplingItem);
    setInterval(layout::samplingInterval(layout::kFirstSamplingItem, session_.samplingInterval()));
    // The first control in the tab order starts with the focus.
    SetFocus(item(kClose));
    lastFocus_ = item(kClose);
}

// The session judges the silence by the interval, and says when Timer1
// restarts with it.
void MainWindow::setInterval(int ms) {
    if (session_.setSamplingInterval(ms)) SetTimer(hwnd_, kTimer1, static_cast<UINT>(ms), nullptr);
}

void MainWindow::command(int id, int code, HWND control) {
    if (id == kClose && code == BN_CLICKED) {
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    } else if (id == kStart && code == BN_CLICKED) {
        startClicked();
    } else if (id == kStop && code == BN_CLICKED) {
        stopClicked();
    } else if (id >= kFirstItem && id <= kFirstItem + 2 && code == BN_CLICKED) {
        samplingClicked();
    } else if (id == kPort && code == CBN_DROPDOWN) {
        fillPorts();  // an adapter plugged in since shows at once
    } else if ((id == kPort || id == kSpeed) && code == CBN_EDITCHANGE) {
        followTypedText(control);
    } else if (id == kLine && code == EN_CHANGE && !settingLine_) {
        // What the user types into the line field becomes the line being assembled.
        session_.fields().setLineFromUser(toBytes(windowText(control)));
    } else if (id == kRecordCommand) {
        session_.startRecording();
    } else if (id == kStopRecordCommand) {
        session_.stopRecording();
    } else if (id == kTrendCommand) {
        showTrend(!trendShown());
    }
}

void MainWindow::samplingClicked() {
    int chosen = -1;
    for (int i = 0; i < 3; ++i) {
        if (IsDlgButtonChecked(hwnd_, kFirstItem + i) == BST_CHECKED) chosen = i;
    }
    setInterval(layout::samplingInterval(chosen, session_.samplingInterval()));
    SetFocus(item(kTerminal));
}

std::string MainWindow::selectedText(int id) const {
    HWND box = item(id);
    const auto index = SendMessageW(box, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0)) + 1,
                      L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()))));
    return narrow(text);
}

// Start reads the selected entry, so each box selects exactly the entry its
// text names (ignoring case), or none; selecting changes the text, so the
// user's is put back.
void MainWindow::followTypedText(HWND box) {
    const std::wstring text = windowText(box);
    auto index = SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
    if (index == SendMessageW(box, CB_GETCURSEL, 0, 0)) return;
    DWORD from = 0, to = 0;
    SendMessageW(box, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SetWindowTextW(box, text.c_str());
    SendMessageW(box, CB_SETEDITSEL, 0, MAKELPARAM(from, to));
}

// What the selected entry opens: its own name for com1..com4, the system's
// port name for the ports present; nothing for a remote instrument, whose
// URL the box already shows whole.
std::wstring MainWindow::portTip() const {
    const auto index = SendMessageW(item(kPort), CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return {};
    const std::string opens = selectedPort();
    if (isRemoteName(opens)) return {};
    // A port present is named as the system names it, not by its device form.
    const std::string name = opens.rfind("\\\\.\\", 0) == 0 ? opens.substr(4) : opens;
    return widen(portmap::describe(name, portmap::current(opens)));
}

void MainWindow::startClicked() {
    const std::string port = portToOpen();
    if (session_.start(port, speedFromText(selectedText(kSpeed)))) {
        if (session_.remote()) keepRemote(port);
        EnableWindow(item(kStop), TRUE);
        EnableWindow(item(kStart), FALSE);
        SetFocus(item(kTerminal));
        return;
    }
    // Which device the port name led to and what to do (or what is wrong
    // with a remote instrument's URL), below the message every user of the
    // tool knows, which stays as it was.
    const std::string reason =
        isRemoteName(port) ? session_.remoteError() : openerror::explanation(session_.measurement().port().lasterror());
    MessageBeep(MB_ICONASTERISK);
    std::string text(windowtexts::kOpenError);
    if (!reason.empty()) text += "\n\n" + reason;
    MessageBoxW(hwnd_, widen(text).c_str(), widen(windowtexts::kApplicationTitle).c_str(), MB_OK | MB_ICONWARNING);
}

void MainWindow::stopClicked() {
    // A Stop arriving while the close waits must not start a second close.
    if (!stopPort()) return;
    EnableWindow(item(kStart), TRUE);
    EnableWindow(item(kStop), FALSE);
    SetFocus(item(kTerminal));
}

// The session closes the port and ends a recording; false when a close is
// already in progress.
bool MainWindow::stopPort() { return session_.stop(); }

void MainWindow::timerTick() { session_.poll(); }

void MainWindow::terminalTyped(wchar_t c) { session_.type(c); }

}  // namespace quellix::win
