// The deck actions every input offers alike (the deck views, the MIDI table, controller scripts
// and the self test): play and pause, the CUE button, loops, rolls and hot cues, the headphone
// cue and key lock. Each one takes the same way to the engine and is refused the same way: a
// deck without a track ignores the transport, loop, roll and hot-cue commands, so nothing is
// queued for it; the headphone cue and key lock are switches of the deck's channel and apply
// with or without a track. The play/pause toggle with its phase alignment is App::togglePlay
// (decks/transport.cpp). UI thread only.
#include "app/app.h"

namespace zol {

namespace {

bool validDeck(int deck) { return deck == 0 || deck == 1; }

bool validHotCue(int index) { return index >= 0 && index < int(kHotCueCount); }

// Queues one command for a deck that holds a track. False only when the ring was full (the
// caller may try again); a refused action counts as handled.
bool sendToLoadedDeck(App& app, int deck, int code, double value, int arg) {
    if (!validDeck(deck) || !app.decks[size_t(deck)].track) return true;
    return app.sendAudioCommand(deck, code, value, arg);
}

} // namespace

bool App::playDeck(int deck) { return sendToLoadedDeck(*this, deck, CmdPlay, 0.0, 0); }

bool App::pauseDeck(int deck) { return sendToLoadedDeck(*this, deck, CmdPause, 0.0, 0); }

bool App::cueButton(int deck, bool pressed) {
    return sendToLoadedDeck(*this, deck, pressed ? CmdCuePress : CmdCueRelease, 0.0, 0);
}

bool App::beatLoop(int deck, double beats) { return sendToLoadedDeck(*this, deck, CmdBeatLoop, beats, 0); }

bool App::loopIn(int deck) { return sendToLoadedDeck(*this, deck, CmdLoopIn, 0.0, 0); }

bool App::loopOut(int deck) { return sendToLoadedDeck(*this, deck, CmdLoopOut, 0.0, 0); }

bool App::loopExit(int deck) { return sendToLoadedDeck(*this, deck, CmdLoopOff, 0.0, 0); }

bool App::reloop(int deck) { return sendToLoadedDeck(*this, deck, CmdReloop, 0.0, 0); }

bool App::halveLoop(int deck) { return sendToLoadedDeck(*this, deck, CmdLoopHalve, 0.0, 0); }

bool App::doubleLoop(int deck) { return sendToLoadedDeck(*this, deck, CmdLoopDouble, 0.0, 0); }

bool App::loopRoll(int deck, double beats, bool held) {
    return sendToLoadedDeck(*this, deck, held ? CmdLoopRoll : CmdRollEnd, beats, 0);
}

bool App::hotCue(int deck, int index) {
    if (!validHotCue(index)) return true;
    return sendToLoadedDeck(*this, deck, CmdHotCue, 0.0, index);
}

bool App::clearHotCue(int deck, int index) {
    if (!validHotCue(index)) return true;
    return sendToLoadedDeck(*this, deck, CmdDeleteHotCue, 0.0, index);
}

void App::setHeadphoneCue(int deck, bool on) {
    if (validDeck(deck)) engine.controls[size_t(deck)].pfl.exchange(on);
}

void App::setKeyLock(int deck, bool on) {
    if (validDeck(deck)) engine.controls[size_t(deck)].keyLock.exchange(on);
}

} // namespace zol
