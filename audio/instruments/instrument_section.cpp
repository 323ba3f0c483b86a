// The instrument clock, the drum and bass step sequencers and the block render of the instrument
// bus. Audio-thread code except initSequencers (interface thread) and setSampleRate (set-up).
#include "audio/instruments/instrument_section.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

constexpr auto rx = std::memory_order_relaxed;
constexpr double kReanchorBeats = 0.05;
constexpr float kBassSilent = 0.00001f;

float level01(float value, float fallback) {
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : fallback;
}

int64_t floorDiv16(int64_t s) { return s >= 0 ? (s / 16) * 16 : -(((-s) + 15) / 16) * 16; }

} // namespace

double bassNoteFrequency(int32_t root, int32_t octave, int32_t note) {
    root = std::clamp(root, 0, 11);
    octave = std::clamp(octave, -1, 1);
    note = std::clamp(note, 0, 36);
    return 440.0 * std::exp2(double(root + 12 * octave + note - 45) / 12.0);
}

InstrumentSection::InstrumentSection() {
    initSequencers();
    initDrumVoices(drums, sampleRate);
    resetBassVoice(bass, sampleRate);
}

void InstrumentSection::initSequencers() {
    clockSource.exchange(ClockLeadingDeck);
    ownBpm.exchange(124.0f);
    enterOnBar.exchange(true);
    drumsOn.exchange(false);
    drumPattern.exchange(0);
    for (auto& s : drumSteps) s.exchange(16);
    swing.exchange(0.5f);
    drumVolume.exchange(0.8f);
    for (auto& pattern : drumCells)
        for (auto& row : pattern)
            for (auto& cell : row) cell.exchange(0);
    for (int v = 0; v < kDrumVoiceCount; ++v) {
        voiceLevel[size_t(v)].exchange(0.8f);
        voiceTune[size_t(v)].exchange(0.5f);
        voiceDecay[size_t(v)].exchange(0.5f);
        voiceMute[size_t(v)].exchange(false);
    }
    bassOn.exchange(false);
    bassPattern.exchange(0);
    for (auto& pattern : bassSteps)
        for (auto& step : pattern) step.exchange(0);
    bassRoot.exchange(9);
    bassOctave.exchange(0);
    bassWave.exchange(0);
    bassCutoff.exchange(0.3f);
    bassResonance.exchange(0.6f);
    bassEnvMod.exchange(0.55f);
    bassDecay.exchange(0.35f);
    bassAccent.exchange(0.6f);
    bassDrive.exchange(0.25f);
    bassVolume.exchange(0.7f);
    for (auto& m : padMode) m.exchange(PadOneShot);
    for (auto& v : padVolume) v.exchange(0.8f);
    loopsOnBeat.exchange(true);
    samplerVolume.exchange(0.8f);
    busVolume.exchange(0.8f);
    busToHeadphones.exchange(false);
}

void InstrumentSection::setSampleRate(double rate) {
    if (!(rate > 0.0) || !std::isfinite(rate)) rate = 48000.0;
    sampleRate = rate;
    initDrumVoices(drums, rate);
    resetBassVoice(bass, rate);
    drumRunning = drumWaiting = false;
    bassRunning = bassWaiting = false;
    bassReleaseAt = -1.0;
    for (PadVoice& p : pads) {
        p.playing = p.pending = p.releasing = false;
        p.position = 0.0;
        p.envelope = 0.0f;
        p.startFrame = 0;
    }
    last16 = -1e9;
}

// ---------------------------------------------------------------- clock

