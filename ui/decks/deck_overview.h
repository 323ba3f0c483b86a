// The structure of a deck's track as the waveforms mark it: per bar of the grid a class (normal,
// kick-less break, quiet), the drops where the full beat returns after a break, and the cached
// pixel columns of the overview. Worked out from the waveform summary and the deck's grid; the
// result is kept until the track, the tempo or the first beat changes. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/track.h"
#include "ui/decks/waveform_levels.h"

namespace zol {

// Bar classes.
inline constexpr uint8_t kBarNormal = 0;
inline constexpr uint8_t kBarBreak = 1;
inline constexpr uint8_t kBarQuiet = 2;
// The analysis covers at most this many bars.
inline constexpr int32_t kMaxOverviewBars = 4000;

struct DeckOverview {
    // Key of the cached result. The track is compared by ownership (never used to reach it),
    // so a new track at the address of a freed one is still a new track.
    std::weak_ptr<Track> track;
    bool keyed = false;     // a key has been stored at least once
    double bpm = 0.0;
    double firstBeat = 0.0;
    int32_t firstBar = 0;               // grid number of the first analysed bar
    std::vector<uint8_t> barClass;      // entry j: bar firstBar + j; empty without structure
    std::vector<int32_t> drops;         // grid bar numbers, ascending
    std::array<WaveformColumns, 3> columns;
    int32_t nextColumnSlot = 0;
};

// Brings `o` up to date for this track and grid; returns false when the cached result was kept.
bool refreshDeckOverview(DeckOverview& o, const std::shared_ptr<Track>& track, double bpm, double firstBeat);

// The column set of `o` for `width` pixels: a cached one, or the next slot rebuilt from cells.
WaveformColumns& overviewColumns(DeckOverview& o, const Track* track, int32_t width);

}  // namespace zol
