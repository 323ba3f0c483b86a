// The single status message of the program (what just happened), set through App::setStatus.
// UI thread only.
#pragma once

#include <string>

namespace zol {

struct StatusLine {
    std::string text;      // UTF-8; empty at start
    bool warning = false;  // drawn in the warning colour
    double time = -100.0;  // App::now when set; far in the past at start so nothing shows
};

// Seconds of the App clock a message stays on screen.
constexpr double kStatusShowSeconds = 12.0;

} // namespace zol