void InstrumentSection::clockPositions(int frames, const InstrumentClockFeed& feed, double* out) {
    const int32_t source = clockSource.load(rx);
    int d = -1;
    switch (source) {
    case ClockDeckA: d = 0; break;
    case ClockDeckB: d = 1; break;
    case ClockOwnTempo: d = -1; break;
    default: d = feed.tempoMaster >= 0 && feed.tempoMaster <= 1 ? feed.tempoMaster : -1; break;
    }
    const BlockTempoDeck* deck = d >= 0 ? &feed.decks[size_t(d)] : nullptr;
    const bool lockable = deck && deck->hasTempo && deck->playing && std::isfinite(deck->beatStart) &&
                          std::isfinite(deck->beatEnd) && deck->beatEnd >= deck->beatStart &&
                          std::isfinite(deck->bpm);
    if (lockable) {
        const double start = deck->beatStart, end = deck->beatEnd;
        clockBlockStart = start;
        // A jump of the followed deck re-anchors the step counter without playing the steps between.
        if (!clockLocked || std::fabs(start - clockPos) > kReanchorBeats) last16 = 4.0 * start;
        for (int i = 0; i < frames; ++i) out[i] = start + double(i + 1) * (end - start) / double(frames);
        clockPos = end;
        clockBpm = deck->bpm;
        followedDeck.store(d, rx);
        clockLocked = true;
    } else {
        double tempo;
        if (deck && deck->bpm > 0.0 && std::isfinite(deck->bpm)) {
            tempo = deck->bpm;
        } else {
            const float own = ownBpm.load(rx);
            tempo = std::isfinite(own) ? std::clamp(double(own), 40.0, 220.0) : 124.0;
        }
        const double advance = tempo / 60.0 / sampleRate;
        clockBlockStart = clockPos;
        for (int i = 0; i < frames; ++i) {
            clockPos += advance;
            out[i] = clockPos;
        }
        clockBpm = tempo;
        followedDeck.store(-1, rx);
        clockLocked = false;
    }
    clockBpmShown.store(float(clockBpm), rx);
}

// ---------------------------------------------------------------- sequencers

void InstrumentSection::drumStep(int64_t s) {
    if (!drumRunning) {
        if (enterOnBar.load(rx) && s % 16 != 0) {
            drumWaiting = true;
            return;
        }
        drumRunning = true;
        drumWaiting = false;
        drumCurPattern = std::clamp(drumPattern.load(rx), 0, kDrumPatternCount - 1);
        drumStart = floorDiv16(s);
    }
    const auto lengthOf = [&](int pattern) { return drumSteps[size_t(pattern)].load(rx) == 32 ? 32 : 16; };
    int64_t len = lengthOf(drumCurPattern);
    int64_t idx = (((s - drumStart) % len) + len) % len;
    const int32_t wanted = std::clamp(drumPattern.load(rx), 0, kDrumPatternCount - 1);
    if (idx == 0 && wanted != drumCurPattern) {
        drumCurPattern = wanted;
        drumStart = s;
    }
    for (int v = 0; v < kDrumVoiceCount; ++v) {
        const uint8_t cell = drumCells[size_t(drumCurPattern)][size_t(v)][size_t(idx)].load(rx);
        if (cell == 0) continue;
        triggerDrum(drums, v, cell == 2 ? 1.0f : 0.72f, voiceTune[size_t(v)].load(rx),
                    voiceDecay[size_t(v)].load(rx));
        hitCount[size_t(v)].fetch_add(1, rx);
    }
    drumStepShown.store(int32_t(idx), rx);
    drumPatternShown.store(drumCurPattern, rx);
}

void InstrumentSection::bassStep(int64_t s) {
    if (!bassRunning) {
        if (enterOnBar.load(rx) && s % 16 != 0) {
            bassWaiting = true;
            return;
        }
        bassRunning = true;
        bassWaiting = false;
        bassCurPattern = std::clamp(bassPattern.load(rx), 0, kBassPatternCount - 1);
        bassStart = floorDiv16(s);
    }
    int64_t idx = (s - bassStart) & 15;
    const int32_t wanted = std::clamp(bassPattern.load(rx), 0, kBassPatternCount - 1);
    if (idx == 0 && wanted != bassCurPattern) {
        bassCurPattern = wanted;
        bassStart = s;
    }
    const auto& pattern = bassSteps[size_t(bassCurPattern)];
    const uint16_t step = pattern[size_t(idx)].load(rx);
    const uint16_t prev = pattern[size_t((idx + 15) & 15)].load(rx);
    if (!(step & kBassNoteOn)) {
        clearVoiceGate(bass);
        bassReleaseAt = -1.0;
    } else {
        const double f = bassNoteFrequency(bassRoot.load(rx), bassOctave.load(rx), step & kBassNoteMask);
        const bool glide = (prev & kBassNoteOn) && (prev & kBassSlide);
        bassNoteOn(bass, f, (step & kBassAccent) != 0, glide);
        bassReleaseAt = (step & kBassSlide) ? -1.0 : double(s) + 0.5;
    }
    bassStepShown.store(int32_t(idx), rx);
    bassPatternShown.store(bassCurPattern, rx);
}

