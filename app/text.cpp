/*
 * Converts between UTF-8 and wide strings, cuts and measures UTF-8 by character, folds text for
 * searching and formats times. Wide text is UTF-32 here, one wchar_t per code point, which lets
 * the folding handle a character at a time. searchWords folds the query before splitting it, so
 * its words match only text that has also been through foldForSearch.
 */
#include "app/text.h"

#include "platform/unicode_norm.h"
#include "platform/utf8.h"

#include <cmath>
#include <cstdio>

namespace zol {

std::string wideToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    return platform::utf32ToUtf8(text);
}

std::wstring utf8ToWide(const std::string& text) {
    if (text.empty()) return {};
    return platform::utf8ToUtf32(text);
}

std::string utf8OrLatin1(const std::string& text) {
    if (platform::isValidUtf8(text)) return text;
    std::wstring wide;
    wide.reserve(text.size());
    // The step through unsigned char stops a negative char from sign-extending: byte E9 must
    // become U+00E9, not a huge value.
    for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return platform::utf32ToUtf8(wide);
}

namespace {

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::size_t utf8CutLength(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    // text[n] is the first byte left out, and it exists because the text is longer than maxBytes.
    // With bytes 61 C3 B1 62 and a limit of 2, B1 is a continuation byte, so the cut moves back to
    // 1.
    std::size_t n = maxBytes;
    while (n > 0 && continuationByte(text[n])) --n;
    return n;
}

std::string utf8Cut(const std::string& text, std::size_t maxBytes) {
    return text.substr(0, utf8CutLength(text, maxBytes));
}

std::size_t utf8DropLast(const std::string& text, std::size_t length) {
    if (length == 0) return 0;
    // length must not exceed text.size(), since this byte is read.
    std::size_t i = length - 1;
    // Walk back over continuation bytes to the lead byte of the last character.
    while (i > 0 && continuationByte(text[i])) --i;
    return i;
}

std::size_t utf8Length(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += continuationByte(c) ? 0 : 1;
    return n;
}

std::string foldForSearch(const std::string& text) {
    // Plain ASCII, most tags and file names, has nothing to decompose: case alone is folded.
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string folded = text;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }
    // Going through the wide form first makes ill-formed input well-formed for the normaliser.
    const std::wstring wide = utf8ToWide(text);
    std::wstring decomposed = wide;
    std::string nfd;
    // If decomposition fails, the composed text is used: accents then stay, but ASCII case is
    // still folded.
    if (platform::decomposeCanonical(wideToUtf8(wide), nfd)) decomposed = utf8ToWide(nfd);
    std::wstring folded;
    folded.reserve(decomposed.size());
    for (wchar_t c : decomposed) {
        // Works only on decomposed text: é has become e plus U+0301, and dropping the mark leaves
        // e.
        if (c >= 0x0300 && c <= 0x036F) continue;
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        folded.push_back(c);
    }
    return wideToUtf8(folded);
}

std::vector<std::string> searchWords(const std::string& query) {
    const std::string folded = foldForSearch(query);
    std::vector<std::string> words;
    std::string word;
    for (char c : folded) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // word.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string formatTime(double seconds, bool tenths) {
    // Non-finite and out-of-range values would overflow the integer minutes.
    if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
    constexpr double kMaxSeconds = 2147483647.0 * 60.0;
    if (seconds > kMaxSeconds) seconds = kMaxSeconds;
    const int minutes = static_cast<int>(seconds / 60.0);
    const double rest = seconds - static_cast<double>(minutes) * 60.0;
    char buf[32];
    if (!tenths) {
        std::snprintf(buf, sizeof buf, "%d:%02d", minutes, static_cast<int>(rest));
    } else {
        // Cutting first keeps printf from rounding up: 59.97 seconds gives 0:59.9, not 0:60.0.
        const double cut = std::floor(rest * 10.0) / 10.0;
        std::snprintf(buf, sizeof buf, "%d:%04.1f", minutes, cut);
    }
    return buf;
}

} // namespace zol
