// The waveform views driven with the mouse through the real main window: the zoomed waveform's
// wheel zoom (kept and saved), its menu (header, clicks before the start, "a bar starts here"
// down to the library file), the mouse scratch, the overview's seeking, and the compact deck's
// CUE button.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/text.h"
#include "tests/library/library_test_env.h"
#include "tests/ui/decks/deck_view_test_app.h"

namespace zol::decktest {

namespace {

struct Box {
    ImVec2 min, max;
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
    float width() const { return max.x - min.x; }
};

class WaveformViews : public DeckViewTest {
protected:
    // A loaded track with a waveform summary (level 150 in every band).
    TrackPtr loadedWithSummary(int deck, double bpm, const std::wstring& path = L"", double seconds = 30.0) {
        const std::wstring p = path.empty() ? (deck == 0 ? L"/nonexistent/a.wav" : L"/nonexistent/b.wav") : path;
        TrackPtr t = makeTrack(p, bpm, seconds);
        t->waveform.resize(size_t(t->frameCount / 128));
        for (WaveformCell& c : t->waveform) c = WaveformCell{200, 150, 150, 150, 150};
        deliver(deck, t);
        frame();
        return t;
    }
    // The zoomed waveform of a deck in the waveform row (info column 64 u).
    Box zoomRect(int deck) const {
        const ui::LayoutRect& r = mainLayout().waveforms;
        const float R = (r.height() - 6) / 2;
        const float y0 = r.y0 + float(deck) * (6 + R);
        return Box{ImVec2(r.x0 + 64 + 1, y0 + 1), ImVec2(r.x1 - 1, y0 + R - 1)};
    }
    Box overviewStrip(int deck) const {
        const ui::DeckLayout L = deckLayout(deck);
        return Box{ImVec2(L.left, L.top + L.headerH + 8), ImVec2(L.xR, L.top + L.headerH + 8 + L.overviewH)};
    }
    // One frame whose rendered texts (windows, menus, tooltips) are returned.
    std::string loggedFrame() {
        std::string text;
        h->rawFrame([&] {
            ImGui::LogToBuffer();
            app->drawMainWindow();
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        AudioCommand c;
        while (app->engine.commands.take(c)) sent.push_back(c);
        return text;
    }
    ImGuiWindow* openPopup() const {
        ImGuiContext& g = *GImGui;
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }
    // Clicks the menu item `label` of the open popup.
    bool clickMenuItem(const char* label) {
        ImGuiWindow* w = openPopup();
        if (!w) return false;
        const ImVec2 p = findInColumn(w, label, w->Pos.x + 30, w->Pos.y, w->Pos.y + w->Size.y, 2);
        if (p.x < 0) return false;
        click(p);
        return true;
    }
};

TEST_F(WaveformViews, WheelZoomStaysWithinTwoAndThirtyTwoSecondsAndIsSaved) {
    loadedWithSummary(0, 120.0);
    app->settings.waveZoomSec = 2.5f;
    h->mouseMove(zoomRect(0).centre());
    uiFrame();
    h->wheel(1.0f);
    uiFrame();
    EXPECT_FLOAT_EQ(app->settings.waveZoomSec, 2.0f);
    h->wheel(1.0f);
    uiFrame();
    EXPECT_FLOAT_EQ(app->settings.waveZoomSec, 2.0f);
    app->settings.waveZoomSec = 30.0f;
    h->wheel(-1.0f);
    uiFrame();
    EXPECT_FLOAT_EQ(app->settings.waveZoomSec, 32.0f);
    Settings back;
    back.load();
    EXPECT_FLOAT_EQ(back.waveZoomSec, 32.0f);

    // A hand-edited zero or negative zoom draws as 2 s and the wheel starts from there.
    for (float bad : {0.0f, -5.0f}) {
        app->settings.waveZoomSec = bad;
        uiFrames(2);
        h->wheel(-1.0f);
        uiFrame();
        EXPECT_FLOAT_EQ(app->settings.waveZoomSec, 2.5f) << bad;
    }
}

TEST_F(WaveformViews, MenuHeaderOnTheBeatOrExact) {
    loadedWithSummary(0, 120.0);
    uiFrame();
    const Box z = zoomRect(0);
    ASSERT_TRUE(app->engine.controls[0].quantize.load());
    // Right of the playhead (position 0): 37 px at the view's scale.
    click(ImVec2(z.centre().x + 37, z.centre().y), 1);
    std::string text = loggedFrame();
    const double T = app->zoomMenuTime[0];
    EXPECT_GT(T, 0.0);
    const double beat = 0.5;
    const double snapped = std::round(T / beat) * beat;
    EXPECT_NE(text.find("En " + formatTime(snapped, true) + " (en el pulso)"), std::string::npos) << text;
    EXPECT_NE(text.find("Poner el hot cue 1 aquí"), std::string::npos);
    click(ImVec2(5, 1070));  // a click elsewhere closes the menu
    ASSERT_EQ(openPopup(), nullptr);

    // Quantize off: the exact time. Left of the track's start: 0.
    app->engine.controls[0].quantize.store(false);
    click(ImVec2(z.min.x + 20, z.centre().y), 1);
    text = loggedFrame();
    EXPECT_LT(app->zoomMenuTime[0], 0.0);
    EXPECT_NE(text.find("En " + formatTime(0.0, true)), std::string::npos) << text;
    EXPECT_EQ(text.find("(en el pulso)"), std::string::npos);
}

TEST_F(WaveformViews, BarStartsHereMovesTheGridAndStoresOnlyIt) {
    const std::wstring path = L"/nonexistent/rejilla.wav";
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        LibraryTrack t;
        t.path = path;
        t.title = "Rejilla";
        app->library.upsertTrack(std::move(t));
        app->library.markChanged();
    }
    loadedWithSummary(0, 120.0, path);
    uiFrame();
    // The library learns cues and a key after the load: the deck's copy is older than the record.
    {
        TrackAnalysis a;
        ASSERT_TRUE(app->library.getAnalysis(path, a));
        a.cue = 1.5;
        a.hotCues = {2.0, 4.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
        a.key = 7;
        a.keyAnalyzed = true;
        app->library.setAnalysis(path, a);
    }
    app->library.waitForBackgroundSave();
    app->library.save();
    const std::string db = std::filesystem::path(Library::databasePath()).string();
    const std::string where = " FROM tracks WHERE path='/nonexistent/rejilla.wav'";
    const std::string sql = "SELECT cue, hotcues, musical_key" + where;
    const std::string cuesBefore = queryDatabase(db, sql);
    ASSERT_NE(cuesBefore.find("|7|"), std::string::npos) << cuesBefore;

    const Box z = zoomRect(0);
    click(ImVec2(z.centre().x + 61, z.centre().y), 1);
    uiFrame();
    const double T = app->zoomMenuTime[0];
    ASSERT_TRUE(clickMenuItem("Empieza un compás aquí (ajustar la rejilla)"));
    uiFrame();
    const double expected = std::fmod(T, 2.0);
    EXPECT_NEAR(app->decks[0].analysis.anchor, expected, 1e-9);
    EXPECT_EQ(app->decks[0].analysis.analysisVersion, int32_t(GridUser));
    EXPECT_NEAR(app->engine.controls[0].firstBeat.load(), expected, 1e-9);
    EXPECT_EQ(app->status.text, "Rejilla ajustada: primer tiempo de compás en " + formatTime(T, true) + ".");
    EXPECT_FALSE(app->status.warning);
    app->library.waitForBackgroundSave();
    app->library.markChanged();
    app->library.save();
    EXPECT_EQ(queryDatabase(db, "SELECT bpm, analyzed" + where), "120.0|3|\n");
    EXPECT_NEAR(std::stod(queryDatabase(db, "SELECT anchor" + where)), expected, 1e-9);
    EXPECT_EQ(queryDatabase(db, sql), cuesBefore);
}

TEST_F(WaveformViews, MouseScratchFollowsTheHand) {
    loadedWithSummary(0, 120.0);
    const Box z = zoomRect(0);
    app->settings.waveZoomSec = z.width() / 100.0f;  // 100 pixels per second
    uiFrame();
    press(z.centre());
    DeckControls& c = app->engine.controls[0];
    EXPECT_TRUE(c.jogTouched.load());
    EXPECT_EQ(c.scratchRate.load(), 0.0f);
    EXPECT_TRUE(app->decks[0].held);
    ImVec2 p = z.centre();
    for (int i = 0; i < 3; ++i) {
        p.x += 10;
        h->mouseMove(p);
        uiFrame();
        EXPECT_NEAR(c.scratchRate.load(), -6.0f, 1e-3f);
    }
    p.x += 30;
    h->mouseMove(p);
    uiFrame();
    EXPECT_EQ(c.scratchRate.load(), -8.0f);
    p.x -= 40;
    h->mouseMove(p);
    uiFrame();
    EXPECT_EQ(c.scratchRate.load(), 8.0f);
    release();
    EXPECT_FALSE(c.jogTouched.load());
    EXPECT_EQ(c.scratchRate.load(), 0.0f);
    EXPECT_FALSE(app->decks[0].held);
}

TEST_F(WaveformViews, OverviewSeeksOnlyOnFramesThatMoved) {
    TrackPtr t = loadedWithSummary(0, 120.0);
    uiFrame();
    const Box o = overviewStrip(0);
    const ImVec2 p(o.min.x + o.width() / 4, o.centre().y);
    press(p);
    ASSERT_EQ(count(7), 1);
    const AudioCommand* first = nullptr;
    for (const AudioCommand& c : sent)
        if (c.code == 7) first = &c;
    ASSERT_NE(first, nullptr);
    const double framesPerPixel = double(t->frameCount) / std::floor(o.width());
    EXPECT_NEAR(first->value, (p.x - o.min.x) * framesPerPixel, framesPerPixel);
    uiFrames(3);
    EXPECT_EQ(count(7), 1);
    h->mouseMove(ImVec2(p.x + 5, p.y));
    uiFrame();
    EXPECT_EQ(count(7), 2);
    h->mouseMove(ImVec2(p.x + 5, p.y + 3));  // vertical only
    uiFrame();
    EXPECT_EQ(count(7), 2);
    h->mouseMove(ImVec2(o.min.x - 50, p.y));  // beyond the start: clamped to 0
    uiFrame();
    EXPECT_EQ(count(7), 3);
    EXPECT_EQ(sent.back().code, 7);
    EXPECT_EQ(sent.back().value, 0.0);
    release();
    uiFrames(2);
    EXPECT_EQ(count(7), 3);
}

TEST_F(WaveformViews, CompactCueSendsOnePressAndOneReleaseWhenThePointerLeaves) {
    loadedWithSummary(0, 120.0);
    app->mainView = 2;
    app->settings.showWaves = false;
    uiFrame();
    const ui::LayoutRect& r = mainLayout().compactDeck;
    ASSERT_TRUE(r.shown);
    const float cardW = (r.width() - 8) / 2;
    const float bw = std::min(56.0f, std::max(40.0f, 0.075f * cardW));
    const float bh = std::min(r.height() / 2, 34.0f);
    const float cueX = r.x0 + cardW - 8 - 3 * bw - 10;
    press(ImVec2(cueX + bw / 2, r.y0 + 7 + bh / 2));
    EXPECT_EQ(count(5), 1);
    h->mouseMove(ImVec2(5, 1070));
    uiFrames(2);
    EXPECT_EQ(count(6), 0);
    release();
    uiFrames(2);
    EXPECT_EQ(count(5), 1);
    EXPECT_EQ(count(6), 1);
    // The card takes dropped files for the deck; the hidden row takes none.
    const ScreenRect& row = app->deckDropRects[1];
    EXPECT_EQ(row.x0, row.x1);
    EXPECT_EQ(app->deckDropRects[0].x0, r.x0);
}

TEST_F(WaveformViews, AFullRingDropsASeekAndTheNextMoveSendsAgain) {
    loadedWithSummary(0, 120.0);
    uiFrame();
    const Box o = overviewStrip(0);
    const ImVec2 p(o.min.x + 40, o.centre().y);
    press(p);
    ASSERT_EQ(count(7), 1);
    AudioCommand filler;
    filler.code = 30;
    filler.deck = 7;
    while (app->engine.commands.push(filler)) {
    }
    h->mouseMove(ImVec2(p.x + 6, p.y));
    h->rawFrame([&] { app->drawMainWindow(); });  // the seek finds the ring full
    EXPECT_TRUE(app->status.warning);
    AudioCommand c;
    while (app->engine.commands.take(c)) sent.push_back(c);
    EXPECT_EQ(count(7), 1);
    h->mouseMove(ImVec2(p.x + 12, p.y));
    uiFrame();
    EXPECT_EQ(count(7), 2);
    release();
}

TEST_F(WaveformViews, UnusableTracksDrawWithoutHarm) {
    // Shorter than 1 ms, no summary, an absurd grid; then a summary with a sample rate of 0.
    TrackPtr t = makeTrack(L"/nonexistent/corta.wav", 120.0, 0.0005);
    deliver(0, t);
    frame();
    app->decks[0].analysis.bpm = 1e300;
    app->decks[0].analysis.anchor = std::numeric_limits<double>::quiet_NaN();
    app->decks[0].mixOut = 0.0001;
    app->engine.status[0].hotCues[0].store(1e300);
    loadedWithSummary(1, 120.0);
    app->settings.waveZoomSec = -4.0f;
    app->settings.waveStyle = 2;
    for (int view : {0, 2}) {
        app->mainView = view;
        uiFrames(2);
        EXPECT_GT(h->lastVertexCount(), 0);
    }
    app->settings.showWaves = false;
    uiFrames(2);
    EXPECT_TRUE(app->analyzeOverview(0).barClass.empty());
    // Seeking over the tiny track stays within it.
    app->mainView = 0;
    app->settings.showWaves = true;
    uiFrame();
    const Box o = overviewStrip(0);
    press(ImVec2(o.max.x - 2, o.centre().y));
    release();
    for (const AudioCommand& c : sent)
        if (c.code == 7 && c.deck == 0) EXPECT_LE(c.value, double(t->frameCount));
}

}  // namespace

}  // namespace zol::decktest
