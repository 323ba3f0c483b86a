// UTF-8 <-> UTF-32 (std::wstring on Linux) conversion, replacing ill-formed input with U+FFFD, and
// the lossless form of file names: a name's bytes that are not UTF-8 (an old Latin-1 copy) live in
// the wide path as U+DC80 + byte and become that byte again at the system call.
// Pure functions without shared state: any thread may call them.
#pragma once

#include <string>

namespace zol::platform {

// Invalid sequences become U+FFFD, one per maximal ill-formed subpart, and decoding goes on
// with the next byte; embedded zero bytes are kept.
std::wstring utf8ToUtf32(const std::string& text);

// Surrogate code points and values above U+10FFFF become U+FFFD, except U+DC80..U+DCFF: those
// stand for the raw bytes of a file name (see pathFromNative) and become those bytes again, so a
// path converted here names the same file. Text shown or written as text uses displayUtf8.
std::string utf32ToUtf8(const std::wstring& text);

// A name from the file system (a directory entry, the database, the environment) as a wide
// path: well-formed UTF-8 decodes as usual; every byte of an ill-formed sequence becomes
// U+DC80 + byte. utf32ToUtf8 gives back exactly the same bytes.
std::wstring pathFromNative(const std::string& bytes);

// A path as text for a JSON file, well-formed UTF-8 whatever its bytes: each raw file-name byte
// is written as U+0000 followed by two lowercase hexadecimal digits. No file name holds a zero
// byte, so the form is unambiguous; a path of valid UTF-8 is written unchanged.
std::string pathToJsonText(const std::wstring& path);
// The path a pathToJsonText text names (a text without U+0000 is read as plain UTF-8).
std::wstring pathFromJsonText(const std::string& text);

// Well-formed UTF-8 for display and text fields: a raw file-name byte shows as U+FFFD.
std::string displayUtf8(const std::wstring& text);
// Text from anywhere (a message built with a path's bytes) made well-formed UTF-8 the way
// displayUtf8 shows a name: each byte that is not part of well-formed UTF-8 becomes U+FFFD;
// well-formed text comes back unchanged.
std::string cleanUtf8(const std::string& text);

// U+DC80..U+DCFF, the stand-in of one raw file-name byte.
constexpr bool isRawByteCodePoint(char32_t cp) { return cp >= 0xDC80 && cp <= 0xDCFF; }

// Appends the UTF-8 form of one code point; surrogates and values above U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

// True when the bytes form well-formed UTF-8.
bool isValidUtf8(const std::string& text);

} // namespace zol::platform
