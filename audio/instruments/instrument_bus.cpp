// The FX and instrument bus: station tempo, source and mode switching, the isolator and the FX
// station in insert and send mode, the block guard, the instruments' channel and the pad commands.
// Audio-thread code except prepare().
#include "audio/instruments/instrument_bus.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio/deck_controls.h"
#include "audio/fx/fx_catalogue.h"

namespace zol {

namespace {

// Parameters and meters are read and written with this order; only the looper's `ready` flag is
// loaded with acquire.
constexpr auto rx = std::memory_order_relaxed;
constexpr float kSilentLevel = 0.0001f;
constexpr double kClockWrap = 1000000.0;
constexpr double kFallbackTempo = 120.0;
constexpr double kSwitchSeconds = 0.01;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Beat clocks that run for days lose their fraction: fold them back by whole bars of 64 beats.
void foldClock(double& clock, double* other) {
    // Removing a multiple of 64 keeps the position within the bars: 1000001.5 becomes 1.5. `other`
    // moves by the same amount, so the span between the two stays the same, though it can end up
    // slightly below zero when the block crossed the limit.
    if (clock <= kClockWrap) return;
    const double cut = clock - std::fmod(clock, 64.0);
    clock -= cut;
    if (other) *other -= cut;
}

// These types keep stationNeeded() true while nothing is engaged, so their slots go on receiving
// the signal.
bool listensWhileOff(int type) { return type == FxRepeater || type == FxFreeze || type == FxSlicer; }

} // namespace

InstrumentBus::InstrumentBus() {
}

// ---------------------------------------------------------------- set-up

void InstrumentBus::prepare(double rate) {
    if (!(rate > 0.0) || !std::isfinite(rate)) rate = 48000.0;
    sampleRate = rate;
    // Counting from 1 keeps the first slot's value from being zero, and since the multiplier is
    // odd, every slot gets a different one.
    for (int k = 1; k <= kRackSlotCount; ++k)
        slots[size_t(k - 1)].init(rate, uint32_t(uint64_t(k) * 2654435769ull));
    isolator.setSampleRate(rate);
    isolator.clear();
    setSampleRate(rate);
    // Source and mode are taken over at once with the level at 1; otherwise the first block would
    // see a change and begin with a fade.
    stationSource = std::clamp(rack.stationSource.load(rx), 0, 3);
    stationSend = rack.sendMode.load(rx) != 0;
    switchLevel = 1.0f;
    isoSourceNow = std::clamp(rack.isoSource.load(rx), 0, 3);
    isoChangePending = false;
    prevReturnGain = 0.0f;
    looper.prepare(rate);
}

// ---------------------------------------------------------------- block start

void InstrumentBus::sourceTempo(int32_t source, double& bpm, double& beatStart, double& beatEnd,
                                bool& playing) const {
    // The outputs start as "no tempo", which is what the caller gets when the deck index below is
    // out of range.
    bpm = 0.0;
    beatStart = beatEnd = 0.0;
    playing = false;
    if (source == RackInstruments) {
        bpm = clock.bpm;
        beatStart = clock.beatStart;
        beatEnd = clock.beatEnd;
        playing = bpm > 0.0;
    } else {
        // The mix follows the tempo master; any other source reaching this branch is itself the
        // deck index.
        const int deck = source == RackMix ? tempo.tempoMaster : source;
        if (deck < 0 || deck >= kDeckCount) return;
        const BlockTempoDeck& d = tempo.decks[size_t(deck)];
        bpm = d.bpm;
        beatStart = d.beatStart;
        beatEnd = d.beatEnd;
        playing = d.playing && bpm > 0.0;
    }
    // The test for bpm > 0 already fails for NaN but lets infinity through, so it is caught here.
    if (!std::isfinite(bpm)) {
        bpm = 0.0;
        playing = false;
    }
}

void InstrumentBus::updateStationTempo(int frames) {
    double bpm, start, end;
    bool playing;
    sourceTempo(stationSource, bpm, start, end, playing);
    // A source can report that it plays while its beat span is empty or not finite; the station's
    // own clock then runs at that source's tempo.
    const bool spanMoved = end != start && std::isfinite(start) && std::isfinite(end);
    if (playing && spanMoved) {
        stationBeatStart = start;
        stationBeatEnd = end;
        // The own clock trails the source, so when the source stops, free running goes on from the
        // same beat instead of jumping.
        ownClock = end;
        foldClock(ownClock, nullptr);
    } else {
        const double t = playing ? bpm : kFallbackTempo;
        double before = ownClock;
        // 480 frames at 48000 Hz and 120 bpm advance the clock by 120 × 480 / 60 / 48000 = 0.02
        // beats.
        ownClock += t * frames / 60.0 / sampleRate;
        foldClock(ownClock, &before);
        stationBeatStart = before;
        stationBeatEnd = ownClock;
    }
    stationTempo = playing ? bpm : kFallbackTempo;
    // Shows 0 when the source is not playing, although the slots themselves run at the fallback
    // tempo.
    rack.stationBpm.store(playing ? float(bpm) : 0.0f, rx);
    const int32_t lead = stationSource == RackMix ? tempo.tempoMaster
                         : stationSource == RackInstruments ? -1 : stationSource;
    rack.stationLeadDeck.store(lead, rx);
}

void InstrumentBus::beginBlock(const BlockTempo& blockTempo, int frames) {
    // Has to run before the block's channel calls: they read the tempo, modulation and switch
    // state set here and add to the send buffers and the time counter cleared here.
    tempo = blockTempo;
    busSeconds = 0.0;
    const bool touched = rack.xyActive.load(rx) || rack.xyHold.load(rx);
    xyEngagement = stepXyEngagement(xyEngagement, touched, rack.fxOff.load(rx), frames, sampleRate);
    rack.xyLevel.store(xyEngagement, rx);
    computeModulation(rack, xyEngagement, mod);
    for (int s = 0; s < kRackSlotCount; ++s) {
        const bool on = rack.slots[size_t(s)].on.load(rx);
        // Reports only slots that the modulation engages while their own switch is off.
        rack.slotEngaged[size_t(s)].store(mod.engaged[size_t(s)] && !on, rx);
        rack.slotAmountNow[size_t(s)].store(mod.amount[size_t(s)], rx);
        rack.slotMixNow[size_t(s)].store(mod.mix[size_t(s)], rx);
    }

    updateStationTempo(frames);

    // Source and mode changes fade the station out, switch and reset the slots, then fade in.
    const int32_t wantedSource = std::clamp(rack.stationSource.load(rx), 0, 3);
    const bool wantedSend = rack.sendMode.load(rx) != 0;
    const float step = float(frames / (kSwitchSeconds * sampleRate));
    // At 48000 Hz a block of 128 frames moves the level by 128 / 480 = 0.267. From 1 it goes 0.73,
    // 0.47, 0.2, and the fourth block makes the switch at level 0; the rise starts one block
    // later. If the old choice returns midway, the level climbs back from where it is and nothing
    // is reset.
    if (wantedSource == stationSource && wantedSend == stationSend) {
        switchLevel = std::min(1.0f, switchLevel + step);
    } else if (switchLevel - step <= 0.0f) {
        stationSource = wantedSource;
        stationSend = wantedSend;
        switchLevel = 0.0f;
        // Clears what the slots still hold of the old source, so its tails cannot sound on the new
        // one.
        resetSlots();
        prevReturnGain = 0.0f;
    } else {
        switchLevel -= step;
    }
    rack.stationSourceNow.store(stationSource, rx);

    // The isolator changes its source only once it has gone quiet.
    const int32_t wantedIso = std::clamp(rack.isoSource.load(rx), 0, 3);
    if (wantedIso != isoSourceNow) {
        // runIsolator() reads this flag as "off" and lets the fade fall on the old channel; a
        // later block then finds it quiet and switches here.
        isoChangePending = true;
        if (isolator.fade <= kSilentLevel) {
            isoSourceNow = wantedIso;
            isolator.clear();
            isoChangePending = false;
        }
    } else {
        isoChangePending = false;
    }

    std::fill(std::begin(sendLeft), std::end(sendLeft), 0.0f);
    std::fill(std::begin(sendRight), std::end(sendRight), 0.0f);
    sendHasSignal = false;
    looper.inputPresent = false;
}

// ---------------------------------------------------------------- channels

bool InstrumentBus::stationNeeded() const {
    // An idle station can be skipped, but a slot that is still sounding must run until its tail
    // ends. Both the type the slot holds and the one the modulation asks for are checked, so a
    // change to or from a listening type counts too.
    for (int s = 0; s < kRackSlotCount; ++s) {
        const EffectSlot& slot = slots[size_t(s)];
        if (mod.engaged[size_t(s)] || slot.sounding()) return true;
        if (listensWhileOff(slot.type) || listensWhileOff(mod.type[size_t(s)])) return true;
    }
    return false;
}

bool InstrumentBus::changesChannel(int channel) const {
    // In send mode the station leaves its source channel as it is and returns the wet sound to the
    // master.
    return channel == isoSourceNow || (channel == stationSource && !stationSend);
}

void InstrumentBus::resetSlots() {
    for (EffectSlot& s : slots) s.reset();
}

void InstrumentBus::countFault() { rack.faultCount.fetch_add(1, rx); }

void InstrumentBus::runIsolator(float* left, float* right, int frames) {
    const bool fxOff = rack.fxOff.load(rx);
    const float e = xyEngagement;
    float gains[kIsoBandCount];
    bool xyTargetsBand = false;
    for (int b = 0; b < kIsoBandCount; ++b) {
        // Relies on the band targets being consecutive from FxTargetIsoLow, in the order of the
        // gains.
        const int32_t target = FxTargetIsoLow + b;
        float knob = rack.isoGain[size_t(b)].load(rx);
        if (!std::isfinite(knob)) knob = 0.5f;
        // Crossfades from the knob to the pad position by the engagement: knob 0.5, x 0.9 and e
        // 0.25 give 0.6. With both axes on one band, y is blended over the result of x and wins at
        // full engagement.
        if (mod.targetX == target) {
            knob += (mod.x - knob) * e;
            xyTargetsBand = true;
        }
        if (mod.targetY == target) {
            knob += (mod.y - knob) * e;
            xyTargetsBand = true;
        }
        gains[b] = rack.isoKill[size_t(b)].load(rx) ? 0.0f : isolatorKnobGain(knob);
        // Comes after the kill switch on purpose: with the effects off, even a killed band passes
        // at unity.
        if (fxOff) gains[b] = 1.0f;
        rack.isoGainNow[size_t(b)].store(gains[b], rx);
    }
    const bool wanted = rack.isoOn.load(rx) || (xyTargetsBand && e > 0.001f && mod.touchTurnsOn);
    const bool on = wanted && !isoChangePending;
    // Once off and faded out the isolator costs nothing; while the fade is still above the
    // threshold it has to keep processing, or the sound would jump.
    if (!on && isolator.fade <= kSilentLevel) return;
    float low = rack.crossLow.load(rx), high = rack.crossHigh.load(rx);
    if (!std::isfinite(low)) low = 200.0f;
    if (!std::isfinite(high)) high = 2500.0f;
    isolator.process(left, right, frames, gains, low, high, on);
}

void InstrumentBus::runSlotsInsert(float* left, float* right, int frames) {
    std::array<int, kRackSlotCount> order;
    // The slots work in place one after another, so each hears the result of those before it and
    // the order changes the sound.
    stationRunOrder(rack.slotOrder.load(rx), order);
    for (int s : order) {
        const size_t i = size_t(s);
        slots[i].processInsert(left, right, frames, mod.type[i], mod.engaged[i], mod.amount[i], mod.mix[i],
                               beatDivisionBeats[mod.division[i]], stationTempo, stationBeatStart,
                               stationBeatEnd);
    }
}

void InstrumentBus::runSlotsSend(int frames) {
    // The wet buffers must be zeroed before this call, as processSendsAndLooper() does.
    std::array<int, kRackSlotCount> order;
    stationRunOrder(rack.slotOrder.load(rx), order);
    for (int s : order) {
        const size_t i = size_t(s);
        slots[i].processSend(sendLeft, sendRight, wetLeft, wetRight, frames, mod.type[i], mod.engaged[i],
                             mod.amount[i], mod.mix[i], beatDivisionBeats[mod.division[i]], stationTempo,
                             stationBeatStart, stationBeatEnd);
    }
}

void InstrumentBus::processChannel(int channel, float* left, float* right, int frames) {
    frames = std::clamp(frames, 0, kBusBlock);
    const bool isolatorChannel = channel == isoSourceNow;
    // Runs ahead of the station, so when both use this channel the effects hear the isolated
    // bands.
    if (isolatorChannel) runIsolator(left, right, frames);

    // Whatever reaches the station must be sound: a bad block is muted here, before it can stick
    // in a filter or a feedback line, and counted once.
    float peak = 0.0f;
    if (!blockIsSound(left, right, frames, peak)) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        // The isolator may have produced or stored the bad values; its states would carry them
        // into the next block.
        isolator.clear();
        countFault();
        peak = 0.0f;
    }
    if (isolatorChannel) raiseMeter(rack.isoPeak, peak);

