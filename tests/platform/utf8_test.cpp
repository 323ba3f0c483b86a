#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace zol::platform {
namespace {

struct DecodeCase {
    std::string bytes;
    std::wstring expected;
};

TEST(Utf8, DecodesAndReplacesIllFormedSequences) {
    const DecodeCase cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"\xC3\xB1", L"\u00F1"},
        {"\xE2\x82\xAC", L"\u20AC"},
        {"\xF0\x9F\x8E\xB5", L"\U0001F3B5"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"\xC3(", L"\uFFFD("},            // lead byte of a two-byte sequence, then "("
        {"\xE2\x82", L"\uFFFD"},          // truncated at the end
        {"\xE2\x82(", L"\uFFFD("},        // one replacement for the maximal subpart
        {"\xC0\xAF", L"\uFFFD\uFFFD"},    // overlong form: two invalid bytes
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\x80x", L"\uFFFDx"},            // stray continuation byte
        {"\xFF", L"\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8ToUtf32(c.bytes), c.expected) << "input size " << c.bytes.size();
}

TEST(Utf8, EncodesAndReplacesInvalidCodePoints) {
    const struct {
        std::wstring text;
        std::string expected;
    } cases[] = {
        {L"", ""},
        {L"Ni\u00F1o", "Ni\xC3\xB1o"},
        {L"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "\xEF\xBF\xBD"},
        {std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
        {std::wstring(L"x\0y", 3), std::string("x\0y", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(utf32ToUtf8(c.text), c.expected);
}

TEST(Utf8, FileNameBytesSurviveTheRoundTrip) {
    const struct {
        std::string bytes;
        std::wstring wide;
        std::string shown;
    } cases[] = {
        {"Canci\xC3\xB3n.mp3", L"Canci\u00F3n.mp3", "Canci\xC3\xB3n.mp3"},           // UTF-8 as usual
        {"Canci\xF3n.mp3", L"Canci\xDCF3n.mp3", "Canci\xEF\xBF\xBDn.mp3"},          // Latin-1 byte
        {"\xE2\x82", L"\xDCE2\xDC82", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // cut sequence
        {"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // encoded surrogate
        {"\xEF\xBF\xBD", L"\uFFFD", "\xEF\xBF\xBD"},                              // a real U+FFFD
        {"a\xFF/b\x80", L"a\xDCFF/b\xDC80", "a\xEF\xBF\xBD/b\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::wstring w = pathFromNative(c.bytes);
        EXPECT_EQ(w, c.wide) << c.bytes;
        EXPECT_EQ(utf32ToUtf8(w), c.bytes);
        EXPECT_EQ(displayUtf8(w), c.shown);
        EXPECT_TRUE(isValidUtf8(displayUtf8(w)));
    }
    // Every single byte value comes back as itself.
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(utf32ToUtf8(pathFromNative(all)), all);
    // Other lone surrogates are no file-name bytes and stay replaced.
    EXPECT_EQ(utf32ToUtf8(std::wstring(1, static_cast<wchar_t>(0xDC7F))), "\xEF\xBF\xBD");
    EXPECT_EQ(utf32ToUtf8(std::wstring(1, static_cast<wchar_t>(0xDD00))), "\xEF\xBF\xBD");
}

TEST(Utf8, Validity) {
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("Canci\xC3\xB3n"));
    EXPECT_TRUE(isValidUtf8("\xEF\xBF\xBD")); // a real replacement character is well-formed
    EXPECT_FALSE(isValidUtf8("Canci\xF3n"));  // Latin-1
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));
}

} // namespace
} // namespace zol::platform

namespace zol::platform {
namespace {

// A Latin-1 name's bytes survive the JSON form; valid names are written as they are, and texts
// the form did not write (a zero not followed by a raw byte) cannot invent raw bytes.
TEST(PathJsonText, RawBytesRoundTripThroughWellFormedText) {
    const std::string latin1 = "/m\xfasica/Caf\xe9 \xf1" "and\xfa.mp3";
    const std::wstring path = pathFromNative(latin1);
    const std::string text = pathToJsonText(path);
    EXPECT_TRUE(isValidUtf8(text));
    EXPECT_EQ(text, std::string("/m\0fasica/Caf\0e9 \0f1and\0fa.mp3", 30));
    EXPECT_EQ(pathFromJsonText(text), path);
    EXPECT_EQ(utf32ToUtf8(pathFromJsonText(text)), latin1);
    const std::string utf8Name = "/música/Café \xE2\x82\xAC.mp3";
    EXPECT_EQ(pathToJsonText(pathFromNative(utf8Name)), utf8Name);
    EXPECT_EQ(pathFromJsonText(utf8Name), utf8ToUtf32(utf8Name));
    EXPECT_EQ(pathFromJsonText(std::string("a\0" "41b\0zz", 8)), L"a41bzz");
}

} // namespace
TEST(CleanUtf8, WellFormedTextIsKeptAndEveryIllFormedByteIsReplaced) {
    // Well-formed text, including a real U+FFFD, comes back as it was.
    for (const std::string ok : {"", "Escaneando /m\xC3\xBAsica\xE2\x80\xA6", "\xEF\xBF\xBD", "\xF0\x9F\x8E\xA7"})
        EXPECT_EQ(cleanUtf8(ok), ok);
    // Every byte value inside a message: the result is UTF-8, and it is the input exactly when the
    // byte was ASCII; a byte 0x80..0xFF on its own is always ill-formed and shows as one U+FFFD.
    for (int b = 1; b < 256; ++b) {
        const std::string text = std::string("Carpeta a\xC3\xB1" "adida: /m/") + char(b) + "/x";
        const std::string clean = cleanUtf8(text);
        EXPECT_TRUE(isValidUtf8(clean)) << b;
        if (b < 0x80) EXPECT_EQ(clean, text) << b;
        else EXPECT_EQ(clean, std::string("Carpeta a\xC3\xB1" "adida: /m/\xEF\xBF\xBD/x")) << b;
    }
    // A cut sequence is one U+FFFD per byte, as displayUtf8 shows a name's bytes.
    EXPECT_EQ(cleanUtf8("a\xE2\x82"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    // Generated byte strings (no zero byte, which no message holds): always well-formed afterwards,
    // and cleaning twice changes nothing.
    uint32_t seed = 12345;
    for (int n = 0; n < 2000; ++n) {
        std::string bytes;
        for (int i = 0; i < 1 + n % 13; ++i) {
            seed = seed * 1664525u + 1013904223u;
            bytes.push_back(char(1 + (seed >> 24) % 255));
        }
        const std::string clean = cleanUtf8(bytes);
        EXPECT_TRUE(isValidUtf8(clean)) << n;
        EXPECT_EQ(cleanUtf8(clean), clean) << n;
        // A message holding a name shows it exactly as the name is shown on its own.
        EXPECT_EQ(clean, displayUtf8(pathFromNative(bytes))) << n;
    }
}

} // namespace zol::platform
