// Text helpers shared by every subsystem: wide/UTF-8 conversion, the search folding that library
// search, duplicate detection and the cover search compare with, cuts on a UTF-8 character
// boundary, and minute:second formatting.
// Stateless; any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zol {

// Ill-formed input never fails: it becomes U+FFFD. Embedded zero characters are kept.
std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);

// Returns the text unchanged when it is well-formed UTF-8, otherwise reads every byte as
// Latin-1. Tags, playlists and file names pass through this before they reach JSON or the UI.
std::string utf8OrLatin1(const std::string& text);

// The length of text's longest head of at most maxBytes bytes that does not split a UTF-8
// character: text.size() when it fits, else maxBytes moved back over continuation bytes
// (10xxxxxx) to the lead byte of the character that would be split (0 at worst).
std::size_t utf8CutLength(const std::string& text, std::size_t maxBytes);
// text's first utf8CutLength(text, maxBytes) bytes.
std::string utf8Cut(const std::string& text, std::size_t maxBytes);

// Length of text's first `length` bytes after dropping their last whole UTF-8 character (a stray
// continuation byte at the end goes with the lead byte it belongs to); 0 for a length of 0.
std::size_t utf8DropLast(const std::string& text, std::size_t length);

// The number of characters (code points) of a UTF-8 text: the bytes that are not continuation
// bytes.
std::size_t utf8Length(const std::string& text);

// Canonical decomposition, combining marks U+0300..U+036F dropped, ASCII capitals lowered.
std::string foldForSearch(const std::string& text);

// The folded words of a query, cut at blanks and tabs, in order, repeats kept.
std::vector<std::string> searchWords(const std::string& query);

// "%d:%02d", or "%d:%04.1f" with the tenth cut (never rounded) when `tenths` is set.
std::string formatTime(double seconds, bool tenths);

} // namespace zol
