// The trend window on Windows: the level over the last 1, 10 or 60 minutes
// drawn natively (GDI, with GDI+ for a smooth line and the PNG encoder),
// the statistics beside it, the span, the level axis fitted or held, Pause,
// Clear and Save PNG. What it shows and when is the trend panel's
// (view/trendpanel.h), over the session's trend store, as in the Qt window;
// this only puts it into controls and onto the plot. A top-level window of
// its own, so it can go to another screen; on the main window's thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "view/trendpanel.h"

namespace quellix::win {

class TrendWindow {
public:
    // store: what is shown, outliving the window. shownChanged: told when
    // the window is shown or hidden, by its owner or by its own frame.
    TrendWindow(TrendStore& store, std::function<void(bool shown)> shownChanged);
    ~TrendWindow();
    TrendWindow(const TrendWindow&) = delete;
    TrendWindow& operator=(const TrendWindow&) = delete;

    // Creates the window, hidden, captioned caption, at dpi with font.
    bool create(HINSTANCE instance, const std::wstring& caption, int dpi, HFONT font);
    HWND hwnd() const { return hwnd_; }
    bool shown() const { return hwnd_ && IsWindowVisible(hwnd_); }
    void show(bool shown);
    // The frame size it opens at and the least it can be made.
    SIZE wantedFrame() const;
    SIZE leastFrame() const;

    // The file a picture is saved to, asked of the user (empty: cancelled);
    // tests may replace it.
    std::function<std::wstring(const std::wstring& suggested)> askPictureFile;
    // Saves the window's picture as PNG; false (and told) when it cannot.
    bool savePicture(const std::wstring& file);

    // Redraws now, whether or not anything changed.
    void redraw();
    std::uint64_t redraws() const { return redraws_; }
    TrendPanel& panel() { return panel_; }

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void createControls(HFONT font);
    HWND control(int id, const wchar_t* cls, const wchar_t* text, DWORD style);
    void command(int id, int code);
    void layoutControls();
    void tick();
    void followTimer(bool shown);
    void setPaused(bool paused);
    void fitChanged();
    void heldChanged();
    void showRange();
    void savePictureAs();
    void setText(int id, const std::string& text);
    int scale(int px) const { return MulDiv(px, dpi_, 96); }

    // Drawing (trendplot_win.cpp).
    void startDrawing();
    void endDrawing();
    RECT plotRect() const;
    int plotColumns() const;
    void paint(HDC dc);
    void paintPlot(HDC dc, const RECT& plot);
    void paintAxes(HDC dc, const RECT& plot, const RECT& inner);
    void paintLine(HDC dc, const RECT& inner);

    TrendPanel panel_;
    std::function<void(bool)> shownChanged_;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    HFONT font_ = nullptr;
    ULONG_PTR gdiplus_ = 0;
    bool settingRange_ = false;
    AxisRange shownRange_{};
    std::vector<TrendPoint> points_;
    std::uint64_t redraws_ = 0;
};

}  // namespace quellix::win
