// quellix.exe's port box with the ports the system has: listed after
// com1..com4 as the registry's device map names them, the tooltip saying
// what each opens, and Start on each reaching its own device.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/window_win/driver_win.h"

namespace quellix::test::driver {
namespace {

struct PresentCase {
    int index;            // in the port box
    const char* name;     // as the device map lists it, and the box shows it
    const wchar_t* key;   // its value's name in the device map
    const char* reading;  // what its simulator sends (window_run.sh)
};

const std::vector<PresentCase> kPresent{{4, "COM5", L"\\Device\\Serial4", "0064"},
                                        {5, "COM12", L"\\Device\\Serial11", "0201"}};

std::string entry(HWND box, int index) {
    std::vector<wchar_t> text(256, L'\0');
    const auto n = SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    return n == CB_ERR ? std::string() : narrow(std::wstring(text.data(), static_cast<std::size_t>(n)));
}

// The tooltip of the port box, as the mouse rests on it.
std::string portTip(const Window& w, DWORD pid) {
    const RECT port = w.rect("ComboBox1");
    POINT over{(port.left + port.right) / 2, (port.top + port.bottom) / 2};
    ClientToScreen(w.hwnd(), &over);
    SetCursorPos(0, 0);
    HWND tip = nullptr;
    waitFor([&] { return (tip = topWindow(pid, L"tooltips_class32")) == nullptr; }, 3000);
    SetCursorPos(over.x - 1, over.y);
    SetCursorPos(over.x, over.y);
    waitFor([&] { return (tip = topWindow(pid, L"tooltips_class32")) != nullptr; }, 5000);
    const std::string text = tip ? textOf(tip) : std::string();
    SetCursorPos(0, 0);
    return text;
}

}  // namespace

// The values are volatile, as the system's own are: they go with this
// prefix's server.
void listPresentPorts() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        check(false, "the device map cannot be written");
        return;
    }
    for (const PresentCase& c : kPresent) {
        const std::wstring data = widen(c.name);
        RegSetValueExW(key, c.key, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

void checkPortList(const Window& w, DWORD pid) {
    HWND box = w["ComboBox1"];
    const auto count = SendMessageW(box, CB_GETCOUNT, 0, 0);
    check(count == static_cast<LRESULT>(layout::kPorts.size() + kPresent.size()),
          "the port box lists " + std::to_string(count) + " entries");
    for (std::size_t i = 0; i < layout::kPorts.size(); ++i) {
        check(entry(box, static_cast<int>(i)) == layout::kPorts[i],
              "entry " + std::to_string(i) + " stays '" + std::string(layout::kPorts[i]) + "'");
    }
    w.click("RadioGroup1Item0");
    for (const PresentCase& c : kPresent) {
        // Without a device manager's name (Wine has none), the port's name.
        check(entry(box, c.index) == c.name, "entry " + std::to_string(c.index) + " is '" + entry(box, c.index) + "'");
        SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(c.index), 0);
        const std::string tip = portTip(w, pid);
        const std::string want = std::string(c.name) + " → \\\\.\\" + c.name + " (the system's port)";
        check(tip == want, "the tooltip of " + std::string(c.name) + " says '" + tip + "'");
        w.click("Button2");
        check(waitFor([&] { return !w.enabled("Button2") && w.enabled("Button3"); }, 5000),
              std::string("Start opens ") + c.name);
        check(waitFor([&] { return w.text("Edit3") == c.reading; }, 10000),
              std::string(c.name) + "'s device answers: '" + w.text("Edit3") + "'");
        w.click("Button3");
        check(waitFor([&] { return w.enabled("Button2"); }, 5000), std::string("Stop after ") + c.name);
    }
}

}  // namespace quellix::test::driver
