// Engine structure, command drain and the process loop. The mix of one sub-block lives in
// audio_engine_mix.cpp.
#include "audio/audio_engine.h"
#include "audio/engine_bus_parts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define ZOL_HAVE_MXCSR 1
#endif

#include "analysis/track.h"

namespace zol {

// The mask replaces a modulo and is right only for a power of two: size 8 gives mask 7, so index 9
// lands in slot 1.
AudioRing::AudioRing(uint64_t sizePowerOfTwo) : data(size_t(sizePowerOfTwo), 0.0f), mask(sizePowerOfTwo - 1) {}

// All or nothing: when the free space is too small, no value is stored. Only one thread may write,
// because the index is read and later stored without a compare-and-swap.
bool AudioRing::write(const float* values, uint64_t count) {
    if (data.empty() || freeSpace() < count) return false;
    const uint64_t w = writeIndex.load(std::memory_order_relaxed);
    for (uint64_t i = 0; i < count; ++i) data[size_t((w + i) & mask)] = values[i];
    // The release store comes after the samples, so a reader that acquires this index also sees
    // them. The index keeps growing and is masked only on access.
    writeIndex.store(w + count, std::memory_order_release);
    return true;
}

AudioEngine::AudioEngine() {
    for (int d = 0; d < kDeckCount; ++d) players[size_t(d)].deckIndex = d;
    setSampleRate(48000.0);
}

AudioEngine::~AudioEngine() = default;

AudioEnginePtr makeAudioEngine() { return AudioEnginePtr(new AudioEngine()); }

// The delete sits where AudioEngine is a complete type, as its destructor requires.
void AudioEngineDeleter::operator()(AudioEngine* engine) const { delete engine; }

EngineControls& engineControls(AudioEngine& engine) { return engine; }

RackParams& rackParams(AudioEngine& engine) { return engine.bus.rack; }

const RackParams& rackParams(const AudioEngine& engine) { return engine.bus.rack; }

InstrumentSection& instrumentSection(AudioEngine& engine) { return engine.bus.instruments; }

const InstrumentSection& instrumentSection(const AudioEngine& engine) { return engine.bus.instruments; }

LoopStation& loopStation(AudioEngine& engine) { return engine.bus.looper; }

void allocLoopCapture(AudioEngine& engine) { engine.allocCaptureBuffer(); }

void AudioEngine::setSampleRate(double rate) {
    // Zero, negative, NaN and infinite rates fall back to 48000, which also keeps the load
    // division in process valid.
    if (!(rate > 0.0) || !std::isfinite(rate)) rate = 48000.0;
    sampleRate = rate;
    for (DeckPlayer& p : players) p.prepare(rate);
    masterLimiter.configure(rate);
    headphoneLimiter.configure(rate);
    masterLimiter.ceiling = kMasterCeiling;
    headphoneLimiter.ceiling = kHeadphoneCeiling;
    bus.prepare(rate);
}

double EngineControls::effectiveBpm(int deck) const {
    if (deck < 0 || deck >= kDeckCount) return 0.0;
    const double bpm = controls[size_t(deck)].bpm.load(std::memory_order_relaxed);
    if (bpm == 0.0) return 0.0;
    // Pitch is a fraction, not a percentage: 128 BPM at 0.08 gives 138.24.
    return (1.0 + double(controls[size_t(deck)].pitch.load(std::memory_order_relaxed))) * bpm;
}

namespace {

// A command's value truncated toward zero; NaN and out-of-range values cannot reach the cast.
int32_t commandInteger(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

} // namespace

void AudioEngine::drainCommands() {
    AudioCommand c;
    while (commands.take(c)) dispatch(c);
}

void AudioEngine::dispatch(const AudioCommand& c) {
    switch (c.code) {
    case CmdStemAttach: case CmdStemPlay: case CmdStemStop: case CmdStemSeek:
        // Stem, looper and pad commands leave before the deck check below, so dispatch has not
        // validated c.deck for them.
        stemCommand(c);
        return;
    case CmdLooper:
        bus.looperCommand(c.arg, commandInteger(c.value));
        return;
    case CmdPad:
        bus.padCommand(c.arg, commandInteger(c.value), c.object, c.seq);
        return;
    default:
        break;
    }
    // Guards the three per-deck arrays indexed below; a command for a deck out of range is
    // dropped.
    if (c.deck >= kDeckCount) return;
    // Handled by the engine rather than one player because it needs the state of two decks.
    if (c.code == CmdPhaseAlign) {
        phaseAlign(c);
        return;
    }
    const size_t d = c.deck;
    players[d].handleCommand(c, controls[d], status[d]);
}

void AudioEngine::phaseAlign(const AudioCommand& c) {
    const int d = c.deck, t = c.arg;
    // The target deck arrives in c.arg and is checked here; dispatch has already checked c.deck.
    // Aligning a deck to itself is ignored.
    if (t < 0 || t >= kDeckCount || t == d) return;
    alignPhase(controls, players, syncRecords, d, t, c.value);
}

void AudioEngine::process(float* output, int frames, int channels) {
    if (!output || frames <= 0 || channels <= 0) return;
    const auto started = std::chrono::steady_clock::now();
#ifdef ZOL_HAVE_MXCSR
    // Subnormals in filter tails cost a hundred times a normal multiply: flush them on this thread.
    const unsigned savedCsr = _mm_getcsr();
    // Sets flush-to-zero (0x8000) for results and denormals-are-zero (0x0040) for inputs, keeping
    // the other control bits.
    _mm_setcsr(savedCsr | 0x8040u);
#endif
    // Runs once per call, before the first block, so a command queued during rendering waits for
    // the next call.
    drainCommands();
    int done = 0;
    while (done < frames) {
        const int n = std::min(kEngineBlock, frames - done);
        // Output is interleaved, so the offset counts samples: with two channels, frame 100 starts
        // at float 200. The last block may be shorter than kEngineBlock.
        renderBlock(output + size_t(done) * size_t(channels), n, channels);
        done += n;
    }
    framesRendered.fetch_add(uint64_t(frames), std::memory_order_relaxed);
#ifdef ZOL_HAVE_MXCSR
    // Puts back the calling thread's floating-point mode, which code outside process may depend
    // on.
    _mm_setcsr(savedCsr);
#endif
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Time spent over the duration of the audio produced: 480 frames at 48000 last 10 ms, so 4 ms
    // of work is 0.4. Above 1 the period counts as late.
    const float load = float(elapsed / (double(frames) / sampleRate));
    periodsRendered.fetch_add(1, std::memory_order_relaxed);
    if (load > 1.0f) latePeriods.fetch_add(1, std::memory_order_relaxed);
    const float prev = dspLoad.load(std::memory_order_relaxed);
    // Moves a tenth of the way to the new load, so 0.2 followed by 0.7 shows 0.25. The separate
    // load and store rely on process being the only writer.
    dspLoad.store(prev + (load - prev) * 0.1f, std::memory_order_relaxed);
}

} // namespace zol
