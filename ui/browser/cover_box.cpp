// The details column's cover box: where the shown track's cover came from (or why there is
// none), the progress of its online search, and the buttons that search one or assign a file.
#include "ui/browser/track_details.h"

#include "app/app.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/covers/cover_cache.h"
#include "ui/covers/cover_fetcher.h"
#include "ui/windows/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <imgui.h>

namespace zol {

void App::drawCoverBox(const std::wstring& path, const std::string& artist, const std::string& title, float width) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImFont* hf = ui::headingFont(headFont);

    // 1-2.
    const ui::CoverInfo info = coverCache().info(path);
    const int32_t search = coverFetcher().status(path);
    const ui::CoverMessage message = ui::coverBoxMessage(info.status, info.source, info.detail, search);
    detailsFrame.cover = message;
    const ui::Color color = message.color == 1 ? pal.caution : message.color == 2 ? pal.accent : pal.textDim;
    // 3.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(ui::toVec4(color), "%s", message.text.c_str());
    ImGui::PopTextWrapPos();

    // 4.
    if (ui::coverButtonsShown(info.status, ImGui::GetIO().KeyShift)) {
        detailsFrame.buttons = true;
        const float w = width - 6.0f * u;
        const bool searching = search == 1 || search == 2;
        detailsFrame.searching = searching;
        if (ui::button(searching ? "Buscando…##cvnet" : "Buscar en Internet##cvnet", pal.accent, false,
                       ImVec2(0.55f * w, 26.0f * u), !searching, hf, 13.0f * u))
            coverFetcher().request(path, artist, title, true);
        ImGui::SetItemTooltip("Busca la portada por artista y título (iTunes y Deezer) y la guarda aparte, sin tocar "
                              "el archivo de audio.");
        ImGui::SameLine(0.0f, 6.0f * u);
        if (ui::button("Asignar…##cvset", pal.accent, false, ImVec2(0.45f * w, 26.0f * u), true, hf, 13.0f * u)) {
            // 5. The copy keeps the old cover when it fails (assignCoverImage reports either way).
            const std::wstring image = pickImage();
            if (!image.empty()) assignCoverImage(path, image);
        }
        ImGui::SetItemTooltip("Elegir una imagen del disco como carátula de esta pista");
    }
    // 6.
    ImGui::Dummy(ImVec2(width, 4.0f * u));
}

}  // namespace zol
