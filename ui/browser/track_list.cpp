// The track list model: the skip test, the rows of every source, the search, the key filter, the
// sort, and the suggestions for the playing deck.
#include "ui/browser/track_list.h"
#include "audio/engine_controls.h"

#include "analysis/key_notation.h"
#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/utf8.h"
#include "ui/browser/browser_node.h"
#include "ui/browser/track_order.h"
#include "ui/browser/track_table_view.h"
#include "ui/browser/track_tag_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace zol {

namespace {

// Every word occurs in the text as a byte substring.
bool allWordsIn(const std::vector<std::string>& words, std::string_view text) {
    // An empty word list passes, which is why an empty query matches everything. The comparison is
    // bytewise, so both sides must have been folded the same way beforehand.
    for (const std::string& w : words)
        if (text.find(w) == std::string_view::npos) return false;
    return true;
}

// Words carry no blank, so a word occurs in "searchText + ' ' + tags" exactly when it occurs in
// one of the two parts: no joined haystack needs to be built.
bool allWordsInEither(const std::vector<std::string>& words, std::string_view a, std::string_view b) {
    // Each word may be found in a different part: with "house" in the search text and "warmup" in
    // the tags, the query "house warmup" matches although neither part holds both words.
    for (const std::string& w : words)
        if (a.find(w) == std::string_view::npos && b.find(w) == std::string_view::npos) return false;
    return true;
}

// strnlen stops at the array's end, so a buffer filled to its last byte without a terminator is
// still read within bounds. The view points into the buffer and changes with it; buildTrackList
// therefore stores a copy in builtQuery.
std::string_view queryText(const char (&buffer)[256]) { return std::string_view(buffer, strnlen(buffer, sizeof buffer)); }

}  // namespace

// Uses local time, day first and zero-padded. buildSuggestions finds the day's list by comparing
// this exact text with the playlist names, so a changed format would no longer match history lists
// already stored.
std::string historyListName(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char name[48];
    std::strftime(name, sizeof name, "Historial %d-%m-%Y", &local);
    return name;
}

// The clock is read at every call, so the name moves on to the next day at local midnight.
std::string todayHistoryName() { return historyListName(std::time(nullptr)); }

// Percent distance after folding half and double tempo together once. Against 87, 174 gives r = 2,
// halved to 1, distance 0; against 140, 70 gives 0.5, doubled to 1, also 0; 128 against 125 gives
// 2.4. The reference must not be zero; buildSuggestions calls this just for T > 0.
double suggestionTempoDistance(double bpm, double reference) {
    double r = bpm / reference;
    if (r > 1.5) r *= 0.5;
    else if (r < 0.75) r *= 2.0;
    return std::fabs(r - 1.0) * 100.0;
}

// A fingerprint of deck state that the suggestions depend on, so buildTrackList can tell when they
// are out of date. Other sources do not read the decks and return a constant, which keeps playback
// from rebuilding their rows.
static uint64_t trackListNodeKey(const App& app) {
    switch (app.selectedNode.kind) {
    case kNodeSuggestions: {
        uint64_t key = 0;
        for (int d = 0; d < 2; ++d) {
            const DeckState& deck = app.decks[size_t(d)];
            key = mixNodeKey(key, std::hash<std::wstring>{}(deck.path));
            key = mixNodeKey(key, uint64_t(int64_t(deck.analysis.key)));
            key = mixNodeKey(key, app.engine.status[size_t(d)].playing.load(std::memory_order_relaxed) ? 1 : 0);
            // Tempo is rounded to half BPM steps so that tiny pitch movements do not rebuild the
            // list: 128.0 and 128.2 both give 256, while 128.3 gives 257.
            const double halfSteps = std::round(2.0 * app.engine.effectiveBpm(d));
            // Converting a NaN or an infinity to an integer is undefined, so such a tempo counts
            // as 0.
            key = mixNodeKey(key, std::isfinite(halfSteps) ? uint64_t(int64_t(halfSteps)) : 0);
        }
        // The same threshold as in buildSuggestions: the key changes when the fader crosses the
        // middle, not with each small movement.
        return mixNodeKey(key, app.engine.crossfader.load(std::memory_order_relaxed) > 0.5f ? 1 : 0);
    }
    // The separated songs' change counter joins here once stem songs are part of the program.
    default:
        return 0;
    }
}

