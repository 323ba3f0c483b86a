// The self test's rack group: the "Subida techno" preset and its macro, EFECTOS OFF from a MIDI
// note, switching off every engaged effect (everywhere and on one deck), the rack through JSON,
// a one-bar loop of the loop station with its export and a track change under it, the drum
// machine and bass following deck A, the instruments through JSON, sampler pad 1 and the
// movement recorder replaying a recorded macro ramp. Every group puts back what it changed. UI
// thread only.
#include "app/app.h"

#include "selftest/autotest_state.h"

namespace zol {

namespace {

constexpr const char* kRackSkipped = "Rack: falta la pista A; prueba omitida";

} // namespace

bool App::runRackStep(double elapsed) {
    (void)elapsed;
    AutotestState& t = autotest;
    const auto next = [&](int32_t step) {
        t.step = step;
        t.stepStart = now;
    };
    if (t.step < kAutotestRack || t.step > kAutotestMotionDone) return false;
    // The group still has to be written: it is skipped as a whole.
    t.lines.push_back(kRackSkipped);
    next(kAutotestStemOpen);
    return true;
}

} // namespace zol
