// Every input reaches a deck action the same way: the deck view clicked in the real main window,
// the built-in MIDI table and a controller script through the real interpreter queue the same
// commands for play, CUE, loops, rolls and hot cues; on an empty deck the view offers none of
// them and a script writes none, while the MIDI table queues them as for a loaded deck (the
// engine ignores them there, and a press right after a load request acts on the new track),
// play excepted, which the toggle refuses without a track; the headphone cue, key lock and SYNC switch the same way from every path, and the
// pitch moves the same way from every path, taking only a deck that follows the other out of SYNC.
#include "controllers/controller_host.h"
#include "controllers/script_controller.h"
#include "midi/midi_actions.h"
#include "tests/controllers/script_test_util.h"
#include "tests/ui/decks/deck_tabs_view.h"
#include "ui/decks/deck_tab_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace zol::decktest {
namespace {

// What reached the ring, as the engine reads it. The value of a roll end means nothing to the
// engine, so it is left out.
struct Sent {
    int code;
    double value;
    int arg;
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << "{" << s.code << ", " << s.value << ", " << s.arg << "}";
}

class DeckActionPaths : public DeckTabsTest {
protected:
    void SetUp() override {
        DeckTabsTest::SetUp();
        // A mapping whose script does nothing of its own: the test's lines run in its interpreter.
        setenv("ZOL_MANDOS_DIR", mandos.path.c_str(), 1);
        const std::pair<const char*, std::string> files[] = {
            {"common-controller-scripts.js", "var script = {};\n"},
            {"t.js", "var T = { init: function () {} };\n"},
            {"t.midi.xml", scripttest::mappingXml({{"t.js", "T"}})}};
        for (const auto& [name, bytes] : files) std::ofstream(mandos.file(name), std::ios::binary) << bytes;
        host = std::make_unique<ControllerHost>(app.get());
        sc = std::make_unique<ScriptController>(host.get());
        sc->clock = scripttest::testClock;
        ASSERT_TRUE(sc->load("t.midi.xml", "Prueba", -1));
    }
    void TearDown() override {
        sc.reset();
        host.reset();
        unsetenv("ZOL_MANDOS_DIR");
        DeckTabsTest::TearDown();
    }

    // The commands queued since the last call (the views' frames collect theirs into `sent`).
    std::vector<Sent> taken() {
        AudioCommand c;
        while (app->engine.commands.take(c)) sent.push_back(c);
        std::vector<Sent> out;
        for (const AudioCommand& a : sent)
            out.push_back(Sent{a.code, a.code == CmdRollEnd ? 0.0 : a.value, a.arg});
        sent.clear();
        return out;
    }

    void midi(int deck, const char* action, bool pressed, float value = 0.0f) {
        app->dispatchMidiCommand(MidiCommand{midiActionIndex(action), deck, pressed, value, 0});
    }
    void script(int deck, const std::string& key, double value) {
        const std::string js = "engine.setValue('[Channel" + std::to_string(deck + 1) + "]', '" + key + "', " +
                               std::to_string(value) + ");";
        ASSERT_TRUE(sc->evalSource(js, "<prueba>", 0.5));
    }

    void loopTab(int deck) { click(tab(deck, ui::kTabLoop)); }
    // The hot-cue menu opened with a right click on pad `i`, and its "Borrar el hot cue" clicked.
    void clearFromMenu(int deck, int i) {
        click(pad(deck, i), 1);
        ImGuiWindow* popup = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
        if (!popup) return;  // an empty deck opens no menu
        const ImVec2 del = findInColumn(popup, "Borrar el hot cue", popup->Pos.x + 40, popup->Pos.y,
                                        popup->Pos.y + popup->Size.y);
        if (del.y >= 0.0f) click(del);
    }

