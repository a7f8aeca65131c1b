// The main window on Windows: the controls of the stored description as the
// system's own controls, over the same measurement, field model and
// recording as the Qt window. The decoder runs on the port's monitor thread
// and writes the model; the model's hooks only post to this window, whose
// thread mirrors the model into the controls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/fieldmodel.h"
#include "core/filerecording.h"
#include "core/measurement.h"
#include "core/readingfeed.h"
#include "core/replyledger.h"
#include "gui/win32/fontfit_win.h"

namespace quellix::win {

class MainWindow {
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

    bool measuring() const;
    bool stopPort();
    bool send(std::uint8_t b);
    void setInterval(int ms);

    // The model into the controls, at most ten times a second while a burst lasts.
    void fieldsChanged();
    void refresh();
    void show(int id, const std::string& bytes);
    void fitBox(HWND box, const std::wstring& text);
    void fitLevel();
    void showReadError();
    void terminalNamed();
    void activated(bool active);

    // Stale figures and a device that went away.
    void judgeSilence();
    void setStale(bool stale);
    void setDeviceLost(bool lost);
    void showCaption();

    // Recording from the context menu.
    void contextMenu(int x, int y);
    void startRecording();
    void stopRecording();
    void recordingFailed();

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
    LOGFONTW levelLog_{};
    FittedFonts levelFonts_;
    FittedFonts boxFonts_;
    std::map<HWND, int> boxRoom_;  // each display box's inner width at the window's font
    int interval_ = 1000;
    bool settingLine_ = false;
    bool terminalPending_ = false;
    HWND lastFocus_ = nullptr;
    bool closingPort_ = false;
    ULONGLONG lastRefresh_ = 0;
    bool refreshArmed_ = false;
    ULONGLONG lastLineAt_ = 0;
    SYSTEMTIME lastLineTime_{};
    bool stale_ = false;
    bool deviceLost_ = false;
    std::wstring staleTip_;
    std::wstring tipText_;  // the text a tooltip shows, kept while it shows
    std::wstring recordFile_;
    std::wstring recordFolder_;
    std::vector<Reading> drained_;

    // Everything the port's monitor writes outlives the measurement, which is
    // declared last and so closed first.
    FieldModel fields_;
    ReadingQueue readings_;
    ReadingFeed feed_{readings_};
    RecordingDisplay lineWatch_{feed_};
    TeeDisplay display_{fields_, lineWatch_};
    FileRecording recording_;
    Measurement measurement_;
};

}  // namespace quellix::win
