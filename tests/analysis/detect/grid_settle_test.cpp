// Grid settling while loading: every gridSource code, the VirtualDJ look-up, MP3 offsets (with
// real MP3 files made by lame), cue points that follow the grid, and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/grid_settle.h"
#include "analysis/track_decoder.h"
#include "tests/analysis/detect/music_gen.h"
#include "tests/fixtures/audio_fixtures.h"

namespace zol {
namespace {

// The beats of the shared material fall at 0.73 + 0.48 n and its downbeats at 0.73, 2.65, 4.57 and
// so on. The tests store grids shifted from these by a few milliseconds or whole bars, so each
// expected anchor can be worked out by hand.
constexpr double kBpm = 125.0;
constexpr double kBeat = 60.0 / kBpm;  // 0.48 s
constexpr double kBar = 4 * kBeat;     // 1.92 s
constexpr double kTrue = 0.73;         // the material's first downbeat

// The material every case shares: 40 s at 125 bpm with harmony, rendered once.
const std::vector<float>& material() {
    // A function-local static, so rendering happens on the first call only. Tests get it by const
    // reference and makeTrack copies it, which keeps one test from changing the audio of the next.
    static const std::vector<float> s = [] {
        testgen::Song song;
        song.bpm = kBpm;
        song.firstDownbeat = kTrue;
        song.key = 10;
        song.seconds = 40.0;
        return testgen::renderSong(song);
    }();
    return s;
}

// MP3 files for the offsets: one with lame's Info header (known delay), one without.
struct Mp3Files {
    // Kept in the same struct as the paths because both point into this directory, so they share
    // one lifetime.
    fixtures::TempDir dir;
    std::wstring withDelay, withoutHeader;
    // In samples; the tests divide it by 44100 to get seconds. Zero means that no delay was found,
    // so tests that rely on a known delay assert it is non-zero first.
    uint32_t delay = 0;
};

// Encodes once per test run and hands the same files to every caller. The steps use EXPECT because
// ASSERT cannot return from a lambda that yields a value: a failed conversion is recorded and the
// struct still comes back, with whatever delay could be read.
const Mp3Files& mp3Files() {
    static std::unique_ptr<Mp3Files> files = [] {
        auto f = std::make_unique<Mp3Files>();
        const fixtures::FixtureAudio tone = fixtures::makeSine(440.0, 1.0);
        const std::string wav = f->dir.file("tone.wav");
        EXPECT_TRUE(fixtures::writeWav(wav, tone, fixtures::WavFormat::Int16));
        EXPECT_TRUE(fixtures::convertAudio(wav, f->dir.file("tagged.mp3"), {"--quiet"}));
        EXPECT_TRUE(fixtures::convertAudio(wav, f->dir.file("bare.MP3"), {"--quiet", "-t"}));
        f->withDelay = f->dir.wfile("tagged.mp3");
        f->withoutHeader = f->dir.wfile("bare.MP3");
        f->delay = mp3EncoderDelay(f->withDelay);
        return f;
    }();
    return *files;
}

// The samples are interleaved stereo, hence two values per frame. The grid fields and cues keep
// their defaults, and each test sets only those its case needs.
Track makeTrack() {
    Track t;
    t.samples = material();
    t.frameCount = t.samples.size() / 2;
    t.sampleRate = 44100;
    return t;
}

// Signed distance from want to got on a circle of length period. fmod keeps the sign of its first
// argument, so d starts between -period and period and one correction brings it within half a
// period. With got 2.64, want 0.73 and period 1.92, d is 1.91 and becomes -0.01: 10 ms early, not
// almost a bar late.
double wrapErr(double got, double want, double period) {
    double d = std::fmod(got - want, period);
    if (d > period / 2) d -= period;
    if (d < -period / 2) d += period;
    return d;
}

// A scripted look-up that counts its calls. The function from fn() captures this, so the Lookup
// must outlive every use of it.
struct Lookup {
    bool answer = false;
    ExternalGrid grid;
    int calls = 0;
    GridLookup fn() {
        return [this](const std::wstring&, ExternalGrid& out) {
            ++calls;
            // The out grid must arrive in its empty state, tempo 0 and anchor -1, on each call,
            // including a second call for the same track.
            EXPECT_EQ(out.bpm, 0.0);
            EXPECT_EQ(out.firstBeat, -1.0);
            // With answer false the out grid stays as it came, so a caller can rely only on the
            // return value.
            if (answer) out = grid;
            return answer;
        };
    }
};

TEST(GridSettle, Mp3OffsetsAndNearestOffset) {
    const double r = 44100.0;
    // Anything that is not an MP3 path gets the single offset 0. A bare "mp3" without a dot does
    // not count as an extension, and a sample rate of 0 must not reach the division.
    EXPECT_EQ(mp3GridOffsets(L"/music/a.wav", r), std::vector<double>{0.0});
    EXPECT_EQ(mp3GridOffsets(L"mp3", r), std::vector<double>{0.0});
    EXPECT_EQ(mp3GridOffsets(L"/music/a.mp3", 0.0), std::vector<double>{0.0});
    // No such file: the delay is unknown, so both common delays are offered.
    const std::vector<double> unknown = mp3GridOffsets(L"/nowhere/x.Mp3", r);
    // ASSERT, not EXPECT, because the lines below index up to 4. Each delay is offered in both
    // directions, positive first: 529 samples are about 12.0 ms and 1105 about 25.1 ms at 44100
    // Hz.
    ASSERT_EQ(unknown.size(), 5u);
    EXPECT_EQ(unknown[1], 529 / r);
    EXPECT_EQ(unknown[2], -529 / r);
    EXPECT_EQ(unknown[3], 1105 / r);
    EXPECT_EQ(unknown[4], -1105 / r);
    const Mp3Files& f = mp3Files();
    ASSERT_NE(f.delay, 0u);
    const std::vector<double> known = mp3GridOffsets(f.withDelay, r);
    ASSERT_EQ(known.size(), 3u);
    EXPECT_EQ(known[1], f.delay / r);
    EXPECT_EQ(known[2], -(f.delay / r));
    EXPECT_EQ(mp3GridOffsets(f.withoutHeader, r).size(), 5u);  // upper-case extension, no header

    // The result is the nearest candidate within 4 ms, otherwise 0. So 0 stands both for "no
    // correction" and for "nothing close enough", and an empty candidate list needs no special
    // handling by the caller.
    struct Case {
        double value;
        std::vector<double> candidates;
        double expected;
    } cases[] = {
        {0.01, {}, 0.0},
        {0.012, {0.0}, 0.0},                      // 12 ms from 0: 0 anyway
        {-0.0252, {0.0, 0.025, -0.025}, -0.025},  // within 4 ms
        {0.0300, {0.0, 0.025, -0.025}, 0.0},      // 5 ms away: nothing
        {0.029, {0.0, 0.025, -0.025}, 0.025},     // exactly at the tolerance
        {0.5, {0.4, 0.6}, 0.0},                   // a tie beyond the tolerance
        {0.5, {0.498, 0.502}, 0.498},             // a tie within it: the earlier wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestGridOffset(c.value, c.candidates, 0.004), c.expected) << c.value;
}

TEST(GridSettle, CodesWithoutLookUp) {
    // firstExpected picks one of three checks: negative means the material's downbeat in any bar,
    // values below 50 must match exactly, and larger ones such as 99 skip the check. The 118 bpm
    // row uses 99 because its tempo does not fit the material, which leaves no meaningful anchor
    // to compare.
    struct Case {
        const char* what;
        int source;
        uint8_t known;
        double bpm, first;
        bool changed;
        int source2;
        double bpm2;  // expected tempo (0: the detected one, 125)
        double firstExpected;  // < 0: the material's downbeat within 2 ms
    } cases[] = {
        {"nothing known", 0, 0, 0.0, 0.0, true, 6, kBpm, -1},
        {"nothing known whatever the code", 7, 0, 0.0, 0.0, true, 6, kBpm, -1},
        {"earlier analysis confirmed", 1, 1, 125.0, kTrue + 0.010, true, 6, kBpm, -1},
        {"earlier analysis at another tempo", 1, 1, 118.0, 0.3, true, 6, 118.0, 99},
        {"trusted tempo, anchor 30 ms off", 2, 1, 125.0, kTrue + 0.030, true, 6, kBpm, -1},
        {"trusted tempo, anchor 100 ms off", 2, 1, 125.0, kTrue + 0.100, true, 6, kBpm, kTrue + 0.100},
        {"trusted, then marked checked", 5, 1, 125.0, kTrue + 0.020 + kBar, true, 7, kBpm, -1},
        {"trusted code without tempo", 5, 1, 0.0, 0.4, false, 5, 0.0, 0.4},
        {"earlier analysis without tempo", 1, 1, 0.0, 0.4, false, 1, 0.0, 0.4},
        {"user grid", 3, 1, 100.0, 0.2, false, 3, 100.0, 0.2},
        {"detected", 6, 1, 127.0, 0.2, false, 6, 127.0, 0.2},
        {"checked import", 7, 1, 127.0, 0.2, false, 7, 127.0, 0.2},
        {"VirtualDJ grid taken over", 8, 1, 127.0, 0.2, false, 8, 127.0, 0.2},
    };
    for (const Case& c : cases) {
        Track t = makeTrack();
        t.gridSource = c.source;
        t.gridKnown = c.known;
        t.bpm = c.bpm;
        t.firstBeat = c.first;
        // An empty GridLookup leaves out the look-up and the WAV path leaves out MP3 offsets, so
        // the outcome depends only on the stored fields and the audio.
        const bool changed = settleGrid(t, L"/music/a.wav", GridSettleOptions{}, GridLookup{}, nullptr);
        EXPECT_EQ(changed, c.changed) << c.what;
        EXPECT_EQ(t.gridSource, c.source2) << c.what;
        // Parsed as (known || changed) ? 1 : 0: a settled track always ends up known, an untouched
        // one keeps its flag.
        EXPECT_EQ(t.gridKnown, c.known || c.changed ? 1 : 0) << c.what;
        // bpm2 is compared as it stands, so a row with 0.0 expects the tempo to remain 0.
        EXPECT_NEAR(t.bpm, c.bpm2, 0.001) << c.what;
        if (c.firstExpected < 0) {
            EXPECT_NEAR(wrapErr(t.firstBeat, kTrue, kBar), 0.0, 0.002) << c.what;
            // A searched anchor is also folded into the first bar. The row storing 0.73 + 0.020 +
            // 1.92 = 2.67 must come back near 0.73, not near 2.65.
            EXPECT_GE(t.firstBeat, 0.0);
            EXPECT_LT(t.firstBeat, kBar);
        } else if (c.firstExpected < 50) {
            EXPECT_DOUBLE_EQ(t.firstBeat, c.firstExpected) << c.what;
        }
    }
}

TEST(GridSettle, CuePointsFollowAnAnchorSearch) {
    Track t = makeTrack();
    t.gridSource = GridTempoTrusted;
    t.gridKnown = 1;
    t.bpm = kBpm;
    t.firstBeat = kTrue + 0.030;
    t.cue = kTrue + 0.030 + 8 * kBeat;  // on the old grid
    t.hotCues[0] = kTrue + 0.030 + 3 * kBeat;  // on the old grid
    // (10.0 - 0.76) / 0.48 = 19.25, a quarter beat away from the old grid.
    t.hotCues[1] = 10.0;                        // off the grid: stays
    ASSERT_TRUE(settleGrid(t, L"/m/a.flac", GridSettleOptions{}, GridLookup{}, nullptr));
    // The shift is taken from the result, so the cues can be checked to 1e-9 although the search
    // itself is only held to 2 ms. The cue at 0.76 + 3.84 = 4.60 should land near 4.57.
    const double d = t.firstBeat - (kTrue + 0.030);
    EXPECT_NEAR(d, -0.030, 0.002);
    EXPECT_NEAR(t.cue, kTrue + 0.030 + 8 * kBeat + d, 1e-9);
    EXPECT_NEAR(t.hotCues[0], kTrue + 0.030 + 3 * kBeat + d, 1e-9);
    EXPECT_EQ(t.hotCues[1], 10.0);
    EXPECT_EQ(t.hotCues[2], -1.0);
}

// An imported grid is corrected only when its distance from the audio matches a known MP3 offset.
// The same late anchor therefore stays put for a WAV and moves back for an MP3.
TEST(GridSettle, ImportedGridAgainstMp3Offsets) {
    const Mp3Files& f = mp3Files();
    ASSERT_NE(f.delay, 0u);
    const double off = f.delay / 44100.0;
    struct Case {
        const char* what;
        std::wstring path;
        double stored;
        double expected;
    } cases[] = {
        {"WAV, 25 ms late: no offset applies", L"/m/a.wav", kTrue + off, kTrue + off},
        {"MP3, one delay late: moved back", f.withDelay, kTrue + off, kTrue},
        {"MP3, one delay early: moved on", f.withDelay, kTrue - off + kBar, kTrue},
        {"MP3, 12 ms late: no offset matches", f.withDelay, kTrue + 0.012, kTrue + 0.012},
    };
    for (const Case& c : cases) {
        Track t = makeTrack();
        t.gridSource = GridVdjImported;
        t.gridKnown = 1;
        t.bpm = kBpm;
        t.firstBeat = c.stored;
        // Bits 0 to 2 mark the first three hot cues as imported. The mask decides which cues move
        // here, and it must be cleared once the correction is done.
        t.importedCueMask = 0b0111;
        t.hotCues[0] = 5.0;   // imported: moves with the correction
        t.hotCues[1] = -1.0;  // imported but unset: stays unset
        t.hotCues[3] = 7.0;   // not imported: stays
        ASSERT_TRUE(settleGrid(t, c.path, GridSettleOptions{}, GridLookup{}, nullptr)) << c.what;
        EXPECT_EQ(t.gridSource, GridImportChecked) << c.what;
        EXPECT_EQ(t.importedCueMask, 0) << c.what;
        // Wrapped by a bar because the early case is moved on past a bar line and then folded
        // back. The cue must follow the small correction, not the jump of a whole bar.
        const double moved = wrapErr(t.firstBeat, c.stored, kBar);
        EXPECT_NEAR(wrapErr(t.firstBeat, c.expected, kBar), 0.0, 1e-6) << c.what;
        EXPECT_GE(t.firstBeat, 0.0);
        EXPECT_LT(t.firstBeat, kBar);
        EXPECT_NEAR(t.hotCues[0], 5.0 + moved, 1e-6) << c.what;
        EXPECT_EQ(t.hotCues[1], -1.0);
        EXPECT_EQ(t.hotCues[3], 7.0);
    }
}

TEST(GridSettle, VirtualDjLookUp) {
    const Mp3Files& f = mp3Files();
    const double off = f.delay / 44100.0;
    {  // A user grid is neither looked up nor analysed.
        Lookup lk{true, {128.0, 0.1}};
        Track t = makeTrack();
        t.gridSource = GridUser;
        t.gridKnown = 1;
        t.bpm = 90.0;
        EXPECT_FALSE(settleGrid(t, L"/m/a.wav", GridSettleOptions{}, lk.fn(), nullptr));
        EXPECT_EQ(lk.calls, 0);
        EXPECT_EQ(t.bpm, 90.0);
    }
    {  // Switched off in the request: not called.
        Lookup lk{true, {128.0, 0.1}};
        Track t = makeTrack();
        GridSettleOptions o;
        o.useVdjGrid = false;
        settleGrid(t, L"/m/a.wav", o, lk.fn(), nullptr);
        EXPECT_EQ(lk.calls, 0);
        EXPECT_EQ(t.gridSource, GridDetected);
    }
    // Answers that are ignored: the track's own data goes through the tempo step.
    for (ExternalGrid g : {ExternalGrid{30.0, 0.5}, ExternalGrid{125.0, -1.0},
                           ExternalGrid{NAN, 0.5}, ExternalGrid{INFINITY, 0.5},
                           ExternalGrid{125.0, INFINITY}}) {
        // The look-up reports success each time, so the values themselves must be tested too: too
        // low a tempo, a negative anchor, NaN and infinity each lead back to detection.
        Lookup lk{true, g};
        Track t = makeTrack();
        EXPECT_TRUE(settleGrid(t, L"/m/a.wav", GridSettleOptions{}, lk.fn(), nullptr));
        EXPECT_EQ(lk.calls, 1);
        EXPECT_EQ(t.gridSource, GridDetected) << g.bpm << " " << g.firstBeat;
        EXPECT_NEAR(t.bpm, kBpm, 0.001);
    }
    {  // WAV, VirtualDJ 12 ms late: no offset within 4 ms, VirtualDJ's own phase is kept.
        // The answer lies three bars on, at 0.742 + 5.76 = 6.502, and must be folded to 0.742
        // without losing its 12 ms.
        Lookup lk{true, {kBpm, kTrue + 0.012 + 3 * kBar}};
        Track t = makeTrack();
        EXPECT_TRUE(settleGrid(t, L"/m/a.wav", GridSettleOptions{}, lk.fn(), nullptr));
        EXPECT_EQ(t.gridSource, GridVdjTakenOver);
        EXPECT_EQ(t.gridKnown, 1);
        EXPECT_EQ(t.bpm, kBpm);
        EXPECT_NEAR(t.firstBeat, kTrue + 0.012, 1e-9);
    }
    // MP3 whose VirtualDJ anchor is one encoder delay late: moved onto the audio; hot cues on
    // the old grid move with it. Then the same file loaded again is left alone.
    Track t = makeTrack();
    t.gridSource = GridDetected;
    t.gridKnown = 1;
    t.bpm = kBpm + 0.01;  // the same tempo within 0.02
    t.firstBeat = kTrue + off;
    t.hotCues[2] = kTrue + off + 5 * kBeat;
    t.hotCues[4] = 3.3333;  // off the grid
    // Hot cue 2 is both marked as imported and on the old grid, so two rules could move it. The
    // check below expects one shift by the delay, not two.
    t.importedCueMask = 0b100;
    Lookup lk{true, {kBpm, kTrue + off + kBar}};
    EXPECT_TRUE(settleGrid(t, f.withDelay, GridSettleOptions{}, lk.fn(), nullptr));
    EXPECT_EQ(t.gridSource, GridVdjTakenOver);
    EXPECT_EQ(t.importedCueMask, 0);
    EXPECT_NEAR(t.firstBeat, kTrue, 1e-9);
    EXPECT_NEAR(t.hotCues[2], kTrue + 5 * kBeat, 1e-6);
    EXPECT_EQ(t.hotCues[4], 3.3333);
    // The look-up still gives the uncorrected anchor on the second load. A grid already taken over
    // must report no change, or cues and anchor could drift with each load.
    const Track before = t;
    EXPECT_FALSE(settleGrid(t, f.withDelay, GridSettleOptions{}, lk.fn(), nullptr));
    EXPECT_EQ(t.firstBeat, before.firstBeat);
    EXPECT_EQ(t.bpm, before.bpm);
    EXPECT_EQ(t.gridSource, GridVdjTakenOver);
}

TEST(GridSettle, CancelLeavesTheTrackAsItWas) {
    // Set before the call, so settling must stop before the look-up as well as before any result
    // is stored. The look-up holds a usable answer, which would show up in the track if it were
    // applied.
    std::atomic<uint8_t> cancel{1};
    for (int source : {0, 1, 2, 4, 5}) {
        Lookup lk{true, {kBpm, 0.5}};
        Track t = makeTrack();
        t.gridSource = source;
        t.gridKnown = source == 0 ? 0 : 1;
        t.bpm = source == 0 ? 0.0 : 124.0;
        t.firstBeat = 0.3;
        EXPECT_FALSE(settleGrid(t, L"/m/a.mp3", GridSettleOptions{}, lk.fn(), &cancel)) << source;
        EXPECT_EQ(lk.calls, 0);
        EXPECT_EQ(t.gridSource, source);
        EXPECT_EQ(t.firstBeat, 0.3);
    }
}

// Silence has no tempo, yet the call returns true because the outcome itself is stored: known,
// detected, tempo 0. That tells a track whose detection found nothing from one that was never
// analysed.
TEST(GridSettle, FailedDetectionIsStoredAsKnown) {
    Track t;
    t.samples.assign(44100 * 2 * 10, 0.0f);  // silence
    t.frameCount = 44100 * 10;
    EXPECT_TRUE(settleGrid(t, L"/m/quiet.wav", GridSettleOptions{}, GridLookup{}, nullptr));
    EXPECT_EQ(t.bpm, 0.0);
    EXPECT_EQ(t.gridKnown, 1);
    EXPECT_EQ(t.gridSource, GridDetected);
}

} // namespace
} // namespace zol
