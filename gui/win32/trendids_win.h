// The trend window's class and its controls' identifiers: how the window
// and any program that looks at it (the window's test) find its parts.
#pragma once

namespace quellix::win::trendids {

inline constexpr wchar_t kClass[] = L"QuellixTrend";

// The statistics' figures, in the order the window shows them.
inline constexpr int kLast = 2001;
inline constexpr int kMin = 2002;
inline constexpr int kMax = 2003;
inline constexpr int kMean = 2004;
inline constexpr int kStddev = 2005;
inline constexpr int kCounts = 2006;
inline constexpr int kSpan = 2010;
inline constexpr int kFit = 2011;
inline constexpr int kFrom = 2012;
inline constexpr int kTo = 2013;
inline constexpr int kPause = 2020;
inline constexpr int kClear = 2021;
inline constexpr int kSave = 2022;

// The Save dialog's title.
inline constexpr wchar_t kSaveTitle[] = L"Save the trend as PNG";

}  // namespace quellix::win::trendids
