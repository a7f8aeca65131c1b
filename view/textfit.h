// How a text is made to fit a box of fixed width without losing a character:
// the one rule both windows use for the large level figure and for the
// display boxes, whatever toolkit measures the glyphs.
//
// A box of the window's fixed layout cannot grow, and a box that scrolls or
// clips shows only a part of its text: a volts figure cut at its head reads
// as a number many orders of magnitude off, cut at its tail it hides digits.
// So a text wider than its room is drawn condensed (narrower glyphs at the
// same height) just enough to fit, which keeps its baseline and height beside
// the other boxes; only past the narrowest readable condensing is it made
// smaller. Every text that fits at the full font keeps it.
#pragma once

#include <algorithm>
#include <concepts>

namespace quellix::textfit {

// A font's face as far as fitting goes: its width in percent of the font's
// own (100 is the plain font) and its character height in pixels.
struct Face {
    int stretch = 100;
    int pixels = 0;
    friend bool operator==(const Face&, const Face&) = default;
};

// How far a text may be condensed, then made smaller, to fit.
struct Limits {
    int minStretch = 100;
    int minPixels = 0;
};

// The face at which the text fits room pixels, starting from full; advance
// tells the text's width at a face. A text that cannot fit within the limits
// gets the narrowest, smallest face they allow (the caller sees that it
// still does not fit). Condensing goes in proportion first, then by single
// steps, since rounding in the font engine may leave a pixel or two.
template <typename Advance>
requires std::invocable<Advance&, Face> Face fit(Advance&& advance, int room, Face full, Limits limits) {
    const int fullAdvance = advance(full);
    if (fullAdvance <= room) {
        return full;
    }
    Face face = full;
    face.stretch = std::max(limits.minStretch, full.stretch * std::max(0, room) / std::max(1, fullAdvance));
    while (advance(face) > room && face.stretch > limits.minStretch) {
        --face.stretch;
    }
    while (advance(face) > room && face.pixels > limits.minPixels) {
        --face.pixels;
    }
    return face;
}

}  // namespace quellix::textfit
