// The stems page: the separator panel on the left and the stem player on the right, with its
// header (transport, title, time, master volume, cue), presets, one row per stem (meter, mute,
// solo, volume, menu, waveform to scrub) and the buttons that send stems to the decks or export
// the mix. Every action goes through the App's stem operations. UI thread only.
#include "app/app.h"

#include "app/paths.h"
#include "app/text.h"
#include "platform/file_io.h"
#include "platform/shell_open.h"
#include "ui/widgets/buttons.h"
#include "ui/windows/dialogs.h"
#include "ui/widgets/faders.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/panels.h"
#include "ui/stems/stem_look.h"
#include "ui/stems/stem_panel_rules.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

// Copies the atomic mute and solo flags into a plain StemFlags that the preset rules can compare
// and change without touching the engine. The count is clamped to 0..kMaxStems, and the loop
// writes into arrays of six slots, so kMaxStems must not grow past 6 unless StemFlags grows too.
// voice is passed through unchanged, -1 included.
StemFlags flagsOf(const EngineControls& e, int count, int voice) {
    StemFlags f;
    f.count = std::clamp(count, 0, kMaxStems);
    f.voice = voice;
    for (int i = 0; i < f.count; ++i) {
        f.mute[size_t(i)] = e.stemPlayerMute[size_t(i)].load();
        f.solo[size_t(i)] = e.stemPlayerSolo[size_t(i)].load();
    }
    return f;
}

// Counterpart of flagsOf: stores the flags back one atomic at a time, so another thread can
// briefly see a mix of old and new flags. Slots from f.count upwards keep what they had. The old
// values that exchange returns are not needed.
void writeFlags(EngineControls& e, const StemFlags& f) {
    for (int i = 0; i < f.count; ++i) {
        e.stemPlayerMute[size_t(i)].exchange(f.mute[size_t(i)]);
        e.stemPlayerSolo[size_t(i)].exchange(f.solo[size_t(i)]);
    }
}

// Builds the name offered in the save dialog, e.g. title "Luna" and what "Voz" give "Luna
// (Voz).wav". Both parts are UTF-8 and are joined before the single conversion to wide text.
std::wstring wavSuggestion(const std::string& title, const std::string& what) {
    return utf8ToWide(title + " (" + what + ").wav");
}

} // namespace

// Draws one frame of the page. The drop rectangle covers the whole page, not just the separator
// panel, and follows the current layout because it is stored again on each call.
void App::drawStemsWindow(const ImVec2& p0, const ImVec2& p1) {
    const float u = ui::unit();
    stemsDropRect = ScreenRect{p0.x, p0.y, p1.x, p1.y};
    // Must come before both panels, which add their own results to this record. A view that
    // returns early then leaves the defaults in place (view 0, no rows, buttons disabled) instead
    // of values from the frame before.
    stemPageFrame = StemPageFrame{};
    const float pw = separatorPanelWidth(p1.x - p0.x, u);
    stemPageFrame.panelWidth = pw;
    drawSeparatorPanel(p0, ImVec2(p0.x + pw, p1.y));
    drawStemPlayer(ImVec2(p0.x + pw + 8 * u, p0.y), p1);
}

// Exports a single stem by soloing it for the length of the exportStemMix call and then putting
// the user's solo flags back. The flags are only touched after every early return, so a bad slot,
// a cancelled dialog or an export already running leaves the mix as it was.
void App::saveStemAsWav(int slot) {
    if (slot < 0 || slot >= stemCount) return;
    const std::wstring path = saveFileDialog(wavSuggestion(openedStemSong.title, stemDisplayName(stemNames[size_t(slot)])),
                                             L"Audio WAV", L"*.wav", L"wav");
    if (path.empty()) return;
    if (stemExportTask.valid()) {
        setStatus("Ya se está exportando una mezcla de pistas; espera a que termine.", true);
        return;
    }
    std::array<bool, kMaxStems> before{};
    for (int i = 0; i < stemCount; ++i) {
        before[size_t(i)] = engine.stemPlayerSolo[size_t(i)].load();
        // Sets solo on the chosen slot and clears it on the others. With slot 2 of 4 open stems
        // the flags become 0, 0, 1, 0, while before[] keeps the earlier state.
        engine.stemPlayerSolo[size_t(i)].exchange(i == slot);
    }
    exportStemMix(path, false, -1);
    // Restores as soon as the call returns, so exportStemMix has to read the solo flags before
    // returning; work that goes on later in the export task must not depend on them.
    for (int i = 0; i < stemCount; ++i) engine.stemPlayerSolo[size_t(i)].exchange(before[size_t(i)]);
}

