// The trend window's plot, drawn with GDI for the axes and their labels and
// GDI+ for the level's line (smoothed), and its picture saved as PNG with
// GDI+'s encoder; both are in every Windows since XP, and in Wine.
#include <windows.h>
// GDI+ needs the COM declarations WIN32_LEAN_AND_MEAN leaves out.
#include <objidl.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Gdiplus {
// GDI+'s headers use min and max, which NOMINMAX takes away from windows.h.
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "gui/win32/mainwindow_parts_win.h"
#include "gui/win32/trendwindow_win.h"
#include "gui/win32/widetext_win.h"

namespace quellix::win {
namespace {

// The plot's inner area, inside the room for the axes' labels and titles.
RECT innerOf(const RECT& r, int dpi) {
    const auto s = [dpi](int px) { return MulDiv(px, dpi, 96); };
    return {r.left + s(58), r.top + s(22), r.right - s(12), r.bottom - s(44)};
}

void textAt(HDC dc, const std::string& text, RECT box, UINT format) {
    const std::wstring wide = widen(text);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box, format | DT_SINGLELINE | DT_NOPREFIX);
}

void line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// The PNG encoder's class identifier, from GDI+'s list of encoders.
bool pngEncoder(CLSID& clsid) {
    UINT count = 0, bytes = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
    std::vector<unsigned char> buffer(bytes);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (std::wstring(encoders[i].MimeType) == L"image/png") {
            clsid = encoders[i].Clsid;
            return true;
        }
    }
    return false;
}

}  // namespace

void TrendWindow::startDrawing() {
    Gdiplus::GdiplusStartupInput input;
    if (gdiplus_ == 0) Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
}

void TrendWindow::endDrawing() {
    if (gdiplus_ != 0) Gdiplus::GdiplusShutdown(gdiplus_);
    gdiplus_ = 0;
}

int TrendWindow::plotColumns() const {
    const RECT inner = innerOf(plotRect(), dpi_);
    const int width = inner.right - inner.left;
    return width > 10 ? width : 600;
}

// Drawn off screen and copied at once, so the plot never flickers.
void TrendWindow::paint(HDC dc) {
    const RECT plot = plotRect();
    const int width = plot.right - plot.left, height = plot.bottom - plot.top;
    if (width <= 0 || height <= 0) return;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    paintPlot(memory, {0, 0, width, height});
    BitBlt(dc, plot.left, plot.top, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

void TrendWindow::paintPlot(HDC dc, const RECT& r) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    const RECT inner = innerOf(r, dpi_);
    if (inner.right <= inner.left || inner.bottom <= inner.top) return;
    paintAxes(dc, r, inner);
    paintLine(dc, inner);
}

// The grid at the axes' ticks, their labels and titles, and the frame.
void TrendWindow::paintAxes(HDC dc, const RECT& r, const RECT& inner) {
    const int w = inner.right - inner.left, h = inner.bottom - inner.top;
    HGDIOBJ oldFont = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    HPEN grid = CreatePen(PS_SOLID, 1, RGB(0xDD, 0xDD, 0xDD));
    HPEN frame = CreatePen(PS_SOLID, 1, RGB(0x80, 0x80, 0x80));
    HGDIOBJ oldPen = SelectObject(dc, grid);
    const AxisRange& range = panel_.range();
    const auto yOf = [&](double level) {
        return inner.bottom - static_cast<int>(std::lround((level - range.low) / (range.high - range.low) * h));
    };
    const int decimals = axisDecimals(range.step);
    for (const double level : axisTicks(range.low, range.high, range.step)) {
        const int y = yOf(level);
        line(dc, inner.left, y, inner.right, y);
        textAt(dc, axisLabel(level, decimals), {r.left, y - scale(9), inner.left - scale(6), y + scale(9)},
               DT_RIGHT | DT_VCENTER);
    }
    const TimeAxis axis = panel_.timeAxis();
    const auto xOf = [&](double t) {
        return inner.left + static_cast<int>(std::lround((t - axis.low) / -axis.low * w));
    };
    for (const double t : axisTicks(axis.low, 0.0, axis.step)) {
        const int x = xOf(t);
        line(dc, x, inner.top, x, inner.bottom);
        textAt(dc, axisLabel(t, 0), {x - scale(30), inner.bottom + scale(4), x + scale(30), inner.bottom + scale(20)},
               DT_CENTER | DT_TOP);
    }
    textAt(dc, axis.title, {inner.left, inner.bottom + scale(22), inner.right, r.bottom}, DT_CENTER | DT_TOP);
    textAt(dc, "dBm", {r.left + scale(4), r.top + scale(2), inner.left + scale(40), inner.top}, DT_LEFT | DT_TOP);
    SelectObject(dc, frame);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, inner.left, inner.top, inner.right + 1, inner.bottom + 1);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    DeleteObject(grid);
    DeleteObject(frame);
}

// The level's line, smoothed, broken where a point is not a number.
void TrendWindow::paintLine(HDC dc, const RECT& inner) {
    const int w = inner.right - inner.left, h = inner.bottom - inner.top;
    const AxisRange& range = panel_.range();
    const TimeAxis axis = panel_.timeAxis();
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetClip(Gdiplus::Rect(inner.left, inner.top, w + 1, h + 1));
    Gdiplus::Pen pen(Gdiplus::Color(255, 0x20, 0x60, 0xC0), static_cast<Gdiplus::REAL>(1.5 * dpi_ / 96.0));
    Gdiplus::SolidBrush dot(Gdiplus::Color(255, 0x20, 0x60, 0xC0));
    std::vector<Gdiplus::PointF> run;
    const auto flush = [&] {
        if (run.size() >= 2) g.DrawLines(&pen, run.data(), static_cast<INT>(run.size()));
        if (run.size() == 1) g.FillEllipse(&dot, run[0].X - 2.0F, run[0].Y - 2.0F, 4.0F, 4.0F);
        run.clear();
    };
    const double xScale = w / -axis.low, yScale = h / (range.high - range.low);
    for (const TrendPoint& p : points_) {
        if (std::isnan(p.level)) {
            flush();
            continue;
        }
        run.emplace_back(static_cast<Gdiplus::REAL>(inner.left + (p.seconds / axis.unitSeconds - axis.low) * xScale),
                         static_cast<Gdiplus::REAL>(inner.bottom - (p.level - range.low) * yScale));
    }
    flush();
}

// The window's inside as it shows, its controls included, copied from the
// window itself once every part has painted (a covered window keeps its
// own picture where the system composes windows).
bool TrendWindow::savePicture(const std::wstring& file) {
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT client{};
    GetClientRect(hwnd_, &client);
    HDC window = GetDC(hwnd_);
    HDC memory = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(window, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, client.right, client.bottom, window, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    CLSID png{};
    bool saved = false;
    if (pngEncoder(png)) {
        Gdiplus::Bitmap image(bitmap, nullptr);
        saved = image.Save(file.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(hwnd_, window);
    if (!saved) {
        MessageBoxW(hwnd_, widen(pictureErrorText(narrow(file))).c_str(), parts::windowText(hwnd_).c_str(),
                    MB_OK | MB_ICONWARNING);
    }
    return saved;
}

}  // namespace quellix::win