void InstrumentSection::drumTick(int64_t s) {
    if (drumsOn.load(rx)) {
        drumStep(s);
    } else {
        drumRunning = false;
        drumWaiting = false;
    }
}

void InstrumentSection::bassTick(int64_t s) {
    if (bassOn.load(rx)) {
        bassStep(s);
    } else {
        if (bassRunning) clearVoiceGate(bass);
        bassRunning = false;
        bassWaiting = false;
        bassReleaseAt = -1.0;
    }
}

// ---------------------------------------------------------------- render

bool InstrumentSection::active() const {
    if (drumsOn.load(rx) || bassOn.load(rx) || drumRunning || bassRunning) return true;
    if (anyDrumActive(drums) || bass.amp > kBassSilent || bass.gate) return true;
    return anyPadSounding();
}

void InstrumentSection::publishIdle() {
    for (int p = 0; p < kInstrumentPadCount; ++p) padPlayingShown[size_t(p)].store(false, rx);
    drumRunningShown.store(false, rx);
    bassRunningShown.store(false, rx);
    drumWaitingShown.store(false, rx);
    bassWaitingShown.store(false, rx);
    drumStepShown.store(-1, rx);
    bassStepShown.store(-1, rx);
}

void InstrumentSection::renderVoices(int from, int to, const float* levels, const bool* mutes,
                                     const BassKnobs& knobs) {
    if (to <= from) return;
    renderDrums(drums, drumLeft + from, drumRight + from, to - from, levels, mutes);
    renderBass(bass, bassBuf + from, to - from, knobs);
}