    if (channel != stationSource || stationSend || !stationNeeded()) return;
    // The dry copy serves twice: as the fallback when the slots give a bad block, and as the other
    // end of the switching fade.
    std::memcpy(dryLeft, left, sizeof(float) * size_t(frames));
    std::memcpy(dryRight, right, sizeof(float) * size_t(frames));
    runSlotsInsert(left, right, frames);
    if (!blockIsSound(left, right, frames, peak)) {
        std::memcpy(left, dryLeft, sizeof(float) * size_t(frames));
        std::memcpy(right, dryRight, sizeof(float) * size_t(frames));
        resetSlots();
        countFault();
        // `peak` still belongs to the rejected block, so it is measured again on the restored one
        // for the meter.
        blockIsSound(left, right, frames, peak);
    }
    // At level 0 the channel is fully dry and at 0.25 a quarter of the effect's change is heard,
    // which hides the reset of the slots.
    if (switchLevel < 1.0f) {
        for (int i = 0; i < frames; ++i) {
            left[i] = dryLeft[i] + (left[i] - dryLeft[i]) * switchLevel;
            right[i] = dryRight[i] + (right[i] - dryRight[i]) * switchLevel;
        }
    }
    raiseMeter(rack.stationPeak, peak);
}

void InstrumentBus::processChannelTimed(int channel, float* left, float* right, int frames) {
    // Leaves before reading the clock, so channels that neither the isolator nor the station uses
    // add nothing to the load.
    if (channel != isoSourceNow && channel != stationSource) return;
    const double t0 = secondsNow();
    processChannel(channel, left, right, frames);
    busSeconds += secondsNow() - t0;
}

