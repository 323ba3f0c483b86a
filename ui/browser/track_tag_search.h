// The user tags of the settings as the track search reads them: folded once, keyed by record
// index, so a keystroke looks at the tagged records only instead of converting every record's
// path for a look-up in the tag map. Prepared again only when the tags change or a tagged record
// is no longer where it was. UI thread only, with the library's mutex held.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/library_types.h"

namespace zol {

class TrackTagSearch {
public:
    // Brings the folded tags up to date with `tags` (UTF-8 path → tag text) over `tracks`, whose
    // paths `pathIndex` finds.
    void prepare(const std::map<std::string, std::string>& tags, const std::vector<LibraryTrack>& tracks,
                 const std::unordered_map<std::wstring, size_t>& pathIndex);
    // The folded, non-empty tags of record `record`; nullptr when it has none.
    const std::string* folded(size_t record) const;
    // The records that have tags, in record order.
    const std::vector<size_t>& tagged() const { return records; }
    // Whether prepare ran for exactly these tags (so folded() may stand in for a look-up).
    bool readyFor(const std::map<std::string, std::string>& tags) const { return ready && tags == source; }

private:
    bool stillPlaced(const std::vector<LibraryTrack>& tracks) const;

    bool ready = false;
    std::map<std::string, std::string> source;     // the tags it was prepared for
    std::vector<size_t> records;                   // tagged records, ascending
    std::vector<std::wstring> paths;               // their paths when prepared, same order
    std::unordered_map<size_t, std::string> texts; // record → folded tags
};

}  // namespace zol
