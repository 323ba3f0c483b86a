// Text matching of the online cover search: the cleaned title a search asks for, the words two
// texts are compared by and the share of shared words. Stateless; any thread.
#pragma once

#include <string>
#include <vector>

namespace zol::ui {

// Folded (zol::foldForSearch) words: runs of ASCII letters and digits and bytes 0x80 and above;
// only words of two or more bytes, in order, repeats kept.
std::vector<std::string> normalizeForMatch(const std::string& text);

// Share 0..1 of the words of a (each occurrence counted) found among the words of b; 0 when
// either has no words. Not symmetric.
double similarity(const std::string& a, const std::string& b);

// The title without "(…)" and "[…]" groups (an unclosed bracket cuts the text), cut at the
// first " feat. "-like separator, without trailing blanks and dashes or leading blanks.
std::string cleanTitleForSearch(const std::string& title);

// An artwork address with its first "100x100" turned into "600x600" (addresses of more than
// six characters only).
std::string largerArtwork(const std::string& url);

} // namespace zol::ui
