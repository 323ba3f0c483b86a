// The back-off of the simulated output's retry (app_audio.cpp): a real device is tried when the
// device list changed since the last try, or when the delay (3 s doubling up to 60 s) has passed.
// A missing headphone device is looked for every 3 s on its own, the main output left running.
// Owned by the App (App::audioRetry); UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zol {

struct AudioRetry {
    double delay = 3.0;
    double lastAttempt = 0.0;
    std::vector<std::string> devicesAtAttempt;
    std::vector<double> attemptTimes;  // App clock of every try (kept for the frame log)
    double longestAttemptMs = 0.0;     // interface time the slowest try took
    double lastHeadphoneCheck = 0.0;   // App clock of the last look for a missing headphone device
    double lastDefaultCheck = 0.0;     // App clock of the last look at the system's default output
    // The run of dropouts (late periods, output underruns) that gives one warning an opening:
    // when the latest ones were seen (App clock), at most as many as make a run.
    std::deque<double> dropoutTimes;
    uint64_t dropoutsSeen = 0;
    bool dropoutsWarned = false;
};

} // namespace zol
