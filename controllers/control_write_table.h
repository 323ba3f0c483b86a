// Tables of control writes: one plain row per line of keys a group kind writes alike, and the
// few key patterns tried after them (control_table.h). UI thread only.
#pragma once

#include "controllers/control_table.h"

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zol {

// A row's writer gets the key written; a key with a row always has an equivalent.
template <typename Context>
using WriteRow = KeyRow<void (*)(const Context& c, std::string_view key)>;

// A rule's writer gives false when a matched key has no equivalent.
template <typename Context>
using WriteRule = KeyRule<bool (*)(const Context& c, std::string_view key)>;

// Writes `key` through its row, else through the first rule that matches it; false when neither
// knows the key.
template <typename Context>
bool writeToTable(const KeyIndex<WriteRow<Context>>& index, const Context& c, std::string_view key,
                  std::type_identity_t<std::span<const WriteRule<Context>>> rules = {}) {
    const auto hit = findInTable(index, key, rules);
    if (hit.row) hit.row->handler(c, key);
    else if (hit.rule) return hit.rule->handler(c, key);
    return hit.row != nullptr;
}

// The unreachable rows of the controller host's write tables; empty when every row can be written.
// The deck group's are found by unreachableDeckWriteRows (controller_write_deck.cpp).
std::vector<std::string> unreachableWriteRows();
std::vector<std::string> unreachableDeckWriteRows();

} // namespace zol
