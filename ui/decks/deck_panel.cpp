// The deck panel: frame, header (cover box, badge, tempo, title, key chip, artist, times, chips
// and the beat counter), the transport row, then the stem bar, pitch prompt and pitch column of
// stem_bar.cpp and pitch_column.cpp. It keeps no state between frames: it reads the deck's
// record, the engine's published values and the settings, and acts through App operations,
// audio commands and single atomic writes. UI thread only.
#include "app/app.h"
#include "audio/engine_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <cfloat>
#include <numbers>
#include <imgui.h>
#include <imgui_internal.h>

#include "analysis/key_display.h"
#include "analysis/key_notation.h"
#include "app/text.h"
#include "mixlab/key_relations.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/covers/cover_cache.h"
#include "ui/decks/deck_layout.h"
#include "ui/browser/track_drag.h"
#include "ui/decks/deck_readouts.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/logo.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

namespace {

constexpr double kPi = std::numbers::pi;

ui::Color deckColor(int deck) { return deck == 0 ? ui::palette.accent : ui::palette.accent2; }

}  // namespace

// Draws a chip that ends at x and returns the right edge for the next one, 4 u further left. With
// u = 1, a 40 wide chip at x = 300 starts at 260 and the method returns 256, so calls chain by
// assigning the result back to x.
float App::drawDeckLabel(ImDrawList* dl, float u, float y, float x, const char* text, uint32_t color) {
    ImFont* hf = ui::headingFont(headFont);
    const float w = ui::chipWidth(18 * u, text, hf, 12 * u);
    ui::drawChip(dl, ImVec2(x - w, y), 18 * u, text, color, true, hf, 12 * u);
    return x - w - 4 * u;
}