void InstrumentBus::captureForLooper(int channel, const float* left, const float* right, int frames) {
    // Only the chosen channel is copied; beginBlock() has dropped the flag, so it tells whether
    // that channel arrived in this block.
    if (channel != std::clamp(rack.loopSource.load(rx), 0, 3)) return;
    const int n = std::clamp(frames, 0, kLoopBlock);
    std::memcpy(looper.inputLeft, left, sizeof(float) * size_t(n));
    std::memcpy(looper.inputRight, right, sizeof(float) * size_t(n));
    looper.inputPresent = true;
}

void InstrumentBus::addToSend(int channel, const float* left, const float* right, int frames, float previousGain,
                              float gain) {
    if (!stationSend || channel != stationSource) return;
    frames = std::clamp(frames, 0, kBusBlock);
    for (int i = 0; i < frames; ++i) {
        // The ramp reaches `gain` exactly on the last frame: over four frames from 0 to 1 it gives
        // 0.25, 0.5, 0.75 and 1, so the next block can start there without a step.
        const float g = previousGain + (gain - previousGain) * float(i + 1) / float(frames);
        sendLeft[i] += left[i] * g;
        sendRight[i] += right[i] * g;
    }
    sendHasSignal = true;
}

void InstrumentBus::mixInstruments(float* masterLeft, float* masterRight, float* cueLeft, float* cueRight,
                                   int frames) {
    frames = std::clamp(frames, 0, kBusBlock);
    const double t0 = secondsNow();
    render(instLeft, instRight, frames, tempo);
    // Stops here because processChannelTimed() adds its own time; one span over both would count
    // it twice.
    busSeconds += secondsNow() - t0;
    processChannelTimed(RackInstruments, instLeft, instRight, frames);
    // Taken after the isolator and the inserts, so the looper gets the processed sound.
    captureForLooper(RackInstruments, instLeft, instRight, frames);
    const bool toPhones = instruments.busToHeadphones.load(rx);
    for (int i = 0; i < frames; ++i) {
        masterLeft[i] += instLeft[i];
        masterRight[i] += instRight[i];
        if (toPhones) {
            cueLeft[i] += instLeft[i];
            cueRight[i] += instRight[i];
        }
    }
    // Equal gains mean no ramp: the instruments go to the send at unity.
    addToSend(RackInstruments, instLeft, instRight, frames, 1.0f, 1.0f);
}

