// Tables of controls: one plain row per line of keys a group kind handles alike, and the few key
// patterns tried after them. A table is indexed once by key, so finding a key costs a binary
// search instead of a walk through every name. The reads and the writes of the namespace are
// tables of this shape (control_read_table.h, control_write_table.h). UI thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zol {

// Keys handled alike and what handles them. `keys` lists them separated by ", "; the handler
// gets the key asked for, so that one row can cover a family such as the three EQ bands.
template <typename Handler>
struct KeyRow {
    std::string_view keys;
    Handler handler;
};

// A family of keys told by their shape (a prefix, a suffix, a number inside). A rule stands
// among the rows just before the row holding the key `before` (after the last row when empty);
// rules are tried in table order once no row has the key, which answers as walking rows and
// rules in order would as long as no row's key matches a rule standing before it (see
// unreachableRows).
template <typename Handler>
struct KeyRule {
    std::string_view before;
    bool (*matches)(std::string_view key);
    Handler handler;
};

// Calls f with each key of a row's list.
template <typename F>
constexpr void forEachKey(std::string_view keys, F&& f) {
    while (!keys.empty()) {
        const size_t comma = keys.find(',');
        f(keys.substr(0, comma));
        if (comma == std::string_view::npos) return;
        keys.remove_prefix(comma + 1);
        while (!keys.empty() && keys.front() == ' ') keys.remove_prefix(1);
    }
}

// No key stands twice in a table (checked at compile time by each table).
template <typename Row, size_t N>
constexpr bool keysAreUnique(const Row (&rows)[N]) {
    bool unique = true;
    size_t a = 0;
    for (const Row& ra : rows)
        forEachKey(ra.keys, [&](std::string_view ka) {
            size_t b = 0;
            for (const Row& rb : rows)
                forEachKey(rb.keys, [&](std::string_view kb) {
                    if (b++ > a && ka == kb) unique = false;
                });
            ++a;
        });
    return unique;
}

// The keys of a table sorted, each with its row, searched by bisection.
template <typename Row>
class KeyIndex {
public:
    template <size_t N>
    explicit KeyIndex(const Row (&rows)[N]) {
        for (const Row& r : rows) forEachKey(r.keys, [&](std::string_view k) { sorted.emplace_back(k, &r); });
        std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    }
    const Row* find(std::string_view key) const {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                   [](const Entry& e, std::string_view k) { return e.first < k; });
        return it != sorted.end() && it->first == key ? it->second : nullptr;
    }

private:
    using Entry = std::pair<std::string_view, const Row*>;
    std::vector<Entry> sorted;
};

// The index of a table, built on its first use.
template <const auto& rows>
const auto& indexOf() {
    static const KeyIndex index(rows);
    return index;
}

// What a key finds in a table: its row, else the first rule that matches it, else neither.
template <typename Row, typename Rule>
struct TableHit {
    const Row* row = nullptr;
    const Rule* rule = nullptr;
};

template <typename Row, typename Rules>
auto findInTable(const KeyIndex<Row>& index, std::string_view key, const Rules& rules) {
    TableHit<Row, std::remove_cvref_t<decltype(*std::begin(rules))>> hit;
    hit.row = index.find(key);
    if (hit.row) return hit;
    for (const auto& rule : rules)
        if (rule.matches(key)) {
            hit.rule = &rule;
            break;
        }
    return hit;
}

// Rows of a table that could never be reached: a key taken by a rule standing before its row, or
// a rule placed before a key the table lacks. Each is reported as "<table>: <key>".
template <typename Row, size_t N, typename Rules>
void unreachableRows(std::string_view table, const Row (&rows)[N], const Rules& rules, std::vector<std::string>& out) {
    for (const auto& rule : rules) {
        size_t at = rule.before.empty() ? N : N + 1;
        for (size_t i = 0; i < N && at > N; ++i)
            forEachKey(rows[i].keys, [&](std::string_view k) { at = k == rule.before ? i : at; });
        if (at > N) {
            out.push_back(std::string(table) + ": " + std::string(rule.before));
            continue;
        }
        for (size_t i = at; i < N; ++i)
            forEachKey(rows[i].keys, [&](std::string_view k) {
                if (rule.matches(k)) out.push_back(std::string(table) + ": " + std::string(k));
            });
    }
}

} // namespace zol
