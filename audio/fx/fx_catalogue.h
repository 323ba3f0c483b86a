// The rack's effect vocabulary: effect types with their file ids, Spanish names, descriptions,
// knob labels and behaviour flags; beat divisions; control targets; rack source and loop-station
// state names. Pure functions over constant tables: callable from any thread. The audio thread
// only reads zol::beatDivisionBeats.
#pragma once

#include <string>
#include <string_view>

namespace zol {

// Rack effect type, 0..24. The values are stored in "rack.json" through their ids.
enum FxType : int {
    FxNone = 0,
    FxFilter = 1,
    FxEcho = 2,
    FxDelay = 3,
    FxReverb = 4,
    FxFlanger = 5,
    FxPhaser = 6,
    FxGate = 7,
    FxSaturation = 8,
    FxDistortion = 9,
    FxTapeEcho = 10,
    FxLongReverb = 11,
    FxBitcrusher = 12,
    FxRepeater = 13,
    FxRiser = 14,
    FxSpiral = 15,
    FxSidechain = 16,
    FxShimmer = 17,
    FxVinyl = 18,
    FxTelephone = 19,
    FxChorus = 20,
    FxTremolo = 21,
    FxAutoPan = 22,
    FxFreeze = 23,
    FxSlicer = 24,
};
constexpr int kFxTypeCount = 25;

// Beat division index, 0..9 ("1/16" .. "8").
constexpr int kBeatDivisionCount = 10;

// What a rack control (macro, XY axes) drives, 0..12.
enum FxTarget : int {
    FxTargetNone = 0,
    FxTargetMacro = 1,
    FxTargetAmount1 = 2,  // 2..5: amount of slots 1..4
    FxTargetMix1 = 6,     // 6..9: mix of slots 1..4
    FxTargetIsoLow = 10,
    FxTargetIsoMid = 11,
    FxTargetIsoHigh = 12,
};
constexpr int kFxTargetCount = 13;

// Channel a rack module processes.
enum RackSource : int { RackDeckA = 0, RackDeckB = 1, RackMix = 2, RackInstruments = 3 };

// Loop-station state, named by zol::looperStateName.
enum LoopStationState : int {
    LoopEmpty = 0,
    LoopArmed = 1,
    LoopRecording = 2,
    LoopReady = 3,
    LoopWaitingToPlay = 4,
    LoopPlaying = 5,
    LoopOverdubbing = 6,
};

const char* fxTypeName(int type);
const char* fxTypeDescription(int type);
const char* fxTypeId(int type);
int fxTypeFromId(std::string_view id);
const char* fxKnobLabel(int type);
bool fxHasTail(int type);
bool fxIsTempoSynced(int type);
bool fxListensWhileOff(int type);
bool fxDivisionAllowed(int type, int division);
int fxDefaultDivision(int type);

const char* beatDivisionName(int division);
// Length of each division in beats; index must already be clamped to 0..9. Audio-thread safe.
extern const float beatDivisionBeats[kBeatDivisionCount];

std::string fxDivisionText(int type, int division);
std::string fxValueText(int type, float value);
int fxSlicerPattern(float amount);

std::string fxSlotSummary(int target);
const char* fxTargetId(int target);
int fxTargetFromId(std::string_view id);

const char* fxChannelName(int source);
const char* looperStateName(int state);

// Deck effect chosen on a deck, 0..20: 1..9 run in the deck's DeckEffectUnit, 10..20 in the
// deck's own EffectSlot as FxType = deck type + 4.
enum DeckFxType : int {
    DeckFxNone = 0,
    DeckFxEcho = 1,
    DeckFxFlanger = 2,
    DeckFxReverb = 3,
    DeckFxEchoOut = 4,
    DeckFxGate = 5,
    DeckFxAutoFilter = 6,
    DeckFxPhaser = 7,
    DeckFxBitcrusher = 8,
    DeckFxDistortion = 9,
    DeckFxFirstSlotType = 10,  // 10..20 go through the EffectSlot
    DeckFxLastType = 20,
};
constexpr int kDeckFxTypeCount = 21;
constexpr int kDeckFxToFxType = 4;  // deck type 10..20 -> FxType 14..24

// Display name of a deck effect; "?" outside 0..20.
const char* deckFxName(int type);

}  // namespace zol
