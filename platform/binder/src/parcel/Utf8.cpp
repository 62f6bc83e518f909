// Well-formed UTF-8, byte by byte (the Unicode standard's table of well-formed sequences).
#include "parcel/Utf8.h"

#include <cstdint>

bool isValidUtf8(const char* bytes, size_t length) {
    const auto* at = reinterpret_cast<const uint8_t*>(bytes);
    const uint8_t* end = at + length;
    while (at < end) {
        uint8_t lead = *at++;
        if (lead < 0x80) continue;
        size_t more;
        // The range the first continuation byte must fall in: narrower than 80..BF after the
        // leads whose full range would allow overlong forms, surrogates or code points above
        // U+10FFFF.
        uint8_t low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            more = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            more = 2;
            if (lead == 0xe0) low = 0xa0;   // below: overlong
            if (lead == 0xed) high = 0x9f;  // above: surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            more = 3;
            if (lead == 0xf0) low = 0x90;   // below: overlong
            if (lead == 0xf4) high = 0x8f;  // above: past U+10FFFF
        } else {
            return false;  // a continuation byte, C0/C1 (always overlong) or F5..FF
        }
        if (static_cast<size_t>(end - at) < more) return false;
        if (*at < low || *at > high) return false;
        for (size_t i = 1; i < more; i++) {
            if (at[i] < 0x80 || at[i] > 0xbf) return false;
        }
        at += more;
    }
    return true;
}
