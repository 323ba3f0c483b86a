// UTF-8 <-> UTF-32 (std::wstring on Linux) conversion, replacing ill-formed input with U+FFFD.
// Pure functions without shared state: any thread may call them.
#pragma once

#include <string>

namespace zol::platform {

// Invalid sequences become U+FFFD, one per maximal ill-formed subpart, and decoding goes on
// with the next byte; embedded zero bytes are kept.
std::wstring utf8ToUtf32(const std::string& text);

// Surrogate code points and values above U+10FFFF become U+FFFD.
std::string utf32ToUtf8(const std::wstring& text);

// Appends the UTF-8 form of one code point; surrogates and values above U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

// True when the bytes form well-formed UTF-8.
bool isValidUtf8(const std::string& text);

} // namespace zol::platform
