/*
 * Turns a cutoff and a damping into the float set svfTick() uses, working in double and narrowing
 * only once the results are finite.
 */
#include "audio/fx/svf_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zol {

SvfCoefs svfCoefs(double hz, float k, double rate) {
    SvfCoefs c;
    if (!(rate > 0.0) || !std::isfinite(hz) || !std::isfinite(k)) return c;
    // tan() prewarps the cutoff so the digital response lands on it; at hz = rate / 4, g is 1.
    double g = std::tan(std::numbers::pi * hz / rate);
    double a1 = 1.0 / (1.0 + g * (g + k));
    double a2 = g * a1;
    double a3 = g * a2;
    if (!std::isfinite(a1) || !std::isfinite(a2) || !std::isfinite(a3)) return c;
    c.a1 = static_cast<float>(a1);
    c.a2 = static_cast<float>(a2);
    c.a3 = static_cast<float>(a3);
    c.k = k;
    return c;
}

double svfClampCutoff(double hz, double rate) {
    double top = 0.45 * rate;
    if (!std::isfinite(hz)) return std::max(10.0, std::min(1000.0, top));
    return std::clamp(hz, 10.0, std::max(10.0, top));
}

}  // namespace zol
