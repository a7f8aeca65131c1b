#include "platform/userlocale.h"

#include <langinfo.h>
#include <locale.h>

namespace quellix {

// The environment's LC_ALL, LC_NUMERIC or LANG, through a locale object of
// our own: the process's global locale, which other threads may be using,
// stays as it is.
char userDecimalSeparator() {
    char separator = '.';
    if (locale_t numeric = newlocale(LC_NUMERIC_MASK, "", locale_t{}); numeric != locale_t{}) {
        const char* radix = nl_langinfo_l(RADIXCHAR, numeric);
        if (radix != nullptr && radix[0] != '\0' && radix[1] == '\0') {
            separator = radix[0];
        }
        freelocale(numeric);
    }
    return separator;
}

}  // namespace quellix
