// The details column: heading, the head block with cover, title, artist, genre and rating, the
// three tiles, the deck's overview, the "RUEDA ARMÓNICA" and "DATOS" sections, and the cover box.
#include "ui/browser/track_details.h"

#include "analysis/key_display.h"
#include "analysis/key_notation.h"
#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/shell_open.h"
#include "platform/utf8.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/covers/cover_cache.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <ctime>
#include <imgui.h>
#include <mutex>

namespace zol::ui {

// Returns a copy of the first candidate with a path. A playing deck whose path is empty is passed
// over, so B playing without a path still lets A's track through.
std::wstring detailsTrackPath(const std::wstring& selected, bool playingA, const std::wstring& pathA, bool playingB,
                              const std::wstring& pathB) {
    if (!selected.empty()) return selected;
    if (playingB && !pathB.empty()) return pathB;
    if (playingA && !pathA.empty()) return pathA;
    return {};
}

TitleLines splitDetailTitle(const std::string& title, float width,
                            const std::function<float(const std::string&)>& measure) {
    if (measure(title) <= width) return {title, {}};
    size_t cut = title.size();
    while (measure(title.substr(0, cut)) > width) {
        const size_t space = cut > 0 ? title.rfind(' ', cut - 1) : std::string::npos;
        if (space == std::string::npos || space == 0) break;
        cut = space;
    }
    // No usable space was found, so the title stays whole on one line even though it is too wide.
    // If a cut was made but the first word alone is still too wide, that cut stands; the caller
    // shortens both lines afterwards.
    if (cut >= title.size()) return {title, {}};
    return {title.substr(0, cut), title.substr(cut + 1)};
}

// Zero and negative counts read the same, and the singular form is kept for exactly 1.
std::string playCountText(int32_t count) {
    if (count <= 0) return "nunca";
    return std::to_string(count) + (count == 1 ? " vez" : " veces");
}

// Counts the set cues and collects their names in slot order. With cues 0.0 and 12.5 set, the rest
// negative, and only the first named "Intro", the result is "2 · Intro".
std::string hotCueSummary(const std::array<double, 8>& cues, const std::array<std::string, 8>& names) {
    int n = 0;
    std::string named;
    for (size_t i = 0; i < cues.size(); ++i) {
        // A negative position marks an empty slot, while 0.0 is a valid cue at the very start of
        // the track. The name of an empty slot is ignored.
        if (cues[i] < 0.0) continue;
        ++n;
        if (names[i].empty()) continue;
        if (!named.empty()) named += ", ";
        named += names[i];
    }
    if (n == 0) return "ninguno";
    std::string out = std::to_string(n);
    if (!named.empty()) out += " · " + named;
    return out;
}

// The caller passes the record's analysisVersion. Codes without a case of their own, 0 included,
// take the default text, so a new code needs a case here to read differently.
const char* gridSourceText(int32_t code) {
    switch (code) {
    case 3: return "ajustada a mano";
    case 4: return "de VirtualDJ (se comprueba al cargar)";
    case 5: return "de VirtualDJ (se afina al cargar)";
    case 6: return "automática";
    case 7:
    case 8: return "de VirtualDJ";
    default: return "automática (se afina al cargar)";
    }
}

// Builds the text in two steps: coverStatus picks the base sentence and colour, then searchStatus
// replaces or extends it. For coverStatus 3 and searchStatus 4 the "Sin carátula" sentence stays,
// in caution colour, and the note about the Internet search follows it.
CoverMessage coverBoxMessage(int32_t coverStatus, const std::string& source, const std::string& detail,
                             int32_t searchStatus) {
    CoverMessage m;
    switch (coverStatus) {
    case 3:
        m.text = "Sin carátula en el archivo, en su carpeta ni en VirtualDJ.";
        m.color = 1;
        break;
    case 4:
        // WebP pictures decode here, so no hint about installing a decoder is ever added.
        m.text = "La imagen (" + detail + ", " + source + ") no se puede mostrar.";
        m.color = 1;
        break;
    case 2:
        m.text = "Carátula: " + source;
        // The detail is optional for a cover that was found, so the separator is added together
        // with it.
        if (!detail.empty()) m.text += " · " + detail;
        break;
    default: m.text = "Carátula: leyendo…"; break;
    }
    // A search under way replaces the whole message and its colour, also when a cover is already
    // shown. The two failure results below add their sentence only while there is no cover to
    // show.
    if (searchStatus == 1 || searchStatus == 2) {
        m.text = "Buscando la carátula en Internet…";
        m.color = 2;
    } else if (coverStatus != 2 && searchStatus == 4) {
        m.text += " En Internet no apareció una fiable.";
    } else if (coverStatus != 2 && searchStatus == 5) {
        m.text += " No se pudo conectar para buscarla.";
    }
    return m;
}

// The statuses match coverBoxMessage: 3 is no cover, 4 an image that cannot be shown. In the other
// states Shift is the way to reach the buttons.
bool coverButtonsShown(int32_t coverStatus, bool shiftHeld) { return coverStatus == 3 || coverStatus == 4 || shiftHeld; }

}  // namespace zol::ui

