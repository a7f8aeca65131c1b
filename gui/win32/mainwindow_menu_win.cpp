// The Windows main window's context menu; its trend window, shown and
// hidden from the menu or F6, made the first time and placed beside the
// main window once, as the Qt window places its own; and the port box's
// list of the ports the PC has and of the remote instruments shown.
#include <windows.h>

#include <algorithm>
#include <string_view>

#include "gui/win32/mainwindow_parts_win.h"
#include "gui/win32/mainwindow_win.h"
#include "gui/win32/trendwindow_win.h"
#include "gui/win32/widetext_win.h"
#include "platform/portlist.h"
#include "publish/remotesource.h"
#include "view/placement.h"
#include "view/windowlayout.h"
#include "view/windowtexts.h"

namespace quellix::win {
using namespace parts;
namespace {

PixelRect pixels(const RECT& r) { return {r.left, r.top, r.right - 1, r.bottom - 1}; }

}  // namespace

void MainWindow::contextMenu(int x, int y) {
    HMENU menu = CreatePopupMenu();
    const std::wstring trend = widen(windowtexts::kTrendEntry) + L"\tF6";
    AppendMenuW(menu, MF_STRING | (trendShown() ? MF_CHECKED : 0), kTrendCommand, trend.c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const bool recording = session_.recording();
    const std::string& file = session_.recordFile();
    std::wstring record = recording ? widen(windowtexts::recordingEntry(file.substr(file.find_last_of("\\/") + 1)))
                                    : widen(windowtexts::kRecordEntry);
    record += L"\tF7";
    const std::wstring stop = widen(windowtexts::kStopRecordEntry) + L"\tF8";
    AppendMenuW(menu, MF_STRING | (recording ? MF_CHECKED : 0) | (session_.measuring() && !recording ? 0 : MF_GRAYED),
                kRecordCommand, record.c_str());
    AppendMenuW(menu, MF_STRING | (recording ? 0 : MF_GRAYED), kStopRecordCommand, stop.c_str());
    if (x == -1 && y == -1) {  // from the keyboard: at the window's corner
        POINT p{0, 0};
        ClientToScreen(hwnd_, &p);
        x = p.x;
        y = p.y;
    }
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, x, y, 0, hwnd_, nullptr);
    DestroyMenu(menu);
}

bool MainWindow::trendShown() const { return trend_ && trend_->shown(); }

void MainWindow::showTrend(bool shown) {
    if (shown && !trend_) {
        HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
        auto made = std::make_unique<TrendWindow>(session_.trend(), nullptr);
        const std::wstring caption = widen(std::string(layout::kCaption) + " - Trend");
        if (!made->create(instance, caption, dpi_, trendFont_)) return;
        trend_ = std::move(made);
        placeTrend();
    }
    if (trend_) trend_->show(shown);
}

// Once, when the trend window is made: beside the main window on its
// monitor's free area, so that the figures and the terminal box stay in
// view. From then on it stays wherever the user puts it.
void MainWindow::placeTrend() {
    RECT main{};
    GetWindowRect(hwnd_, &main);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    const SIZE wanted = trend_->wantedFrame();
    const SIZE least = trend_->leastFrame();
    const PixelRect place =
        placeBeside(pixels(main), {wanted.cx, wanted.cy}, {least.cx, least.cy}, pixels(monitor.rcWork));
    SetWindowPos(trend_->hwnd(), nullptr, place.left, place.top, place.width(), place.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// com1..com4 as stored, then the ports present, by their friendly names,
// then the remote instruments shown before; the selection stays on the
// entry it was on.
void MainWindow::fillPorts() {
    HWND box = item(kPort);
    const std::string selected = selectedPort();
    const std::wstring typed = windowText(box);
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    portOpens_.clear();
    const auto add = [&](std::string_view label, std::string opens) {
        SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(label).c_str()));
        portOpens_.push_back(std::move(opens));
    };
    for (const auto name : layout::kPorts) add(name, std::string(name));
    for (const portlist::PresentPort& port : portlist::present()) add(port.label, port.opens);
    for (const std::string& url : remoteUrls_) add(url, url);
    const auto at = std::find(portOpens_.begin(), portOpens_.end(), selected);
    if (!selected.empty() && at != portOpens_.end()) {
        SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(at - portOpens_.begin()), 0);
    } else {
        SetWindowTextW(box, typed.c_str());  // a name being typed stays
    }
}

std::string MainWindow::selectedPort() const {
    const auto index = SendMessageW(item(kPort), CB_GETCURSEL, 0, 0);
    if (index == CB_ERR || static_cast<std::size_t>(index) >= portOpens_.size()) return {};
    return portOpens_[static_cast<std::size_t>(index)];
}

// A port is taken only from the list, which knows what its name opens; a
// remote instrument's URL is the user's own, and the list could never hold
// them all.
std::string MainWindow::portToOpen() const {
    const std::string typed = narrow(windowText(item(kPort)));
    return isRemoteName(typed) ? typed : selectedPort();
}

// A remote instrument that started joins the list, selected, so that it
// can be chosen again in this run.
void MainWindow::keepRemote(const std::string& url) {
    if (std::find(remoteUrls_.begin(), remoteUrls_.end(), url) == remoteUrls_.end()) {
        remoteUrls_.push_back(url);
        fillPorts();
    }
    const auto at = std::find(portOpens_.begin(), portOpens_.end(), url);
    if (at != portOpens_.end()) {
        SendMessageW(item(kPort), CB_SETCURSEL, static_cast<WPARAM>(at - portOpens_.begin()), 0);
    }
}

}  // namespace quellix::win
