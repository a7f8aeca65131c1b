// The main window on Windows: the controls of the stored description as the
// system's own controls, a view over the same window session as the Qt
// window (the measurement, the field model, the recording and the rules
// for refreshing, stale figures and a lost device). The decoder runs on the
// port's monitor thread and writes the model; the session's wakes only post
// to this window, whose thread puts what the session hands on into the
// controls and feeds its timers.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/win32/fontfit_win.h"
#include "view/windowsession.h"

namespace quellix::win {

class TrendWindow;

class MainWindow : private SessionView, private SessionTimers {
public:
    // The settings stored for the component, as the Qt window's resource has them.
    explicit MainWindow(const std::string& storedSettings);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates and shows the window; false when the system refused.
    bool create(HINSTANCE instance, int show);
    // The message loop, until the window is closed; the program's exit code.
    int run();

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK terminalProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR self);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);

    void createControls();
    void timerFired(WPARAM id);
    LRESULT controlColour(UINT msg, WPARAM wp, LPARAM lp);
    bool tooltipText(LPARAM lp);
    void fillLists();
    void createTips(HINSTANCE instance);
    void chooseFonts();
    void keepBoxHeights();
    HWND item(int id) const { return GetDlgItem(hwnd_, id); }
    int scale(int px) const { return MulDiv(px, dpi_, 96); }

    // Handlers, on the window's thread.
    void formCreate();
    void samplingClicked();
    void startClicked();
    void stopClicked();
    void timerTick();
    void command(int id, int code, HWND control);
    void terminalTyped(wchar_t c);

    bool stopPort();
    void setInterval(int ms);

    // A text into its control, and the level figure fitted to its text.
    void show(int id, const std::string& bytes);
    void fitBox(HWND box, const std::wstring& text);
    void fitLevel();
    void activated(bool active);
    // Recording and the trend window from the context menu.
    void contextMenu(int x, int y);
    bool trendShown() const;
    void showTrend(bool shown);
    void placeTrend();
    // The port box's entries: com1..com4, then the ports present, then the
    // remote instruments started in this run, each with the name that opens
    // it (portOpens_, in the box's order).
    void fillPorts();
    std::string selectedPort() const;
    // What Start opens: a remote instrument's URL as typed, else the entry
    // the box's text selects.
    std::string portToOpen() const;
    void keepRemote(const std::string& url);

    // The session's view: what it tells the window, on this thread.
    void wake(SessionWake what) override;
    void showLine(const std::string& bytes) override;
    void showField(Field field, const std::string& bytes) override;
    void terminalNamed() override;
    void showStale(bool stale, const std::string& tip) override;
    void showCaption(const std::string& caption) override;
    void recordingChanged() override {}  // the context menu is made as it opens
    void showReadError() override;
    void closeReadError() override {}  // the box is modal: nothing else runs while it shows
    RecordFile chooseRecordFile() override;
    void recordingError(const std::string& text) override;
    void refused() override;
    // The session's timers as the window's.
    void start(SessionTimer timer, std::chrono::milliseconds after) override;
    void stop(SessionTimer timer) override;

    // The combo boxes: the selected entry follows the typed text; Start reads it.
    void followTypedText(HWND box);
    std::string selectedText(int id) const;
    std::wstring portTip() const;

    HWND hwnd_ = nullptr;
    HWND tips_ = nullptr;
    HACCEL keys_ = nullptr;
    int dpi_ = 96;
    HFONT font_ = nullptr;
    HFONT unitFont_ = nullptr;
    HFONT levelFont_ = nullptr;
    HFONT trendFont_ = nullptr;
    LOGFONTW levelLog_{};
    FittedFonts levelFonts_;
    FittedFonts boxFonts_;
    std::map<HWND, int> boxRoom_;  // each display box's inner width at the window's font
    bool settingLine_ = false;
    bool terminalPending_ = false;
    HWND lastFocus_ = nullptr;
    std::wstring tipText_;       // the text a tooltip shows, kept while it shows
    std::wstring recordFolder_;  // where the last recording went, offered again
    std::vector<std::string> portOpens_;
    std::vector<std::string> remoteUrls_;  // started in this run, offered again

    SystemSessionClock clock_;
    // The measurement and everything its monitor writes; last, so the port
    // is closed before anything else of the window goes.
    WindowSession session_;
    // Shows the session's trend store: made after it, gone before it.
    std::unique_ptr<TrendWindow> trend_;
};

}  // namespace quellix::win
