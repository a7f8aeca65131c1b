// The main window's stored description as plain data: every control with its
// kind, place and size (pixels at 96 dots per inch), tab order and text. A
// view built without a form designer (the native Windows one) creates its
// controls from this table, and its test checks the rectangles it finds
// against it; the Qt window's form holds the same figures.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quellix::layout {

enum class Kind { Label, Memo, Edit, ComboBox, Group, Radio, Button };

struct Bounds {
    int left, top, width, height;
};

struct Control {
    std::string_view name;
    Kind kind;
    Bounds bounds;  // in the window's client area; a radio item's in its group
    int tab;        // place in the tab order; -1: takes no focus by Tab
    std::string_view text;
    int id;  // the control's identifier, for views that number them
};

// The window: caption, outer bounds (frame included) and font.
inline constexpr std::string_view kCaption = "Quellix V0.15";
inline constexpr Bounds kWindow{536, 361, 412, 316};
inline constexpr std::string_view kFontFace = "ＭＳ Ｐゴシック";
inline constexpr int kFontPixels = 12;
// The level figure's and its unit's larger fonts.
inline constexpr int kLevelFontPixels = 37;
inline constexpr int kUnitFontPixels = 19;

inline constexpr std::array<Control, 24> kControls{{
    {"Label8", Kind::Label, {248, 8, 56, 12}, -1, "Input Level", 108},
    {"Label7", Kind::Label, {315, 24, 11, 37}, -1, "_", 107},
    {"Label2", Kind::Label, {336, 40, 35, 19}, -1, "dBm", 102},
    {"Label6", Kind::Label, {336, 80, 31, 12}, -1, "DATA", 106},
    {"Label5", Kind::Label, {336, 112, 24, 12}, -1, "Char", 105},
    {"Label4", Kind::Label, {336, 144, 50, 12}, -1, "ADC HEX", 104},
    {"Label3", Kind::Label, {336, 176, 24, 12}, -1, "ADC", 103},
    {"Label1", Kind::Label, {336, 209, 21, 12}, -1, "Volt", 101},
    {"Memo1", Kind::Memo, {8, 8, 185, 49}, 5, "", 201},
    {"Memo2", Kind::Memo, {8, 72, 185, 49}, 6, "", 202},
    {"Edit1", Kind::Edit, {208, 72, 121, 20}, 7, "", 301},
    {"Edit2", Kind::Edit, {208, 104, 121, 20}, 8, "", 302},
    {"Edit3", Kind::Edit, {208, 136, 121, 20}, 9, "", 303},
    {"Edit4", Kind::Edit, {208, 168, 121, 20}, 10, "", 304},
    {"Edit5", Kind::Edit, {208, 200, 121, 20}, 11, "", 305},
    {"ComboBox1", Kind::ComboBox, {8, 136, 105, 20}, 3, "com1", 401},
    {"ComboBox2", Kind::ComboBox, {8, 160, 105, 20}, 4, "19200", 402},
    {"RadioGroup1", Kind::Group, {8, 192, 105, 73}, 12, "SAMPLING RATE", 500},
    {"RadioGroup1Item0", Kind::Radio, {8, 16, 90, 17}, -1, "0.1s", 501},
    {"RadioGroup1Item1", Kind::Radio, {8, 34, 90, 17}, -1, "1s", 502},
    {"RadioGroup1Item2", Kind::Radio, {8, 52, 90, 17}, -1, "10s", 503},
    {"Button2", Kind::Button, {120, 240, 75, 25}, 1, "測定開始", 602},
    {"Button3", Kind::Button, {200, 240, 75, 25}, 2, "測定終了", 603},
    {"Button1", Kind::Button, {280, 240, 75, 25}, 0, "閉じる", 601},
}};

// The list entries of the port and speed boxes, and which is chosen at start.
inline constexpr std::array<std::string_view, 4> kPorts{"com1", "com2", "com3", "com4"};
inline constexpr std::array<std::string_view, 5> kSpeeds{"2400", "9600", "19200", "38400", "57600"};
inline constexpr std::size_t kFirstPort = 0;
inline constexpr std::size_t kFirstSpeed = 2;
inline constexpr int kFirstSamplingItem = 1;

// The sampling table: the timer interval in ms for a chosen item of the
// sampling group, or current for anything else.
constexpr int samplingInterval(int item, int current) {
    switch (item) {
    case 0: return 100;
    case 1: return 1000;
    case 2: return 10000;
    default: return current;
    }
}

// The large level figure grows to the left from a fixed right edge and keeps
// a small gap to the terminal box left of it. A text wider than that room is
// condensed down to kMinLevelStretch percent before its size is reduced, and
// never below the window's own font.
inline constexpr int kLevelRight = 315 + 11;
inline constexpr int kLevelGap = 6;
inline constexpr int kMinLevelStretch = 70;
inline constexpr int kMinLevelPixels = kFontPixels;

// A display box (DATA, Char, ADC HEX, ADC, Volt) shows its whole text: one
// wider than the box is condensed as the level figure is, and made smaller
// only past that. Every figure the scale makes, the longest line length and
// a whole reply fit by condensing alone; only a longer line typed or sent
// without its CR can need more than the limits give, and its head then shows.
inline constexpr int kMinBoxStretch = kMinLevelStretch;
inline constexpr int kMinBoxPixels = 10;

// The control named name; the table has every name the window uses.
constexpr const Control& control(std::string_view name) {
    for (const Control& c : kControls) {
        if (c.name == name) return c;
    }
    throw "no such control";  // a compile-time error where evaluated as a constant
}

}  // namespace quellix::layout