namespace zol {

namespace {

// Alpha applied to the dim text colour for the unfilled stars of the rating row.
constexpr int kEmptyStarAlpha = 0x96;

// Formats a Unix time in the computer's own time zone. localtime_r fills the local struct instead
// of a shared static one, so calls from other threads do not disturb it.
std::string localDate(int64_t when, const char* format) {
    const std::time_t t = std::time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[48];
    // strftime returns the length it wrote, or 0 when the text does not fit, and the buffer must
    // not be read in that case. Building the string from n gives an empty string then; the longest
    // format used here needs 16 characters.
    const size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

// One row of "DATOS": label, and the value at 40 % of the width.
void detailRow(ui::DetailsFrame& frame, const char* label, const std::string& value, float W, float u) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    dl->AddText(font, 12.5f * u, p, ui::palette.textDim, label);
    // The value gets the 60 % of the width right of its column. For W 300 it starts at 120 and is
    // shortened to 180.
    const std::string shown = ui::ellipsize(value, 0.6f * W, font, 12.5f * u);
    dl->AddText(font, 12.5f * u, ImVec2(p.x + 0.4f * W, p.y), ui::palette.text, shown.c_str());
    // Text put straight into the draw list does not move ImGui's cursor. This empty item reserves
    // the row, so the next one lands 17 units lower.
    ImGui::Dummy(ImVec2(W, 17.0f * u));
    // The full value is recorded, not the shortened text on screen.
    frame.rows.emplace_back(label, value);
}

// A collapsible section title; a click toggles `open` (kept in the settings).
bool sectionHeader(const char* id, const char* label, bool& open, float W, float u, ImFont* hf) {
    // Draws the title by hand over an invisible button and returns the state after any click, so
    // the caller can draw the section's body in the same frame.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Palette& pal = ui::palette;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // ImGui does not accept an item of zero width, hence the lower bound of 1. The toggle comes
    // before the drawing so that the chevron already shows the new state.
    if (ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, W), 22.0f * u))) open = !open;
    const ui::Color color = ImGui::IsItemHovered() ? pal.text : ui::lerpColor(pal.text, pal.textDim, 0.3f);
    ui::drawIcon(dl, open ? ui::Icon::ChevronDown : ui::Icon::ChevronRight, ImVec2(p.x + 6.0f * u, p.y + 11.0f * u),
                 11.0f * u, color);
    dl->AddText(hf, 13.0f * u, ImVec2(p.x + 16.0f * u, p.y + 4.0f * u), color, label);
    const float labelW = ui::textWidth(hf, 13.0f * u, label);
    // The label starts 16 units in, so the rule starts 6 units after its end and runs to the right
    // edge at mid height.
    dl->AddLine(ImVec2(p.x + 22.0f * u + labelW, p.y + 11.0f * u), ImVec2(p.x + W, p.y + 11.0f * u), pal.border, 1.0f);
    return open;
}

}  // namespace

