/*
 * Picks the longest wording that fits by measuring each candidate with the caller's function, and
 * cuts a single name character by character when even that is too wide.
 */
#include "ui/decks/fx_indicator_label.h"

#include <algorithm>

#include "app/text.h"
#include "ui/widgets/text_helpers.h"

namespace zol::ui {

std::string ellipsizeWith(const std::string& text, float maxWidth, const TextMeasure& width) {
    if (maxWidth <= 0.0f) return {};
    if (width(text) <= maxWidth) return text;
    std::size_t len = text.size();
    while (len > 0) {
        len = utf8DropLast(text, len);
        std::string cut = text.substr(0, len) + "…";
        if (width(cut) <= maxWidth) return cut;
    }
    // Returned unmeasured when not even one character fits, so it may exceed maxWidth.
    return "…";
}

std::string deckFxIndicatorLabel(const std::vector<std::string>& tags, float maxOne, float maxSeveral, float u,
                                 const TextMeasure& width) {
    const std::string close = kFxCloseMark;
    const float pad = 16.0f * u;
    if (tags.empty()) return "FX";
    if (tags.size() == 1) {
        std::string label = tags[0] + close;
        if (maxOne < width(label) + pad) {
            // At least 20 u is left for the name, even if the label then exceeds maxOne.
            const float room = std::max(maxOne - (width(close) + pad), 20.0f * u);
            label = ellipsizeWith(tags[0], room, width) + close;
        }
        return label;
    }
    std::string joined;
    for (std::size_t i = 0; i < tags.size(); ++i) joined += (i ? " + " : "") + tags[i];
    // With tags A, B and C: "A + B + C", "A +2" and "3 FX", each with the close mark. The last is
    // returned without measuring.
    const std::string forms[3] = {
        joined + close,
        tags[0] + " +" + std::to_string(tags.size() - 1) + close,
        std::to_string(tags.size()) + " FX" + close,
    };
    for (int i = 0; i < 2; ++i)
        if (width(forms[i]) + pad <= maxSeveral) return forms[i];
    return forms[2];
}

}  // namespace zol::ui
