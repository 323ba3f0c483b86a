// Text helpers shared by every subsystem: wide/UTF-8 conversion, the search folding that library
// search, duplicate detection and the cover search compare with, and minute:second formatting.
// Stateless; any thread may call them.
#pragma once

#include <string>
#include <vector>

namespace zol {

// Ill-formed input never fails: it becomes U+FFFD. Embedded zero characters are kept.
std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);

// Returns the text unchanged when it is well-formed UTF-8, otherwise reads every byte as
// Latin-1. Tags, playlists and file names pass through this before they reach JSON or the UI.
std::string utf8OrLatin1(const std::string& text);

// Canonical decomposition, combining marks U+0300..U+036F dropped, ASCII capitals lowered.
std::string foldForSearch(const std::string& text);

// The folded words of a query, cut at blanks and tabs, in order, repeats kept.
std::vector<std::string> searchWords(const std::string& query);

// "%d:%02d", or "%d:%04.1f" with the tenth cut (never rounded) when `tenths` is set.
std::string formatTime(double seconds, bool tenths);

} // namespace zol