// The parts of App::drawDeck above and below the overview strip: the header and the transport row.
namespace {

// Works inwards from both sides. On each line the right-hand part is measured first (tempo before
// title, key chip before artist) and the left-hand text is shortened to what remains. On the time
// line, x moves left from xR as chips are placed and x0 marks where the times end; each group
// checks the space between them or relies on the group before having left some.
void drawDeckHeader(App& app, int deck, const ui::DeckLayout& L, float u) {
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(app.headFont);
    ImFont* bf = ui::boldFace(app.boldFont, hf);
    ImFont* df = ImGui::GetFont();
    DeckState& s = app.decks[size_t(deck)];
    const DeckStatus& st = app.engine.status[size_t(deck)];
    DeckControls& c = app.engine.controls[size_t(deck)];
    const ui::Color col = deckColor(deck);
    const bool loaded = s.track != nullptr;
    const float left = L.left, top = L.top, H = L.headerH, xR = L.xR;
    const bool narrow = L.narrow;

    // Cover box and badge.
    float cs = H - 6 * u;
    // The cap frees width for the text: a header height of 90 at u = 1 gives a cover of 84, which
    // a narrow panel reduces to 58.
    if (narrow) cs = std::min(cs, 58 * u);
    const ImVec2 c0(left, top), c1(left + cs, top + cs);
    if (loaded) {
        ui::drawCover(dl, s.path, c0, c1, 6 * u, s.title.c_str());
    } else {
        dl->AddRectFilled(c0, c1, pal.frameBg, 6 * u);
        ui::drawIcon(dl, ui::Icon::Disc, ImVec2(left + cs / 2, top + cs / 2), cs / 2, pal.border);
    }
    dl->AddRectFilled(ImVec2(left - 1, top - 1), ImVec2(left + 22 * u, top + 22 * u), col, 5 * u,
                      ImDrawFlags_RoundCornersTopLeft | ImDrawFlags_RoundCornersBottomRight);
    ui::textCentered(dl, ImVec2(left, top), ImVec2(left + 22 * u, top + 22 * u), ui::textColorOn(col),
                     deckLetter(deck), bf, 15 * u);
    // The title, artist, times and loading bar all start from here, so the text follows the cover
    // size.
    const float titleX = left + cs + 12 * u;

    // Tempo.
    char bpmText[32] = "--.--";
    if (loaded && s.analysis.bpm > 0.0) {
        const double e = app.engine.effectiveBpm(deck);
        // A tempo that is not finite or is absurdly large leaves the placeholder in place, which
        // also keeps the text within the buffer.
        if (std::isfinite(e) && std::fabs(e) < 1e6) std::snprintf(bpmText, sizeof bpmText, "%.2f", e);
    }
    const ui::Color bpmCol = s.sync ? pal.good : pal.text;
    // Both branches set this to the left edge of the tempo text, which is the limit for the title.
    float tempoLeft = xR;
    if (narrow) {
        const float w = ui::textWidth(bf, 24 * u, bpmText);
        tempoLeft = xR - w;
        dl->AddText(bf, 24 * u, ImVec2(tempoLeft, top - 4 * u), bpmCol, bpmText);
    } else {
        const float lw = ui::textWidth(hf, 12 * u, "BPM");
        const float w = ui::textWidth(bf, 30 * u, bpmText);
        tempoLeft = xR - lw - 4 * u - w;
        dl->AddText(bf, 30 * u, ImVec2(tempoLeft, top - 4 * u), bpmCol, bpmText);
        dl->AddText(hf, 12 * u, ImVec2(xR - lw, top + 12 * u), pal.textDim, "BPM");
    }

    // Title.
    const char* title = loaded ? s.title.c_str() : (app.trackLoader.loading[size_t(deck)].load() ? "Cargando…" : "Sin pista");
    // Keeps 8 u free before the tempo and, with a track, 22 u more for the heart. With u = 1,
    // titleX = 100 and tempoLeft = 300, the title may take 170, or 192 on an empty deck.
    const std::string shown =
        ui::ellipsize(title, tempoLeft - titleX - (loaded ? 22 * u : 0) - 8 * u, hf, 20 * u);
    dl->AddText(hf, 20 * u, ImVec2(titleX, top - 1 * u), loaded ? pal.text : pal.textDim, shown.c_str());

    if (loaded) {
        // Favourite heart at the end of the title.
        {
            // Measured on the shortened text, so that the heart follows what is really visible.
            const float titleEnd = titleX + ui::textWidth(hf, 20 * u, shown.c_str());
            const ImVec2 hp(titleEnd + 6 * u, top + 1 * u);
            ImGui::SetCursorScreenPos(hp);
            // Submitted before the icon is painted, since the icon's colour depends on the hover
            // state. The click is acted on last, so icon and tooltip agree within the frame.
            const bool clicked = ImGui::InvisibleButton("##fav", ImVec2(18 * u, 18 * u));
            const bool hovered = ImGui::IsItemHovered();
            const bool fav = app.isFavorite(s.path);
            ui::drawIcon(dl, fav ? ui::Icon::HeartFilled : ui::Icon::Heart, ImVec2(hp.x + 9 * u, top + 10 * u), 16 * u,
                         fav ? pal.accent2 : (hovered ? pal.text : pal.textDim));
            ImGui::SetItemTooltip("%s", fav ? "Quitar de favoritos" : "Añadir a favoritos");
            if (clicked) app.toggleFavorite(s.path);
        }

        // Key chip.
        float keyW = 0;
        // The analysed key decides whether there is a chip, but the chip shows deckKey, which can
        // differ from it; the tooltip then mentions the key shift.
        if (validKey(s.analysis.key)) {
            const int32_t k = app.deckKey(deck);
            const int32_t o = app.deckKey(1 - deck);
            // A negative key for the other deck means there is nothing to compare with, so no
            // highlight is shown.
            const bool highlight = o >= 0 && keysCompatible(k, o);
            // This first call, without a draw list, serves to get the width. The chip is aligned
            // to the right edge, so its position is known only after that.
            keyW = app.drawKeyChip(nullptr, ImVec2(0, 0), 20 * u, k, highlight);
            const ImVec2 kp(xR - keyW, top + 34 * u);
            app.drawKeyChip(dl, kp, 20 * u, k, highlight);
            ImGui::SetCursorScreenPos(kp);
            // Clicking the key that is already the filter resets the filter to -1. The width is
            // kept at 1 or more because ImGui asserts on an invisible button of zero size.
            if (ImGui::InvisibleButton("##tonoplato", ImVec2(std::max(keyW, 1.0f), 20 * u)))
                app.setKeyFilter(app.keyFilter == k ? -1 : k);
            if (ImGui::BeginItemTooltip()) {
                ImGui::Text("%s · %s (%s)%s", keyName(app, k).c_str(), keyNameSpanish(k), keyNameStandard(k),
                            k != s.analysis.key ? "  ·  con el cambio de tono" : "");
                if (s.analysis.keySource != 0) ImGui::TextDisabled("Tonalidad %s.", App::keySourceName(s.analysis.keySource));
                if (o >= 0) {
                    const HarmonicAdvice a = harmonicRelation(o, k);
                    const ui::Color c = a.kind == Good ? pal.good : a.kind == Clash ? pal.danger : pal.caution;
                    ImGui::TextColored(ui::toVec4(c), "Con el plato %s (%s): %s", deckLetter(1 - deck),
                                       keyName(app, o).c_str(), a.advice);
                }
                ImGui::TextDisabled("Clic: ver en la lista las pistas que encajan con %s", keyName(app, k).c_str());
                ImGui::EndTooltip();
            }
        }

        // Artist line.
        std::string artist = s.artist.empty() ? "Artista desconocido" : s.artist;
        {
            std::string genre;
            {
                // find returns a pointer to the library's own entry, so the genre is copied while
                // the lock is held and only the copy is used afterwards. The inner scope releases
                // the mutex before any text is measured or drawn.
                std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
                if (const LibraryTrack* t = app.library.find(s.path)) genre = t->genre;
            }
            if (!genre.empty()) artist += "  ·  " + genre;
        }
        // keyW is still 0 when there is no key chip, and the artist then gets that space too.
        const std::string artistShown = ui::ellipsize(artist, xR - titleX - keyW - 10 * u, df, 15 * u);
        dl->AddText(df, 15 * u, ImVec2(titleX, top + 25 * u), pal.textDim, artistShown.c_str());

        // Time line.
        const float y = top + 58 * u;
        const double pos = app.deckPosition(deck);
        // A position that is not finite is shown as zero here, while the raw value still goes to
        // beatCounter below, whose valid flag then decides about the grid.
        const std::string elapsed = formatTime(std::isfinite(pos) ? pos : 0.0, true);
        dl->AddText(hf, 20 * u, ImVec2(titleX, y), pal.text, elapsed.c_str());
        const float remX = titleX + ui::textWidth(hf, 20 * u, elapsed.c_str()) + 10 * u;
        const std::string remaining = "-" + formatTime(ui::remainingSeconds(app.deckDuration(deck), pos), true);
        const bool nearEnd = app.isNearTrackEnd(deck);
        // Near the end the text blends from the danger colour towards the normal one, by at most
        // 35 % if the pulse stays within 0 to 1.
        const ui::Color remCol = nearEnd ? ui::lerpColor(pal.danger, pal.text, 0.35f * ui::endPulse(app.now)) : pal.textDim;
        dl->AddText(hf, 16 * u, ImVec2(remX, y + 3 * u), remCol, remaining.c_str());
        // Left limit for the chips of this line. It moves with the width of both times, so fewer
        // chips fit when the times are long.
        const float x0 = remX + ui::textWidth(hf, 16 * u, remaining.c_str()) + 12 * u;
        // The returned value becomes the right edge for the header chips. The third width is held
        // at 40 u or more even when the times leave less room.
        float x = app.drawDeckFxIndicator(deck, xR, y + 3 * u, 18 * u, std::max(xR - x0 - 4 * u, 40 * u), xR - x0 - 116 * u);

        // Header chips.
        const float chipY = y + 3 * u;
        // The space needed falls from chip to chip: 195 u here, then 140 and 74 in
        // drawDeckExtraChips. With 180 u free, this chip is left out while STEMS still gets its
        // place.
        if (x - x0 > 195 * u) {
            // Read once, so that the text, the lit state and the value sent on a click all rest on
            // the same reading.
            const bool pfl = c.pfl.load();
            const char* text = pfl ? "🎧 CUE ON" : "🎧 CUE";
            const float w = ui::glyphChipWidth(18 * u, text, hf, 11.5f * u);
            x -= w;
            ui::drawGlyphChip(dl, ImVec2(x, chipY), 18 * u, text, pal.caution, pfl, hf, 11.5f * u, u);
            char cid[24];
            std::snprintf(cid, sizeof cid, "##cuechip%d", deck);
            ImGui::SetCursorScreenPos(ImVec2(x, chipY));
            ImGui::InvisibleButton(cid, ImVec2(w, 18 * u), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
            // Tests the mouse press on the item just submitted, which is why the button's own
            // return value is not used. The left button toggles the cue and the right one opens
            // the audio setup.
            if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) app.setHeadphoneCue(deck, !pfl);
            else if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) app.beginAudioSetup();
            ImGui::SetItemTooltip("Preescucha por cascos (PFL / CUE) de este plato (suena en Audífonos chan 3&4 aunque el "
                                  "fader esté bajado)\nClic derecho: abrir Configuración de Audio");
            x -= 4 * u;
        }
        // Has to come before the status chips, since they continue from the x it returns.
        x = app.drawDeckExtraChips(deck, x, x0, chipY, u);

        // Status chips, right to left; nothing of the grid is shown for an unusable position.
        const double rate = double(s.track->sampleRate);
        const double bpm = s.analysis.bpm;
        const std::vector<int32_t>& drops = app.analyzeOverview(deck).drops;
        const ui::BeatCounter counter = ui::beatCounter(pos, s.analysis.anchor, bpm, drops);
        // Gates the loop chip, the drop countdown and the beat counter, which all count in beats.
        // The KEY, key shift and sync chips do not depend on the grid and appear without it.
        const bool gridUsable = bpm > 0.0 && counter.valid;
        if (gridUsable && st.loopActive.load()) {
            // The helpers return an empty text when there is nothing to show. No chip is drawn
            // then, and x stays where it was; the same holds for the chips that follow.
            const std::string t = ui::loopChipText(st.loopStart.load(), st.loopEnd.load(), rate, bpm);
            if (!t.empty()) x = app.drawDeckLabel(dl, u, chipY, x, t.c_str(), pal.good);
        }
        if (c.keyLock.load()) x = app.drawDeckLabel(dl, u, chipY, x, "KEY", pal.caution);
        {
            const std::string t = ui::keyShiftChipText(c.keyShift.load());
            if (!t.empty()) x = app.drawDeckLabel(dl, u, chipY, x, t.c_str(), pal.caution);
        }
        {
            const bool anySync = app.decks[0].sync || app.decks[1].sync;
            const std::string t =
                ui::syncChipText(anySync, app.masterDeck == deck, s.sync, app.settings.syncPhase, c.syncRatio.load());
            if (!t.empty()) {
                const bool master = t == "MASTER";
                // The warning colour needs phase mode, a playing deck and the engine reporting it
                // out of phase. The master is exempt because the other deck follows it, and a
                // paused deck keeps the normal colour.
                const bool outOfPhase = !master && app.settings.syncPhase && st.playing.load() && !st.inPhase.load();
                x = app.drawDeckLabel(dl, u, chipY, x, t.c_str(), outOfPhase ? pal.caution : pal.good);
            }
        }
        if (app.settings.waveStructure && gridUsable) {
            // Filled in by the call below and used only for the colour: above 4 the chip has the
            // plain caution colour, and from 4 down it leans 40 % towards danger.
            int32_t n = 0;
            const std::string t = ui::dropCountdownText(pos, s.analysis.anchor, bpm, drops, &n);
            if (!t.empty())
                x = app.drawDeckLabel(dl, u, chipY, x, t.c_str(),
                                      n > 4 ? pal.caution : ui::lerpColor(pal.caution, pal.danger, 0.4f));
        }

        // Beat, bar and phrase counter.
        if (gridUsable && x - x0 > 110 * u) {
            dl->AddText(hf, 16 * u, ImVec2(x0, y + 3 * u), pal.text, counter.text.c_str());
            // Reserves at least the width of "000.0", so the squares do not shift sideways as the
            // count gains digits.
            const float tw = std::max(ui::textWidth(hf, 16 * u, counter.text.c_str()), ui::textWidth(hf, 16 * u, "000.0"));
            float bx = x0 + tw + 6 * u;
            const float cy = y + 12 * u;
            for (int i = 0; i < 4; ++i) {
                // The first square is larger to mark the downbeat. The current beat has the full
                // deck colour, the earlier ones of the bar a faded one, and those to come the
                // border colour.
                const float side = (i == 0 ? 6 : 4) * u;
                const ui::Color bc = i == counter.beatInBar ? col
                                     : i < counter.beatInBar ? ui::withAlpha(col, 0x5a)
                                                             : pal.border;
                dl->AddRectFilled(ImVec2(bx, cy - side / 2), ImVec2(bx + side, cy + side / 2), bc, 1.5f * u);
                bx += side + 3 * u;
            }
            // Takes off the gap added after the last square. The squares thus span 6 + 3 * 4 plus
            // three gaps of 3, or 27 u.
            float end = bx - 3 * u;
            if (x - (end + 6 * u) > 48 * u) {
                float cx = end + 6 * u;
                for (int i = 0; i < 8; ++i) {
                    const ui::Color cc = i == counter.phrasePos ? pal.text
                                         : i < counter.phrasePos ? ui::withAlpha(pal.text, 0x6e)
                                                                 : ui::withAlpha(pal.border, 0xff);
                    dl->AddRectFilled(ImVec2(cx, y + 7 * u), ImVec2(cx + 5 * u, y + 17 * u), cc, 1 * u);
                    // The wider gap after the fourth mark splits the phrase into two groups of
                    // four bars.
                    cx += 5 * u + (i == 3 ? 5 : 2) * u;
                }
                end = cx - 2 * u;
            }
            ImGui::SetCursorScreenPos(ImVec2(x0, y + 3 * u));
            // One hit area covers the text, the squares and, if drawn, the phrase marks, since end
            // was moved past them. The lower bound of 1 avoids a size of zero.
            ImGui::InvisibleButton("##compas", ImVec2(std::max(end - x0, 1.0f), 18 * u));
            // beatInBar and phrasePos count from 0, hence the + 1 for display.
            ImGui::SetItemTooltip("Compás %lld, pulso %d · compás %d de la frase de 8%s",
                                  static_cast<long long>(counter.tooltipBar), counter.beatInBar + 1,
                                  counter.phrasePos + 1,
                                  drops.empty() ? "" : "\n(las frases se cuentan desde el primer subidón)");
        }
    }

