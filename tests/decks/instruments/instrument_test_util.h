// Offline driving of the instrument section for the tests: a synthetic deck feed whose beat
// positions advance block by block as a playing deck's would, and block-wise rendering into one
// long stereo buffer. Test threads only (they play the audio thread).
#pragma once

#include "audio/instruments/instrument_section.h"

#include <cmath>
#include <vector>

namespace zol::insttest {

// One deck playing at `bpm` from beat `startBeat`, feeding the clock block by block.
struct DeckFeed {
    double bpm = 123.0;
    double rate = 48000.0;
    double beat = 0.0;       // beat position at the start of the next block
    bool playing = true;
    bool hasTempo = true;
    int deck = 0;

    InstrumentClockFeed next(int frames) {
        InstrumentClockFeed f;
        BlockTempoDeck& d = f.decks[size_t(deck)];
        d.bpm = hasTempo ? bpm : 0.0;
        d.hasTempo = hasTempo;
        d.playing = playing;
        d.beatStart = beat;
        if (playing && hasTempo) beat += bpm / 60.0 * frames / rate;
        d.beatEnd = beat;
        f.tempoMaster = hasTempo ? deck : -1;
        return f;
    }
    double framesPerStep() const { return 0.25 * 60.0 / bpm * rate; }
};

struct Rendered {
    std::vector<float> left, right;
};

// Renders `blocks` blocks of `frames` frames, appending to `out`.
inline void renderBlocks(InstrumentSection& s, DeckFeed& feed, int blocks, Rendered& out, int frames = 256) {
    float l[kInstrumentBlock], r[kInstrumentBlock];
    for (int b = 0; b < blocks; ++b) {
        const InstrumentClockFeed f = feed.next(frames);
        s.render(l, r, frames, f);
        out.left.insert(out.left.end(), l, l + frames);
        out.right.insert(out.right.end(), r, r + frames);
    }
}

// Frames where the signal starts after at least `gap` frames of exact silence.
inline std::vector<long> onsets(const std::vector<float>& x, long gap = 200) {
    std::vector<long> out;
    long quiet = gap;
    for (long i = 0; i < long(x.size()); ++i) {
        if (x[size_t(i)] != 0.0f) {
            if (quiet >= gap) out.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

// The frame at which a step placed `stepsFromStart` steps after the feed's first position fires:
// frame k carries the position of its end, start + (k + 1) frames.
inline long stepFrame(double stepsFromStart, double framesPerStep) {
    return long(std::ceil(stepsFromStart * framesPerStep)) - 1;
}

// Sets one voice's row of a pattern from a row string ("X", "x", ".").
inline void setRow(InstrumentSection& s, int pattern, int voice, const char* row) {
    for (int i = 0; i < kDrumMaxSteps; ++i) {
        const char c = i < int(std::char_traits<char>::length(row)) ? row[i] : '.';
        s.drumCells[size_t(pattern)][size_t(voice)][size_t(i)].store(c == 'X' ? 2 : c == 'x' ? 1 : 0);
    }
}

// Short voices so that separate hits leave exact silence between them.
inline void shortVoices(InstrumentSection& s) {
    for (int v = 0; v < kDrumVoiceCount; ++v) s.voiceDecay[size_t(v)].store(0.0f);
}

} // namespace zol::insttest