namespace {

// The search rule of one record: every word occurs in its search text or in its folded tags.
bool recordMatches(const std::vector<std::string>& words, std::string_view searchText, const std::string* tags) {
    // A null pointer means the record has no tags to consider, leaving the search text alone to
    // decide.
    if (tags == nullptr) return allWordsIn(words, searchText);
    return allWordsInEither(words, searchText, *tags);
}

// Merges two ascending lists of record indices into one, without repeats.
std::vector<size_t> mergeAscending(const std::vector<size_t>& a, const std::vector<size_t>& b) {
    std::vector<size_t> out;
    out.reserve(a.size() + b.size());
    // set_union needs both inputs sorted ascending and keeps that order: {1, 4} and {2, 4} become
    // {1, 2, 4}, so the merged hits stay in library order.
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

}  // namespace

// Tests a single record without the prepared tag index: it converts the path to UTF-8 for the
// lookup and folds the tags at each call. buildTrackList uses tagSearch instead, because this cost
// would recur for every record.
bool App::matchesSearch(const LibraryTrack& track, const std::vector<std::string>& words) const {
    if (words.empty()) return true;
    if (settings.trackTags.empty()) return allWordsIn(words, track.searchText);
    const auto it = settings.trackTags.find(wideToUtf8(track.path));
    if (it == settings.trackTags.end() || it->second.empty()) return allWordsIn(words, track.searchText);
    const std::string tags = foldForSearch(it->second);
    return recordMatches(words, track.searchText, &tags);
}

void App::buildTrackList() {
    // 1.
    const std::string_view query = queryText(searchQuery);
    // Taken before the comparison below, which returns early when nothing the rows depend on has
    // changed. That early return makes the function cheap to call repeatedly; setting
    // trackListDirty forces a rebuild past it.
    const uint64_t nodeKey = trackListNodeKey(*this);
    const int64_t revision = library.revision.load(std::memory_order_relaxed);
    // 2.
    if (revision == builtRevision && query == builtQuery && nodeSerial == builtSerial && searchAll == builtSearchAll &&
        settings.browseRecursive == builtRecursive && nodeKey == builtNodeKey && keyFilter == builtKeyFilter &&
        !trackListDirty)
        return;
    // 3.
    const int32_t previousSerial = builtSerial;
    // The revision was read before locking. A change that slips in between leaves an older number
    // here, which costs one more rebuild rather than leaving stale rows.
    builtRevision = revision;
    builtQuery.assign(query);
    builtSerial = nodeSerial;
    builtSearchAll = searchAll;
    builtRecursive = settings.browseRecursive;
    builtNodeKey = nodeKey;
    builtKeyFilter = keyFilter;
    trackListDirty = false;
    // Held to the end of the function, because the rows are built from indices and pointers into
    // library.tracks. The mutex is recursive, so buildSuggestions can lock it again from inside.
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    const std::vector<std::string> words = searchWords(builtQuery);
    trackRows.clear();
    rowsFromPlaylist = false;
    const std::vector<LibraryTrack>& tracks = library.tracks;
    // The user tags, folded once and keyed by record: a record's match never converts its path.
    TrackTagSearch& tagSearch = trackTableView->tagSearch;
    const bool tagged = !settings.trackTags.empty();
    // Must run before the first call of matches, which reads folded tags by record index and so
    // needs them prepared for the current records.
    if (tagged) tagSearch.prepare(settings.trackTags, tracks, library.pathIndex);
    auto matches = [&](size_t i) {
        if (words.empty()) return true;
        return recordMatches(words, tracks[i].searchText, tagged ? tagSearch.folded(i) : nullptr);
    };
    // The fields are the record index, the playlist position (-1 outside a playlist), and the path
    // and name, which stay empty when there is a record.
    auto addRecord = [&](size_t i) {
        if (matches(i)) trackRows.push_back(TrackRow{int32_t(i), -1, {}, {}});
    };

    // Every record: the library's own search (its index narrows while the query grows), joined
    // by the tagged records that only their tags make match.
    auto addAllRecords = [&] {
        if (words.empty()) {
            trackRows.reserve(tracks.size());
            for (size_t i = 0; i < tracks.size(); ++i) trackRows.push_back(TrackRow{int32_t(i), -1, {}, {}});
            return;
        }
        std::vector<size_t> hits = library.search(builtQuery, -1);
        if (tagged) {
            std::vector<size_t> byTags;
            // Picks up what the library's search misses: records matched by their tags alone, or
            // by words split between text and tags. Those matching by text are skipped as already
            // found. The merge relies on this sequence and the hits both being ascending.
            for (size_t i : tagSearch.tagged())
                if (!allWordsIn(words, tracks[i].searchText) && matches(i)) byTags.push_back(i);
            if (!byTags.empty()) hits = mergeAscending(hits, byTags);
        }
        trackRows.reserve(hits.size());
        for (size_t i : hits) trackRows.push_back(TrackRow{int32_t(i), -1, {}, {}});
    };

    // 5. Rows by source.
    if (searchAll && !words.empty()) {
        // A search over everything overrides the selected node; with no words typed, the node's
        // own rows are shown even if searchAll is on.
        addAllRecords();
    } else {
        switch (selectedNode.kind) {
        case kNodeCollection:
            addAllRecords();
            break;
        case kNodeFolder:
            for (size_t i : library.tracksInFolder(selectedNode.folder, settings.browseRecursive)) addRecord(i);
            // File name order is the starting order of a single folder. A column sort chosen by
            // the user is applied afterwards and takes over.
            if (!settings.browseRecursive) sortByFileName(trackRows, tracks);
            break;
        case kNodePlaylist: {
            const int32_t list = selectedNode.index;
            // The selection may hold an index that no longer exists; the list then simply stays
            // empty.
            if (list < 0 || size_t(list) >= library.playlists.size()) break;
            rowsFromPlaylist = true;
            const std::vector<std::wstring>& entries = library.playlists[size_t(list)].paths;
            for (size_t p = 0; p < entries.size(); ++p) {
                const std::wstring& path = entries[p];
                if (const LibraryTrack* t = library.find(path)) {
                    // The index comes from the pointer's distance to the start of the vector,
                    // which is valid while the lock keeps the records in place.
                    const size_t i = size_t(t - tracks.data());
                    // The row keeps its position p in the unfiltered playlist, so a searched list
                    // still knows where each entry sits and a track listed twice gives two
                    // distinct rows.
                    if (matches(i)) trackRows.push_back(TrackRow{int32_t(i), int32_t(p), {}, {}});
                    continue;
                }
                // No record: only the file name can be searched.
                std::string name = platform::displayUtf8(fileNameOf(path));
                // The name is folded for the comparison because the words are folded too; the row
                // receives the unfolded name. The test is finished before the string is moved.
                if (words.empty() || allWordsIn(words, foldForSearch(name)))
                    trackRows.push_back(TrackRow{-1, int32_t(p), path, std::move(name)});
            }
            break;
        }
        case kNodeSuggestions:
            // The search narrows the suggestions after they were limited to kMaxSuggestions, so it
            // does not pull in lower-ranked tracks. Each of these rows has a record, which makes
            // the index cast valid.
            for (TrackRow& row : buildSuggestions())
                if (matches(size_t(row.track))) trackRows.push_back(std::move(row));
            break;
        case kNodeSeparatedSong:
            // The stem files of a separated song are listed once stem songs are part of the program.
            break;
        case kNodeSmartList: {
            const int32_t list = selectedNode.index;
            if (list < 0 || size_t(list) >= settings.smartLists.size()) break;
            const SmartList& smart = settings.smartLists[size_t(list)];
            // The list's tag is split into words like a query and may match the search text as
            // well as the user tags. It applies in addition to whatever is typed in the search
            // field.
            const std::vector<std::string> tagWords = searchWords(smart.tag);
            for (size_t i = 0; i < tracks.size(); ++i) {
                const LibraryTrack& t = tracks[i];
                if (t.missing) continue;
                // Both tempo limits are inclusive: with 120 to 128, a track at exactly 128 stays.
                if (!(double(smart.minBpm) <= t.bpm && t.bpm <= double(smart.maxBpm))) continue;
                if (smart.unplayed && t.playCount > 0) continue;
                if (t.rating < smart.minRating) continue;
                if (!matches(i)) continue;
                if (!tagWords.empty() &&
                    !recordMatches(tagWords, t.searchText, tagged ? tagSearch.folded(i) : nullptr))
                    continue;
                trackRows.push_back(TrackRow{int32_t(i), -1, {}, {}});
            }
            break;
        }
        default:
            break;
        }
    }

    // 6. Key filter: rows without a record or without a compatible key go.
    if (keyFilter >= 0) {
        std::erase_if(trackRows, [&](const TrackRow& r) {
            // The negative index is tested first, since it must not reach the vector.
            return r.track < 0 || !keysCompatible(keyFilter, tracks[size_t(r.track)].key);
        });
    }
    // 7.
    if (sortColumn > 0) sortTrackRows(trackRows, TrackRowOrder{sortColumn, sortAscending, &tracks});
    // 8.
    if (nodeSerial != previousSerial) tableSelection.Clear();
    // 9. The current track's row: found by its record where it has one.
    currentRow = -1;
    if (!selectedPath.empty()) {
        const auto at = library.pathIndex.find(selectedPath);
        const int32_t record = at != library.pathIndex.end() ? int32_t(at->second) : -1;
        for (size_t i = 0; i < trackRows.size(); ++i) {
            const TrackRow& r = trackRows[i];
            // If the path has a record, rows are compared by index; otherwise just rows without a
            // record are compared by path. When a playlist repeats the track, the first row wins.
            if (record >= 0 ? r.track == record : (r.track < 0 && r.path == selectedPath)) {
                currentRow = int32_t(i);
                break;
            }
        }
    }
    // The header's totals follow the rows: a row's duration is its record's.
    double seconds = 0.0;
    // Rows without a record have no known duration and add nothing to the total.
    for (const TrackRow& r : trackRows)
        if (r.track >= 0) seconds += tracks[size_t(r.track)].duration;
    trackTableView->rowsSeconds = seconds;
    // 10. The lock goes with the scope.
}

std::vector<TrackRow> App::buildSuggestions() {
    std::vector<TrackRow> rows;
    // 1. Reference deck.
    auto hasTrack = [this](int d) { return decks[size_t(d)].track != nullptr; };
    auto running = [&](int d) { return hasTrack(d) && engine.status[size_t(d)].playing.load(std::memory_order_relaxed); };
    int ref = -1;
    // A positive setting fixes the deck: 1 means index 0, other positive values index 1. Otherwise
    // a running deck goes before one that is merely loaded, and the crossfader decides when both
    // run.
    if (settings.suggestDeck > 0) {
        ref = settings.suggestDeck == 1 ? 0 : 1;
    } else if (running(0) && running(1)) {
        ref = engine.crossfader.load(std::memory_order_relaxed) > 0.5f ? 1 : 0;
    } else if (running(0) || running(1)) {
        ref = running(0) ? 0 : 1;
    } else if (hasTrack(0)) {
        ref = 0;
    } else if (hasTrack(1)) {
        ref = 1;
    }
    // A fixed deck with nothing loaded also ends here; the other deck does not step in.
    if (ref < 0 || !hasTrack(ref)) return rows;

    // 2. Reference values.
    const DeckState& deck = decks[size_t(ref)];
    // Zero stands for an unknown tempo and turns the tempo test off, so candidates are then ranked
    // by key and play history alone.
    const double T = deck.analysis.bpm > 0.0 ? engine.effectiveBpm(ref) : 0.0;
    const int32_t K = deck.analysis.key;
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    std::unordered_set<std::wstring> playedToday;
    const std::string history = todayHistoryName();
    for (const Playlist& p : library.playlists)
        if (p.name == history) playedToday.insert(p.paths.begin(), p.paths.end());

    // 3-6. Candidates and their scores.
    struct Candidate {
        double score;
        size_t index;
    };
    std::vector<Candidate> candidates;
    const std::vector<LibraryTrack>& tracks = library.tracks;
    const double maxDistance = double(settings.suggestBpmPercent);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const LibraryTrack& t = tracks[i];
        if (t.missing || t.path == decks[0].path || t.path == decks[1].path) continue;
        double w = 0.0;
        if (T > 0.0) {
            if (t.bpm <= 0.0) continue;
            w = suggestionTempoDistance(t.bpm, T);
            if (w > maxDistance) continue;
        }
        double score;
        if (settings.suggestKey) {
            if (K < 0 || t.key < 0 || !keysCompatible(K, t.key)) continue;
            score = t.key == K ? w : w + 1.0;
        } else if (K < 0 || t.key < 0) {
            // Lower scores are better. At 125 BPM, a track at 128 scores 2.4 in the same key, 3.4
            // in another key and 4.9 when a key is unknown. With suggestKey on, unknown and
            // incompatible keys are dropped instead.
            score = w + 2.5;
        } else {
            score = t.key == K ? w : w + 1.0;
        }
        // Tracks in today's history are pushed down the ranking, not removed.
        if (!playedToday.empty() && playedToday.count(t.path) > 0) score += kPlayedTodayPenalty;
        candidates.push_back(Candidate{score, i});
    }

    // 7. The best first, equal scores in library order.
    const size_t keep = std::min(candidates.size(), kMaxSuggestions);
    // Just the first keep entries are put in order, which saves sorting the whole collection.
    // partial_sort is not stable, so the index has to break ties for the order to stay the same
    // between rebuilds.
    std::partial_sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(keep), candidates.end(),
                      [](const Candidate& a, const Candidate& b) {
                          return a.score != b.score ? a.score < b.score : a.index < b.index;
                      });
    rows.reserve(keep);
    for (size_t k = 0; k < keep; ++k) rows.push_back(TrackRow{int32_t(candidates[k].index), -1, {}, {}});
    return rows;
}

}  // namespace zol