    // Loading progress and load error.
    if (app.trackLoader.loading[size_t(deck)].load()) {
        // Clamped so that the filled part cannot run past xR or start left of titleX.
        const float prog = std::clamp(app.trackLoader.progress[size_t(deck)].load(), 0.0f, 1.0f);
        dl->AddRectFilled(ImVec2(titleX, top + 50 * u), ImVec2(xR, top + 53 * u), pal.border, 1.5f * u);
        dl->AddRectFilled(ImVec2(titleX, top + 50 * u), ImVec2(titleX + (xR - titleX) * prog, top + 53 * u), col,
                          1.5f * u);
    } else if (!s.loadError.empty() && app.now - s.loadErrorTime < 10.0) {
        // Shown for ten seconds after the failure, and not while a load is running. On a deck that
        // still has a track it covers the artist and time lines, which begin at 25 u and 58 u;
        // that works only because it is painted after them.
        const ImVec2 e0(titleX - 4 * u, top + 22 * u), e1(xR, top + 82 * u);
        dl->AddRectFilled(e0, e1, ui::withAlpha(ui::lerpColor(pal.panelBg, pal.danger, 0.25f), 0xf5), 6 * u);
        dl->AddText(hf, 14 * u, ImVec2(e0.x + 8 * u, e0.y + 6 * u), pal.danger, "No se pudo cargar:");
        const std::string err = ui::ellipsize(s.loadError, e1.x - e0.x - 16 * u, df, 14 * u);
        dl->AddText(df, 14 * u, ImVec2(e0.x + 8 * u, e0.y + 28 * u), pal.text, err.c_str());
    }
}

