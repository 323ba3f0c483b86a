// The auto-set: from the library tracks of one style, a set in which every next track is the
// best harmonic and tempo follow-up of the previous one, steered along an energy curve. Pure
// rules over the library's records (the caller holds library.mutex); the tab that draws the set
// is auto_set_tab.cpp.
#pragma once

#include "library/library_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

// Labels of the five energy profiles, in EnergyProfile order.
extern const char* const kEnergyProfileLabels[5];

// Estimated energy 2..10: from the stars when rated, else from the tempo, else 6.42.
double trackEnergy(const LibraryTrack& t);

// Energy target at relative position t (0 first track, 1 last) of a profile, in single
// precision; Free (and an unknown profile) has none and gives 0.
float energyTarget(int32_t profile, float t);

// "Set Armónico" for every style, else "Set <style>", cut to at most 127 bytes without
// splitting a UTF-8 character.
std::string autoSetName(const std::string& style);

struct AutoSetResult {
    bool generated = false;          // false: the pool was empty, nothing changes
    std::vector<std::wstring> paths; // the set, in play order
    std::string name;                // the playlist name it offers
};

// A generation that can be spread over frames: begin takes what it needs of the pool's records
// (so the library may change meanwhile), each step rates up to a budget of candidates, and the
// result equals that of one pass over the library as it was at the beginning.
class AutoSetJob {
public:
    // False (and nothing to run) when the pool is empty.
    bool begin(const std::vector<LibraryTrack>& tracks, const std::string& style, int32_t profile, int32_t length,
               const std::wstring& referencePath);
    // Rates up to `budget` candidates (0: no limit); true once the set is complete.
    bool step(size_t budget);
    bool running() const { return active_; }
    // The finished set (generated only after begin succeeded and step returned true).
    AutoSetResult take();

private:
    struct Candidate {
        double tempo;   // effective tempo for the rating
        double bpm;     // library tempo for the ramp bonus
        double energy;
        int32_t key;    // 0..23, 24 none
        int32_t genre;  // folded genre id; -1 empty genre
        int32_t artist; // exact artist id; -1 empty artist
    };
    double score(const Candidate& a, const Candidate& c, double target) const;
    bool placeDone();

    std::vector<const LibraryTrack*> records_;  // used by begin only
    std::vector<Candidate> pool_;
    std::vector<std::wstring> paths_;
    std::vector<char> used_;
    std::vector<size_t> chosen_;
    std::string name_;
    int32_t profile_ = 0;
    size_t wanted_ = 0;
    float span_ = 1.0f;
    size_t scan_ = 0;        // next pool index the current place rates
    double target_ = 0.0;
    double bestScore_ = 0.0;
    size_t best_ = 0;
    bool active_ = false;
    bool finished_ = false;
};

// Candidates the auto-set tab rates per frame.
inline constexpr size_t kAutoSetFrameBudget = 300000;

// One whole generation over `tracks` in library order.
AutoSetResult generateAutoSet(const std::vector<LibraryTrack>& tracks, const std::string& style, int32_t profile,
                              int32_t length, const std::wstring& referencePath);

} // namespace zol
