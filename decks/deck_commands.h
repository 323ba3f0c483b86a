// Commands from the decks' UI side into the engine's ring (the App methods that use it are
// declared in app/app.h and defined in decks/deck_commands.cpp). UI thread only: the ring has
// exactly one producer.
#pragma once

#include "audio/engine_controls.h"

#include <cstdint>

namespace zol {

struct Track;

// The warning shown when a command finds the ring full.
extern const char* const kRingFullText;

// Fills one command (unused fields zero) and pushes it; false when the ring is full and nothing
// was queued.
bool pushDeckCommand(EngineControls& engine, int deck, int code, double value, int arg, const Track* object,
                     int32_t seq);

} // namespace zol
