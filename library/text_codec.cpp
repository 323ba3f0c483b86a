/*
 * Converts UTF-16 to UTF-8 one code point at a time, reading ahead one unit for surrogate pairs.
 */
#include "library/text_codec.h"

namespace zol {

std::string utf16UnitsToUtf8(const char16_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            char32_t lo = units[++i];
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        } else {
            appendUtf8(out, u); // lone surrogates become U+FFFD inside appendUtf8
        }
    }
    return out;
}

} // namespace zol
