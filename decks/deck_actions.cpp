// The deck actions every input offers alike (the deck views, the MIDI table, controller scripts
// and the self test): play and pause, the CUE button, loops, rolls and hot cues, the headphone
// cue, key lock and the pitch. Each one takes the same way to the engine: the transport, loop,
// roll and hot-cue commands are queued for either deck, loaded or not, and the engine ignores
// them on a deck without a track. So a press in the frames between a load request and the
// engine's acknowledgement (the interface marks the track only then) reaches the deck after the
// load, which the ring delivers first. The views offer these buttons only on a loaded deck, and
// the control namespace keeps its own rule for an empty deck. The headphone cue, key lock and the
// pitch are settings of the deck's channel and apply with or without a track, and a move of the
// pitch takes a deck that follows the other out of SYNC whichever input made it. The play/pause
// toggle with its phase alignment is App::togglePlay (decks/transport.cpp). UI thread only.
#include "app/app.h"

#include "decks/deck_rules.h"

namespace zol {

namespace {

bool validHotCue(int index) { return index >= 0 && index < int(kHotCueCount); }

// Queues one command for a deck. False only when the ring was full (the caller may try again);
// a deck that does not exist counts as handled.
bool sendToDeck(App& app, int deck, int code, double value, int arg) {
    if (!validDeck(deck)) return true;
    return app.sendAudioCommand(deck, code, value, arg);
}

} // namespace

bool App::playDeck(int deck) { return sendToDeck(*this, deck, CmdPlay, 0.0, 0); }

bool App::pauseDeck(int deck) { return sendToDeck(*this, deck, CmdPause, 0.0, 0); }

bool App::cueButton(int deck, bool pressed) {
    return sendToDeck(*this, deck, pressed ? CmdCuePress : CmdCueRelease, 0.0, 0);
}

bool App::beatLoop(int deck, double beats) { return sendToDeck(*this, deck, CmdBeatLoop, beats, 0); }

bool App::loopIn(int deck) { return sendToDeck(*this, deck, CmdLoopIn, 0.0, 0); }

bool App::loopOut(int deck) { return sendToDeck(*this, deck, CmdLoopOut, 0.0, 0); }

bool App::loopExit(int deck) { return sendToDeck(*this, deck, CmdLoopOff, 0.0, 0); }

bool App::reloop(int deck) { return sendToDeck(*this, deck, CmdReloop, 0.0, 0); }

bool App::halveLoop(int deck) { return sendToDeck(*this, deck, CmdLoopHalve, 0.0, 0); }

bool App::doubleLoop(int deck) { return sendToDeck(*this, deck, CmdLoopDouble, 0.0, 0); }

bool App::loopRoll(int deck, double beats, bool held) {
    return sendToDeck(*this, deck, held ? CmdLoopRoll : CmdRollEnd, beats, 0);
}

bool App::hotCue(int deck, int index) {
    if (!validHotCue(index)) return true;
    return sendToDeck(*this, deck, CmdHotCue, 0.0, index);
}

bool App::clearHotCue(int deck, int index) {
    if (!validHotCue(index)) return true;
    return sendToDeck(*this, deck, CmdDeleteHotCue, 0.0, index);
}

void App::setHeadphoneCue(int deck, bool on) {
    if (validDeck(deck)) engine.controls[size_t(deck)].pfl.exchange(on);
}

void App::setKeyLock(int deck, bool on) {
    if (validDeck(deck)) engine.controls[size_t(deck)].keyLock.exchange(on);
}

void App::setDeckPitch(int deck, float pitch, PitchWrite write) {
    if (!validDeck(deck)) return;
    DeckControls& c = engine.controls[size_t(deck)];
    // The follow ends before the pitch is written, so the engine does not pull it back.
    if (write == PitchWrite::Move && c.syncTarget.load(std::memory_order_relaxed) >= 0) setSync(deck, false);
    decks[size_t(deck)].pitch = pitch;
    c.pitch.exchange(pitch);
}

} // namespace zol