float InstrumentBus::processSendsAndLooper(float* masterLeft, float* masterRight, float* cueLeft,
                                           float* cueRight, int frames) {
    frames = std::clamp(frames, 0, kBusBlock);
    const double t0 = secondsNow();
    // Must follow all addToSend() calls of the block, since the slots consume the summed send
    // here.
    if (stationSend && stationNeeded()) {
        std::fill_n(wetLeft, frames, 0.0f);
        std::fill_n(wetRight, frames, 0.0f);
        runSlotsSend(frames);
        float peak = 0.0f;
        if (!blockIsSound(wetLeft, wetRight, frames, peak)) {
            std::fill_n(wetLeft, frames, 0.0f);
            std::fill_n(wetRight, frames, 0.0f);
            resetSlots();
            countFault();
        }
        // The switch level is part of the return gain, so a source or mode change fades the return
        // as it fades the insert.
        const float r = stationReturnGain(rack.returnLevel.load(rx), switchLevel);
        float outPeak = 0.0f;
        for (int i = 0; i < frames; ++i) {
            const float g = prevReturnGain + (r - prevReturnGain) * float(i + 1) / float(frames);
            const float l = wetLeft[i] * g, rr = wetRight[i] * g;
            masterLeft[i] += l;
            masterRight[i] += rr;
            outPeak = std::max(outPeak, std::max(std::fabs(l), std::fabs(rr)));
        }
        prevReturnGain = r;
        raiseMeter(rack.stationPeak, outPeak);
        raiseMeter(rack.returnPeak, outPeak);
    } else {
        // When the station wakes again its return ramps up from silence instead of starting at an
        // old gain.
        prevReturnGain = 0.0f;
    }
    for (int s = 0; s < kRackSlotCount; ++s) rack.slotTail[size_t(s)].store(slots[size_t(s)].sounding(), rx);
    // Acquire makes everything written before a matching release store of the flag visible before
    // the looper is rendered.
    if (looper.ready.load(std::memory_order_acquire))
        renderLooper(frames, masterLeft, masterRight, cueLeft, cueRight);
    busSeconds += secondsNow() - t0;

    const double blockSeconds = double(frames) / sampleRate;
    // The share of the block's playing time that was spent here: 2 ms of work for 480 frames at
    // 48000 Hz (10 ms) is 0.2.
    const float value = blockSeconds > 0.0 ? float(busSeconds / blockSeconds) : 0.0f;
    // Moves 5 % of the way per block, so a single slow block barely shows: from 0, a value of 0.4
    // gives 0.02.
    dspLoad += (value - dspLoad) * 0.05f;
    rack.rackCpu.store(dspLoad, rx);
    return dspLoad;
}