// Walks x from left to right over the layout's widths with 6 u gaps, so a new control has to
// advance x itself. The deck controls are passed as disabled without a track, while the two menu
// buttons stay usable.
void drawDeckTransport(App& app, int deck, const ui::DeckLayout& L, float u) {
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(app.headFont);
    DeckState& s = app.decks[size_t(deck)];
    const DeckStatus& st = app.engine.status[size_t(deck)];
    const ui::Color col = deckColor(deck);
    const bool loaded = s.track != nullptr;
    const bool playing = st.playing.load();
    const float y = L.rowY, h = L.rowH;
    const float cueW = L.cueW, playW = L.playW, syncW = L.syncW, N = L.padW;
    float x = L.cueX;

    // CUE: press and release.
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    const double rate = loaded ? double(s.track->sampleRate) : 0.0;
    // Lit when paused within 10 ms of the cue point. Positions are in frames, so at 44100 Hz the
    // tolerance is 441. Without a track the rate is 0, and the loaded test already rules the light
    // out.
    const bool cueLit = loaded && !playing && std::fabs(st.position.load() - st.cuePoint.load()) < 0.01 * rate;
    // The result is ignored because a button reports a completed click, whereas CUE has to act
    // separately on the press and on the release.
    ui::button("CUE##cue", pal.caution, cueLit, ImVec2(cueW, h), loaded, hf, 17 * u);
    // The flag is set only if cueButton accepts the press. A refused press therefore sends no
    // release later, and a press already held is not sent again.
    if (ImGui::IsItemActivated() && loaded && !app.cueHeld[size_t(deck)]) {
        if (app.cueButton(deck, true)) app.cueHeld[size_t(deck)] = true;
    }
    // cueButton stands last in the condition, so a release goes out only for a press that was
    // accepted. The flag drops only once that release is accepted too.
    if (ImGui::IsItemDeactivated() && app.cueHeld[size_t(deck)] && app.cueButton(deck, false))
        app.cueHeld[size_t(deck)] = false;
    ImGui::SetItemTooltip("En pausa fija el punto cue; mantenlo pulsado para escuchar desde él. Sonando, vuelve al cue y para.");
    x += cueW + 6 * u;

    // PLAY.
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ui::button("##play", col, true, ImVec2(playW, h), loaded)) app.togglePlay(deck);
    ImGui::SetItemTooltip("Reproducir / pausa");
    ui::drawIcon(dl, playing ? ui::Icon::Pause : ui::Icon::Play, ImVec2(x + playW / 2, y + h / 2), h / 2,
                 loaded ? ui::textColorOn(col) : ui::withAlpha(ui::textColorOn(col), 0x78));
    if (loaded && !playing) {
        // Makes the outline breathe while the deck is ready but paused: the alpha moves between 60
        // and 200, and one cycle lasts 2 / 1.2, about 1.7 s.
        const int a = int(std::clamp(60.0 + 140.0 * (0.5 + 0.5 * std::sin(1.2 * kPi * app.now)), 0.0, 255.0));
        dl->AddRect(ImVec2(x - 1.5f, y - 1.5f), ImVec2(x + playW + 1.5f, y + h + 1.5f), ui::withAlpha(col, a),
                    pal.frameRounding * u + 1.5f, 0, 1.5f);
    }
    x += playW + 6 * u;

    // SYNC.
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ui::button("SYNC##sync", pal.good, s.sync, ImVec2(syncW, h), loaded, hf, 17 * u)) app.setSync(deck, !s.sync);
    // Refers to the last submitted item, so nothing that submits an item may come between it and
    // the SYNC button. It only opens the popup; drawDeckPopups fills it.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("menusync");
    {
        // The master text depends on this as well, because masterDeck keeps a value while no deck
        // is synced.
        const bool anySync = app.decks[0].sync || app.decks[1].sync;
        const char* first = (app.masterDeck == deck && anySync)
                                ? "MASTER: este plato marca el tempo; el otro le sigue."
                            : s.sync ? "SYNC activo: este plato sigue el tempo y la fase del MASTER (también sus empujones)."
                                     : "Iguala el tempo y alinea los pulsos con el otro plato (acepta tempo doble o mitad).";
        ImGui::SetItemTooltip("%s\nLa barrita de abajo es la fase: centrada = golpes a la vez.\nClic derecho: MASTER, "
                              "realinear y modo (tempo y fase / solo tempo).",
                              first);
    }
    // The SYNC menu (right click) comes with its view.
    if (loaded && app.decks[size_t(1 - deck)].track) app.drawPhaseMeter(deck, ImVec2(x + 7 * u, y + h - 8 * u), ImVec2(x + syncW - 7 * u, y + h - 4 * u));
    x += syncW + 6 * u;

    app.drawDeckMenuButton(deck, false, x, y, h, u);
    // Covers the options button's width. Without pads, x then marks the end of the row for the
    // deck-menu button.
    x += 32 * u;

    // Hot-cue pads 1 to 4.
    if (L.pads) {
        for (int i = 0; i < 4; ++i) {
            // Pads take their place from the layout and not from the running x.
            x = L.padX[size_t(i)];
            const ui::Color cc = ui::kHotCueColors[size_t(i)];
            char label[16];
            // The text after ## is not displayed but is part of the id, so the pad shows "1" while
            // its id comes from "1##hc0".
            std::snprintf(label, sizeof label, "%d##hc%d", i + 1, i);
            ImGui::SetCursorScreenPos(ImVec2(x, y));
            if (ui::button(label, cc, false, ImVec2(N, h), loaded, hf, 17 * u)) app.hotCue(deck, i);
            // A negative value means that the cue is not set. Such a pad gets no outline, no menu
            // on a right click, and the tooltip that offers to store one.
            const double cue = st.hotCues[size_t(i)].load();
            if (loaded && cue >= 0.0 && ImGui::IsItemClicked(ImGuiMouseButton_Right)) app.openHotCueMenu(deck, i);
            const std::string& name = s.analysis.cueNames[size_t(i)];
            const char* sep = name.empty() ? "" : " · ";
            if (loaded && cue >= 0.0 && std::isfinite(cue)) {
                dl->AddRect(ImVec2(x, y), ImVec2(x + N, y + h), cc, 6 * u, 0, 1.6f);
                // The name is painted only on pads wider than 46 u; on narrower ones it can still
                // be read in the tooltip.
                if (!name.empty() && N > 46 * u) {
                    ImFont* df = ImGui::GetFont();
                    const std::string cut = ui::ellipsize(name, N - 10 * u, df, 10.5f * u);
                    dl->AddText(df, 10.5f * u, ImVec2(x + 5 * u, y + h - 14 * u), ui::withAlpha(cc, 0xe6), cut.c_str());
                }
                // Cues are stored in frames, so 441000 at 44100 Hz shows as 10 seconds. A rate of
                // zero gives an empty text instead of a division by zero.
                const std::string t = rate > 0 ? formatTime(cue / rate, false) : std::string();
                ImGui::SetItemTooltip("Hot cue %d%s%s (%s) · clic: saltar y reproducir · clic derecho: nombre o borrar",
                                      i + 1, sep, name.c_str(), t.c_str());
            } else {
                ImGui::SetItemTooltip("Hot cue %d%s%s%s · clic: guardarlo aquí", i + 1, sep, name.c_str(), "");
            }
        }
    }
    // Follows the fourth pad when there are pads, and otherwise the options button, with a gap of
    // 6 u in either case.
    app.drawDeckMenuButton(deck, true, (L.pads ? L.padX[3] + N : x) + 6 * u, y, h, u);
}

}  // namespace

