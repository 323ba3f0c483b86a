// The parts of the engine's FX and instrument bus that the interface reaches with only the
// engine's name in sight: the rack's parameter and status block, the instrument section, the
// loop station and its capture buffers. No effect, filter or voice header comes with it.
#pragma once

#include "audio/fx/fx_bus.h"

namespace zol {

class AudioEngine;
struct InstrumentSection;
struct LoopStation;

// The rack's settings and status inside the engine's bus (atomic fields, any thread).
RackParams& rackParams(AudioEngine& engine);
const RackParams& rackParams(const AudioEngine& engine);

// The instrument section inside the engine's bus (its controls: instrumentControls()).
InstrumentSection& instrumentSection(AudioEngine& engine);
const InstrumentSection& instrumentSection(const AudioEngine& engine);

// The loop station inside the engine's bus.
LoopStation& loopStation(AudioEngine& engine);

// UI thread: allocates the loop station's 30-second capture buffers once, before the first record
// command is queued (AudioEngine::allocCaptureBuffer).
void allocLoopCapture(AudioEngine& engine);

} // namespace zol
