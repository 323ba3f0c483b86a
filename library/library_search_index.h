// The search of the library's records, kept fast at a hundred thousand records: the folded
// search texts of all records sit in one contiguous arena, and beside each record two 64-bit
// masks of the bytes and of the byte pairs its text holds. A record whose masks lack a bit of the
// query's is rejected without reading its text; a one-character word of a letter or a digit is
// decided by the byte mask alone. While the query only grows (each word of the last query is part
// of a word of the new one, as when a character is typed) the new search only filters the last
// one's hits. Results and their order are those of a plain scan of the records.
// The library tells the index what changed as it marks its changes: the records it touched
// (their text is compared and, where it differs, written again in place or at the arena's end),
// "anything may have changed" (every text is compared), or records removed or moved (the index is
// built again). New records at the end are appended. An arena mostly made of old texts is built
// again too. Callers hold the library's mutex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_types.h"

namespace zol {

class LibrarySearchIndex {
public:
    // Indices of the records whose search text holds every word, in record order.
    std::vector<size_t> searchAll(const std::vector<LibraryTrack>& tracks, int64_t revision,
                                  const std::vector<std::string>& words);
    // The entries of `entries` (record indices, in their order, repeats kept) that hold every word.
    std::vector<size_t> filter(const std::vector<LibraryTrack>& tracks, int64_t revision,
                               const std::vector<size_t>& entries, const std::vector<std::string>& words);

    // What changed since the last search.
    void touched(size_t record);
    void recheckAll() { recheck = true; }
    void restructured() { rebuildWanted = true; }

    // The words of a query, prepared for testing records: longest first, with the masks a text
    // holding them all must have.
    struct Query {
        struct Word {
            std::string_view text;
            bool decidedByMask = false;  // one letter or digit: the byte mask tells exactly
        };
        std::vector<Word> words;
        uint64_t bytes = 0, pairs = 0;
        bool needsText = false;
    };

private:
    struct Masks {
        uint64_t bytes = 0, pairs = 0;
    };
    struct Slot {
        size_t start = 0; // where the record's text begins in the arena
        size_t size = 0;  // its length, without the '\0' that follows
        size_t room = 0;  // bytes it may grow to in place
    };

    void refresh(const std::vector<LibraryTrack>& tracks, int64_t revision);
    void rebuild(const std::vector<LibraryTrack>& tracks);
    // Stores `text` as record k's (k == slots.size() appends a record).
    void place(size_t k, const std::string& text);
    bool holdsAll(size_t record, const Query& query) const;

public:
    // Records whose text the last refreshes rewrote, and whole builds, since the index was made
    // (for tests and benchmarks).
    size_t rewrittenRecords = 0;
    size_t wholeBuilds = 0;

private:
    std::string arena;          // the records' texts, each followed by a '\0', then padding
    std::vector<Slot> slots;    // per record
    std::vector<Masks> masks;   // per record
    size_t staleBytes = 0;      // bytes of texts no record uses any more
    std::vector<size_t> pendingRecords; // touched since the last refresh
    bool recheck = false;
    bool rebuildWanted = true;
    int64_t builtRevision = -1;
    size_t builtCount = 0;
    // The last search of all records, to narrow while the query grows.
    bool lastValid = false;
    std::vector<std::string> lastWords;
    std::vector<size_t> lastHits;
};

// A plain scan's rule for one record: every word occurs in its search text.
bool searchTextHoldsAll(std::string_view text, const std::vector<std::string>& words);

} // namespace zol
