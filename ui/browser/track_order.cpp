// The column comparator and its keys, the stable column sort, the file-name order, the remix
// text and the ASCII-only case comparisons.
#include "ui/browser/track_order.h"

#include "analysis/key_notation.h"
#include "app/paths.h"
#include "app/text.h"
#include "library/library_types.h"

#include <algorithm>
#include <type_traits>
#include <numeric>

namespace zol {

namespace {

// Works for char and wchar_t without consulting the locale: 'C' becomes 'c', while accented
// letters and digits come back unchanged.
template <typename Char>
Char lowerAscii(Char c) {
    return (c >= Char('A') && c <= Char('Z')) ? Char(c - Char('A') + Char('a')) : c;
}

// The first differing unit decides; when one text runs out first, the shorter is the smaller. "Ab"
// against "abc" matches for two units and then returns -1.
template <typename View>
int compareFolded(View a, View b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compare unsigned: bytes above 0x7F sort after ASCII, as the C runtime does.
        using Unit = std::make_unsigned_t<typename View::value_type>;
        // The byte 0xC3, which starts many accented letters in UTF-8, counts as 195 here; as a
        // signed char it would be -61 and sort before 'a'.
        const Unit x = Unit(lowerAscii(a[i]));
        const Unit y = Unit(lowerAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int compareBytes(const std::string& a, const std::string& b) {
    const int c = a.compare(b); // char_traits<char>::compare is memcmp: unsigned bytes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Equal numbers return 0, which leaves the order of such rows to the sort: sortTrackRows keeps
// them as they were.
int compareNumbers(double a, double b) {
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;
}

enum class KeyKind { None, Text, File, Number };

// Switches on the column's user id, not its place in the table. The index column, the menu column
// and -1 give None, which leaves the rows in source order.
KeyKind keyKindOf(int32_t column) {
    switch (column) {
    case kColumnTitle: case kColumnArtist: case kColumnRemix: case kColumnStyle: return KeyKind::Text;
    case kColumnFile: return KeyKind::File;
    case kColumnBpm: case kColumnKey: case kColumnDuration: case kColumnPlays: case kColumnAdded:
    case kColumnRating: return KeyKind::Number;
    default: return KeyKind::None;
    }
}

// Null for a row without a record, for an index past the end and when no records were given; the
// key functions then use their fallback. The pointer holds only while the vector is unchanged.
const LibraryTrack* recordOf(const TrackRow& row, const std::vector<LibraryTrack>* tracks) {
    if (tracks == nullptr || row.track < 0 || size_t(row.track) >= tracks->size()) return nullptr;
    return &(*tracks)[size_t(row.track)];
}

const std::wstring& rowFile(const TrackRow& row, const std::vector<LibraryTrack>* tracks) {
    return tracks ? rowPath(row, *tracks) : row.path;
}

// The unfolded text key of a text column.
std::string rawText(int32_t column, const TrackRow& row, const LibraryTrack* t) {
    // Without a record the title and remix come from the row's label, while artist and style are
    // empty and so sort first when ascending.
    switch (column) {
    case kColumnTitle: return t ? t->title : row.label;
    case kColumnArtist: return t ? t->artist : std::string();
    case kColumnRemix: return remixText(t ? t->title : row.label);
    case kColumnStyle: return t ? t->genre : std::string();
    default: return {};
    }
}

double numberKey(int32_t column, const LibraryTrack* t) {
    switch (column) {
    case kColumnBpm: return t ? t->bpm : 0.0;
    // A missing key takes kNoKeySortCode (99) instead of 0, so these rows end up last when
    // ascending and first when descending. The other numeric columns use 0 for a missing record.
    case kColumnKey: {
        if (!t || t->key < 0) return kNoKeySortCode;
        const int32_t code = keyWheelCode(t->key);
        return code < 0 ? kNoKeySortCode : code;
    }
    case kColumnDuration: return t ? t->duration : 0.0;
    case kColumnPlays: return t ? double(t->playCount) : 0.0;
    case kColumnAdded: return t ? double(t->firstSeen) : 0.0;
    case kColumnRating: return t ? double(t->rating) : 0.0;
    default: return 0.0;
    }
}

// One sort fills a single field of the three, the one its KeyKind selects; the others keep their
// defaults.
struct SortKey {
    std::string text;
    std::wstring file;
    double number = 0.0;
};

}  // namespace

int compareAsciiNoCase(std::string_view a, std::string_view b) { return compareFolded(a, b); }
int compareAsciiNoCase(std::wstring_view a, std::wstring_view b) { return compareFolded(a, b); }

// The title must end in the closing bracket, so text or a space after it gives an empty result.
// For "Song (Club Mix)" end is 14 and at is 5, so 8 characters from position 6 are returned: "Club
// Mix". "Song (Live) [Edit]" gives "Edit", and an empty pair gives nothing.
std::string remixText(const std::string& title) {
    if (title.empty()) return {};
    const char close = title.back();
    if (close != ')' && close != ']') return {};
    const char open = close == ')' ? '(' : '[';
    const size_t end = title.size() - 1;
    const size_t at = title.rfind(open, end);
    if (at == std::string::npos || at + 1 == end) return {};
    return title.substr(at + 1, end - at - 1);
}

// Derives its keys through the same helpers as sortTrackRows. A new column or fallback belongs in
// those helpers, or the two orders would drift apart.
int TrackRowOrder::compare(const TrackRow& a, const TrackRow& b) const {
    const LibraryTrack* ta = recordOf(a, tracks);
    const LibraryTrack* tb = recordOf(b, tracks);
    switch (keyKindOf(column)) {
    case KeyKind::Text:
        return compareBytes(foldForSearch(rawText(column, a, ta)), foldForSearch(rawText(column, b, tb)));
    case KeyKind::File:
        return compareAsciiNoCase(fileNameOf(rowFile(a, tracks)), fileNameOf(rowFile(b, tracks)));
    case KeyKind::Number:
        return compareNumbers(numberKey(column, ta), numberKey(column, tb));
    case KeyKind::None: break;
    }
    return 0;
}

bool TrackRowOrder::operator()(const TrackRow& a, const TrackRow& b) const {
    const int c = compare(a, b);
    // Descending tests c > 0 and not "not less", so equal rows compare false both ways, as the
    // standard sorts require.
    return ascending ? c < 0 : c > 0;
}

void sortTrackRows(std::vector<TrackRow>& rows, const TrackRowOrder& order) {
    const KeyKind kind = keyKindOf(order.column);
    if (kind == KeyKind::None || rows.size() < 2) return;
    std::vector<SortKey> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const LibraryTrack* t = recordOf(rows[i], order.tracks);
        if (kind == KeyKind::Text) keys[i].text = foldForSearch(rawText(order.column, rows[i], t));
        else if (kind == KeyKind::File) keys[i].file = fileNameOf(rowFile(rows[i], order.tracks));
        else keys[i].number = numberKey(order.column, t);
    }
    auto compareKeys = [kind](const SortKey& x, const SortKey& y) {
        if (kind == KeyKind::Text) return compareBytes(x.text, y.text);
        if (kind == KeyKind::File) return compareAsciiNoCase(x.file, y.file);
        return compareNumbers(x.number, y.number);
    };
    // Sorts indices, so keys and rows stay in place while comparing. BPM values 128, 120, 124
    // ascending give the order 1, 2, 0.
    std::vector<size_t> at(rows.size());
    std::iota(at.begin(), at.end(), size_t(0));
    const bool ascending = order.ascending;
    // std::stable_sort merges with a buffer of half the range, and in place when it cannot get one.
    std::stable_sort(at.begin(), at.end(), [&](size_t x, size_t y) {
        const int c = compareKeys(keys[x], keys[y]);
        // Rows with equal keys keep their earlier order in both directions; reversing the
        // direction does not reverse them.
        return ascending ? c < 0 : c > 0;
    });
    std::vector<TrackRow> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once, so each row is moved exactly once. The old vector holds moved-from
    // rows until it is replaced below.
    for (size_t i : at) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

void sortByFileName(std::vector<TrackRow>& rows, const std::vector<LibraryTrack>& tracks) {
    // Returns a view into the record, without copying the name, so tracks must not change during
    // the sort. Rows without a valid record give an empty name and come first.
    auto nameOf = [&tracks](const TrackRow& r) -> std::string_view {
        if (r.track < 0 || size_t(r.track) >= tracks.size()) return {};
        return tracks[size_t(r.track)].fileName;
    };
    std::sort(rows.begin(), rows.end(),
              [&](const TrackRow& a, const TrackRow& b) { return compareAsciiNoCase(nameOf(a), nameOf(b)) < 0; });
}

}  // namespace zol
