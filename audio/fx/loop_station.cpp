// The loop station's state machine and its per-frame render. The engine-side entry points
// (AudioEngine::allocCaptureBuffer, InstrumentBus::looperCommand and ::renderLooper) live here
// too, since they only forward to the station.
#include "audio/fx/loop_station.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_engine.h"
#include "audio/fx/fx_bus.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/instruments/instrument_bus.h"

namespace zol {

namespace {

constexpr auto rx = std::memory_order_relaxed;
// Bounds the restore work of one render() call. Undoing 96000 frames takes three calls: 32768,
// 32768 and 30464.
constexpr int64_t kRestorePerBlock = 32768;
// Has to stay above the largest step of the write index per output frame. playRate is held to 2 at
// most, so 8 leaves no gaps in the saved range.
constexpr int64_t kUndoCopyPerFrame = 8;
// Loops below this length use a quarter of themselves as the seam: 800 frames give 200.
constexpr int64_t kShortLoop = 960;
constexpr int64_t kSeamFrames = 240;

// Loop samples are stored with relaxed atomic stores: the interface thread may copy them at any
// time and drops the copy when loopRevision moved (see render).
void put(std::vector<float>& v, size_t i, float x) { std::atomic_ref<float>(v[i]).store(x, rx); }

bool holdsLoopState(int32_t s) {
    return s == LoopReady || s == LoopWaitingToPlay || s == LoopPlaying || s == LoopOverdubbing;
}

} // namespace

int64_t LoopStation::capacityFor(double rate) {
    return int64_t(std::ceil(kLoopCapacitySeconds * rate)) + 16;
}

void LoopStation::allocate(double rate) {
    // Existing buffers are left alone, so prepare() has to lower `ready` before it can get new
    // ones.
    if (ready.load(std::memory_order_acquire)) return;
    if (!(rate > 0.0) || !std::isfinite(rate)) rate = 48000.0;
    capacity = capacityFor(rate);
    for (std::vector<float>* v : {&loopLeft, &loopRight, &undoLeft, &undoRight})
        v->assign(size_t(capacity), 0.0f);
    bufferRate = rate;
    // Stored last: a thread that reads true with acquire order also sees the filled vectors,
    // capacity and bufferRate.
    ready.store(true, std::memory_order_release);
}

void LoopStation::prepare(double rate) {
    if (ready.load(std::memory_order_acquire) && rate != bufferRate) {
        // The device is stopped while the rate changes, so the buffers may be replaced here.
        ready.store(false, std::memory_order_release);
        allocate(rate);
        ++generation;
        loopLength = 0;
        loopGain = 0.0f;
        undoAvailable = false;
        restoreRemaining = 0;
        stationState = LoopEmpty;
        layers = 0;
    } else if (stationState == LoopArmed || stationState == LoopRecording) {
        stationState = LoopEmpty;
        loopLength = 0;
    } else if (stationState == LoopWaitingToPlay || stationState == LoopOverdubbing) {
        stationState = LoopPlaying;
    }
    // An unfinished seam is given up in every case; while seamIndex is 0 or more, no overdub can
    // start.
    seamIndex = -1;
}

// undoCopied stays at −1 until overdubFrame handles its first frame, so a pass that ended before
// any write offers no undo.
void LoopStation::finishOverdub() {
    undoAvailable = undoCopied > 0;
    ++layers;
}

// Changes state only; the samples are written later by render(), which acts on the new state in
// its next call. An operation that does not fit the current state is ignored.
void LoopStation::command(int32_t op, int32_t bars, RackParams& params) {
    const int32_t s = stationState;
    switch (op) {
    case LooperRecord:
        if (!ready.load(std::memory_order_acquire)) return;
        if (s == LoopArmed) {
            stationState = savedStationState;
        } else if (s == LoopRecording) {
            // The take has overwritten the old loop from frame 0 on, so there is nothing to return
            // to and the station ends up empty.
            ++generation;
            loopLength = 0;
            layers = 0;
            stationState = LoopEmpty;
        } else {
            if (s == LoopOverdubbing) finishOverdub();
            // State to return to when arming is cancelled or the length is refused. A loop that
            // was playing comes back as LoopReady, since render() fades it out while armed.
            savedStationState = (loopLength > 0 && holdsLoopState(s)) ? LoopReady : LoopEmpty;
            restoreRemaining = 0;
            requestedBars = std::clamp(bars, 1, 8);
            stationState = LoopArmed;
            params.loopTooLong.exchange(false);
        }
        break;
    case LooperPlay:
        if (s == LoopReady && loopLength > 0) stationState = LoopWaitingToPlay;
        else if (s == LoopWaitingToPlay) stationState = LoopReady;
        break;
    case LooperStop:
        if (s == LoopArmed) {
            stationState = savedStationState;
        } else if (s == LoopOverdubbing) {
            finishOverdub();
            stationState = LoopReady;
        } else if (s == LoopWaitingToPlay || s == LoopPlaying) {
            stationState = LoopReady;
        }
        break;
    case LooperClear:
        if (s != LoopEmpty) {
            ++generation;
            undoAvailable = false;
            restoreRemaining = 0;
            layers = 0;
            // loopLength stays set so that render() can still fade the loop out; it zeroes the
            // length once loopGain reaches 0.
            stationState = LoopEmpty;
            seamIndex = -1;
        }
        break;
    case LooperOverdub:
        // Restore and seam write the same samples as an overdub, and a restore still reads the
        // undo copy that a new pass would overwrite, so both must have ended.
        if (s == LoopPlaying && restoreRemaining <= 0 && seamIndex < 0) {
            ++generation;
            stationState = LoopOverdubbing;
            lastOverdubIndex = -1;
            undoAvailable = false;
            // Tells overdubFrame that this pass has not chosen its first frame yet.
            undoStart = -1;
            undoCopied = -1;
        } else if (s == LoopOverdubbing) {
            stationState = LoopPlaying;
            finishOverdub();
        }
        break;
    case LooperUndo:
        if (undoAvailable && (s == LoopReady || s == LoopPlaying) && undoStart >= 0) {
            // Only sets up the job; render() copies the samples back. There is one level of undo,
            // and the first recording remains as layer 1: 3 becomes 2, 1 stays 1.
            layers = std::max(1, layers - 1);
            undoAvailable = false;
            restorePosition = undoStart;
            restoreRemaining = undoCopied;
            ++generation;
        }
        break;
    case LooperPlayStop:
        if (s == LoopReady && loopLength > 0) {
            stationState = LoopWaitingToPlay;
        } else if (s == LoopWaitingToPlay || s == LoopPlaying) {
            stationState = LoopReady;
        } else if (s == LoopOverdubbing) {
            finishOverdub();
            stationState = LoopReady;
        }
        break;
    default:
        break;
    }
}

// Adds one input frame at the loop index nearest to the play position, after saving the old
// content for undo.
void LoopStation::overdubFrame(int64_t k, int64_t next, double t, float inL, float inR) {
    const int64_t w = t >= 0.5 ? next : k;
    // At low speed neighbouring positions round to the same index, which must take input once: at
    // rate 0.5, positions 1.5 and 2.0 both give 2.
    if (w == lastOverdubIndex) return;
    const int64_t len = loopLength;
    if (undoStart < 0) {
        undoStart = w;
        // Treats the index before w as done, so the copy below starts at w itself. Adding len
        // keeps w = 0 from going negative; it gives len − 1.
        lastOverdubIndex = (w - 1 + len) % len;
        undoCopied = 0;
    }
    // Save what the pass is about to change, a few frames at a time, once per frame index.
    int64_t idx = (lastOverdubIndex + 1) % len;
    // At rate 2 the write index goes 0, 2, 4; indices 1 and 2 are both saved before 2 changes, so
    // the saved range has no holes. Once undoCopied reaches len, saving stops: later laps keep the
    // content from before the pass, and one undo removes them all.
    for (int64_t c = 0; c < kUndoCopyPerFrame && undoCopied < len; ++c) {
        undoLeft[size_t(idx)] = loopLeft[size_t(idx)];
        undoRight[size_t(idx)] = loopRight[size_t(idx)];
        ++undoCopied;
        if (idx == w) break;
        idx = (idx + 1) % len;
    }
    put(loopLeft, size_t(w), loopLeft[size_t(w)] + inL);
    put(loopRight, size_t(w), loopRight[size_t(w)] + inR);
    lastOverdubIndex = w;
}

void LoopStation::render(int n, double rate, const LoopSourceTempo& src, RackParams& params, float* masterLeft,
                         float* masterRight, float* cueLeft, float* cueRight) {
    if (!ready.load(std::memory_order_acquire) || n <= 0) return;
    // The input arrays hold kLoopBlock frames.
    n = std::min(n, kLoopBlock);
    static const float kSilence[kLoopBlock] = {};
    const float* inL = inputPresent ? inputLeft : kSilence;
    const float* inR = inputPresent ? inputRight : kSilence;

    // A block that may write the loop is bracketed by two revision steps: one published before
    // its first write (then a release fence), one with release ordering after its last.
    const bool writes = restoreRemaining > 0 || seamIndex >= 0 || stationState == LoopArmed ||
                        stationState == LoopRecording || stationState == LoopOverdubbing;
    if (writes) {
        ++generation;
        params.loopRevision.store(generation, rx);
        std::atomic_thread_fence(std::memory_order_release);
    }

    // Restore of an undone layer, spread over blocks.
    if (restoreRemaining > 0) {
        if (loopLength <= 0) {
            restoreRemaining = 0;
        } else {
            const int64_t m = std::min(restoreRemaining, kRestorePerBlock);
            for (int64_t j = 0; j < m; ++j) {
                // The saved range may run over the loop end: with start 900 and length 1000, j =
                // 150 restores index 50.
                const size_t idx = size_t((restorePosition + j) % loopLength);
                put(loopLeft, idx, undoLeft[idx]);
                put(loopRight, idx, undoRight[idx]);
            }
            restorePosition += m;
            restoreRemaining -= m;
        }
    }

    // Tempo follow.
    const double h = std::isfinite(src.bpm) ? src.bpm : 0.0;
    // A loop recorded at 120 BPM with its source now at 126 is read at 1.05, which raises the
    // pitch too. Without follow or a playing source the rate returns to 1.
    double target = 1.0;
    if (params.loopFollowBpm.load(rx) && loopBpm > 0.0 && src.playing)
        target = std::clamp(h / loopBpm, 0.5, 2.0);
    // Covers 8% of the remaining distance per block; the snap below ends the approach on the exact
    // value.
    playRate += (target - playRate) * 0.08;
    if (std::fabs(target - playRate) < 0.000001) playRate = target;

    // Trigger frame of a wait for the bar.
    int trigger = -1;
    bool deckStopped = false;
    if (stationState == LoopArmed || stationState == LoopWaitingToPlay) {
        if (params.loopQuantize.load(rx) && src.playing) {
            const double w = src.beatStart, v = src.beatEnd;
            if (src.moving && v > w && std::isfinite(w) && std::isfinite(v)) {
                // First bar line at or after w, with four beats to a bar. The small offset lets a
                // w just past a line, such as 8.0000000001, still count as on it. A 256-frame
                // block from beat 7.75 to 8.25 triggers at frame 128.
                const double bar = 4.0 * std::ceil(w / 4.0 - 0.000000001);
                if (v >= bar)
                    trigger = std::clamp(int(std::floor((bar - w) / (v - w) * n)), 0, n - 1);
            } else {
                // The source counts as playing but its beat position gives no usable advance. The
                // wait goes on and the flag is published.
                deckStopped = true;
            }
        } else {
            trigger = 0;
        }
    }

    float volume = params.loopVolume.load(rx);
    volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    // Squaring gives finer control at low settings: 0.5 becomes a gain of 0.25.
    const float volumeTarget = volume * volume;
    // Linear gain steps per frame: 1 ms up and 5 ms down, which is 48 and 240 frames at 48000.
    const float rise = float(1.0 / (0.001 * rate));
    const float fall = float(1.0 / (0.005 * rate));
    const bool toPhones = params.loopHeadphones.load(rx);
    const bool autoPlay = params.loopAutoPlay.load(rx);
    float peak = 0.0f;

    for (int j = 0; j < n; ++j) {
        bool justStarted = false, justFinished = false;
        if (j == trigger && stationState == LoopArmed) {
            const int32_t bars = requestedBars;
            const double tempo = h > 0.0 ? h : 120.0;
            // 4 bars at 120 BPM and 48000 give 384000 frames.
            const double frames = std::round(double(bars) * 4.0 * 60.0 / tempo * rate);
            // Tested before any loop field changes, so a refused take leaves the old loop intact.
            // 8 bars at 60 BPM need 1536000 frames, more than the 1440016 held at 48000.
            if (frames > 63.0 && frames < double(capacity - 7)) {
                ++generation;
                layers = 0;
                playPosition = 0.0;
                playRate = 1.0;
                loopLength = int64_t(frames);
                loopBars = bars;
                undoAvailable = false;
                restoreRemaining = 0;
                seamIndex = -1;
                loopBpm = tempo;
                put(loopLeft, 0, inL[j]);
                put(loopRight, 0, inR[j]);
                recordCount = 1;
                stationState = LoopRecording;
                // This input is already stored at index 0; the flag keeps the next step from
                // storing it again at index 1.
                justStarted = true;
            } else {
                stationState = savedStationState;
                params.loopTooLong.store(true);
            }
        } else if (j == trigger && stationState == LoopWaitingToPlay) {
            stationState = LoopPlaying;
            playPosition = 0.0;
        }

        if (stationState == LoopRecording && !justStarted) {
            put(loopLeft, size_t(recordCount), inL[j]);
            put(loopRight, size_t(recordCount), inR[j]);
            ++recordCount;
            if (recordCount >= loopLength) {
                playPosition = 0.0;
                layers = 1;
                seamIndex = 0;
                stationState = autoPlay ? LoopPlaying : LoopReady;
                ++generation;
                seamLength = loopLength < kShortLoop ? loopLength / 4 : kSeamFrames;
                // This input became the loop's last frame, so the seam has to start with the one
                // after it.
                justFinished = true;
            }
        }

        // The sound that follows the recorded end fades into the loop's beginning.
        if (!justFinished && seamIndex >= 0 && seamIndex < seamLength) {
            // At r = 0, index 0 takes only live input, the direct continuation of the last
            // recorded frame, so the wrap has no jump. At 120 of 240 both sides count half, then
            // the recorded beginning takes over.
            const float r = float(double(seamIndex) / double(seamLength));
            const size_t i = size_t(seamIndex);
            put(loopLeft, i, inL[j] * (1.0f - r) + loopLeft[i] * r);
            put(loopRight, i, inR[j] * (1.0f - r) + loopRight[i] * r);
            if (++seamIndex >= seamLength) seamIndex = -1;
        }

        if (stationState == LoopPlaying || stationState == LoopOverdubbing) {
            loopGain = std::min(1.0f, loopGain + rise);
        } else {
            loopGain = std::max(0.0f, loopGain - fall);
            // Completes a clear once the fade-out has ended.
            if (loopGain <= 0.0f && stationState == LoopEmpty) loopLength = 0;
        }
        volumeSmoothed += (volumeTarget - volumeSmoothed) * 0.002f;

        // The gain decides, not the playing state, so a stopped loop sounds until it has faded.
        // Recording is excluded because it is replacing these samples.
        if (stationState != LoopRecording && loopGain > 0.0f && loopLength > 1) {
            // The negated test also catches a NaN position.
            if (!(playPosition >= 0.0 && playPosition < double(loopLength))) playPosition = 0.0;
            const int64_t k = int64_t(std::floor(playPosition));
            const int64_t next = k + 1 >= loopLength ? 0 : k + 1;
            const double t = playPosition - double(k);
            // Runs before the read below, so this frame's output can already contain the new
            // layer.
            if (stationState == LoopOverdubbing) overdubFrame(k, next, t, inL[j], inR[j]);
            const float ft = float(t);
            const float g = loopGain * volumeSmoothed;
            const float l = (loopLeft[size_t(k)] + (loopLeft[size_t(next)] - loopLeft[size_t(k)]) * ft) * g;
            const float r = (loopRight[size_t(k)] + (loopRight[size_t(next)] - loopRight[size_t(k)]) * ft) * g;
            masterLeft[j] += l;
            masterRight[j] += r;
            if (toPhones) {
                cueLeft[j] += l;
                cueRight[j] += r;
            }
            peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
            playPosition += playRate;
            // One subtraction is enough: the step is at most 2 and a loop has at least 64 frames.
            if (playPosition >= double(loopLength)) playPosition -= double(loopLength);
        }
    }
    if (writes) ++generation;
    publishedLength.store(loopLength, rx);
    publish(params, rate, deckStopped, peak);
}

void LoopStation::publish(RackParams& p, double rate, bool deckStopped, float peak) const {
    const bool held = loopLength > 0;
    float progress = 0.0f;
    if (held) {
        // While recording this is the share of the take already captured, otherwise the play
        // position within the loop.
        progress = stationState == LoopRecording ? float(double(recordCount) / double(loopLength))
                                                 : float(playPosition / double(loopLength));
    }
    p.looperState.store(stationState, rx);
    p.loopProgress.store(progress, rx);
    p.loopBpm.store(loopBpm, rx);
    p.loopRecordedBars.store(held ? loopBars : 0, rx);
    p.loopSeconds.store(float(double(loopLength) / rate), rx);
    p.loopSpeed.store(float(playRate), rx);
    p.loopLayers.store(layers, rx);
    p.loopCanUndo.store(undoAvailable, rx);
    p.loopBusy.store(stationState == LoopArmed || stationState == LoopRecording ||
                         stationState == LoopOverdubbing || seamIndex >= 0 || restoreRemaining > 0,
                     rx);
    // Release order lets a thread that acquires this value see the samples written before it.
    p.loopRevision.store(generation, std::memory_order_release);
    p.loopDeckStopped.store(deckStopped, rx);
    raiseMeter(p.loopPeak, peak);
}

// ---- Engine-side entry points

void AudioEngine::allocCaptureBuffer() { bus.looper.allocate(sampleRate); }

void InstrumentBus::looperCommand(int32_t op, int32_t bars) { looper.command(op, bars, rack); }

void InstrumentBus::renderLooper(int frames, float* masterLeft, float* masterRight, float* cueLeft,
                                 float* cueRight) {
    LoopSourceTempo src;
    const int32_t source = std::clamp(rack.loopSource.load(rx), 0, 3);
    sourceTempo(source, src.bpm, src.beatStart, src.beatEnd, src.playing);
    // A position that stands still or jumps back counts as not moving, so render() looks for no
    // bar line in that block.
    src.moving = src.beatEnd > src.beatStart;
    looper.render(frames, sampleRate, src, rack, masterLeft, masterRight, cueLeft, cueRight);
}

} // namespace zol