// Draws the panel from top to bottom with a hand-kept y, since most of it goes straight to the
// draw list. The cursor is set explicitly before each real widget. The path found near the top
// decides what follows: without one only the hint is drawn, and without a library record the
// tiles, rating and sections are left out.
void App::drawTrackDetails(const ImVec2& min, const ImVec2& max) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImFont* hf = ui::headingFont(headFont);
    ImFont* bf = ui::boldFace(boldFont, hf);
    ImFont* textFont = ImGui::GetFont();
    ui::DetailsFrame& frame = detailsFrame;
    // Cleared before anything is drawn, so the early returns below do not leave values of an
    // earlier frame behind.
    frame = ui::DetailsFrame{};

    // The panel and its child window.
    ui::drawPanel(ImGui::GetWindowDrawList(), min, max, 10.0f * u, pal.panelBg, pal.border);
    ImGui::SetCursorScreenPos(min);
    // BeginChild reads the padding when the child opens. The style is popped right after it, so
    // windows opened inside the panel do not inherit it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f * u, 12.0f * u));
    const bool open = ImGui::BeginChild("detalles", ImVec2(max.x - min.x, max.y - min.y),
                                        ImGuiChildFlags_AlwaysUseWindowPadding, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    // ImGui requires EndChild even when BeginChild returned false; without it the window stack
    // would be unbalanced.
    if (!open) {
        ImGui::EndChild();
        return;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The lower bound keeps the widths derived from W usable when the column is squeezed to
    // nothing.
    const float W = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float x = ImGui::GetCursorScreenPos().x;
    float y = ImGui::GetCursorScreenPos().y;

    // Heading and the fold button.
    dl->AddText(hf, 13.0f * u, ImVec2(x, y + 3.0f * u), pal.textDim, "DETALLES DEL TEMA");
    ImGui::SetCursorScreenPos(ImVec2(x + W - 22.0f * u, y));
    // A click changes the setting and nothing else here, so the rest of the panel is still drawn
    // in this frame.
    if (ui::iconButton("##plegarinfo", ui::Icon::ChevronRight, ImVec2(22.0f * u, 22.0f * u), pal.accent))
        settings.showInfo = false;
    ImGui::SetItemTooltip("Plegar los detalles (queda una franja para volver a abrirlos)");
    y += 28.0f * u;

    // The track shown: the selection, else a playing deck's; a hint when there is none.
    const std::wstring path =
        ui::detailsTrackPath(selectedPath, engine.status[0].playing.load(std::memory_order_relaxed), decks[0].path,
                             engine.status[1].playing.load(std::memory_order_relaxed), decks[1].path);
    // This return comes before the library lock is taken. The frame record keeps its empty path
    // and known stays false.
    if (path.empty()) {
        frame.hint = true;
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        // A wrap position of 0 wraps at the right edge of the content region. It stays in force
        // until popped.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextDisabled("%s", ui::kDetailsHint);
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
        return;
    }
    frame.path = path;

    // Its record, held under the library's lock to the end of the panel.
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    // R points into the library's own data, so it may be used only while the lock is held, and it
    // is fetched again below after calls that may change the library. The mutex is recursive,
    // which lets code called from here lock it again on this thread.
    const LibraryTrack* R = library.find(path);
    frame.known = R != nullptr;

    // Its title: the record's, a stem song's, else the file name.
    std::string title;
    if (R) {
        title = R->title;
    } else if (const auto stem = stemTitles.find(path); stem != stemTitles.end()) {
        title = stem->second;
    } else {
        title = platform::displayUtf8(fileNameOf(path));
    }

    // Head block.
    const float S = std::min(96.0f * u, std::max(64.0f * u, 0.34f * W));
    const float headTop = y;
    ui::drawCover(dl, path, ImVec2(x, y), ImVec2(x + S, y + S), 8.0f * u, title.c_str());
    // The text column starts 12 units right of the cover. For W 300 and a unit of 1 the cover's
    // side is min(96, max(64, 102)) = 96, which leaves F = 192 for the text.
    const float cx = x + S + 12.0f * u;
    const float F = std::max(1.0f, W - S - 12.0f * u);
    const float titleSize = 17.0f * u;
    ui::TitleLines lines = ui::splitDetailTitle(
        title, F, [&](const std::string& t) { return ui::textWidth(hf, titleSize, t.c_str()); });
    lines.first = ui::ellipsize(lines.first, F, hf, titleSize);
    if (!lines.second.empty()) lines.second = ui::ellipsize(lines.second, F, hf, titleSize);
    frame.title = lines;
    float ty = y;
    dl->AddText(hf, titleSize, ImVec2(cx, ty), pal.text, lines.first.c_str());
    if (!lines.second.empty()) {
        ty += 19.0f * u;
        dl->AddText(hf, titleSize, ImVec2(cx, ty), pal.text, lines.second.c_str());
    }
    ty += 19.0f * u;
    if (R) {
        const std::string artist =
            ui::ellipsize(R->artist.empty() ? std::string("Artista desconocido") : R->artist, F, textFont, 13.5f * u);
        dl->AddText(textFont, 13.5f * u, ImVec2(cx, ty), ui::lerpColor(pal.text, pal.textDim, 0.4f), artist.c_str());
        ty += 21.0f * u;
        if (!R->genre.empty()) {
            const std::string genre = ui::ellipsize(R->genre, F, textFont, 12.0f * u);
            dl->AddText(textFont, 12.0f * u, ImVec2(cx, ty), pal.textDim, genre.c_str());
            ty += 17.0f * u;
        }
        // The star widget edits this local copy. The record itself changes through setRating, when
        // the widget reports a change.
        int rating = R->rating;
        if (ui::starRating("##valinfo", &rating, ImVec2(cx, ty + 2.0f * u), 14.0f * u, pal.caution,
                           ui::withAlpha(pal.textDim, kEmptyStarAlpha), true))
            library.setRating(path, rating);
        ImGui::SetItemTooltip("Valoración (clic en una estrella; otra vez en la misma para quitarla). Solo se guarda "
                              "en DJ Brumo Quintes.");
        R = library.find(path);  // the rating change may have moved nothing, but read it afresh
    }
    // The next block is placed from the cover's bottom edge, not from the last text line, so the
    // tiles do not shift when the genre or the second title line is missing.
    y = headTop + S + 10.0f * u;

    // Tiles.
    if (R) {
        // Three tiles share the width with two gaps of 6 units. For W 300 each is 96 wide, at 0,
        // 102 and 204, so the last one ends exactly at 300.
        const float tileW = (W - 12.0f * u) / 3.0f;
        for (int i = 0; i < 3; ++i) {
            const float tx = x + float(i) * (tileW + 6.0f * u);
            dl->AddRectFilled(ImVec2(tx, y), ImVec2(tx + tileW, y + 52.0f * u), pal.frameBg, 7.0f * u);
            static constexpr const char* kTileLabels[] = {"BPM", "TONALIDAD", "DURACIÓN"};
            dl->AddText(hf, 10.5f * u, ImVec2(tx + 8.0f * u, y + 6.0f * u), pal.textDim, kTileLabels[i]);
            const ImVec2 valuePos(tx + 8.0f * u, y + 21.0f * u);
            if (i == 0) {
                char bpm[24];
                if (R->bpm > 0.0) {
                    std::snprintf(bpm, sizeof bpm, "%.1f", R->bpm);
                    dl->AddText(bf, 21.0f * u, valuePos, pal.text, bpm);
                } else {
                    // The question mark means the analysis ran without finding a tempo, the
                    // ellipsis that it has not run yet. The key tile does the same with
                    // keyAnalyzed.
                    dl->AddText(bf, 21.0f * u, valuePos, pal.textDim, R->analyzed ? "?" : "…");
                }
            } else if (i == 1) {
                if (R->key >= 0) {
                    const std::string name = keyName(*this, R->key);
                    const float chipW = ui::drawChip(dl, ImVec2(tx + 8.0f * u, y + 22.0f * u), 21.0f * u, name.c_str(),
                                                     ui::keyColor(keyWheelCode(R->key)), true, hf, 14.0f * u);
                    // Room for the short name beside the chip. In a 96-unit tile with a chip of 34
                    // it is 42; the name starts at 46 and ends by 88, which keeps the 8-unit
                    // margin. With 18 units or less the name is dropped.
                    const float room = tileW - chipW - 20.0f * u;
                    if (room > 18.0f * u) {
                        const std::string shortName = ui::ellipsize(keyNameShort(*this, R->key), room, hf, 13.0f * u);
                        dl->AddText(hf, 13.0f * u, ImVec2(tx + 12.0f * u + chipW, y + 25.0f * u), pal.caution,
                                    shortName.c_str());
                    }
                } else {
                    dl->AddText(bf, 21.0f * u, valuePos, pal.textDim, R->keyAnalyzed ? "?" : "…");
                }
                // The drawn tile is no ImGui item and cannot carry a tooltip, so an invisible
                // button is laid over it. That moves the cursor, which is set again after the
                // tiles.
                if (R->keySource != 0) {
                    ImGui::SetCursorScreenPos(ImVec2(tx, y));
                    ImGui::InvisibleButton("##tilekey", ImVec2(std::max(1.0f, tileW), 52.0f * u));
                    if (R->key >= 0)
                        ImGui::SetItemTooltip("%s · %s (%s)\nTonalidad %s.", keyName(*this, R->key).c_str(),
                                              keyNameSpanish(R->key), keyNameStandard(R->key),
                                              keySourceName(R->keySource));
                }
            } else {
                const std::string duration = R->duration > 0.0 ? formatTime(R->duration, false) : std::string("—");
                dl->AddText(bf, 21.0f * u, valuePos, pal.text, duration.c_str());
            }
        }
        y += 52.0f * u + 10.0f * u;
    }

    // The deck's overview when the track is on one.
    int overviewDeck = -1;
    // Being on a deck is not enough: its track must be loaded and its waveform filled. When both
    // decks hold the same file, the first deck is used.
    if (path == decks[0].path && decks[0].track && !decks[0].track->waveform.empty()) overviewDeck = 0;
    else if (path == decks[1].path && decks[1].track && !decks[1].track->waveform.empty()) overviewDeck = 1;
    if (overviewDeck >= 0) {
        drawOverviewWaveform(overviewDeck, ImVec2(x, y), ImVec2(x + W, y + 40.0f * u));
        frame.overview = true;
        y += 40.0f * u + 10.0f * u;
    }
    // From here on the widgets flow with ImGui's own cursor, so it has to take over the hand-kept
    // position.
    ImGui::SetCursorScreenPos(ImVec2(x, y));

    // Sections.
    if (R) {
        // The open flag is passed by reference, so a click changes the setting directly.
        if (sectionHeader("##secrueda", "RUEDA ARMÓNICA", settings.infoWheelOpen, W, u, hf)) {
            drawKeyPopup(path, R->key, W);
            ImGui::Dummy(ImVec2(W, 4.0f * u));
        }
        // Looked up again after the key wheel has been drawn, and tested before use, so the rows
        // below do not rest on a pointer taken before that call.
        R = library.find(path);
        if (R && sectionHeader("##secdatos", "DATOS", settings.infoMetaOpen, W, u, hf)) {
            // A grid or key set by hand that outlived a change of the file's audio asks for a look.
            const char* const kReview = " · revisar: el audio del archivo cambió";
            // The row appears only when there is a grid to describe. The grid and the key have
            // separate bits in review, so the warning can stand on either row alone.
            if (R->analyzed && R->bpm > 0.0)
                detailRow(frame, "Rejilla",
                          std::string(ui::gridSourceText(R->analysisVersion)) + ((R->review & kReviewGrid) ? kReview : ""),
                          W, u);
            if (R->key >= 0 && R->keySource != 0)
                detailRow(frame, "Tonalidad",
                          std::string(keySourceName(R->keySource)) + ((R->review & kReviewKey) ? kReview : ""), W, u);
            // A first-seen time below 1 counts as unknown and shows a dash. For lastPlayed the
            // whole row is left out instead.
            detailRow(frame, "Añadida", R->firstSeen < 1 ? std::string("—") : localDate(R->firstSeen, "%d-%m-%Y"), W, u);
            detailRow(frame, "Reproducida", ui::playCountText(R->playCount), W, u);
            if (R->lastPlayed > 0) detailRow(frame, "Última vez", localDate(R->lastPlayed, "%d-%m-%Y %H:%M"), W, u);
            detailRow(frame, "Hot cues", ui::hotCueSummary(R->hotCues, R->cueNames), W, u);
            // Tags live in the settings, not in the record, and are keyed by the path in UTF-8.
            if (const auto tags = settings.trackTags.find(wideToUtf8(path)); tags != settings.trackTags.end())
                detailRow(frame, "Etiquetas", tags->second, W, u);
            char size[32];
            // The divisor is 1024 × 1024, so a file of 5,242,880 bytes reads "5.0 MB".
            std::snprintf(size, sizeof size, "%.1f MB", double(R->size) / 1048576.0);
            detailRow(frame, "Tamaño", size, W, u);
            // "Carpeta" with the button that shows the file in the file manager.
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const std::string folder = platform::displayUtf8(parentPath(path));
            dl->AddText(textFont, 12.5f * u, p, pal.textDim, "Carpeta");
            // This row is built by hand instead of with detailRow because the value must stop 22
            // units early: 20 for the button at the right edge and 2 as a gap.
            const std::string shown = ui::ellipsize(folder, 0.6f * W - 22.0f * u, textFont, 12.5f * u);
            dl->AddText(textFont, 12.5f * u, ImVec2(p.x + 0.4f * W, p.y), pal.text, shown.c_str());
            frame.rows.emplace_back("Carpeta", folder);
            ImGui::SetCursorScreenPos(ImVec2(x + W - 20.0f * u, p.y - 3.0f * u));
            if (ui::iconButton("##revelar", ui::Icon::Folder, ImVec2(20.0f * u, 20.0f * u), pal.accent))
                revealInExplorer(path);
            ImGui::SetItemTooltip("%s", platform::displayUtf8(path).c_str());
            // The button left the cursor at the right edge, so it is put back to the left for what
            // follows. The empty item after it makes the new position count towards the content
            // height.
            ImGui::SetCursorScreenPos(ImVec2(x, p.y + 18.0f * u));
            ImGui::Dummy(ImVec2(W, 4.0f * u));
        }
    }

    // The cover box; a note when the track is not in the collection.
    drawCoverBox(path, R ? R->artist : std::string(), title, W);
    // R is the result of the latest lookup, and the lock is still held here; it is released when
    // the function returns.
    if (!R) ImGui::TextDisabled("%s", ui::kNotInCollection);
    // End of the panel.
    ImGui::EndChild();
}

}  // namespace zol
