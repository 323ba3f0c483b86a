/*
 * Gives each stem its colour and icon by exact name and sets out the stems page: panel width and
 * framed child window.
 */
#include "ui/stems/stem_look.h"

#include "ui/widgets/panels.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>

namespace zol {

ui::Color stemColour(const std::string& name) {
    if (name == "voz") return 0xFFAA50FFu;
    if (name == "bateria") return 0xFF3296FFu;
    if (name == "bajo") return 0xFFFF8C46u;
    if (name == "guitarra") return 0xFF78DC50u;
    if (name == "piano") return 0xFF46DCFAu;
    return 0xFFFF78AAu;
}

ui::Icon stemIcon(const std::string& name) {
    if (name == "voz") return ui::Icon::Voice;
    if (name == "bateria") return ui::Icon::Drums;
    if (name == "bajo") return ui::Icon::Bass;
    if (name == "guitarra") return ui::Icon::Guitar;
    if (name == "piano") return ui::Icon::Piano;
    return ui::Icon::Instruments;
}

// At u = 1 a 1400 wide page gives 392, while 1000 (280) is raised to 330.
float separatorPanelWidth(float pageWidth, float u) {
    return std::clamp(0.28f * pageWidth, 330.0f * u, 420.0f * u);
}

// The frame is painted before the child begins, so it lies in the parent window beneath the
// content.
bool beginStemPanel(const char* id, ImVec2 p0, ImVec2 p1) {
    const float u = ui::unit();
    ui::drawPanel(ImGui::GetWindowDrawList(), p0, p1, 10 * u, ui::palette.panelBg, ui::palette.border);
    return ui::beginPanelChild(id, p0, p1, 12 * u);
}

} // namespace zol
