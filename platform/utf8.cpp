#include "platform/utf8.h"

#include <cstddef>
#include <cstdint>

namespace zol::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at text[i]; returns the code point (kReplacement when ill-formed) and
// advances i past the maximal subpart that was consumed.
char32_t decodeOne(const std::string& text, size_t& i) {
    const size_t n = text.size();
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int need = 0;
    char32_t cp = 0;
    uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;      // no overlongs
        if (b0 == 0xED) hi = 0x9F;      // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;      // no overlongs
        if (b0 == 0xF4) hi = 0x8F;      // nothing above U+10FFFF
    } else {
        ++i;
        return kReplacement;
    }
    ++i;
    for (int k = 0; k < need; ++k) {
        if (i >= n) return kReplacement;
        const uint8_t b = byte(i);
        const uint8_t low = (k == 0) ? lo : 0x80;
        const uint8_t high = (k == 0) ? hi : 0xBF;
        if (b < low || b > high) return kReplacement; // the offending byte starts the next round
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

} // namespace

std::wstring utf8ToUtf32(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) out.push_back(static_cast<wchar_t>(decodeOne(text, i)));
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf32ToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        const auto cp = static_cast<char32_t>(static_cast<uint32_t>(w));
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        if (isRawByteCodePoint(cp)) {
            out.push_back(static_cast<char>(cp - 0xDC00));
        } else {
            appendUtf8(out, cp);
        }
    }
    return out;
}

std::wstring pathFromNative(const std::string& bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII, nearly all of a path, go across without decoding.
        size_t ascii = i;
        while (ascii < bytes.size() && static_cast<uint8_t>(bytes[ascii]) < 0x80) ++ascii;
        if (ascii > i) {
            out.append(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                       bytes.begin() + static_cast<std::ptrdiff_t>(ascii));
            i = ascii;
            continue;
        }
        const size_t start = i;
        const char32_t cp = decodeOne(bytes, i);
        const bool literalReplacement = cp == kReplacement && i - start == 3 &&
                                        static_cast<uint8_t>(bytes[start]) == 0xEF;
        if (cp != kReplacement || literalReplacement) {
            out.push_back(static_cast<wchar_t>(cp));
            continue;
        }
        // Every byte of the ill-formed part keeps its own value, so the name reads back as it is.
        for (size_t k = start; k < i; ++k)
            out.push_back(static_cast<wchar_t>(0xDC00 + static_cast<uint8_t>(bytes[k])));
    }
    return out;
}

std::string pathToJsonText(const std::wstring& path) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(path.size());
    for (wchar_t w : path) {
        const auto cp = static_cast<char32_t>(static_cast<uint32_t>(w));
        if (isRawByteCodePoint(cp)) {
            const auto byte = static_cast<uint8_t>(cp - 0xDC00);
            out.push_back('\0');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        } else {
            appendUtf8(out, cp);
        }
    }
    return out;
}

namespace {

int hexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

} // namespace

std::wstring pathFromJsonText(const std::string& text) {
    const std::wstring wide = utf8ToUtf32(text);
    if (wide.find(L'\0') == std::wstring::npos) return wide;
    std::wstring out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] == L'\0' && i + 2 < wide.size() && hexValue(wide[i + 1]) >= 0 && hexValue(wide[i + 2]) >= 0) {
            const int byte = hexValue(wide[i + 1]) * 16 + hexValue(wide[i + 2]);
            // Bytes below 0x80 are never raw: such a text was not written by pathToJsonText.
            if (byte >= 0x80) {
                out.push_back(static_cast<wchar_t>(0xDC00 + byte));
                i += 2;
                continue;
            }
        }
        if (wide[i] != L'\0') out.push_back(wide[i]);  // a stray zero cannot be part of a name
    }
    return out;
}

std::string displayUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) appendUtf8(out, static_cast<char32_t>(static_cast<uint32_t>(w)));
    return out;
}

std::string cleanUtf8(const std::string& text) {
    return isValidUtf8(text) ? text : displayUtf8(pathFromNative(text));
}

bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        const char32_t cp = decodeOne(text, i);
        if (cp == kReplacement) {
            // A literal U+FFFD is three bytes EF BF BD; anything else that decoded to it was ill-formed.
            if (i - start != 3 || static_cast<uint8_t>(text[start]) != 0xEF) return false;
        }
    }
    return true;
}

} // namespace zol::platform
