// Byte-level text helpers of the tag and list readers: UTF-8 validity and UTF-16 decoding.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/utf8.h"

namespace zol {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
inline bool isValidUtf8(const std::string& s) { return platform::isValidUtf8(s); }
inline bool isValidUtf8(const char* bytes, size_t length) { return platform::isValidUtf8(std::string(bytes, length)); }

using platform::appendUtf8;

// UTF-16 code units to UTF-8: pairs are joined, lone surrogates become U+FFFD.
std::string utf16UnitsToUtf8(const char16_t* units, size_t count);

} // namespace zol
