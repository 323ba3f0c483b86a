// Helpers for the bus tests: a prepared InstrumentBus driven block by block with a deck tempo that
// the test controls, the way the engine's render drives it. Test threads only.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/instruments/instrument_bus.h"

namespace zol::bustest {

constexpr double kRate = 48000.0;
constexpr int kN = 256;

struct Stereo {
    std::array<float, kN> l{};
    std::array<float, kN> r{};
    void fill(float v) {
        l.fill(v);
        r.fill(v);
    }
};

struct BusRig {
    std::unique_ptr<InstrumentBus> bus = std::make_unique<InstrumentBus>();
    BlockTempo tempo;
    double beat[2] = {0.0, 0.0};
    Stereo deck[2];
    Stereo master;
    Stereo cue;

    BusRig() { bus->prepare(kRate); }

    // Deck d plays (or not) at `bpm`; its beat position advances with the blocks.
    void setDeck(int d, double bpm, bool playing, double beatNow) {
        tempo.decks[size_t(d)].bpm = bpm;
        tempo.decks[size_t(d)].hasTempo = bpm > 0.0;
        tempo.decks[size_t(d)].playing = playing;
        beat[d] = beatNow;
        tempo.tempoMaster = 0;
    }

    // One engine block: both decks through the rack, the instruments, the mix, the returns and
    // the loop station. The decks' buffers are processed in place and left for the test to read.
    void block() {
        for (int d = 0; d < 2; ++d) {
            BlockTempoDeck& t = tempo.decks[size_t(d)];
            t.beatStart = beat[d];
            if (t.playing && t.bpm > 0.0) beat[d] += t.bpm * kN / 60.0 / kRate;
            t.beatEnd = beat[d];
        }
        bus->beginBlock(tempo, kN);
        master.fill(0.0f);
        cue.fill(0.0f);
        for (int d = 0; d < 2; ++d) {
            bus->processChannelTimed(d, deck[d].l.data(), deck[d].r.data(), kN);
            bus->captureForLooper(d, deck[d].l.data(), deck[d].r.data(), kN);
            for (int i = 0; i < kN; ++i) {
                master.l[size_t(i)] += deck[d].l[size_t(i)];
                master.r[size_t(i)] += deck[d].r[size_t(i)];
            }
            bus->addToSend(d, deck[d].l.data(), deck[d].r.data(), kN, 1.0f, 1.0f);
        }
        bus->mixInstruments(master.l.data(), master.r.data(), cue.l.data(), cue.r.data(), kN);
        bus->processChannelTimed(RackMix, master.l.data(), master.r.data(), kN);
        bus->addToSend(RackMix, master.l.data(), master.r.data(), kN, 1.0f, 1.0f);
        bus->captureForLooper(RackMix, master.l.data(), master.r.data(), kN);
        bus->processSendsAndLooper(master.l.data(), master.r.data(), cue.l.data(), cue.r.data(), kN);
    }

    void looper(int op, int bars = 0) { bus->looperCommand(op, bars); }
};

inline float peakOf(const Stereo& s) {
    float p = 0.0f;
    for (int i = 0; i < kN; ++i) p = std::max({p, std::fabs(s.l[size_t(i)]), std::fabs(s.r[size_t(i)])});
    return p;
}

} // namespace zol::bustest
