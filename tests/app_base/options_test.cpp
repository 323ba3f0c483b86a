#include "app/options.h"

#include "tests/app/app_test_env.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zol {
namespace {

using Args = std::vector<std::wstring>;

TEST(Options, Grammar) {
    const CommandLineOptions o = parseOptions(
        {L"--null-audio", L"--screenshot", L"/tmp/a.png", L"--load", L"/m/a.mp3", L"/m/b.mp3", L"--theme", L"3",
         L"--pos", L"30", L"-1", L"--play", L"--sync", L"--no-waves", L"--collapse", L"--midi", L"--separador",
         L"--biblioteca", L"--browse", L"lista:Sidelist", L"--add-folder", L"/m", L"--sidelist", L"/m/l.m3u8",
         L"--select", L"/m/a.mp3", L"--dump-state", L"/tmp/d.json", L"--rack", L"Fiesta", L"2", L"3", L"0.5",
         L"--rack-loop", L"4", L"--rack-xy", L"--rack-instr", L"--fx-demo", L"7", L"9", L"2", L"-0.25",
         L"--fx-demo-tab", L"6", L"--mandos-prueba", L"/tmp/m.txt", L"--autotest", L"A", L"B", L"C"});
    EXPECT_TRUE(o.nullAudio);
    EXPECT_EQ(o.screenshotPath, L"/tmp/a.png");
    EXPECT_EQ(o.loadPathA, L"/m/a.mp3");
    EXPECT_EQ(o.loadPathB, L"/m/b.mp3");
    EXPECT_EQ(o.theme, 3);
    EXPECT_EQ(o.startPositionA, 30.0);
    EXPECT_EQ(o.startPositionB, -1.0);
    EXPECT_TRUE(o.play && o.sync && o.noWaves && o.collapse && o.openControllerWindow && o.stemPage && o.libraryPage);
    EXPECT_EQ(o.browseTarget, L"lista:Sidelist");
    EXPECT_EQ(o.favouriteFolder, L"/m");
    EXPECT_EQ(o.listFile, L"/m/l.m3u8");
    EXPECT_EQ(o.selectPath, L"/m/a.mp3");
    EXPECT_EQ(o.dumpPath, L"/tmp/d.json");
    EXPECT_TRUE(o.rackGiven);
    EXPECT_EQ(o.rackPreset, L"Fiesta");
    EXPECT_EQ(o.rackLeft, 2);
    EXPECT_EQ(o.rackRight, 3);
    EXPECT_FLOAT_EQ(o.rackMacro, 0.5f);
    EXPECT_EQ(o.rackLoopBars, 4);
    EXPECT_TRUE(o.rackXy && o.rackInstruments);
    EXPECT_EQ(o.fxDeckA, 7);
    EXPECT_EQ(o.fxDeckB, 9);
    EXPECT_EQ(o.fxColorKind, 2);
    EXPECT_FLOAT_EQ(o.fxColorAmount, -0.25f);
    EXPECT_EQ(o.fxDeckTab, 6);
    EXPECT_TRUE(o.presetTestGiven);
    EXPECT_EQ(o.presetTestReport, L"/tmp/m.txt");
    EXPECT_TRUE(o.autotestGiven);
    EXPECT_EQ(o.autotestReport, L"C");
}

TEST(Options, DefaultsUnknownArgumentsAndMissingValues) {
    const CommandLineOptions d = parseOptions({});
    EXPECT_FALSE(d.nullAudio);
    EXPECT_EQ(d.theme, -1);
    EXPECT_EQ(d.startPositionA, -1.0);
    EXPECT_EQ(d.rackRight, 1);
    EXPECT_EQ(d.fxDeckA, -1);
    EXPECT_EQ(d.fxDeckTab, 5);

    struct Case {
        Args args;
        std::function<void(const CommandLineOptions&)> check;
    };
    const Case cases[] = {
        // A lone value after --load at the end: the option is ignored and the value skipped.
        {{L"--load", L"/m/a.mp3"}, [](const auto& o) { EXPECT_TRUE(o.loadPathA.empty()); }},
        // Too few values left: the option is skipped and its value read as an unknown argument.
        {{L"--null-audio", L"--pos", L"5"}, [](const auto& o) { EXPECT_TRUE(o.nullAudio); EXPECT_EQ(o.startPositionA, -1.0); }},
        // Values are counted, not recognised: an option name can be a value.
        {{L"--pos", L"5", L"--null-audio"}, [](const auto& o) { EXPECT_FALSE(o.nullAudio); EXPECT_EQ(o.startPositionA, 5.0); }},
        // Exact, case-sensitive match; unknown arguments skipped silently.
        {{L"--NULL-AUDIO", L"-null-audio", L"x", L"--null-audio=1"}, [](const auto& o) { EXPECT_FALSE(o.nullAudio); }},
        // The later occurrence wins.
        {{L"--theme", L"2", L"--theme", L"7"}, [](const auto& o) { EXPECT_EQ(o.theme, 7); }},
        // Numbers the C library's way: leading text that is not a number reads as 0.
        {{L"--theme", L"abc"}, [](const auto& o) { EXPECT_EQ(o.theme, 0); }},
        {{L"--theme", L"4x"}, [](const auto& o) { EXPECT_EQ(o.theme, 4); }},
        {{L"--theme", L"99999999999"}, [](const auto& o) { EXPECT_EQ(o.theme, INT32_MAX); }},
        {{L"--pos", L"nan", L"inf"}, [](const auto& o) { EXPECT_EQ(o.startPositionA, 0.0); EXPECT_EQ(o.startPositionB, 0.0); }},
        {{L"--pos", L"1.5e1", L" 2"}, [](const auto& o) { EXPECT_EQ(o.startPositionA, 15.0); EXPECT_EQ(o.startPositionB, 2.0); }},
        // A value may look like an option: it is consumed as the value.
        {{L"--screenshot", L"--null-audio"}, [](const auto& o) { EXPECT_EQ(o.screenshotPath, L"--null-audio"); EXPECT_FALSE(o.nullAudio); }},
        {{L"--rack", L"A", L"1", L"2"}, [](const auto& o) { EXPECT_FALSE(o.rackGiven); }},
        {{L"--autotest", L"A", L"B"}, [](const auto& o) { EXPECT_FALSE(o.autotestGiven); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args.size()));
        c.check(parseOptions(c.args));
    }
}

// Runs the automation frame by frame until it quits; returns the frame and the actions then.
struct RunResult {
    int64_t quitFrame = -1;
    int64_t shotFrame = -1, dumpFrame = -1, startFrame = -1;
};

RunResult run(const CommandLineOptions& o, const std::function<AutomationInputs(int64_t)>& world, int64_t maxFrames = 5000,
              double delay = 0.0) {
    AutomationState s;
    s.shotDelaySeconds = delay;
    RunResult r;
    for (int64_t f = 1; f <= maxFrames; ++f) {
        s.frame = f;
        const AutomationActions a = automationAfterFrame(o, s, world(f));
        if (a.takeScreenshot) r.shotFrame = f;
        if (a.dumpState) r.dumpFrame = f;
        if (a.applyStartOptions) {
            EXPECT_EQ(r.startFrame, -1) << "start options ran twice";
            r.startFrame = f;
        }
        if (a.quit) {
            r.quitFrame = f;
            break;
        }
    }
    return r;
}

AutomationInputs at60Hz(int64_t f) {
    AutomationInputs in;
    in.secondsSinceStart = static_cast<double>(f) / 60.0;
    return in;
}

TEST(Automation, FrameCountedEndings) {
    CommandLineOptions shot;
    shot.screenshotPath = L"/tmp/s.png";
    RunResult r = run(shot, at60Hz);
    EXPECT_EQ(r.shotFrame, 120);
    EXPECT_EQ(r.quitFrame, 120);

    // ZOL_SHOT_SECONDS = 5 at 60 frames a second: the first frame at or past 5 s.
    r = run(shot, at60Hz, 5000, 5.0);
    EXPECT_EQ(r.shotFrame, 300);

    // Dump without loads: frame 121 (the idle counter is above 30 by then).
    CommandLineOptions dump;
    dump.dumpPath = L"/tmp/d.json";
    r = run(dump, at60Hz);
    EXPECT_EQ(r.dumpFrame, 121);
    // Loads busy until frame 200: 31 idle frames later.
    r = run(dump, [](int64_t f) { auto in = at60Hz(f); in.anyDeckLoading = f <= 200; return in; });
    EXPECT_EQ(r.dumpFrame, 231);
    // Never idle: the latest frame is 1801.
    r = run(dump, [](int64_t f) { auto in = at60Hz(f); in.anyDeckLoading = true; return in; });
    EXPECT_EQ(r.dumpFrame, 1801);

    // --load with a screenshot: 30 frames after both decks have tracks, and after the delay.
    CommandLineOptions load = shot;
    load.loadPathA = L"/m/a.mp3";
    load.loadPathB = L"/m/b.mp3";
    r = run(load, [](int64_t f) { auto in = at60Hz(f); in.bothDecksHaveTracks = f >= 50; return in; });
    EXPECT_EQ(r.startFrame, 50);
    EXPECT_EQ(r.shotFrame, 80);
    r = run(load, [](int64_t f) { auto in = at60Hz(f); in.bothDecksHaveTracks = f >= 50; return in; }, 5000, 5.0);
    EXPECT_EQ(r.shotFrame, 300);
    // A load that never finishes: the flow ends at frame 3601 without start options or picture.
    r = run(load, at60Hz);
    EXPECT_EQ(r.startFrame, -1);
    EXPECT_EQ(r.shotFrame, -1);
    EXPECT_EQ(r.quitFrame, 3601);

    // With the self test, the timed screenshot is not taken.
    CommandLineOptions autotest = shot;
    autotest.autotestGiven = true;
    r = run(autotest, at60Hz, 4000);
    EXPECT_EQ(r.shotFrame, -1);
    EXPECT_EQ(r.quitFrame, -1);

    // Nothing asked: the loop never ends by itself.
    r = run(CommandLineOptions{}, at60Hz, 4000);
    EXPECT_EQ(r.quitFrame, -1);
}

TEST(Automation, ShotDelayFromTheEnvironment) {
    test::EnvGuard g("ZOL_SHOT_SECONDS");
    g.unset();
    EXPECT_EQ(screenshotDelayFromEnvironment(), 0.0);
    g.set("2.5");
    EXPECT_EQ(screenshotDelayFromEnvironment(), 2.5);
    g.set("no");
    EXPECT_EQ(screenshotDelayFromEnvironment(), 0.0);
    g.set(std::string(40, '1'));
    EXPECT_EQ(screenshotDelayFromEnvironment(), 11111111111111111111111111111111.0); // 32 characters at most
}

TEST(Automation, ShotFramesFromTheEnvironmentHoldThePlainScreenshotBack) {
    test::EnvGuard g("ZOL_SHOT_FRAMES");
    for (const auto& [text, frames] : std::vector<std::pair<std::string, int64_t>>{
             {"300", 300}, {"0", 0}, {"-5", 0}, {"no", 0}})
    {
        g.set(text);
        EXPECT_EQ(screenshotFramesFromEnvironment(), frames) << text;
    }
    g.unset();
    EXPECT_EQ(screenshotFramesFromEnvironment(), 0);

    CommandLineOptions o;
    o.screenshotPath = L"shot.png";
    AutomationState s;
    s.shotMinFrames = 300;
    int64_t shot = -1;
    for (int64_t f = 1; f <= 1000 && shot < 0; ++f) {
        s.frame = f;
        AutomationInputs in;
        in.secondsSinceStart = 100.0;
        if (automationAfterFrame(o, s, in).takeScreenshot) shot = f;
    }
    EXPECT_EQ(shot, 300);
}

// ZOL_SHOT_AFTER / ZOL_SHOT_STATUS: the plain and the --load screenshots wait for what they name,
// then 30 frames more, and for the delay and frame counts as before; what was seen once holds
// even when it goes again.
TEST(Automation, ShotWaitsForWhatItAwaits) {
    CommandLineOptions plain;
    plain.screenshotPath = L"shot.png";
    CommandLineOptions load = plain;
    load.loadPathA = L"/m/a.mp3";
    load.loadPathB = L"/m/b.mp3";
    struct Case {
        const char* what;
        const CommandLineOptions* options;
        int64_t fileFrom, fileUntil;  // frames at which what it awaits is there
        double delay;
        int64_t minFrames;
        int64_t shotFrame;            // -1: none within 4000 frames
    };
    const std::vector<Case> cases = {
        {"plain, file late", &plain, 500, 5000, 0.0, 0, 530},
        {"plain, file early: the 120th frame", &plain, 10, 5000, 0.0, 0, 120},
        {"plain, file at 100: 30 frames on", &plain, 100, 5000, 0.0, 0, 130},
        {"plain, delay later than the file", &plain, 100, 5000, 10.0, 0, 600},
        {"plain, frame count later than the file", &plain, 100, 5000, 0.0, 900, 900},
        {"plain, file never there", &plain, -1, -1, 0.0, 0, -1},
        {"plain, file there for one frame only", &plain, 700, 700, 0.0, 0, 730},
        {"load, file late", &load, 1000, 5000, 0.0, 0, 1030},
        {"load, file before the tracks", &load, 10, 5000, 0.0, 0, 80},
    };
    for (const Case& c : cases) {
        AutomationState s;
        s.shotDelaySeconds = c.delay;
        s.shotMinFrames = c.minFrames;
        s.shotAwaits = true;
        int64_t shot = -1;
        for (int64_t f = 1; f <= 4000 && shot < 0; ++f) {
            s.frame = f;
            AutomationInputs in = at60Hz(f);
            in.bothDecksHaveTracks = f >= 50;
            in.shotAwaitedThere = c.fileFrom >= 0 && f >= c.fileFrom && f <= c.fileUntil;
            const AutomationActions a = automationAfterFrame(*c.options, s, in);
            if (a.takeScreenshot) shot = f;
            if (a.quit && !a.takeScreenshot) break;
        }
        EXPECT_EQ(shot, c.shotFrame) << c.what;
    }
}

TEST(Automation, ShotAwaitsFromTheEnvironment) {
    test::EnvGuard g("ZOL_SHOT_AFTER");
    g.unset();
    EXPECT_EQ(screenshotAfterFileFromEnvironment(), L"");
    g.set("");
    EXPECT_EQ(screenshotAfterFileFromEnvironment(), L"");
    g.set("/tmp/listo ñ");
    EXPECT_EQ(screenshotAfterFileFromEnvironment(), L"/tmp/listo ñ");
    test::EnvGuard st("ZOL_SHOT_STATUS");
    st.unset();
    EXPECT_EQ(screenshotStatusFromEnvironment(), "");
    st.set("Lista añadida");
    EXPECT_EQ(screenshotStatusFromEnvironment(), "Lista añadida");
}

TEST(ExitCode, CountsAreClamped) {
    EXPECT_EQ(clampExitCode(0), 0);
    EXPECT_EQ(clampExitCode(3), 3);
    EXPECT_EQ(clampExitCode(255), 255);
    EXPECT_EQ(clampExitCode(256), 255);
    EXPECT_EQ(clampExitCode(1LL << 40), 255);
    EXPECT_EQ(clampExitCode(-1), 0);
}

} // namespace
} // namespace zol
