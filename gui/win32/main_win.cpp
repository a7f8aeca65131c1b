// quellix.exe: the window over the measurement. Reads no command line.
#include <windows.h>

#include <string>

#include "gui/win32/mainwindow_win.h"
#include "gui/win32/resources_win.h"
#include "gui/win32/widetext_win.h"
#include "view/windowtexts.h"

namespace {

// The settings stored for the component, built into the program from the
// same file the Linux window's resources carry.
std::string storedSettings(HINSTANCE instance) {
    HRSRC found =
        FindResourceW(instance, MAKEINTRESOURCEW(QUELLIX_SETTINGS_RESOURCE), MAKEINTRESOURCEW(10) /*RT_RCDATA*/);
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return std::string(static_cast<const char*>(data), SizeofResource(instance, found));
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    const std::string settings = storedSettings(instance);
    const std::wstring title = quellix::win::widen(quellix::windowtexts::kApplicationTitle);
    if (settings.empty()) {
        MessageBoxW(nullptr, L"The stored settings of rs232c are missing from the program.", title.c_str(),
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    quellix::win::MainWindow window(settings);
    if (!window.create(instance, show)) {
        MessageBoxW(nullptr, L"The window could not be created.", title.c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
    return window.run();
}
