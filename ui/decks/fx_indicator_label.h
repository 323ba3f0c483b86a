// The label of a deck's effect indicator, chosen to fit the room the header leaves: the names of
// the engaged effects joined, then the first name with the count of the others, then the count
// alone, always ending in the close mark. The text measure is passed in, so the choice can be
// checked without fonts. Stateless; any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zol::ui {

inline constexpr const char* kFxCloseMark = "  ×";

using TextMeasure = std::function<float(const std::string&)>;

// tags: short names of the deck's engaged effects, in list order. maxOne / maxSeveral: the widths
// allowed with one entry and with several; the box adds 16 u to the label's width.
std::string deckFxIndicatorLabel(const std::vector<std::string>& tags, float maxOne, float maxSeveral, float u,
                                 const TextMeasure& width);

// The text cut to whole UTF-8 characters with "…" so that it measures at most maxWidth.
std::string ellipsizeWith(const std::string& text, float maxWidth, const TextMeasure& width);

}  // namespace zol::ui
