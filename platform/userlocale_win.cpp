#include "platform/userlocale.h"

#include <windows.h>

namespace quellix {

// The separator the user chose in the regional settings. The texts here are
// UTF-8, so only a separator of one character below 0x80 is one byte.
char userDecimalSeparator() {
    wchar_t text[8] = {};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, text, 8);
    // The length counts the terminating zero.
    if (length == 2 && text[0] > 0 && text[0] < 0x80) return static_cast<char>(text[0]);
    return '.';
}

}  // namespace quellix
