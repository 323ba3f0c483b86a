// The self test's frame: starting it, one step per frame as the last call of App::update, and
// the result with its report. UI thread only; the test has no thread of its own and never waits
// (a step that is not ready returns and is looked at again in the next frame).
#include "app/app.h"

#include "audio/engine_controls.h"
#include "selftest/autotest_state.h"

#include <cstdio>

namespace zol {

// The result line, the report file and the end of the run.
static void finishAutotest(AutotestState& autotest);

void App::startAutotest(const std::wstring& trackA, const std::wstring& trackB, const std::wstring& reportPath) {
    // 1-2. A fresh record.
    autotest = AutotestState{};
    autotest.running = true;
    autotest.trackA = trackA;
    autotest.trackB = trackB;
    autotest.reportPath = reportPath;
    autotest.fault = autotestFaultFromEnvironment();
    autotest.stopAt = autotestStopFromEnvironment();
    autotest.stepStart = now;
    // 3. Loads onto a playing deck never ask; the settings file keeps the user's values, whoever
    // saves during the run.
    settings.confirmLoad = false;
    settings.holdFile = true;
}

void App::updateAutotest() {
    // 1.
    if (!autotest.running || autotest.finished) return;
    // 3-4. The current step; a step that completes moves step and stepStart itself, and the sound
    // clock starts with it.
    const double elapsed = now - autotest.stepStart;
    if (autotest.step != autotest.framesStep) {
        autotest.framesStep = autotest.step;
        autotest.stepStartFrames = engine.framesRendered.load();
        autotest.stepLooks = 0;
    }
    if (++autotest.stepLooks == 1) autotest.framesAtFirstLook = engine.framesRendered.load();
    if (autotest.step == autotest.stopAt) {
        finishAutotest(autotest);
        return;
    }
    const int32_t before = autotest.step;
    const bool ran = runPlaybackStep(elapsed) || runMidiStep(elapsed) || runBrowserStemStep(elapsed) ||
                     runControllerStep(elapsed) || runRackStep(elapsed);
    if (autotest.step != before) {
        autotest.framesStep = autotest.step;
        autotest.stepStartFrames = engine.framesRendered.load();
        autotest.stepLooks = 0;
    }
    if (!ran) finishAutotest(autotest);
}

static void finishAutotest(AutotestState& autotest) {
    autotest.lines.push_back(autotestResultLine(autotest.failures));
    const std::string problem = writeAutotestReport(autotest);
    if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    autotest.finished = true;
}

} // namespace zol
