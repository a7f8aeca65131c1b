// The condensed and smaller forms of one font that texts need to fit their
// controls whole, made as they are first needed and kept until the window
// goes: a field's text changes ten times a second, the width it needs rarely.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>

#include "view/textfit.h"

namespace quellix::win {

class FittedFonts {
public:
    FittedFonts() = default;
    FittedFonts(const FittedFonts&) = delete;
    FittedFonts& operator=(const FittedFonts&) = delete;
    ~FittedFonts();

    // full: the font's description; plain: that font made, owned by the
    // caller; measured: a control whose screen the text is drawn on.
    void reset(const LOGFONTW& full, HFONT plain, HWND measured);

    // The font at which text fits room pixels: the plain one where it fits,
    // else condensed (then smaller) within limits. width, if given, receives
    // the text's width at the font returned.
    HFONT fit(const std::wstring& text, int room, textfit::Limits limits, int* width = nullptr);

private:
    HFONT made(textfit::Face face);
    int advance(textfit::Face face, const std::wstring& text);

    LOGFONTW full_{};
    HFONT plain_ = nullptr;
    HWND measured_ = nullptr;
    LONG averageWidth_ = 0;  // the plain font's, which a condensed width scales
    std::map<std::pair<int, int>, HFONT> made_;
};

}  // namespace quellix::win