// Draws one of three views: opening, empty or the open stems. The first two return early, and each
// way out after beginStemPanel has succeeded must call EndChild itself. In the stems view y runs
// downwards from the header through presets and rows, while the bottom buttons are placed from the
// lower edge.
void App::drawStemPlayer(const ImVec2& p0, const ImVec2& p1) {
    const float u = ui::unit();
    const auto& pal = ui::palette;
    ImFont* f = ui::headingFont(headFont);
    if (!beginStemPanel("stemplayer", p0, p1)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c0 = ImGui::GetCursorScreenPos();
    const float W = ImGui::GetContentRegionAvail().x;
    const float H = ImGui::GetContentRegionAvail().y;

    // Tested before stemCount, so while a song is opening the spinner replaces stems that are
    // still open from an earlier song.
    if (stemOpenTask.valid()) {
        // Opening view.
        stemPageFrame.view = 1;
        ui::drawIcon(dl, ui::Icon::Spinner, ImVec2(c0.x + W / 2, c0.y + 0.42f * H), 26 * u, pal.accent3);
        ui::textCentered(dl, ImVec2(c0.x, c0.y + 0.48f * H), ImVec2(c0.x + W, c0.y + 0.56f * H), pal.textDim,
                         "Abriendo las pistas…", f, 0);
        ImGui::EndChild();
        return;
    }
    // The first track must exist as well as the count. The frame record needs no write here
    // because drawStemsWindow has already reset view to 0.
    if (stemCount <= 0 || !stemTracks[0]) {
        // Empty view.
        const float rowY = c0.y + 0.36f * H;
        // Icons stand 34u apart, and starting 2.5 steps left of the middle centres a row of six:
        // their centres run from -85u to +85u.
        const float x0 = c0.x + W / 2 - 34 * u * 2.5f;
        for (size_t i = 0; i < kStemNames.size(); ++i) {
            const ImVec2 c(x0 + 34 * u * float(i), rowY);
            const ui::Color sc = stemColour(kStemNames[i]);
            dl->AddCircleFilled(c, 13 * u, ui::withAlpha(sc, 0x28));
            ui::drawIcon(dl, stemIcon(kStemNames[i]), c, 16 * u, sc);
        }
        ui::textCentered(dl, ImVec2(c0.x, rowY + 24 * u), ImVec2(c0.x + W, rowY + 50 * u), pal.text,
                         "Separa una canción o abre una de la lista", f, 18 * u);
        ui::textCentered(dl, ImVec2(c0.x, rowY + 50 * u), ImVec2(c0.x + W, rowY + 72 * u), pal.textDim,
                         "Podrás escuchar cada instrumento por separado, silenciar la voz, exportar y llevar cualquier "
                         "pista a un plato.",
                         f, 0);
        ImGui::EndChild();
        return;
    }

    // Bounds every loop below, since the stem arrays are indexed directly with it.
    const int n = std::clamp(stemCount, 0, kMaxStems);
    stemPageFrame.view = 2;
    stemPageFrame.rows = n;
    const int voice = voiceStemSlot();
    // Export state, length and position are read once, so the time text, all the play heads and
    // the button states of one frame agree with each other.
    const bool exporting = stemExportTask.valid();
    const double L = stemLengthSeconds();
    const double P = stemPositionSeconds();
    const bool playing = engine.stemPlayerPlaying.load();

    // Header.
    ImGui::SetCursorScreenPos(c0);
    if (ui::iconButton("##sp", playing ? ui::Icon::Pause : ui::Icon::Play, ImVec2(46 * u, 34 * u), pal.good, true))
        stemPlayPause();
    ImGui::SetItemTooltip("Reproducir / pausa (barra espaciadora)");
    ImGui::SetCursorScreenPos(ImVec2(c0.x + 52 * u, c0.y));
    if (ui::iconButton("##sst", ui::Icon::Stop, ImVec2(34 * u, 34 * u), pal.accent3)) stemStopRewind();
    ImGui::SetItemTooltip("Parar y volver al principio");
    dl->AddText(f, 17 * u, ImVec2(c0.x + 98 * u, c0.y - u), pal.text,
                ui::ellipsize(openedStemSong.title, 0.4f * W, f, 17 * u).c_str());
    const std::string time = formatTime(P, true) + "  /  " + formatTime(L, false);
    dl->AddText(f, 13.5f * u, ImVec2(c0.x + 98 * u, c0.y + 18 * u), pal.textDim, time.c_str());
    // The right side of the header is laid out from the edge inwards: folder, cue, volume, then
    // the "VOL" caption. Each x derives from the one before, so widening one control moves those
    // to its left towards the title, which is cut at 40 % of the width.
    const float folderX = c0.x + W - 34 * u;
    ImGui::SetCursorScreenPos(ImVec2(folderX, c0.y));
    if (ui::iconButton("##sfold", ui::Icon::Folder, ImVec2(34 * u, 34 * u), pal.accent3)) shellOpen(openStemFolder);
    ImGui::SetItemTooltip("Abrir la carpeta de las pistas");
    const float cueX = folderX - 6 * u - 34 * u;
    ImGui::SetCursorScreenPos(ImVec2(cueX, c0.y));
    const bool cue = engine.stemPlayerCue.load();
    if (ui::iconButton("##spfl", ui::Icon::Headphones, ImVec2(34 * u, 34 * u), pal.caution, cue))
        engine.stemPlayerCue.exchange(!cue);
    ImGui::SetItemTooltip("Enviar también a la preescucha (si hay salida de auriculares)");
    // A fifth of the width, up to 170u; the cap takes over once W reaches 850u.
    const float volW = std::min(0.2f * W, 170 * u);
    const float volX = cueX - 12 * u - volW;
    ImGui::SetCursorScreenPos(ImVec2(volX, c0.y + 4 * u));
    // The fader edits this local copy and the engine gets it only on a change. The tooltip reads
    // the same copy, so it shows the new value in the frame of the drag.
    float vol = engine.stemPlayerVolume.load();
    if (ui::horizontalFader("##svol", &vol, 0.0f, 1.0f, 0.8f, ImVec2(volW, 26 * u), pal.accent3))
        engine.stemPlayerVolume.exchange(std::clamp(vol, 0.0f, 1.0f));
    ImGui::SetItemTooltip("Volumen del separador: %d %% · doble clic: por defecto", int(std::lround(vol * 100.0f)));
    dl->AddText(f, 11 * u, ImVec2(volX - 30 * u, c0.y + 11 * u), pal.textDim, "VOL");
    // WantTextInput keeps a space typed into a text field from toggling playback. As this comes
    // after the early returns, the key does nothing here while the opening or empty view is shown.
    if (ImGui::IsKeyPressed(ImGuiKey_Space, true) && !ImGui::GetIO().WantTextInput) stemPlayPause();

    // Presets.
    float y = c0.y + 34 * u + 8 * u;
    // Four buttons share the width left after three 6u gaps, hence 18u. At W = 618u each gets
    // exactly 150u; on wider panels they stay at 150u and the row ends before the right edge.
    const float presetW = std::min(0.25f * (W - 18 * u), 150 * u);
    struct PresetButton {
        const char* label;
        const char* id;
        ui::Icon icon;
        ui::Color colour;
        StemPreset preset;
        bool needsVoice;
        const char* tip;
    };
    const PresetButton presets[4] = {
        {"Todo", "##todo", ui::Icon::Instruments, pal.accent3, StemPreset::All, false, "Que suenen todas las pistas"},
        {"Aislar voz", "##aislar", ui::Icon::Voice, stemColour("voz"), StemPreset::VoiceAlone, true, "Solo la voz (acapella)"},
        {"Sin voz", "##sinvoz", ui::Icon::Mute, stemColour("voz"), StemPreset::NoVoice, true,
         "Todo menos la voz (instrumental)"},
        {"Silenciar todo", "##silenciar", ui::Icon::Mute, pal.danger, StemPreset::MuteAll, false,
         "Silencia todas las pistas (luego activa las que quieras con M)"},
    };
    // One snapshot serves all four buttons, both for the lit state and as the input of
    // applyStemPreset. A click writes to the engine, which the rows below read afresh, so they
    // show the new flags in this same frame while the preset buttons follow in the next one.
    const StemFlags flags = flagsOf(engine, n, voice);
    for (int k = 0; k < 4; ++k) {
        const PresetButton& b = presets[k];
        ImGui::SetCursorScreenPos(ImVec2(c0.x + float(k) * (presetW + 6 * u), y));
        // Presets that need a voice stem are disabled when voice is -1; the other two always work.
        if (ui::iconLabelButton(b.id, b.icon, b.label, b.colour, stemPresetSelected(flags, b.preset), ImVec2(presetW, 26 * u),
                                !b.needsVoice || voice >= 0, f, 13 * u))
            writeFlags(engine, applyStemPreset(flags, b.preset));
        ImGui::SetItemTooltip("%s", b.tip);
    }
    y += 26 * u + 8 * u;

    // Stem rows.
    const float bottom = c0.y + H;
    // Row height is shared out from the space left under the presets, so it changes with the
    // number of stems.
    const float rowH = stemRowHeight(bottom - y, n, u);
    const float colW = stemControlWidth(W, u);
    // Gathered over all stems before any row is drawn, because a solo in the last row also dims
    // the first one.
    bool anySolo = false;
    for (int i = 0; i < n; ++i) anySolo = anySolo || engine.stemPlayerSolo[size_t(i)].load();
    for (int i = 0; i < n; ++i) {
        // Every row uses the same labels ("M##m", "##g", "stemmenu"); the pushed index is what
        // keeps their ImGui ids apart. PopID at the end of the row must stay paired with it.
        ImGui::PushID(i);
        const std::string& name = stemNames[size_t(i)];
        const std::string display = stemDisplayName(name);
        const ui::Color sc = stemColour(name);
        const bool muted = engine.stemPlayerMute[size_t(i)].load();
        const bool soloed = engine.stemPlayerSolo[size_t(i)].load();
        // Mute wins over solo: a stem with both flags set is not audible. With no solo anywhere,
        // each unmuted stem is. This only dims the row's drawing.
        const bool audible = !muted && (!anySolo || soloed);
        // Reading takes the level and leaves 0 behind, so the meter shows what the engine has
        // reported since the last frame. A second reader would steal peaks from this one.
        const float peak = engine.stemPlayerLevel[size_t(i)].exchange(0.0f);
        const ImVec2 r0(c0.x, y), r1(c0.x + W, y + rowH);
        dl->AddRectFilled(r0, r1, pal.frameBg, 7 * u);
        // Top inset of the row's contents: 4.8u in a 40u row, and 8u from about 67u upwards.
        const float h = std::min(0.12f * rowH, 8 * u);
        dl->AddRectFilled(r0, ImVec2(r0.x + 4 * u, r1.y), audible ? sc : ui::withAlpha(sc, 0x50), 3 * u,
                          ImDrawFlags_RoundCornersLeft);
        const ImVec2 disc(r0.x + 24 * u, y + h + 10 * u);
        dl->AddCircleFilled(disc, 11 * u, ui::withAlpha(sc, audible ? 0x32 : 0x14));
        ui::drawIcon(dl, stemIcon(name), disc, 14 * u, audible ? sc : ui::withAlpha(sc, 0x6E));
        dl->AddText(f, 15 * u, ImVec2(r0.x + 42 * u, y + h + u), audible ? pal.text : pal.textDim, display.c_str());
        const ImVec2 m0(r0.x + 42 * u, y + h + 21 * u), m1(r0.x + colW - 14 * u, y + h + 24 * u);
        dl->AddRectFilled(m0, m1, ui::withAlpha(pal.windowBg, 0xC8));
        // colW - 56u is the meter's full length, m1.x - m0.x (14u + 42u of margins); change the
        // three together.
        const float lit = std::clamp(peak, 0.0f, 1.0f) * (colW - 56 * u);
        if (lit > 0.0f) dl->AddRectFilled(m0, ImVec2(m0.x + lit, m1.y), ui::withAlpha(sc, audible ? 0xE6 : 0x5A));

        // The controls normally sit 32u below the inset, but their top stays at least 30u above
        // the row's lower edge, so that the 24u buttons fit. An 80u row gives min(40u, 50u) = 40u;
        // in rows under 70u the second limit applies.
        const float by = std::min(y + h + 32 * u, r1.y - 30 * u);
        ImGui::SetCursorScreenPos(ImVec2(r0.x + 12 * u, by));
        if (ui::button("M##m", pal.danger, muted, ImVec2(30 * u, 24 * u))) engine.stemPlayerMute[size_t(i)].exchange(!muted);
        ImGui::SetItemTooltip("Silenciar %s", display.c_str());
        ImGui::SetCursorScreenPos(ImVec2(r0.x + 46 * u, by));
        if (ui::button("S##s", pal.caution, soloed, ImVec2(30 * u, 24 * u))) engine.stemPlayerSolo[size_t(i)].exchange(!soloed);
        ImGui::SetItemTooltip("Solo: escuchar solo esta pista (se pueden combinar)");
        ImGui::SetCursorScreenPos(ImVec2(r0.x + 84 * u, by));
        // The fader works on 0..1 while the gain goes up to 1.5. The default of 2/3 is therefore
        // gain 1.0, shown as 150 * 2/3 = 100 %.
        float g = engine.stemPlayerGain[size_t(i)].load() / 1.5f;
        if (ui::horizontalFader("##g", &g, 0.0f, 1.0f, 2.0f / 3.0f, ImVec2(colW - 128 * u, 24 * u), sc))
            engine.stemPlayerGain[size_t(i)].exchange(1.5f * std::clamp(g, 0.0f, 1.0f));
        ImGui::SetItemTooltip("Volumen de %s: %d %% · doble clic: 100 %%", display.c_str(), int(std::lround(150.0f * g)));
        ImGui::SetCursorScreenPos(ImVec2(r0.x + colW - 38 * u, by));
        // OpenPopup and BeginPopup run under the same pushed id, so each row opens its own menu
        // although the name is shared.
        if (ui::iconButton("##menu", ui::Icon::More, ImVec2(28 * u, 24 * u), sc)) ImGui::OpenPopup("stemmenu");
        if (ImGui::BeginPopup("stemmenu")) {
            ImGui::TextDisabled("%s", display.c_str());
            // The decks and the file on disk are addressed by the raw stem name; the display name
            // is only for text on screen.
            if (ImGui::MenuItem("Cargar en el plato A")) loadStemToDeck(0, name);
            if (ImGui::MenuItem("Cargar en el plato B")) loadStemToDeck(1, name);
            if (ImGui::MenuItem("Guardar como WAV…")) saveStemAsWav(i);
            if (ImGui::MenuItem("Mostrar el archivo"))
                revealInExplorer(joinPath(openStemFolder, utf8ToWide(name) + L".flac"));
            ImGui::EndPopup();
        }

        // Waveform.
        const Track* t = stemTracks[size_t(i)].get();
        const ImVec2 w0(r0.x + colW, y + 5 * u), w1(r1.x - 8 * u, r1.y - 5 * u);
        const float ww = w1.x - w0.x;
        // Without waveform data, or with no room for it, the row keeps its controls but has no
        // play head and cannot be scrubbed. The width test also protects the divisions by ww
        // below.
        if (t && !t->waveform.empty() && ww > 1.0f) {
            dl->AddRectFilled(w0, w1, ui::withAlpha(pal.waveBg, 0xC8), 4 * u);
            const ui::Color wc = audible ? sc : ui::lerpColor(pal.textDim, pal.frameBg, 0.4f);
            // Play head as an offset in pixels from w0.x. An unknown length of 0 puts it at the
            // start instead of dividing by zero.
            const float head = L > 0.0 ? float(std::clamp(P / L, 0.0, 1.0)) * ww : 0.0f;
            const size_t N = t->waveform.size();
            const float half = (w1.y - w0.y) / 2, mid = w0.y + half;
            // The lower limit avoids a division by zero and caps the boost of quiet tracks at 20
            // times.
            const float scale = std::max(t->waveformScale, 0.05f);
            const int cols = int(ww);
            for (int c = 0; c < cols; ++c) {
                // Each pixel column covers the waveform entries [a0, a1). With N = 1000 and ww =
                // 250, column 10 takes entries 40 to 43. With fewer entries than pixels the range
                // would come out empty, so it is widened to one entry and neighbouring columns
                // repeat it. Limiting a0 to N - 1 first keeps a0 + 1 <= N, which std::clamp
                // requires.
                size_t a0 = size_t(std::floor(double(c) / ww * double(N)));
                size_t a1 = size_t(std::floor(double(c + 1) / ww * double(N)));
                a0 = std::min(a0, N - 1);
                a1 = std::clamp(a1, a0 + 1, N);
                uint8_t a = 0, b = 0;
                // Takes the maximum rather than the average, so a short hit stays visible however
                // many entries share the column.
                for (size_t k = a0; k < a1; ++k) {
                    a = std::max(a, t->waveform[k].peak);
                    b = std::max(b, t->waveform[k].rms);
                }
                // Peak 51 at scale 0.5 gives 0.2 / 0.5 = 0.4 of the half height. The inner RMS bar
                // is not divided by the scale, but is held to the outer one so it cannot stick
                // out.
                const float outer = std::min(float(a) / 255.0f / scale, 1.0f) * half;
                const float inner = std::min(float(b) / 255.0f * half, outer);
                const float x = w0.x + float(c) + 0.5f;
                const bool played = float(c) < head;
                // Played columns are drawn fainter than those to come. The extra pixel below the
                // middle leaves a thin line where the track is silent.
                dl->AddLine(ImVec2(x, mid + outer + 1), ImVec2(x, mid - outer), ui::withAlpha(wc, played ? 0x5A : 0xAA));
                dl->AddLine(ImVec2(x, mid + inner + 1), ImVec2(x, mid - inner), ui::withAlpha(wc, played ? 0x82 : 0xFF));
            }
            const float hx = w0.x + head;
            dl->AddLine(ImVec2(hx, w0.y), ImVec2(hx, w1.y), pal.text, 1.5f * u);
            dl->AddTriangleFilled(ImVec2(hx - 4 * u, w0.y), ImVec2(hx + 4 * u, w0.y), ImVec2(hx, w0.y + 5 * u), pal.text);
            char wf[16];
            std::snprintf(wf, sizeof wf, "##wf%d", i);
            ImGui::SetCursorScreenPos(w0);
            ImGui::InvisibleButton(wf, ImVec2(ww, w1.y - w0.y));
            // The mouse position is clamped, so dragging past either end gives 0 or 1. The item
            // stays active while the button is held, even outside the row, so seeking repeats each
            // frame and becomes scrubbing.
            const float fr = std::clamp((ImGui::GetIO().MousePos.x - w0.x) / ww, 0.0f, 1.0f);
            if (ImGui::IsItemActive()) stemSeekFraction(fr);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Clic para ir a %s", formatTime(double(fr) * L, true).c_str());
        }
        ImGui::PopID();
        y += rowH + 6 * u;
    }

    // Bottom row.
    const float bw = 0.25f * (W - 18 * u);
    const float bY = bottom - 36 * u;
    // Asked again on every frame, so the button follows the source being moved or deleted while
    // the stems are open. An empty path skips the disk query.
    const bool sourceExists = !openedStemSong.source.empty() && platform::fileExists(openedStemSong.source);
    stemPageFrame.voiceActions = voice >= 0;
    // Both mixing buttons wait for stemExportTask, whichever action started it; this one also
    // needs a voice stem to leave out.
    stemPageFrame.instrumentalEnabled = voice >= 0 && !exporting;
    stemPageFrame.exportEnabled = !exporting;
    stemPageFrame.originalEnabled = sourceExists;
    ImGui::SetCursorScreenPos(ImVec2(c0.x, bY));
    if (ui::iconLabelButton("##aca", ui::Icon::Voice, "Voz al plato A", pal.accent, false, ImVec2(bw, 36 * u), voice >= 0, f,
                            13.5f * u))
        loadStemToDeck(0, "voz");
    ImGui::SetItemTooltip("Carga solo la voz (acapella) en el plato A");
    ImGui::SetCursorScreenPos(ImVec2(c0.x + (bw + 6 * u), bY));
    // Writes to a fixed name in the stem folder with no dialog, so repeated use targets the same
    // path. The lit spinner appears during any export, including one started from a row's menu.
    if (ui::iconLabelButton("##ins", exporting ? ui::Icon::Spinner : ui::Icon::Instruments,
                            exporting ? "Preparando…" : "Instrumental al plato B", pal.accent2, exporting, ImVec2(bw, 36 * u),
                            voice >= 0 && !exporting, f, 13.5f * u))
        exportStemMix(joinPath(openStemFolder, L"instrumental.wav"), true, 1);
    ImGui::SetItemTooltip("Mezcla todo menos la voz y lo carga en el plato B");
    ImGui::SetCursorScreenPos(ImVec2(c0.x + 2 * (bw + 6 * u), bY));
    if (ui::iconLabelButton("##exp", ui::Icon::Download, "Exportar lo que suena…", pal.accent3, false, ImVec2(bw, 36 * u),
                            !exporting, f, 13.5f * u)) {
        const std::wstring path = saveFileDialog(wavSuggestion(openedStemSong.title, "mezcla de pistas"), L"Audio WAV",
                                                 L"*.wav", L"wav");
        // An empty path means that the dialog was cancelled.
        if (!path.empty()) exportStemMix(path, false, -1);
    }
    ImGui::SetItemTooltip("Guarda un WAV con las pistas tal como están ahora (volúmenes, silencio y solo)");
    ImGui::SetCursorScreenPos(ImVec2(c0.x + 3 * (bw + 6 * u), bY));
    if (ui::iconLabelButton("##orig", ui::Icon::Disc, "Original al plato A", pal.good, false, ImVec2(bw, 36 * u), sourceExists,
                            f, 13.5f * u)) {
        mainView = 0;
        loadTrack(0, openedStemSong.source, false);
    }
    ImGui::SetItemTooltip("Carga la canción completa original en el plato A");
    ImGui::EndChild();
}

} // namespace zol
