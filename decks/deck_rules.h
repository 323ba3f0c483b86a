// The arithmetic of deck control, free of App state so each rule can be checked on its own:
// which deck indexes exist and which range setting each deck's pitch uses, which tempo ratio a
// deck counts at, the pitch that matches another deck, range widening, the pitch kept on a new
// load, mix points, tap tempo and the key shift that fits another key.
// Stateless; any thread may call these.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zol {

struct Settings;

// The decks are 0 (A) and 1 (B); any other index names none.
constexpr bool validDeck(int deck) { return deck == 0 || deck == 1; }

// The pitch range setting (percent) of a deck: pitchRangeA for deck 0, pitchRangeB otherwise.
float& pitchRangeOf(Settings& s, int deck);
float pitchRangeOf(const Settings& s, int deck);

// Steps of the pitch fader's range, in percent, searched in this order.
inline constexpr std::array<float, 3> kPitchRangeSteps{8.0f, 16.0f, 50.0f};

// A match further than this from 0 is refused (SYNC on load, matchPitchOk).
inline constexpr double kMaxMatchPitch = 0.5;

// The ratio (1, 2 or 0.5) chosen from the pitch errors of the three candidates: 1 wins ties and
// near-ties (margin 0.02), and 2 wins near-ties against 0.5.
double pickTempoRatio(double error1, double error2, double errorHalf);

// How a track at bpmA (pitch pitchA) should count against one at bpmB (pitch pitchB); 1 when
// either tempo is unknown.
double tempoRatioFor(double bpmA, double pitchA, double bpmB, double pitchB);

// The pitch (fraction) at which a track of `bpm` counted at `ratio` plays at the other deck's
// tempo; 0 when that cannot be computed.
double matchingPitch(double bpm, double ratio, double otherBpm, double otherPitch);

// The first range step (percent) that holds |pitch|; 0 when none does.
float rangeStepFor(double pitch);

// Pitch of a deck after a load with SYNC off (pitchOnLoadMode 0, 1 or 2).
struct PitchOnLoad {
    float pitch = 0.0f;
    bool notice = false;       // the deck view offers the previous pitch back
    bool changed = false;      // the rule applied at all (|oldPitch| > 0.001)
};
PitchOnLoad pitchOnLoad(int32_t mode, float oldPitch, bool matchOk, double matchPitch, float rangePercent);

// Suggested mix-in and mix-out points (seconds) of a track of `length` seconds.
struct MixPoints {
    double in = 0.0;
    double out = 0.0;
};
MixPoints mixPointsFor(double length, double bpm, double anchor, const std::array<double, 8>& hotCues);

// Tempo lower and upper bounds a tap series may give (the track's own tempo).
inline constexpr double kTapMinBpm = 30.0;
inline constexpr double kTapMaxBpm = 300.0;

// The track's own tempo from the tap times (seconds, oldest first) at deck pitch `pitch`,
// rounded to 0.01; 0 when fewer than 4 taps or when the taps give no finite tempo in range.
double tapTempoBpm(const std::vector<double>& taps, double pitch);

// Key index moved by `semitones` within its own mode (major stays major, minor stays minor).
int32_t keyMovedInMode(int32_t key, int32_t semitones);

// The shift in -6..+6 with the smallest size that makes `key` compatible with `otherKey`, the
// negative one first on equal size; 0 when none fits.
int32_t keyShiftToFit(int32_t key, int32_t otherKey);

// The track key heard on a deck: shifted by the tempo change when key lock is off and by the
// transposition, within its mode; -1 without a key.
int32_t effectiveKey(int32_t key, double pitch, bool keyLock, double keyShift);

// "Formato no compatible (.aiff). Admitidos: MP3, WAV, FLAC y OGG." (or "sin extensión").
std::string unsupportedFormatText(const std::string& extensionUtf8);

} // namespace zol