    fixtures::TempDir mandos;  // the mappings' folder
    std::unique_ptr<ControllerHost> host;
    std::unique_ptr<ScriptController> sc;
};

struct ActionCase {
    const char* name;
    std::function<void(int)> prepare;  // engine state the action needs
    std::function<void(int)> view;
    std::function<void(int)> midi;
    std::function<void(int)> script;
    std::vector<Sent> expected;
    bool midiQueuesOnAnEmptyDeck = true;  // false: the MIDI table's own rule refuses it there
};


TEST_F(DeckActionPaths, TransportLoopsRollsAndHotCuesAreOneActionOnEveryPath) {
    const auto none = [](int) {};
    // The LOOP tab's buttons: row 0 holds the seven lengths, row 1 IN, OUT, ½, ×2, SALIR and QUANT.
    const auto loopButton = [this](int row, int index) {
        return [this, row, index](int d) {
            loopTab(d);
            click(rowButton(d, row, row == 0 ? 7 : 6, index));
        };
    };
    const auto midiPress = [this](const char* action) { return [this, action](int d) { midi(d, action, true); }; };
    const auto scriptPress = [this](const char* key) { return [this, key](int d) { script(d, key, 1); }; };
    // Held and let go.
    const auto midiHeld = [this](const char* action) {
        return [this, action](int d) {
            midi(d, action, true);
            midi(d, action, false);
        };
    };
    const auto scriptHeld = [this](const char* key) {
        return [this, key](int d) {
            script(d, key, 1);
            script(d, key, 0);
        };
    };
    const std::vector<ActionCase> cases = {
        {"play on a stopped deck", none,
         [this](int d) {
             const ui::DeckLayout L = deckLayout(d);
             click(ImVec2(L.playX + L.playW / 2, L.rowY + L.rowH / 2));
         },
         midiPress("play"), scriptPress("play"), {{CmdPlayPause, 0.0, 0}}, false},
        {"CUE pressed and released", none,
         [this](int d) {
             press(cueButton(d));
             release();
         },
         midiHeld("cue"), scriptHeld("cue_default"),
         {{CmdCuePress, 0.0, 0}, {CmdCueRelease, 0.0, 0}}},
        {"loop of 4 beats", none, loopButton(0, 4), midiPress("loop4"), scriptPress("beatloop_4_activate"),
         {{CmdBeatLoop, 4.0, 0}}},
        {"loop in", none, loopButton(1, 0), midiPress("loopin"), scriptPress("loop_in"), {{CmdLoopIn, 0.0, 0}}},
        {"loop out", none, loopButton(1, 1), midiPress("loopout"), scriptPress("loop_out"), {{CmdLoopOut, 0.0, 0}}},
        {"loop exit", [this](int d) { app->engine.status[size_t(d)].loopActive.store(true); }, loopButton(1, 4),
         midiPress("loopexit"), scriptPress("loop_remove"), {{CmdLoopOff, 0.0, 0}}},
        {"roll of 1/4 beat held and released", none,
         [this](int d) {
             click(tab(d, ui::kTabRoll));
             press(rowButton(d, 0, 4, 2));
             release();
         },
         midiHeld("rollquarter"), scriptHeld("beatlooproll_0.25_activate"),
         {{CmdLoopRoll, 0.25, 0}, {CmdRollEnd, 0.0, 0}}},
        {"hot cue 2", none, [this](int d) { click(pad(d, 1)); }, midiPress("hot2"), scriptPress("hotcue_2_activate"),
         {{CmdHotCue, 0.0, 1}}},
        {"hot cue 2 cleared", [this](int d) { app->engine.status[size_t(d)].hotCues[1].store(44100.0); },
         [this](int d) { clearFromMenu(d, 1); },
         [this](int d) {
             midi(d, "shift", true);
             midi(d, "hot2", true);
             midi(d, "shift", false);
         },
         scriptPress("hotcue_2_clear"), {{CmdDeleteHotCue, 0.0, 1}}},
    };
    loaded(0, 120.0);
    ASSERT_FALSE(app->decks[1].track);
    uiFrame();
    for (const ActionCase& c : cases) {
        for (int d = 0; d < 2; ++d) {
            const char* deckName = d == 0 ? "deck A (loaded)" : "deck B (empty)";
            using Path = std::function<void(int)>;
            const std::vector<std::pair<const char*, const Path*>> paths = {
                {"view", &c.view}, {"MIDI", &c.midi}, {"script", &c.script}};
            for (const auto& [pathName, path] : paths) {
                const bool queues = d == 0 || (path == &c.midi && c.midiQueuesOnAnEmptyDeck);
                const std::vector<Sent> expected = queues ? c.expected : std::vector<Sent>{};
                c.prepare(d);
                taken();
                (*path)(d);
                EXPECT_EQ(taken(), expected) << c.name << " from the " << pathName << " on " << deckName;
            }
        }
    }
}

TEST_F(DeckActionPaths, HeadphoneCueKeyLockAndSyncSwitchTheSameWayFromEveryPath) {
    struct SwitchCase {
        const char* name;
        std::function<void()> reset;
        std::function<bool()> on;
        std::function<void()> view, midi, script;
        bool expected;
    };
    const auto mixerCue = [this](int d) {
        const ui::MixerLayout M = mixer();
        ImFont* f = ImGui::GetFont();
        const float labelW =
            std::max(f->CalcTextSizeA(11, 1e9f, 0, "SPACE").x, f->CalcTextSizeA(11, 1e9f, 0, "FILTER").x);
        const ui::ChannelStripLayout S =
            ui::channelStripLayout(d, M.stripX[size_t(d)], M.stripTop, M.stripW, M.stripH, 1.0f, labelW);
        click(ImVec2(S.x + (S.faderW + 16) / 2, S.y + S.h - 12));
    };
    // KEY LOCK opens the KEY tab's first row, 2b + 6 wide.
    const auto keyLockButton = [this](int d) {
        click(tab(d, ui::kTabKey));
        const TabArea t = tabArea(d);
        click(ImVec2(t.x + (t.width - 30) / 6, t.row1 + t.r / 2));
    };
    const auto syncButton = [this](int d) {
        const ui::DeckLayout L = deckLayout(d);
        click(ImVec2(L.syncX + L.syncW / 2, L.rowY + L.rowH / 2));
    };
    const auto syncCase = [&](const char* name, bool expected) {
        return SwitchCase{name, [this] { app->setSync(0, false); }, [this] { return app->decks[0].sync; },
                          [&] { syncButton(0); }, [this] { midi(0, "sync", true); },
                          [this] { script(0, "sync_enabled", 1); }, expected};
    };
    const std::vector<SwitchCase> cases = {
        {"headphone cue of an empty deck", [this] { app->engine.controls[1].pfl.store(false); },
         [this] { return app->engine.controls[1].pfl.load(); }, [&] { mixerCue(1); }, [this] { midi(1, "pfl", true); },
         [this] { script(1, "pfl", 1); }, true},
        {"key lock", [this] { app->engine.controls[0].keyLock.store(false); },
         [this] { return app->engine.controls[0].keyLock.load(); }, [&] { keyLockButton(0); },
         [this] { midi(0, "keyup", true); }, [this] { script(0, "keylock", 1); }, true},
        syncCase("SYNC with the other deck empty", false),
    };
    loaded(0, 120.0);
    uiFrame();
    for (const SwitchCase& c : cases) {
        const std::vector<std::pair<const char*, const std::function<void()>*>> paths = {
            {"view", &c.view}, {"MIDI", &c.midi}, {"script", &c.script}};
        for (const auto& [pathName, path] : paths) {
            c.reset();
            (*path)();
            taken();
            EXPECT_EQ(c.on(), c.expected) << c.name << " from the " << pathName;
        }
    }
    // With a tempo on both decks, SYNC is taken from every path.
    loaded(1, 126.0);
    uiFrame();
    const SwitchCase sync = syncCase("SYNC", true);
    for (const std::function<void()>* path : {&sync.view, &sync.midi, &sync.script}) {
        sync.reset();
        (*path)();
        taken();
        EXPECT_TRUE(app->decks[0].sync);
        EXPECT_EQ(app->engine.controls[0].syncTarget.load(), 1);
    }
}

TEST_F(DeckActionPaths, PitchMovesTheSameWayFromEveryPathAndTakesAFollowerOutOfSync) {
    // Every path applies its first value at once, and the directions are the default ones: the
    // screen's fader and the controller's have + at the top.
    app->midi.softTakeover = false;
    app->midi.pitchInvert = false;
    app->settings.pitchInvertUi = false;
    app->settings.pitchRangeA = 8.0f;
    app->settings.pitchRangeB = 8.0f;
    // The deck view's fader pressed where its cap's centre stands for `pitch`, away from the cap,
    // long enough after the last press there that the fader does not take it for a double click.
    const auto viewFader = [this](int d, float pitch) {
        uiFrames(int(ImGui::GetIO().MouseDoubleClickTime * 60.0f) + 2);
        const ui::PitchColumnLayout P = pitchLayout(d);
        const float capH = std::min(0.14f * P.faderH, 18.0f);
        const float fromTop = 1.0f - (pitch + 0.08f) / 0.16f;
        click(ImVec2(P.x + 16, P.faderY + capH / 2 + fromTop * (P.faderH - capH)));
    };
    const auto viewZero = [this](int d) {
        const ui::PitchColumnLayout P = pitchLayout(d);
        click(ImVec2(P.x + 16, P.zeroY + 11));
    };
    struct PitchCase {
        const char* name;
        int deck;
        std::function<void()> reset;  // the SYNC roles the case starts from
        bool follows;                 // the deck follows the other when the move comes
        float pitch;                  // where every path moves the pitch
        std::function<void(int)> view, midi, script;
        bool syncAfter;
    };
    const auto noSync = [this] {
        app->setSync(0, false);
        app->setSync(1, false);
        app->setDeckPitch(0, 0.0f);
        app->setDeckPitch(1, 0.0f);
    };
    // B follows A: setSync gives B the pitch that matches A (126 → 120 bpm, about −4.8 %).
    const auto bFollows = [this, noSync] {
        noSync();
        app->setSync(1, true);
    };
    // Both in SYNC with A as the MASTER: A follows nobody.
    const auto aLeads = [this, bFollows] {
        bFollows();
        app->setSync(0, true);
    };
    // On a ±8 % fader +4 % is a MIDI value of 0.25 (the table reads 0 as the top) and a script
    // "rate" of −0.5; 0 is the middle of both.
    const auto viewTo = [&](float pitch) { return [&viewFader, pitch](int d) { viewFader(d, pitch); }; };
    const auto midiTo = [this](float value) { return [this, value](int d) { midi(d, "pitch", true, value); }; };
    const auto scriptTo = [this](double rate) { return [this, rate](int d) { script(d, "rate", rate); }; };
    const auto movedOnEveryPath = [this](const PitchCase& c) {
        const std::vector<std::pair<const char*, const std::function<void(int)>*>> paths = {
            {"view", &c.view}, {"MIDI", &c.midi}, {"script", &c.script}};
        const DeckState& s = app->decks[size_t(c.deck)];
        const DeckControls& k = app->engine.controls[size_t(c.deck)];
        for (const auto& [pathName, path] : paths) {
            c.reset();
            uiFrame();
            ASSERT_EQ(k.syncTarget.load(), c.follows ? 1 - c.deck : -1) << c.name;
            // A load's kept-pitch mark goes with a controller's move.
            const bool controller = std::string(pathName) != "view";
            if (controller) app->decks[size_t(c.deck)].pitchLoadNotice = true;
            (*path)(c.deck);
            taken();
            const std::string where = std::string(c.name) + " from the " + pathName;
            if (controller) EXPECT_FALSE(s.pitchLoadNotice) << where;
            // A follower moved by hand leaves the follow at once, before the engine's next period
            // could pull the pitch back.
            EXPECT_EQ(k.syncTarget.load(), c.follows && c.syncAfter ? 1 - c.deck : -1) << where;
            // The screen's fader lands within a pixel of the aim, the other paths on it.
            EXPECT_NEAR(s.pitch, c.pitch, std::string(pathName) == "view" ? 1e-3 : 1e-6) << where;
            EXPECT_EQ(k.pitch.load(), s.pitch) << where;
            EXPECT_EQ(s.sync, c.syncAfter) << where;
            // Once the roles are settled the deck follows nobody and keeps the pitch it was given.
            app->updateSyncRoles();
            EXPECT_EQ(k.syncTarget.load(), -1) << where;
            EXPECT_EQ(k.pitch.load(), s.pitch) << where;
        }
    };
    loaded(0, 120.0);
    ASSERT_FALSE(app->decks[1].track);
    uiFrame();
    // No track is needed to set the pitch.
    movedOnEveryPath({"an empty deck", 1, noSync, false, 0.04f, viewTo(0.04f), midiTo(0.25f), scriptTo(-0.5), false});
    loaded(1, 126.0);
    uiFrame();
    const std::vector<PitchCase> cases = {
        {"the follower to +4 %", 1, bFollows, true, 0.04f, viewTo(0.04f), midiTo(0.25f), scriptTo(-0.5), false},
        {"the follower to 0 (the zero button)", 1, bFollows, true, 0.0f, viewZero, midiTo(0.5f), scriptTo(0.0), false},
        {"the MASTER to +4 %", 0, aLeads, false, 0.04f, viewTo(0.04f), midiTo(0.25f), scriptTo(-0.5), true},
    };
    for (const PitchCase& c : cases) movedOnEveryPath(c);
}

}  // namespace
}  // namespace zol::decktest
