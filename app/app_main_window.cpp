// The frame of the main window: the per-frame work first, then one borderless window over the
// whole viewport with the theme's background and the status line along its bottom edge.
#include "app/app.h"

#include "ui/text_helpers.h"
#include "ui/theme.h"

#include <imgui.h>

namespace zol {

namespace {

constexpr float kStatusBarUnits = 24.0f;
constexpr float kStatusTextUnits = 13.5f;
constexpr const char* kDefaultHint =
    "Doble clic: cargar en el plato libre · arrastra pistas a los platos, a la Sidelist o a una lista · "
    "clic derecho: más opciones";

} // namespace

void App::drawMainWindow() {
    // 1. Per-frame work.
    update();

    // 4. The main window.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##principal", nullptr, flags);
    ImGui::PopStyleVar(2);

    const float x = vp->WorkPos.x, y = vp->WorkPos.y, w = vp->WorkSize.x, h = vp->WorkSize.y;
    const float u = ImGui::GetFontSize() / 16.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Palette& pal = ui::palette;

    // 5. Background with its horizontal tint.
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), pal.windowBg);
    if (!(pal.bgTintLeft == pal.windowBg && pal.bgTintRight == pal.windowBg)) {
        const float mid = x + w * 0.5f;
        dl->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(mid, y + h), pal.bgTintLeft, pal.windowBg, pal.windowBg,
                                    pal.bgTintLeft);
        dl->AddRectFilledMultiColor(ImVec2(mid, y), ImVec2(x + w, y + h), pal.windowBg, pal.bgTintRight,
                                    pal.bgTintRight, pal.windowBg);
    }

    // The status line along the bottom edge: the current message while it is fresh, else the hint.
    const ImVec2 p0(x, y + h - kStatusBarUnits * u);
    const ImVec2 p1(x + w, y + h);
    const float size = kStatusTextUnits * u;
    const float ty = p0.y + ((p1.y - p0.y) - size) * 0.5f;
    const bool fresh = !status.text.empty() && now - status.time < kStatusShowSeconds;
    const std::string& line = fresh ? status.text : std::string(kDefaultHint);
    const ui::Color color = fresh ? (status.warning ? pal.caution : pal.text) : pal.textDim;
    const std::string shown = ui::ellipsize(line, w - 24.0f * u, nullptr, size);
    dl->AddText(nullptr, size, ImVec2(p0.x + 12.0f * u, ty), color, shown.c_str());

    ImGui::End();
}

} // namespace zol
