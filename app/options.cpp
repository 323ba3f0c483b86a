#include "app/options.h"

#include "app/text.h"
#include "platform/known_folders.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cwchar>

namespace zol {

int32_t optionInt(const std::wstring& text) {
    errno = 0;
    const long long v = std::wcstoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

double optionDouble(const std::wstring& text) {
    const double v = std::wcstod(text.c_str(), nullptr);
    // "inf" and "nan" parse as numbers here; automation values must stay finite.
    return std::isfinite(v) ? v : 0.0;
}

CommandLineOptions parseOptions(const std::vector<std::wstring>& args) {
    CommandLineOptions o;
    const size_t n = args.size();
    size_t i = 0;
    // True when args[i] is the option and all its `count` values follow it.
    auto take = [&](const wchar_t* name, size_t count) { return args[i] == name && i + count < n; };
    while (i < n) {
        const auto& a = args;
        if (take(L"--null-audio", 0)) {
            o.nullAudio = true;
            i += 1;
        } else if (take(L"--autotest", 3)) {
            o.autotestGiven = true;
            o.autotestTrackA = a[i + 1];
            o.autotestTrackB = a[i + 2];
            o.autotestReport = a[i + 3];
            i += 4;
        } else if (take(L"--screenshot", 1)) {
            o.screenshotPath = a[i + 1];
            i += 2;
        } else if (take(L"--load", 2)) {
            o.loadPathA = a[i + 1];
            o.loadPathB = a[i + 2];
            i += 3;
        } else if (take(L"--midi", 0)) {
            o.openControllerWindow = true;
            i += 1;
        } else if (take(L"--separador", 0)) {
            o.stemPage = true;
            i += 1;
        } else if (take(L"--biblioteca", 0)) {
            o.libraryPage = true;
            i += 1;
        } else if (take(L"--browse", 1)) {
            o.browseTarget = a[i + 1];
            i += 2;
        } else if (take(L"--add-folder", 1)) {
            o.favouriteFolder = a[i + 1];
            i += 2;
        } else if (take(L"--sidelist", 1)) {
            o.listFile = a[i + 1];
            i += 2;
        } else if (take(L"--select", 1)) {
            o.selectPath = a[i + 1];
            i += 2;
        } else if (take(L"--theme", 1)) {
            o.theme = optionInt(a[i + 1]);
            i += 2;
        } else if (take(L"--dump-state", 1)) {
            o.dumpPath = a[i + 1];
            i += 2;
        } else if (take(L"--pos", 2)) {
            o.startPositionA = optionDouble(a[i + 1]);
            o.startPositionB = optionDouble(a[i + 2]);
            i += 3;
        } else if (take(L"--play", 0)) {
            o.play = true;
            i += 1;
        } else if (take(L"--sync", 0)) {
            o.sync = true;
            i += 1;
        } else if (take(L"--no-waves", 0)) {
            o.noWaves = true;
            i += 1;
        } else if (take(L"--collapse", 0)) {
            o.collapse = true;
            i += 1;
        } else if (take(L"--mandos-prueba", 1)) {
            o.presetTestGiven = true;
            o.presetTestReport = a[i + 1];
            i += 2;
        } else if (take(L"--rack", 4)) {
            o.rackGiven = true;
            o.rackPreset = a[i + 1];
            o.rackLeft = optionInt(a[i + 2]);
            o.rackRight = optionInt(a[i + 3]);
            o.rackMacro = static_cast<float>(optionDouble(a[i + 4]));
            i += 5;
        } else if (take(L"--rack-loop", 1)) {
            o.rackLoopBars = optionInt(a[i + 1]);
            i += 2;
        } else if (take(L"--rack-xy", 0)) {
            o.rackXy = true;
            i += 1;
        } else if (take(L"--rack-instr", 0)) {
            o.rackInstruments = true;
            i += 1;
        } else if (take(L"--fx-demo", 4)) {
            o.fxDeckA = optionInt(a[i + 1]);
            o.fxDeckB = optionInt(a[i + 2]);
            o.fxColorKind = optionInt(a[i + 3]);
            o.fxColorAmount = static_cast<float>(optionDouble(a[i + 4]));
            i += 5;
        } else if (take(L"--fx-demo-tab", 1)) {
            o.fxDeckTab = optionInt(a[i + 1]);
            i += 2;
        } else {
            i += 1; // unknown, or an option without all its values
        }
    }
    return o;
}

AutomationActions automationAfterFrame(const CommandLineOptions& o, AutomationState& s, const AutomationInputs& in) {
    AutomationActions act;
    // 1. State dump, once both deck loads have been over for a while (or at the latest frame).
    if (!o.dumpPath.empty()) {
        if (in.anyDeckLoading) s.idleFrames = 0;
        else if (s.idleFrames < INT32_MAX) ++s.idleFrames;
        if (s.frame > kDumpMinFrame && (s.idleFrames > kDumpIdleFrames || s.frame > kDumpMaxFrame)) {
            act.dumpState = true;
            act.quit = true;
        }
    }
    if (s.shotAwaits && s.shotAwaitedFrame < 0 && in.shotAwaitedThere) s.shotAwaitedFrame = s.frame;
    const bool shotAwaitDone = !s.shotAwaits || (s.shotAwaitedFrame >= 0 && s.frame >= s.shotAwaitedFrame + kShotAwaitedFrames);
    const bool shotDelayPassed = in.secondsSinceStart >= s.shotDelaySeconds && shotAwaitDone;
    if (!o.loadPathA.empty()) {
        // 2. The --load flow.
        if (s.loadStartFrame < 0) {
            if (in.bothDecksHaveTracks) {
                act.applyStartOptions = true;
                s.loadStartFrame = s.frame;
            }
        } else if (!o.screenshotPath.empty() && s.frame >= s.loadStartFrame + kLoadShotDelayFrames && shotDelayPassed) {
            act.takeScreenshot = true;
            act.quit = true;
        }
        if (s.frame > kLoadFlowMaxFrame) act.quit = true;
    } else if (!o.screenshotPath.empty() && !o.autotestGiven && s.frame >= std::max(kScreenshotFrame, s.shotMinFrames) &&
               shotDelayPassed) {
        // 3. A plain screenshot.
        act.takeScreenshot = true;
        act.quit = true;
    }
    return act;
}

double screenshotDelayFromEnvironment() {
    const auto v = platform::environmentValue("ZOL_SHOT_SECONDS");
    if (!v) return 0.0;
    const std::wstring text = utf8ToWide(v->substr(0, 32));
    return optionDouble(text);
}

int64_t screenshotFramesFromEnvironment() {
    const auto v = platform::environmentValue("ZOL_SHOT_FRAMES");
    if (!v) return 0;
    const int n = optionInt(utf8ToWide(v->substr(0, 32)));
    return n > 0 ? n : 0;
}

std::wstring screenshotAfterFileFromEnvironment() {
    const auto v = platform::environmentValue("ZOL_SHOT_AFTER");
    if (!v || v->empty()) return {};
    return utf8ToWide(*v);
}

std::string screenshotStatusFromEnvironment() {
    const auto v = platform::environmentValue("ZOL_SHOT_STATUS");
    return v ? *v : std::string();
}

int clampExitCode(long long code) {
    if (code < 0) return 0;
    if (code > 255) return 255;
    return static_cast<int>(code);
}

} // namespace zol