// ---------------------------------------------------------------- pads

void InstrumentBus::padCommand(int32_t pad, int32_t subcommand, const Track* track, int32_t sequence) {
    switch (subcommand) {
    case PadRelease: padRelease(pad); break;
    case PadPress: padPress(pad); break;
    case PadStopAll: stopAllPads(); break;
    case PadSetSample: setPadSample(pad, track, sequence); break;
    default: break;
    }
}

// ---------------------------------------------------------------- instruments
// The drum machine, the bass line and the pad voices play in the instrument section; the bus
// takes its clock over for the tempo-synced station effects.

void InstrumentBus::render(float* left, float* right, int frames, const BlockTempo& blockTempo) {
    instruments.render(left, right, frames, blockTempo);
    // Copied after rendering, when beginBlock() has already used the clock, so the station follows
    // the instruments' beat span one block later.
    clock.bpm = instruments.clockBpm;
    clock.beatStart = instruments.blockStartBeat;
    clock.beatEnd = instruments.blockEndBeat;
}

void InstrumentBus::setSampleRate(double rate) { instruments.setSampleRate(rate); }
void InstrumentBus::padPress(int32_t pad) { instruments.padPress(pad); }
void InstrumentBus::padRelease(int32_t pad) { instruments.padRelease(pad); }
void InstrumentBus::stopAllPads() { instruments.stopAllPads(); }
void InstrumentBus::setPadSample(int32_t pad, const Track* track, int32_t sequence) {
    instruments.setPadSample(pad, track, sequence);
}

} // namespace zol