// Draws one whole deck per frame: the frame and its drop target, then a child window in which a
// single DeckLayout is shared by the header, transport, stem bar and pitch column. The popups come
// last, in that same child, because the calls that open them are made there.
void App::drawDeck(int deck, const ImVec2& min, const ImVec2& max) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const DeckStatus& st = engine.status[size_t(deck)];
    const ui::Color col = deckColor(deck);
    const bool playing = st.playing.load();

    // Frame and drop target.
    deckDropRects[size_t(2 * deck)] = ScreenRect{min.x, min.y, max.x, max.y};
    ui::drawPanel(dl, min, max, 10 * u, pal.panelBg, playing ? ui::lerpColor(pal.border, col, 0.35f) : pal.border);
    const bool nearEnd = isNearTrackEnd(deck);
    ui::Color strip = ui::withAlpha(col, playing ? 0xe6 : 0x5a);
    // Near the end the strip pulses between the danger colour and the deck colour, and it also
    // grows from 3 u to 4 u in height.
    if (nearEnd) strip = ui::lerpColor(pal.danger, ui::withAlpha(col, 0xe6), 0.6f * ui::endPulse(now));
    dl->AddRectFilled(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, min.y + (nearEnd ? 4 : 3) * u), strip,
                      std::min(pal.panelRounding, 10.0f) * u, ImDrawFlags_RoundCornersTop);

    char id[16];
    // A different child name per deck gives each its own id scope. Labels used by both decks, such
    // as "##play" and the popup names, would otherwise collide.
    std::snprintf(id, sizeof id, "plato%d", deck);
    // Returns without EndChild, so beginPanelChild must not leave a child open when it returns
    // false.
    if (!ui::beginPanelChild(id, min, max, 12 * u)) return;
    // Tracks dragged from the browser and the lists: the first one loads onto this deck.
    if (ImGui::BeginDragDropTargetCustom(ImRect(min, max), ImGui::GetID("drop"))) {
        // The paths are copied out and the drop target is closed before loading starts. An empty
        // list means nothing was dropped in this frame.
        const std::vector<std::wstring> paths = ui::acceptTrackDrop();
        ImGui::EndDragDropTarget();
        if (!paths.empty()) loadDroppedTracks(deck, paths);
    }

    // The jog platter (centre (right - r, top + r)), the overview strip (left, top + H + 8) ..
    // (xR, top + H + 8 + V) and the deck tabs below the stem bar are drawn by their own views.
    const ui::DeckLayout L = ui::deckLayout(deck, min.x, min.y, max.x, max.y, u);
    drawDeckHeader(*this, deck, L, u);
    drawOverviewWaveform(deck, ImVec2(L.left, L.top + L.headerH + 8 * u), ImVec2(L.xR, L.top + L.headerH + 8 * u + L.overviewH));
    drawJog(deck, ImVec2(L.right - L.jogR, L.top + L.jogR), L.jogR);
    drawDeckTransport(*this, deck, L, u);
    drawStemBar(deck, L, u);
    // Returns whether the prompt was shown, which decides how far down the tabs start.
    const bool prompt = drawPitchPrompt(deck, L, L.stemY + 25 * u + 6 * u, u);
    // The stem bar takes 25 u plus a gap of 6 u, and a visible prompt 26 u more. With u = 1 and
    // stemY = 200, the tabs begin at 231, or at 257 below the prompt.
    const float tabsY = L.stemY + 25 * u + 6 * u + (prompt ? 26 * u : 0.0f);
    // The height is whatever remains of the content box: with top = 10, availH = 400 and tabsY =
    // 231 that is 179, so the prompt shortens the tabs and does not push them out of the panel.
    drawDeckTabs(deck, L.left, tabsY, L.width, L.top + L.availH - tabsY);
    drawPitchColumn(deck, L, u);
    // Comes after the transport row, whose pads open this menu, so a right click can show it
    // within the same frame.
    drawHotCueMenu(deck);
    drawDeckPopups(deck);
    ImGui::EndChild();
}

}  // namespace zol
