// Scratch emulation: the jog-wheel ticks a script reports become a smooth speed through an
// alpha-beta filter run in 1 ms sub-steps, written to the deck's "scratch2" control.
#include "controllers/script_controller.h"

#include "controllers/controller_host.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

constexpr double kSubStep = 0.001;
// Caps the work of one call per deck. A dt of 0.5 s still gets 200 sub-steps, so the filter
// advances by 0.2 s while all the pending ticks are shared out among those steps.
constexpr long kMaxSubSteps = 200;
constexpr double kRampDoneWithin = 0.01;

std::string deckGroup(int deck) { return "[Channel" + std::to_string(deck) + "]"; }

void resetScratch(ScratchState& s) { s = ScratchState{}; }

} // namespace

// At 30 rpm and 128 intervals per turn there are 64 ticks a second, so one tick stands for 1/64 =
// 0.015625 s. A zero or non-finite tick rate returns before any state or control changes, because
// its inverse could not be used.
void ScriptController::scratchEnable(int deck, double intervalsPerRev, double rpm, double alpha, double beta, bool ramp) {
    if (deck < 1 || deck > 8) return;
    const double ticksPerSecond = rpm * intervalsPerRev / 60.0;
    if (ticksPerSecond == 0.0 || !std::isfinite(ticksPerSecond)) return;
    const std::string g = deckGroup(deck);
    double s = 0.0;
    // With ramp the filter starts from the deck's present speed, so "scratch2" does not jump: a
    // rate of 0.5 with a range of 0.08 gives 1.04.
    if (ramp) {
        if (host->get(g, "scratch2_enable") > 0.0) s = host->get(g, "scratch2");
        else if (host->get(g, "play") > 0.0) s = host->get(g, "rate") * host->get(g, "rateRange") + 1.0;
    }
    ScratchState& st = scratch[deck];
    st.enabled = true;
    st.rampingDown = false;
    st.pendingTicks = 0.0;
    st.positionError = 0.0;
    st.rampTarget = 0.0;
    st.speed = s;
    st.secondsPerTick = 1.0 / ticksPerSecond;
    st.alpha = 0.125;
    st.beta = 0.00390625;
    if (alpha != 0.0 && beta != 0.0) {
        st.alpha = alpha;
        st.beta = beta;
    }
    host->set(g, "scratch2", s);
    host->set(g, "scratch2_enable", 1.0);
}

void ScriptController::scratchTick(int deck, double interval) {
    if (deck < 1 || deck > 8) return;
    scratch[deck].pendingTicks += interval;
}

void ScriptController::scratchDisable(int deck, bool ramp) {
    if (deck < 1 || deck > 8) return;
    ScratchState& st = scratch[deck];
    const std::string g = deckGroup(deck);
    if (!ramp || !st.enabled) {
        resetScratch(st);
        host->set(g, "scratch2", 0.0);
        host->set(g, "scratch2_enable", 0.0);
        return;
    }
    st.rampingDown = true;
    // Read once: a later rate change does not move the target unless this is called again.
    st.rampTarget = host->get(g, "play") > 0.0 ? host->get(g, "rate") * host->get(g, "rateRange") + 1.0 : 0.0;
}

void ScriptController::scratchStep(double dt) {
    for (int deck = 1; deck <= 8; ++deck) {
        ScratchState& st = scratch[deck];
        if (!st.enabled) continue;
        const long n = std::clamp(std::lround(dt / kSubStep), 1L, kMaxSubSteps);
        const double m = st.pendingTicks / double(n);
        double x = st.positionError;
        double v = st.speed;
        for (long i = 0; i < n; ++i) {
            // While ramping down, reported ticks are ignored and the target speed stands in for
            // the measurement, so the same filter glides to it.
            const double measured = st.rampingDown ? st.rampTarget * kSubStep : st.secondsPerTick * m;
            const double predicted = x + v * kSubStep;
            const double r = measured - predicted;
            // Subtracting the measurement keeps x relative to it, so x does not grow with
            // distance. From x = 0, v = 0, a measurement of 0.001 and the default gains, x becomes
            // -0.000875 and v 0.00390625.
            x = predicted + st.alpha * r - measured;
            v = v + st.beta * r / kSubStep;
        }
        st.speed = v;
        st.pendingTicks = 0.0;
        st.positionError = x;
        const std::string g = deckGroup(deck);
        host->set(g, "scratch2", v);
        if (st.rampingDown && std::fabs(st.rampTarget - v) <= kRampDoneWithin) {
            st.enabled = false;
            st.rampingDown = false;
            host->set(g, "scratch2", 0.0);
            host->set(g, "scratch2_enable", 0.0);
        }
    }
}

void ScriptController::endScratching() {
    for (int deck = 1; deck <= 8; ++deck) {
        if (!scratch[deck].enabled) continue;
        host->set(deckGroup(deck), "scratch2_enable", 0.0);
        resetScratch(scratch[deck]);
    }
}

} // namespace zol
