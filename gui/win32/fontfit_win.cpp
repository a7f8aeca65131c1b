/*
 * Finds a font at which a text fits a width: textfit::fit proposes faces, and each is measured
 * with a real font, created once and cached by stretch and pixel height. reset comes first, since
 * it supplies the font and control used for measuring.
 */
#include "gui/win32/fontfit_win.h"

#include <algorithm>

#include "gui/win32/mainwindow_parts_win.h"

namespace quellix::win {

FittedFonts::~FittedFonts() {
    for (const auto& [face, font] : made_) DeleteObject(font);
}

void FittedFonts::reset(const LOGFONTW& full, HFONT plain, HWND measured) {
    // Handles of condensed fonts that fit returned earlier end here, so their users need a new
    // fit.
    for (const auto& [face, font] : made_) DeleteObject(font);
    made_.clear();
    full_ = full;
    plain_ = plain;
    measured_ = measured;
    TEXTMETRICW tm{};
    HDC dc = GetDC(measured);
    HGDIOBJ old = SelectObject(dc, plain);
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(measured, dc);
    averageWidth_ = tm.tmAveCharWidth;
}

// A condensed font is the same face with a narrower average character width,
// which the font mapper scales every glyph to.
HFONT FittedFonts::made(textfit::Face face) {
    const textfit::Face plain{100, static_cast<int>(-full_.lfHeight)};
    // The caller's font never enters made_, so it is not deleted with the others.
    if (face == plain) return plain_;
    const std::pair key{face.stretch, face.pixels};
    if (const auto found = made_.find(key); found != made_.end()) return found->second;
    LOGFONTW lf = full_;
    lf.lfHeight = -face.pixels;
    // With average 7, full height 16 and a face of 80 percent at 16 pixels, this gives 7, then 5.
    // A width of 0 would let the mapper choose, hence the minimum of 1.
    lf.lfWidth = std::max(1L, averageWidth_ * face.pixels / std::max(1L, -full_.lfHeight) * face.stretch / 100);
    HFONT font = CreateFontIndirectW(&lf);
    made_.emplace(key, font);
    return font;
}

int FittedFonts::advance(textfit::Face face, const std::wstring& text) {
    return parts::textWidth(measured_, made(face), text);
}

HFONT FittedFonts::fit(const std::wstring& text, int room, textfit::Limits limits, int* width) {
    const textfit::Face full{100, static_cast<int>(-full_.lfHeight)};
    const textfit::Face face = textfit::fit([&](textfit::Face f) { return advance(f, text); }, room, full, limits);
    HFONT font = made(face);
    if (width != nullptr) *width = parts::textWidth(measured_, font, text);
    return font;
}

}  // namespace quellix::win
