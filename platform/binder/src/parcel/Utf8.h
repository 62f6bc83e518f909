// The UTF-8 check strings pass on their way into and out of a parcel.
#pragma once

#include <cstddef>

// True if bytes[0, length) is well-formed UTF-8: what a strict conversion to UTF-16 (the form a
// device's parcels carry strings in) accepts. Refused: stray continuation bytes, sequences cut
// short, overlong forms, encoded surrogates (U+D800..U+DFFF) and anything above U+10FFFF.
// Zero bytes are U+0000 and allowed.
bool isValidUtf8(const char* bytes, size_t length);