void InstrumentSection::render(float* left, float* right, int frames, const InstrumentClockFeed& feed) {
    if (frames <= 0) return;
    frames = std::min(frames, kInstrumentBlock);
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);

    const double before = clockPos;
    if (!active()) {
        clockPositions(frames, feed, beatPos);
        blockStartBeat = clockLocked ? beatPos[0] : before;
        blockEndBeat = beatPos[frames - 1];
        last16 = 4.0 * beatPos[frames - 1];
        if (!idle) publishIdle();
        idle = true;
        return;
    }

    idle = false;
    std::fill_n(drumLeft, frames, 0.0f);
    std::fill_n(drumRight, frames, 0.0f);
    std::fill_n(bassBuf, frames, 0.0f);
    clockPositions(frames, feed, beatPos);
    // Locked, the first frame's position less one frame's advance is the deck's start position.
    blockStartBeat = clockBlockStart;
    blockEndBeat = beatPos[frames - 1];

    float sw = swing.load(rx);
    if (!std::isfinite(sw) || sw < 0.5f) sw = 0.5f;
    sw = std::min(sw, 0.75f);
    const double offset = 2.0 * double(sw) - 1.0;

    const bool drumsOnNow = drumsOn.load(rx), bassOnNow = bassOn.load(rx);
    const bool drumsStepping = drumsOnNow || drumRunning;
    const bool bassStepping = bassOnNow || bassRunning;
    if (!drumsOnNow) drumRunning = drumWaiting = false;
    if (!bassOnNow) {
        bassWaiting = false;
        if (bassRunning) clearVoiceGate(bass);
        bassRunning = false;
        bassReleaseAt = -1.0;
    }

    float levels[kDrumVoiceCount];
    bool mutes[kDrumVoiceCount];
    for (int v = 0; v < kDrumVoiceCount; ++v) {
        levels[v] = level01(voiceLevel[size_t(v)].load(rx), 0.8f);
        mutes[v] = voiceMute[size_t(v)].load(rx);
    }
    BassKnobs knobs;
    knobs.wave = bassWave.load(rx);
    knobs.cutoff = bassCutoff.load(rx);
    knobs.resonance = bassResonance.load(rx);
    knobs.envMod = bassEnvMod.load(rx);
    knobs.decay = bassDecay.load(rx);
    knobs.accent = bassAccent.load(rx);
    knobs.drive = bassDrive.load(rx);

    for (PadVoice& p : pads) p.startFrame = 0;

    int u = 0;
    for (int i = 0; i < frames; ++i) {
        const double w = beatPos[i] * 4.0;
        const double v = last16;
        last16 = w;
        if (w <= v || w - v > 1.0) continue;
        for (int64_t j = int64_t(std::floor(w)) - 1; j <= int64_t(std::floor(w)); ++j) {
            const double c = double(j) + ((j & 1) ? offset : 0.0);
            if (!(v < c && c <= w)) continue;
            renderVoices(u, i, levels, mutes, knobs);
            u = i;
            if (drumsStepping) drumTick(j);
            if (bassStepping) bassTick(j);
        }
        if (bassReleaseAt >= 0.0 && v < bassReleaseAt && bassReleaseAt <= w) {
            renderVoices(u, i, levels, mutes, knobs);
            u = i;
            clearVoiceGate(bass);
            bassReleaseAt = -1.0;
        }
        if (std::floor(v / 4.0) != std::floor(w / 4.0)) startPendingPads(i);
    }
    renderVoices(u, frames, levels, mutes, knobs);

    std::fill_n(padLeft, frames, 0.0f);
    std::fill_n(padRight, frames, 0.0f);
    renderPads(frames);

    const float targets[4] = {
        [&] { const float g = level01(drumVolume.load(rx), 0.8f); return g * g; }(),
        [&] { const float g = level01(bassVolume.load(rx), 0.7f); return g * g; }(),
        [&] { const float g = level01(samplerVolume.load(rx), 0.8f); return g * g; }(),
        [&] { const float g = level01(busVolume.load(rx), 0.8f); return g * g; }(),
    };
    float blockPeak = 0.0f;
    float padBlockPeak = 0.0f;
    for (int i = 0; i < frames; ++i) {
        const float t = float(i + 1) / float(frames);
        const float gD = prevGain[0] + (targets[0] - prevGain[0]) * t;
        const float gB = prevGain[1] + (targets[1] - prevGain[1]) * t;
        const float gP = prevGain[2] + (targets[2] - prevGain[2]) * t;
        const float gM = prevGain[3] + (targets[3] - prevGain[3]) * t;
        left[i] = (drumLeft[i] * gD + bassBuf[i] * gB + padLeft[i] * gP) * gM;
        right[i] = (drumRight[i] * gD + bassBuf[i] * gB + padRight[i] * gP) * gM;
        blockPeak = std::max(blockPeak, std::max(std::fabs(left[i]), std::fabs(right[i])));
        const float padGain = gP * gM;
        padBlockPeak = std::max(padBlockPeak, std::max(std::fabs(padLeft[i] * padGain), std::fabs(padRight[i] * padGain)));
    }
    for (int k = 0; k < 4; ++k) prevGain[size_t(k)] = targets[k];
    if (blockPeak > peak.load(rx)) peak.store(blockPeak, rx);
    if (padBlockPeak > padPeak.load(rx)) padPeak.store(padBlockPeak, rx);

    drumRunningShown.store(drumRunning, rx);
    drumWaitingShown.store(drumWaiting || (drumsOn.load(rx) && !drumRunning), rx);
    bassRunningShown.store(bassRunning, rx);
    bassWaitingShown.store(bassWaiting || (bassOn.load(rx) && !bassRunning), rx);
    if (!drumRunning) drumStepShown.store(-1, rx);
    if (!bassRunning) bassStepShown.store(-1, rx);
}

InstrumentControls& instrumentControls(InstrumentSection& section) { return section; }

const InstrumentControls& instrumentControls(const InstrumentSection& section) { return section; }

} // namespace zol
