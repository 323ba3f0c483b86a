// Second-order (RBJ cookbook) filter sections in double precision, transposed direct form II,
// shared by the deck EQ and the DJ filter. Coefficients are computed on any thread; process()
// is audio-thread code (no allocation, no locks).
#pragma once

#include <cmath>
#include <numbers>

namespace zol {

struct BiquadCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;  // pass-through
};

enum class BiquadKind { LowPass, HighPass, AllPass };

// alphaDivisor: alpha = sin(w) / alphaDivisor (sqrt(2) for Q = 1/sqrt(2), 1.8 for Q = 0.9).
inline BiquadCoefficients rbjCoefficients(BiquadKind kind, double frequency, double rate,
                                          double alphaDivisor) {
    constexpr double kPi = std::numbers::pi;
    const double w = 2.0 * kPi * frequency / rate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / alphaDivisor;
    const double a0 = 1.0 + alpha;
    BiquadCoefficients c;
    switch (kind) {
    case BiquadKind::LowPass:
        c.b0 = (1.0 - cw) * 0.5 / a0;
        c.b1 = (1.0 - cw) / a0;
        c.b2 = c.b0;
        break;
    case BiquadKind::HighPass:
        c.b0 = (1.0 + cw) * 0.5 / a0;
        c.b1 = -(1.0 + cw) / a0;
        c.b2 = c.b0;
        break;
    case BiquadKind::AllPass:
        c.b0 = (1.0 - alpha) / a0;
        c.b1 = -2.0 * cw / a0;
        c.b2 = (1.0 + alpha) / a0;
        break;
    }
    c.a1 = -2.0 * cw / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

// One channel's memory of one section.
struct BiquadState {
    double z1 = 0.0, z2 = 0.0;

    double process(const BiquadCoefficients& c, double x) {
        const double y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }
    void clear() { z1 = z2 = 0.0; }
};

}  // namespace zol
