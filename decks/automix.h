// Automix: plays the library playlist "Automix" from top to bottom on its own, loading the next
// entry into the idle deck, starting it when the playing deck nears its end and crossfading over
// a tempo-based length. AutomixState lives in the App (App::automix); App::setAutomix and
// App::updateAutomix are defined in decks/automix.cpp, App::drawAutomixTab in
// ui/windows/automix_tab.cpp. UI thread only; the helpers below keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

inline constexpr const char* kAutomixPlaylistName = "Automix";

struct AutomixState {
    bool on = false;
    int32_t index = 0;          // position in "Automix" of the next entry to play
    int32_t running = 0;        // 1 while a transition runs
    int32_t fromDeck = 0;
    int32_t toDeck = 1;
    double startTime = 0.0;     // App::now at the start of the transition
    double length = 0.0;        // seconds
    float startCrossfader = 0.0f;

    // The load Automix asked for and is waiting on, so that a failed one is noticed once.
    int32_t loadDeck = -1;      // -1 none
    std::wstring loadPath;
    double loadTime = 0.0;      // App::now of the request
    int32_t loadIdleFrames = 0; // frames the loader has been idle without the entry arriving
    int32_t failedInARow = 0;   // entries skipped since a track last started
    double playSentAt = -1.0;   // App::now when Automix started a deck from silence; -1 none
};

// The longest transition for the deck being faded out: fadeBeats at its effective tempo, at
// least 3 s, at most 40 s; 10 s without a tempo.
double automixFadeLimit(double effectiveBpm, int32_t fadeBeats);

// Transition progress 0..1 at `now` (0 for a negative or undefined value).
double automixProgress(double now, double startTime, double length);

// The crossfader along a smoothstep from `start` towards the incoming deck's side.
float automixCrossfader(float start, int32_t toDeck, double progress);

// The deck to fade out: the one playing, or with both playing B when the crossfader stands
// above 0.5, else A. -1 when neither plays.
int32_t automixFromDeck(bool aPlaying, bool bPlaying, float crossfader);

// Takes the entry at `from` out and inserts it at `to` of the shortened list; false (nothing
// changed) when either position is outside the list or they are equal.
bool moveAutomixEntry(std::vector<std::wstring>& entries, int32_t from, int32_t to);

// Erases entry i; `index` moves back by one when it stood after i, so the same track stays next.
bool removeAutomixEntry(std::vector<std::wstring>& entries, int32_t i, int32_t& index);

} // namespace zol
