// The self test's sound clock: how much sound the engine has rendered, counted in the output's
// processed frames. A step that means a length of sound (a deck playing for 2 s, a recording of
// 17.5 s) waits on this clock, so a loaded machine whose frames come late plays and records the
// same stretch as an idle one. UI thread only.
#pragma once

#include "audio/engine_controls.h"
#include "selftest/autotest_state.h"

#include <cstdint>

namespace zol {

// A device that renders nothing at all still lets the test go on this long after the App clock
// has passed the wait: its checks then fail on what it did not play.
constexpr double kStalledSoundMargin = 20.0;  // seconds

// Seconds of sound rendered since mark (AudioEngine::framesRendered then); 0 without a rate.
inline double renderedSecondsSince(const EngineControls& engine, uint64_t mark) {
    const uint64_t now = engine.framesRendered.load();
    if (!(engine.sampleRate > 0.0) || now < mark) return 0.0;
    return double(now - mark) / engine.sampleRate;
}

// Seconds of sound rendered since the current step began.
inline double stepSoundSeconds(const AutotestState& state, const EngineControls& engine) {
    return renderedSecondsSince(engine, state.stepStartFrames);
}

// The current step has played more than seconds of sound (or the App clock, elapsed since the
// step began, is past them by kStalledSoundMargin).
inline bool stepPlayed(const AutotestState& state, const EngineControls& engine, double seconds, double elapsed) {
    return stepSoundSeconds(state, engine) > seconds || elapsed > seconds + kStalledSoundMargin;
}

// What the step before injected (MIDI messages, commands) has reached the engine: more than
// seconds have passed, the App has had a frame to dispatch it after the step began, and the
// engine has rendered since (or the App clock is past the wait by kStalledSoundMargin).
inline bool inputSettled(const AutotestState& state, const EngineControls& engine, double seconds, double elapsed) {
    if (elapsed > seconds + kStalledSoundMargin) return true;
    return elapsed > seconds && state.stepLooks >= 2 && engine.framesRendered.load() > state.framesAtFirstLook;
}

} // namespace zol
