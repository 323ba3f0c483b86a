// Byte-level text helpers of the tag and list readers: UTF-8 validity and UTF-16 decoding.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zol {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(const char* bytes, size_t length);
inline bool isValidUtf8(const std::string& s) { return isValidUtf8(s.data(), s.size()); }

// Appends the UTF-8 form of one code point (U+FFFD for surrogates and values past U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);

// UTF-16 code units to UTF-8: pairs are joined, lone surrogates become U+FFFD.
std::string utf16UnitsToUtf8(const char16_t* units, size_t count);

} // namespace zol
