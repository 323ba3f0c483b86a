// Tables of control reads: one plain row per line of keys a group kind answers alike, and the
// few key patterns tried after them (control_table.h). UI thread only.
#pragma once

#include "controllers/control_table.h"

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zol {

// A row's reader gets the key asked for and gives its value.
template <typename Context>
using ReadRow = KeyRow<double (*)(const Context& c, std::string_view key)>;

// A rule's reader gives false when a matched key has no equivalent.
template <typename Context>
using ReadRule = KeyRule<bool (*)(const Context& c, std::string_view key, double& out)>;

// The value of `key` from a table's rows, else from the first rule that matches it; false when
// neither knows the key.
template <typename Context>
bool readFromTable(const KeyIndex<ReadRow<Context>>& index, const Context& c, std::string_view key, double& out,
                   std::type_identity_t<std::span<const ReadRule<Context>>> rules = {}) {
    const auto hit = findInTable(index, key, rules);
    if (hit.row) out = hit.row->handler(c, key);
    else if (hit.rule) return hit.rule->handler(c, key, out);
    return hit.row != nullptr;
}

// The unreachable rows of the controller host's read tables; empty when every row can answer.
std::vector<std::string> unreachableReadRows();

} // namespace zol
