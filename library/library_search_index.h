// The search of the library's records, kept fast at a hundred thousand records: the folded
// search texts of all records sit in one contiguous arena, and beside each record two 64-bit
// masks of the bytes and of the byte pairs its text holds. A record whose masks lack a bit of the
// query's is rejected without reading its text; a one-character word of a letter or a digit is
// decided by the byte mask alone. While the query only grows (each word of the last query is part
// of a word of the new one, as when a character is typed) the new search only filters the last
// one's hits. Results and their order are those of a plain scan of the records.
// The arena is built again when the library's revision, the record count or the records' storage
// moved: every change of a record's texts is followed by Library::markChanged(). Callers hold the
// library's mutex.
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

    void refresh(const std::vector<LibraryTrack>& tracks, int64_t revision);
    bool holdsAll(size_t record, const Query& query) const;

    std::string arena;          // every record's text followed by a '\0', then padding
    std::vector<size_t> starts; // record k's text begins at starts[k]; one entry past the last
    std::vector<Masks> masks;   // per record
    int64_t builtRevision = -1;
    size_t builtCount = 0;
    const LibraryTrack* builtStorage = nullptr;
    // The last search of all records, to narrow while the query grows.
    bool lastValid = false;
    std::vector<std::string> lastWords;
    std::vector<size_t> lastHits;
};

// A plain scan's rule for one record: every word occurs in its search text.
bool searchTextHoldsAll(std::string_view text, const std::vector<std::string>& words);

} // namespace zol
