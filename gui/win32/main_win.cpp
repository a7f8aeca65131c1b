// quellix.exe: the window over the measurement. Its command line holds
// nothing but --help or --version.
#include <windows.h>

#include <string>
#include <string_view>

#include "core/storedsettings.h"
#include "gui/win32/mainwindow_win.h"
#include "gui/win32/widetext_win.h"
#include "quellix_version.h"
#include "view/windowtexts.h"

namespace {

constexpr const char* kUsage =
    "Usage: quellix\n"
    "Opens the window that polls a level-measuring instrument over a serial line\n"
    "and shows its readings.\n"
    "\n"
    "  -h, --help  this text\n"
    "  --version   the program's name and version\n";

// A window program gets no console of its own: the text goes to the output
// it was started with when that is redirected, else to the console of the
// command prompt that started it.
void writeOut(const std::string& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// --help and --version are answered without opening the window. Returns the
// exit status, or -1 to open it.
int answeredAtOnce(std::string_view args) {
    while (!args.empty() && args.back() == ' ') args.remove_suffix(1);
    if (args == "--help" || args == "-h") {
        writeOut(kUsage);
        return 0;
    }
    if (args == "--version") {
        writeOut(std::string("quellix ") + quellix::kVersion + "\n");
        return 0;
    }
    return -1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
    if (const int status = answeredAtOnce(commandLine != nullptr ? commandLine : ""); status >= 0) return status;
    const std::wstring title = quellix::win::widen(quellix::windowtexts::kApplicationTitle);
    quellix::win::MainWindow window{std::string(quellix::windowSettings())};
    if (!window.create(instance, show)) {
        MessageBoxW(nullptr, L"The window could not be created.", title.c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
    return window.run();
}
