/*
 * Turns the tag map into folded texts keyed by record index. prepare rebuilds them in one pass,
 * unless the tags are unchanged and stillPlaced finds each tagged record's path at its old index.
 * folded and tagged answer from that snapshot without checking it, so prepare has to run first
 * whenever tracks may have moved.
 */
#include "ui/browser/track_tag_search.h"

#include "app/text.h"

#include <algorithm>

namespace zol {

// The bound is tested first because the list may have shrunk.
bool TrackTagSearch::stillPlaced(const std::vector<LibraryTrack>& tracks) const {
    for (size_t k = 0; k < records.size(); ++k)
        if (records[k] >= tracks.size() || tracks[records[k]].path != paths[k]) return false;
    return true;
}

void TrackTagSearch::prepare(const std::map<std::string, std::string>& tags, const std::vector<LibraryTrack>& tracks,
                             const std::unordered_map<std::wstring, size_t>& pathIndex) {
    if (ready && tags == source && stillPlaced(tracks)) return;
    ready = true;
    source = tags;
    records.clear();
    paths.clear();
    texts.clear();
    // A tag's key is the UTF-8 text of its record's path; a path whose text does not read back
    // as the same wide path is found by converting the records' paths instead (once).
    std::unordered_map<std::string, size_t> byText;
    bool byTextBuilt = false;
    for (const auto& [key, text] : tags) {
        if (text.empty()) continue;
        // An index past the end stands for not found; such a tag is dropped below.
        size_t record = tracks.size();
        const auto it = pathIndex.find(utf8ToWide(key));
        if (it != pathIndex.end() && it->second < tracks.size() && wideToUtf8(tracks[it->second].path) == key) {
            record = it->second;
        } else {
            if (!byTextBuilt) {
                byText.reserve(tracks.size());
                // emplace keeps the lowest index if two paths give the same text.
                for (size_t i = 0; i < tracks.size(); ++i) byText.emplace(wideToUtf8(tracks[i].path), i);
                byTextBuilt = true;
            }
            if (const auto t = byText.find(key); t != byText.end()) record = t->second;
        }
        if (record >= tracks.size()) continue;
        texts[record] = foldForSearch(text);
        records.push_back(record);
    }
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    paths.reserve(records.size());
    // Filled after the sort, so that paths[k] belongs to records[k] as stillPlaced expects.
    for (size_t r : records) paths.push_back(tracks[r].path);
}

const std::string* TrackTagSearch::folded(size_t record) const {
    const auto it = texts.find(record);
    return it == texts.end() ? nullptr : &it->second;
}

}  // namespace zol
