/*
 * Turns free-form song texts into something comparable. Titles lose their bracketed groups in
 * removeGroups before the featuring separators are cut, while similarity compares whole words
 * produced by normalizeForMatch, so punctuation and spacing do not influence a score. The
 * functions work on copies and leave their arguments unchanged.
 */
#include "ui/covers/cover_match.h"

#include "app/text.h"

#include <algorithm>

namespace zol::ui {

std::vector<std::string> normalizeForMatch(const std::string& text) {
    const std::string folded = foldForSearch(text);
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (word.size() >= 2) words.push_back(word);
        word.clear();
    };
    for (unsigned char c : folded) {
        const bool part = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
        if (part)
            word += char(c);
        else
            flush();
    }
    // The last word has no separator after it, so without this call it would be lost.
    flush();
    return words;
}

// "Daft Punk" against "Daft Punk Tribute" gives 2/2 = 1.0, while the reverse gives 2/3, so the
// argument order matters.
double similarity(const std::string& a, const std::string& b) {
    const std::vector<std::string> wa = normalizeForMatch(a);
    const std::vector<std::string> wb = normalizeForMatch(b);
    if (wa.empty() || wb.empty()) return 0.0;
    size_t found = 0;
    for (const std::string& w : wa)
        if (std::find(wb.begin(), wb.end(), w) != wb.end()) ++found;
    return double(found) / double(wa.size());
}

namespace {

// Pairs an opening bracket with the first closing one after it, so nesting is not followed: "(a
// (b) c)" leaves " c)".
std::string removeGroups(std::string s, char open, char close) {
    while (true) {
        const size_t a = s.find(open);
        if (a == std::string::npos) return s;
        const size_t b = s.find(close, a + 1);
        if (b == std::string::npos) return s.substr(0, a);
        s.erase(a, b - a + 1);
    }
}

} // namespace

std::string cleanTitleForSearch(const std::string& title) {
    std::string s = removeGroups(removeGroups(title, '(', ')'), '[', ']');
    // Each separator is sought in the text already shortened, so the earliest one present decides.
    for (const char* cut : {" ft. ", " feat. ", " ft ", " feat ", " Ft. ", " Feat. ", " FT. ", " FEAT. ", " | "})
        if (const size_t at = s.find(cut); at != std::string::npos) s.resize(at);
    while (!s.empty() && (s.back() == ' ' || s.back() == '-')) s.pop_back();
    size_t lead = 0;
    while (lead < s.size() && s[lead] == ' ') ++lead;
    return s.substr(lead);
}

std::string largerArtwork(const std::string& url) {
    std::string out = url;
    if (out.size() > 6)
        if (const size_t at = out.find("100x100"); at != std::string::npos) out.replace(at, 7, "600x600");
    return out;
}

} // namespace zol::ui
