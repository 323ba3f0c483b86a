// The rack's three-band isolator: a Linkwitz-Riley split into bass, mids and treble with gliding
// crossovers, smoothed band gains and an on/off fade. setSampleRate() runs at set-up;
// clear(), setCrossovers() and process() are audio-thread code (no allocation, no locks).
#pragma once

namespace zol {

struct RackIsolator {
    // One RBJ second-order section (transposed direct form II), double precision.
    struct Section {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1[2] = {0.0, 0.0};
        double s2[2] = {0.0, 0.0};
        float tick(int ch, float x) {
            double y = b0 * x + s1[ch];
            s1[ch] = b1 * x - a1 * y + s2[ch];
            s2[ch] = b2 * x - a2 * y;
            return static_cast<float>(y);
        }
    };
    enum SectionIndex {
        kBassLp1, kBassLp2, kBassAp,  // bass: LP_low, LP_low, AP_high
        kRestHp1, kRestHp2,           // rest: HP_low, HP_low
        kMidLp1, kMidLp2,             // mids: LP_high, LP_high on the rest
        kHighHp1, kHighHp2,           // treble: HP_high, HP_high on the rest
        kSectionCount
    };

    double sampleRate = 48000.0;
    Section sections[kSectionCount];
    double crossLow = 200.0;    // current (gliding) crossovers, Hz
    double crossHigh = 2500.0;
    double coefLow = 200.0;     // crossovers the coefficients were last computed for
    double coefHigh = 2500.0;
    float gains[3] = {1.0f, 1.0f, 1.0f};  // smoothed band gains: low, mid, high
    float fade = 0.0f;                    // 0 = bypassed, 1 = fully on

    RackIsolator();

    // Stores the rate, recomputes the coefficients for the current crossovers, clears the states.
    void setSampleRate(double rate);
    // Zeroes every section state (the fade and the gains stay).
    void clear();
    // Sets the current crossovers and their coefficients at once.
    void setCrossovers(double low, double high);
    // Processes the block in place. `bandGains` are the linear targets (low, mid, high);
    // `crossLowHz`/`crossHighHz` the wanted crossovers before the isolator's own limits.
    void process(float* left, float* right, int frames, const float bandGains[3], float crossLowHz,
                 float crossHighHz, bool on);
};

// The crossovers the isolator actually uses for the wanted ones: low at least 60 and at most
// 500 Hz; high at least 1000 Hz (2.5 × low when that is larger) and at most 8000 Hz.
void rackIsolatorLimits(double wantedLow, double wantedHigh, double& low, double& high);

}  // namespace zol
