// The lab's numeric rules for mixing one track after another: the key score of a step between
// two keys, the affinity of a transition (key, tempo and style), where to leave track A and
// enter track B, and a full set of named section markers for a track with few hot cues.
// UI thread only: the records are the library's own and the caller holds library.mutex.
#pragma once

#include "library/library_types.h"

#include <cstdint>
#include <string>

namespace zol {

struct KeyRelationScore {
    int32_t score = 50;  // 0..100
    std::string label;
};

// The step from key a to key b; keys outside 0..23 give 50 "Sin tonalidad".
KeyRelationScore rateKeyRelation(int32_t a, int32_t b);
// The same score with its label as a static text (no allocation).
int32_t keyRelationScore(int32_t a, int32_t b, const char** label);

// The analysed tempo when it is a finite value above 0, else the tag tempo under the same rule,
// else 0 (no tempo).
double effectiveTempo(const LibraryTrack& t);

// Affinity 0..100 of playing b after a; the four out-values are written on every call.
int32_t rateTransition(const LibraryTrack& a, const LibraryTrack& b, bool allowHalfDouble, int32_t& keyScore,
                       std::string& relation, double& bpmDiffPct, double& pitchPct);
// The same with the tracks' genres already folded by foldForSearch (the Discover list keeps them
// cached) and the key of a given in place of its own.
int32_t rateTransitionFolded(const LibraryTrack& a, int32_t keyA, const std::string& foldedGenreA,
                             const LibraryTrack& b, const std::string& foldedGenreB, bool allowHalfDouble,
                             int32_t& keyScore, const char** relation, double& bpmDiffPct, double& pitchPct);

// Sets mixLab.exitSec (where to leave a) and mixLab.entrySec (where to enter b) for a blend of
// blendBeats beats.
void suggestTransitionPoints(const LibraryTrack& a, const LibraryTrack& b, int32_t blendBeats);

// Replaces the eight hot cues and their names with section markers on the bar grid when fewer
// than four hot cues are set; true when it wrote them. Does not mark the library changed.
bool defaultSectionMarkers(LibraryTrack& t);

} // namespace zol
