// The frame of the main window: the per-frame work first, then one borderless window over the
// whole viewport with its background, the meters' smoothing, the top bar, the page's zones with
// their splitter handles, the browser, the status bar, the page fade and last the floating
// windows in their fixed order. The decks, the mixer, the waveform row and the compact decks are
// drawn by ui/decks/.
#include "app/app.h"

#include "ui/widgets/layout_splitter.h"
#include "ui/windows/main_layout.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <imgui.h>

namespace zol {

namespace {

float& splitterValue(Settings& s, ui::SplitterTarget target) {
    switch (target) {
    case ui::SplitterTarget::WaveRowHeight: return s.waveRowH;
    case ui::SplitterTarget::DeckHeight: return s.deckHeight;
    case ui::SplitterTarget::RackHeight: return s.rackH;
    }
    return s.waveRowH;
}

} // namespace

void App::layoutSplitter(const char* id, float centreY, float& stored, float currentPx, float minUnits,
                         float maxUnits, bool* collapse) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ui::SplitterFrame frame{vp->WorkPos.x, vp->WorkSize.x, ui::unit()};
    const ui::SplitterOutcome out = ui::layoutSplitter(id, frame, centreY, stored, currentPx, minUnits, maxUnits, collapse);
    if (out.released) settings.save();
}

void App::drawMainWindow() {
    // 1. Per-frame work.
    update();

    // 2. Mouse-held deck controls end as soon as the left button is up, wherever the pointer is.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        for (int d = 0; d < 2; ++d) {
            if (!decks[d].jogHeld && !decks[d].held) continue;
            engine.controls[d].jogTouched.exchange(false);
            engine.controls[d].scratchRate.exchange(0.0f);
            decks[d].jogHeld = false;
            decks[d].held = false;
        }
        // The CUE preview and the bend buttons too (a CUE release the full ring refused is tried
        // again every frame until it is queued).
        releaseHeldDeckButtons();
        releaseHeldDeckTabs();
        releaseHeldPads();
    }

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
    const float u = ui::unit();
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

    // 6. Master meters and lamps; each value the audio thread accumulated is taken exactly once.
    const float k = ui::meterDecay(ImGui::GetIO().DeltaTime);
    for (int d = 0; d < 2; ++d) {
        DeckState& ds = decks[d];
        const float peak[2] = {engine.status[d].peakL.exchange(0.0f), engine.status[d].peakR.exchange(0.0f)};
        for (int c = 0; c < 2; ++c)
            ui::smoothMeterChannel(peak[c], k, now, ds.meterLevels[c], ds.peakHold[c], ds.peakHoldTime[c]);
    }
    const float masterPeak[2] = {engine.masterPeakL.exchange(0.0f), engine.masterPeakR.exchange(0.0f)};
    for (int c = 0; c < 2; ++c) ui::smoothMeterChannel(masterPeak[c], k, now, masterLevel[c], masterHold[c], masterHoldAt[c]);
    if (engine.limiterMinGain.exchange(1.0f) < kLimiterHitGain) limiterLampUntil = now + 0.4;
    if (engine.preLimiterPeak.exchange(0.0f) > 1.0f) clipLampUntil = now + 0.4;

    // 7. Top bar.
    drawTopBar(ui::kTopBarUnits * u);

    // 8-9. The page's zones, then the browser.
    ui::LayoutInput in;
    in.x = x;
    in.y = y;
    in.w = w;
    in.h = h;
    in.u = u;
    in.mainView = mainView;
    in.showWaves = settings.showWaves;
    in.waveRowH = settings.waveRowH;
    in.decksCollapsed = settings.decksCollapsed;
    in.deckHeight = settings.deckHeight;
    in.rackOpen = settings.rackOpen;
    in.rackH = settings.rackH;
    const ui::MainLayout L = ui::computeMainLayout(in);
    auto drawn = [](const ui::LayoutRect& r) { return r.shown && r.width() > 0 && r.height() > 0; };
    if (L.stems.shown && mainView == 1) drawStemsWindow(ImVec2(L.stems.x0, L.stems.y0), ImVec2(L.stems.x1, L.stems.y1));
    else stemsDropRect = ScreenRect{};
    if (mainView == 3 && drawn(L.labDocked))
        drawMixLabDocked(ImVec2(L.labDocked.x0, L.labDocked.y0), ImVec2(L.labDocked.x1, L.labDocked.y1));
    if (drawn(L.waveforms)) drawWaveforms(ImVec2(L.waveforms.x0, L.waveforms.y0), ImVec2(L.waveforms.x1, L.waveforms.y1));
    else deckDropRects[1] = deckDropRects[3] = ScreenRect{};
    // The deck panels and the mixer between them; a panel not shown takes no dropped files.
    for (int d = 0; d < 2; ++d) {
        const ui::LayoutRect& r = d == 0 ? L.deckA : L.deckB;
        if (drawn(r)) drawDeck(d, ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1));
        else deckDropRects[size_t(2 * d)] = ScreenRect{};
        if (d == 0 && drawn(L.mixer)) drawMixer(ImVec2(L.mixer.x0, L.mixer.y0), ImVec2(L.mixer.x1, L.mixer.y1));
    }
    if (drawn(L.compactDeck)) drawCompactDeck(ImVec2(L.compactDeck.x0, L.compactDeck.y0), ImVec2(L.compactDeck.x1, L.compactDeck.y1));
    if (drawn(L.rack)) drawRack(ImVec2(L.rack.x0, L.rack.y0), ImVec2(L.rack.x1, L.rack.y1), L.rackExpanded);
    for (int i = 0; i < L.splitterCount; ++i) {
        const ui::SplitterSpec& sp = L.splitters[i];
        layoutSplitter(sp.id, sp.centreY, splitterValue(settings, sp.target), sp.currentPx, sp.minUnits, sp.maxUnits,
                       sp.collapses ? &settings.decksCollapsed : nullptr);
    }
    settleTrackDragOrigin();
    if (!pcTreeBuilt) rebuildPcTree();
    if (L.browser.shown) drawBrowser(ImVec2(L.browser.x0, L.browser.y0), ImVec2(L.browser.x1, L.browser.y1));

    // 10. Status bar.
    drawStatusBar(ImVec2(L.statusBar.x0, L.statusBar.y0), ImVec2(L.statusBar.x1, L.statusBar.y1));

    // 11. Page fade; the very first frame does not fade.
    if (mainView != lastMainView) {
        if (lastMainView >= 0) viewSwitchTime = now;
        lastMainView = mainView;
    }
    const int fade = ui::pageFadeAlpha(now - viewSwitchTime);
    if (fade > 0)
        dl->AddRectFilled(ImVec2(L.fade.x0, L.fade.y0), ImVec2(L.fade.x1, L.fade.y1),
                          ui::withAlpha(pal.windowBg, fade));

    // 12. Windows, in their fixed order (later ones above earlier ones).
    confirmLoadOnPlayingDeck();
    if (showRecordingDialog) drawRecordingDialog();
    if (showAudioSetup) drawAudioSetup();
    if (showControllerWindow) drawControllerWindow();
    if (showPreferences) drawPreferences();
    if (showAbout) drawAbout();
    if (showScheduler) drawScheduler();
    if (showMixLabWindow && mainView != 3) drawMixLabWindow();
    if (showOrganizer) drawOrganizePanel();

    if (vdjDialogOpen) drawVdjImportDialog();

    ImGui::End();
}

} // namespace zol
