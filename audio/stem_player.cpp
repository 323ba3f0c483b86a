// Stem playback: commands, per-frame mix with gain ramps, the 4 ms play/stop fade and rate
// conversion by linear interpolation; and the engine's entry points for it.
#include "audio/stem_player.h"

#include <algorithm>
#include <cmath>

#include "analysis/track.h"
#include "audio/audio_engine.h"

namespace zol {

namespace {

// Shorthand for the control and meter fields, which are independent values that need no ordering
// between them.
constexpr auto rx = std::memory_order_relaxed;
constexpr float kMaxStemGain = 1.5f;
constexpr double kFadeSeconds = 0.004;

} // namespace

bool StemPlayback::command(const AudioCommand& c) {
    switch (c.code) {
    case CmdStemAttach:
        // A null stemSet detaches, leaving an empty set that renders as silence. The clamp keeps
        // loops over count inside the kMaxStems arrays.
        set = c.stemSet ? *c.stemSet : StemSet{};
        set.count = std::clamp(set.count, 0, kMaxStems);
        position = 0.0;
        playing = false;
        fade = 0.0f;
        return true;
    case CmdStemPlay:
        // Stem 0 must exist because render takes the song's rate and length from it.
        if (set.count > 0 && set.stems[0]) playing = true;
        return false;
    case CmdStemStop:
        playing = false;
        return false;
    case CmdStemSeek:
        position = std::isfinite(c.value) ? std::max(c.value, 0.0) : 0.0;
        return false;
    default:
        return false;
    }
}

void StemPlayback::render(int n, double engineRate, StemPlayerFields& f) {
    n = std::clamp(n, 0, kStemBlock);
    std::fill_n(left, n, 0.0f);
    std::fill_n(right, n, 0.0f);
    const int count = set.count;
    if (count <= 0 || !set.stems[0] || n == 0) {
        f.playing.exchange(false);
        return;
    }
    const Track* first = set.stems[0];
    const double rate = first->sampleRate > 0 ? double(first->sampleRate) : engineRate;
    const double length = double(first->frameCount);
    // Song frames per engine frame: a 44100 Hz song on a 48000 Hz engine advances 0.91875 each
    // time.
    const double step = rate / engineRate;

    bool solo = false;
    for (int i = 0; i < count; ++i) solo = solo || f.solo[size_t(i)].load(rx);
    std::array<float, kMaxStems> target{};
    for (int i = 0; i < count; ++i) {
        // Mute wins over solo, and one solo silences every stem without it. Skipped stems keep
        // target 0, which the ramp below reaches over this block.
        if (f.mute[size_t(i)].load(rx) || (solo && !f.solo[size_t(i)].load(rx))) continue;
        const float g = f.gain[size_t(i)].load(rx);
        target[size_t(i)] = std::isfinite(g) ? std::clamp(g, 0.0f, kMaxStemGain) : 0.0f;
    }
    float v = f.volume.load(rx);
    v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    const float volume = v * v;
    // At 48000 Hz the step is 1/192, so a full fade takes 192 frames.
    const float delta = float(1.0 / (kFadeSeconds * engineRate));
    std::array<float, kMaxStems> peak{};

    for (int k = 1; k <= n; ++k) {
        if (playing) {
            fade = std::min(fade + delta, 1.0f);
        } else {
            // The position stands still while stopped, so the fade-out scales the frame where
            // playback halted. Once silent, the zeros filled in above stand.
            fade = std::max(fade - delta, 0.0f);
            if (fade <= 0.0f) continue;
        }
        const double fl = std::floor(position);
        const uint64_t index = fl >= 0.0 ? uint64_t(fl) : 0;
        const float frac = float(position - fl);
        float sumL = 0.0f, sumR = 0.0f;
        for (int i = 0; i < count; ++i) {
            const Track* t = set.stems[size_t(i)];
            // Interpolation reads frames index and index + 1, so a stem of 100 frames sounds up to
            // index 98 and then drops out on its own.
            if (!t || !(fl + 1.0 < double(t->frameCount)) || t->samples.size() < (index + 2) * 2) continue;
            const float prev = previousGain[size_t(i)];
            // k starts at 1 so that the last frame reaches the target: from 0 to 1 over 256
            // frames, k = 64 gives 0.25.
            const float gain = prev + (target[size_t(i)] - prev) * float(k) / float(n);
            const float* s = t->samples.data() + index * 2;
            const float l = (s[0] + (s[2] - s[0]) * frac) * gain;
            const float r = (s[1] + (s[3] - s[1]) * frac) * gain;
            sumL += l;
            sumR += r;
            // Metered after the stem's gain but before the fade and the player volume.
            peak[size_t(i)] = std::max(peak[size_t(i)], std::max(std::fabs(l), std::fabs(r)));
        }
        left[k - 1] = sumL * fade * volume;
        right[k - 1] = sumR * fade * volume;
        if (playing) {
            position += step;
            if (position >= length) {
                position = length;
                playing = false;
            }
        }
    }
    previousGain = target;
    for (int i = 0; i < count; ++i) raiseMeter(f.level[size_t(i)], peak[size_t(i)]);
    f.position.store(position, rx);
    f.playing.store(playing, rx);
}

// ---- Engine-side entry points

void AudioEngine::stemCommand(const AudioCommand& c) {
    // Stored only after command() has replaced the set, so a reader that sees this number knows
    // the player has let go of the previous tracks.
    if (stemPlayback.command(c)) stemSetAck.store(c.seq, std::memory_order_release);
}

// Adds to the master and cue buffers, so they must already hold this block's signal. n must not
// exceed kStemBlock, since the loop indexes the player's buffers up to n.
void AudioEngine::renderStems(int n) {
    StemPlayerFields fields{stemPlayerGain,  stemPlayerMute,     stemPlayerSolo, stemPlayerVolume,
                            stemPlayerPosition, stemPlayerPlaying, stemPlayerLevel};
    stemPlayback.render(n, sampleRate, fields);
    const bool cue = stemPlayerCue.load(rx);
    for (int i = 0; i < n; ++i) {
        masterLeft[size_t(i)] += stemPlayback.left[i];
        masterRight[size_t(i)] += stemPlayback.right[i];
        if (cue) {
            cueLeft[size_t(i)] += stemPlayback.left[i];
            cueRight[size_t(i)] += stemPlayback.right[i];
        }
    }
}

} // namespace zol
