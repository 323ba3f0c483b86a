// Writing mixer, library, playlist, rack, effect-unit, automix, recording and skin controls
// through the controller host on the headless App.
#include "tests/controllers/controller_host_test_app.h"

#include "tests/fixtures/audio_fixtures.h"

#include <mutex>

namespace zol::hosttest {
namespace {

// Both controls map -1..1 linearly onto 0..1 as (v + 1) / 2, so 0.0 gives 0.5. The 7.0 case would
// give 4.0 and has to be clamped to 1.0.
TEST_F(HostAppTest, CrossfaderAndHeadphoneMixMapMinusOneToOne) {
    const std::pair<double, float> cases[] = {{-1.0, 0.0f}, {0.0, 0.5f}, {1.0, 1.0f}, {7.0, 1.0f}};
    for (const auto& [v, w] : cases) {
        host->set("[Master]", "crossfader", v);
        EXPECT_EQ(app->engine.crossfader.load(), w) << v;
        host->set("[Mixer]", "headMix", v);
        EXPECT_EQ(app->engine.headphoneMix.load(), w) << v;
    }
    app->engine.crossfader.store(0.5f);
    // The small step is 0.005 on the engine's 0..1 scale: 0.5 becomes 0.495.
    host->set("[Master]", "crossfader_down_small", 1.0);
    EXPECT_NEAR(app->engine.crossfader.load(), 0.495f, 1e-6);
    // Starting at 0.98 leaves less room than one full step, so an exact 1.0 shows that the step
    // stops at the end of the range.
    app->engine.crossfader.store(0.98f);
    host->set("[Master]", "crossfader_up", 1.0);
    EXPECT_EQ(app->engine.crossfader.load(), 1.0f);
    host->set("[Master]", "crossfader_up", 0.0);  // a release does nothing
    EXPECT_EQ(app->engine.crossfader.load(), 1.0f);
    host->set("[Master]", "crossfader_set_default", 1.0);
    EXPECT_EQ(app->engine.crossfader.load(), 0.5f);
}

TEST_F(HostAppTest, MasterAndHeadphoneGains) {
    host->set("[Master]", "volume", 1.0);
    // The control and engine scales differ: a control value of 1.0 is stored as 0.5, and reading
    // must undo that conversion to give 1.0 again.
    EXPECT_NEAR(app->engine.masterVolume.load(), 0.5f, 1e-6);
    EXPECT_NEAR(host->get("[Master]", "volume"), 1.0, 1e-5);
    // The default is an engine value of 0.8, not the 0.5 that writing 1.0 to the control gives.
    host->set("[Master]", "gain_set_default", 1.0);
    EXPECT_EQ(app->engine.masterVolume.load(), 0.8f);
    host->set("[Master]", "headGain_set_default", 1.0);
    EXPECT_EQ(app->engine.headphoneVolume.load(), 0.7f);
    host->set("[Master]", "headGain", 5.011872336272722);
    EXPECT_NEAR(app->engine.headphoneVolume.load(), 1.0f, 1e-6);
    // setValue returns whether the host knows the key, not whether a value changed.
    EXPECT_TRUE(host->setValue("[Master]", "num_decks", 4.0));  // read-only, accepted
    EXPECT_FALSE(host->setValue("[Master]", "no_such_key", 1.0));
    host->set("[Master]", "maximize_library", 1.0);
    EXPECT_EQ(app->mainView, 2);
    // This key in another group acts on the same mainView, so it can undo what maximize_library
    // did.
    host->set("[Skin]", "show_maximized_library", 0.0);
    EXPECT_EQ(app->mainView, 0);
}

TEST_F(HostAppTest, LibraryMovesRoundAndAutomixListTakesTheSelection) {
    for (int i = 0; i < 10; ++i) {
        TrackRow r;
        r.path = L"/m/r" + std::to_wstring(i) + L".mp3";
        app->trackRows.push_back(r);
    }
    app->currentRow = 5;
    // The value is a signed number of rows: 5 - 3 = 2. The selected path has to move along with
    // the row.
    host->set("[Library]", "MoveVertical", -3.0);
    EXPECT_EQ(app->currentRow, 2);
    EXPECT_EQ(app->selectedPath, L"/m/r2.mp3");
    // A move of zero rows still counts as handled, so it must return true.
    EXPECT_TRUE(host->setValue("[Library]", "MoveVertical", 0.0));
    EXPECT_EQ(app->currentRow, 2);
    // Fractional moves are rounded: 1.6 becomes 2, taking row 2 to row 4. Truncation would stop at
    // row 3.
    host->set("[Playlist]", "SelectTrackKnob", 1.6);
    EXPECT_EQ(app->currentRow, 4);
    // A double this large fits no integer type, and converting it directly is undefined behaviour,
    // so it must be limited first.
    host->set("[Library]", "MoveVertical", -1e300);  // saturates at the first row
    EXPECT_EQ(app->currentRow, 0);

    const int list = app->playlistIndex("Automix");
    {
        // The lock lives only in this block, so it is released before the host calls below change
        // the same playlist.
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.playlists[size_t(list)].paths = {L"/m/x.mp3", L"/m/y.mp3"};
    }
    // Only the path is set and currentRow stays at 0, so finding r4 in the list shows that the add
    // uses selectedPath, not the row.
    app->selectedPath = L"/m/r4.mp3";
    const int64_t revision = app->library.revision.load();
    host->set("[Library]", "AutoDjAddTop", 1.0);
    host->set("[Playlist]", "AutoDjAddBottom", 1.0);
    host->set("[Playlist]", "AutoDjAddBottom", 0.0);  // a release adds nothing
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        // Top inserts before x and y, bottom appends after them. The same track may appear twice.
        const std::vector<std::wstring> want = {L"/m/r4.mp3", L"/m/x.mp3", L"/m/y.mp3", L"/m/r4.mp3"};
        EXPECT_EQ(app->library.playlists[size_t(list)].paths, want);
    }
    EXPECT_GT(app->library.revision.load(), revision);
    // With nothing selected nothing changes.
    app->selectedPath.clear();
    host->set("[Library]", "AutoDjAddTop", 1.0);
    std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
    EXPECT_EQ(app->library.playlists[size_t(list)].paths.size(), 4u);
}

TEST_F(HostAppTest, EffectUnitsCycleAndSwitchTheDeckEffect) {
    DeckControls& b = app->engine.controls[1];
    // Unit 2 drives the second deck, and switching it on must also leave effect type 1 chosen.
    // Unit 4 below acts on the same deck.
    host->set("[EffectRack1_EffectUnit2]", "enabled", 1.0);
    EXPECT_EQ(b.fxType.load(), 1);
    EXPECT_TRUE(b.fxOn.load());
    host->set("[EffectRack1_EffectUnit4]", "enabled", 0.0);
    EXPECT_FALSE(b.fxOn.load());

    DeckControls& a = app->engine.controls[0];
    // Cycling forward covers 1 to 20 and skips 0: the pairs fit from % 20 + 1, so 20 wraps to 1
    // and 7 goes to 8.
    const std::pair<int32_t, int32_t> nexts[] = {{20, 1}, {0, 1}, {7, 8}};
    for (const auto& [from, to] : nexts) {
        a.fxType.store(from);
        host->set("[EffectRack1_EffectUnit1]", "next_chain", 1.0);
        EXPECT_EQ(a.fxType.load(), to) << from;
    }
    // Backward, the pairs fit (from + 18) % 20 + 1: 1 wraps to 20, while 0 gives 19.
    const std::pair<int32_t, int32_t> prevs[] = {{1, 20}, {0, 19}, {2, 1}};
    for (const auto& [from, to] : prevs) {
        a.fxType.store(from);
        host->set("[EffectRack1_EffectUnit1]", "prev_chain", 1.0);
        EXPECT_EQ(a.fxType.load(), to) << from;
    }
    a.fxType.store(3);
    // A preset number past 20 is ignored, not clamped, so type 3 stays.
    host->set("[EffectRack1_EffectUnit1]", "loaded_chain_preset", 21.0);
    EXPECT_EQ(a.fxType.load(), 3);
    host->set("[EffectRack1_EffectUnit1]", "loaded_chain_preset", 1e30);
    EXPECT_EQ(a.fxType.load(), 3);
    // Presets are truncated, unlike the library knob, which rounds: 5.7 selects 5.
    host->set("[EffectRack1_EffectUnit1]", "loaded_chain_preset", 5.7);
    EXPECT_EQ(a.fxType.load(), 5);
    host->set("[EffectRack1_EffectUnit1_Effect1]", "loaded_effect", -0.5);  // truncates to 0
    EXPECT_EQ(a.fxType.load(), 0);
    // The selector moves relative to the current type, and a negative value steps back, so 0
    // becomes 19 as with prev_chain.
    host->set("[EffectRack1_EffectUnit1]", "chain_preset_selector", -1.0);
    EXPECT_EQ(a.fxType.load(), 19);
    host->set("[EffectRack1_EffectUnit1_Effect1]", "meta", 2.0);
    EXPECT_EQ(a.fxAmount.load(), 1.0f);
    host->set("[EffectRack1_EffectUnit1]", "clear", 1.0);
    EXPECT_EQ(a.fxType.load(), 0);
    EXPECT_FALSE(a.fxOn.load());
    // The deck comes from the channel in the key, not from the unit number: unit 3 switches on the
    // second deck here.
    host->set("[EffectRack1_EffectUnit3]", "group_[Channel2]_enable", 1.0);
    EXPECT_TRUE(b.fxOn.load());
    EXPECT_FALSE(host->setValue("[EffectRack1_EffectUnit1]", "group_[Channel5]_enable", 1.0));

    // Writes to effects other than the first have no equivalent and are stored; reading their
    // "meta" still answers the fixed 0.5 (the read has an equivalent).
    EXPECT_FALSE(host->setValue("[EffectRack1_EffectUnit1_Effect2]", "meta", 0.3));
    host->set("[EffectRack1_EffectUnit1_Effect2]", "meta", 0.3);
    // A size of one also shows that the earlier set calls in this test stored nothing.
    EXPECT_EQ(host->storedValues.size(), 1u);
    EXPECT_EQ(host->get("[EffectRack1_EffectUnit1_Effect2]", "meta"), 0.5);
    host->set("[EffectRack1_EffectUnit1_Effect2]", "parameter3", 0.3);
    EXPECT_EQ(host->get("[EffectRack1_EffectUnit1_Effect2]", "parameter3"), 0.3);

    a.fxType.store(2);
    b.fxType.store(4);
    // The write reaches the deck whose type is 2 and must leave the one with type 4 alone.
    host->set("[Flanger]", "lfoDepth", 0.25);
    EXPECT_EQ(a.fxAmount.load(), 0.25f);
    EXPECT_NE(b.fxAmount.load(), 0.25f);
}

TEST_F(HostAppTest, QuickEffectIsTheFilterWithADeadZone) {
    DeckControls& a = app->engine.controls[0];
    // The filter is 2 * v - 1, so 0.6 gives 0.2. The next write, 0.505, would give 0.01, which
    // falls in the dead zone and becomes exactly 0.
    host->set("[QuickEffectRack1_[Channel1]]", "super1", 0.6);
    EXPECT_NEAR(a.filter.load(), 0.2f, 1e-6);
    host->set("[QuickEffectRack1_[Channel1]]", "super1", 0.505);
    EXPECT_EQ(a.filter.load(), 0.0f);
    host->set("[QuickEffectRack1_[Channel1]_Effect1]", "meta", 0.0);
    EXPECT_EQ(a.filter.load(), -1.0f);
    // Disabling returns the filter to neutral. It stood at -1 just before, so the change is
    // visible.
    host->set("[QuickEffectRack1_[Channel1]]", "enabled", 0.0);
    EXPECT_EQ(a.filter.load(), 0.0f);
    // meta of the plain form has no equivalent.
    EXPECT_FALSE(host->setValue("[QuickEffectRack1_[Channel1]]", "meta", 0.9));
    EXPECT_FALSE(host->setValue("[QuickEffectRack1_[Channel3]]", "super1", 0.9));
    host->set("[EqualizerRack1_[Channel2]_Effect1]", "parameter2", 2.0);
    EXPECT_NEAR(app->engine.controls[1].eqMid.load(), 0.75f, 1e-6);
}

TEST_F(HostAppTest, ToggleRecordingTwiceStartsAndStops) {
    fixtures::TempDir recDir;
    // The folder must be set before the first toggle, which starts the recorder at once.
    app->settings.recFolder = recDir.path + "/grabaciones";
    host->set("[Recording]", "toggle_recording", 1.0);
    ASSERT_TRUE(app->recorder.running());
    EXPECT_EQ(host->get("[Recording]", "status"), 2.0);
    // One audio period runs while recording, so start and stop are not back to back.
    audioPeriod(480);
    host->set("[Recording]", "toggle_recording", 0.0);  // a release does nothing
    EXPECT_TRUE(app->recorder.running());
    host->set("[Recording]", "toggle_recording", 1.0);
    EXPECT_FALSE(app->recorder.running());
    EXPECT_EQ(host->get("[Recording]", "status"), 0.0);
    EXPECT_FALSE(app->lastRecordingPath.empty());
}

TEST_F(HostAppTest, AutoDjEnabledFollowsTheAutomixSwitch) {
    EXPECT_EQ(host->get("[AutoDJ]", "enabled"), 0.0);
    // Writing the state it already has is still handled and must not switch automix on.
    EXPECT_TRUE(host->setValue("[AutoDJ]", "enabled", 0.0));
    EXPECT_FALSE(app->automix.on);
    EXPECT_FALSE(host->setValue("[AutoDJ]", "fade_now", 1.0));
}

} // namespace
} // namespace zol::hosttest
