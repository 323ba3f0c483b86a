/*
 * Reads a run's test switches from the environment, gathers checks as text lines plus a failure
 * count in one AutotestState, and turns these into the result line, the report and the exit code.
 * The result line has to be appended before the report is written, since the report holds just the
 * lines present at that moment. A failed write raises the count afterwards, so the exit code must
 * be taken from the state after writing.
 */
#include "selftest/autotest_state.h"

#include "app/options.h"
#include "app/text.h"
#include "platform/known_folders.h"
#include "platform/file_io.h"
#include "platform/utf8.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace zol {

namespace {

// Both prefixes are six characters wide, so the check texts line up in the report.
constexpr const char* kOkPrefix = "OK    ";
constexpr const char* kFailPrefix = "FALLO ";
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kLineEnd = "\r\n";

} // namespace

AutotestFault autotestFaultFromEnvironment() {
    const auto name = platform::environmentValue("ZOL_TEST_AUTOTEST_FAULT");
    if (!name) return AutotestFault::None;
    if (*name == "keylock-off") return AutotestFault::KeyLockOff;
    if (*name == "deck-a-half-beat") return AutotestFault::DeckAHalfBeat;
    if (*name == "loop-3-beats") return AutotestFault::ThreeBeatLoop;
    if (*name == "master-clips") return AutotestFault::MasterClips;
    return AutotestFault::None;
}

int32_t autotestStopFromEnvironment() {
    const auto text = platform::environmentValue("ZOL_TEST_AUTOTEST_STOP_AT");
    if (!text || text->empty()) return -1;
    char* end = nullptr;
    const long v = std::strtol(text->c_str(), &end, 10);
    // The text must be a number to its last character and lie in 0..999: "40" gives 40, while
    // "40x", "-3" and "1000" give -1. A value too large for long is clamped by strtol and fails
    // the upper bound.
    return end && *end == '\0' && v >= 0 && v < 1000 ? int32_t(v) : -1;
}

void autotestCheck(AutotestState& state, bool ok, const std::string& text) {
    state.lines.push_back((ok ? kOkPrefix : kFailPrefix) + text);
    if (!ok) ++state.failures;
}

void addControllerTestStep(AutotestState& state, std::string mapping, double wait, std::function<void()> action,
                           std::function<bool()> condition, std::string text) {
    ControllerTestStep step;
    step.mapping = std::move(mapping);
    step.wait = wait;
    step.action = std::move(action);
    step.condition = std::move(condition);
    step.text = std::move(text);
    state.controllerSteps.push_back(std::move(step));
}

std::string autotestResultLine(int32_t failures) {
    if (failures == 0) return "RESULTADO: todo correcto";
    return "RESULTADO: " + std::to_string(failures) + " fallo(s)";
}

std::string autotestReportText(const std::vector<std::string>& lines) {
    std::string text = kByteOrderMark;
    for (const std::string& line : lines) {
        text += line;
        text += kLineEnd;
    }
    return text;
}

std::string writeAutotestReport(AutotestState& state) {
    if (platform::writeFileAtomically(state.reportPath, autotestReportText(state.lines))) return {};
    // Nobody reads a report that is not there: the run must not look like a success.
    ++state.failures;
    return "No se pudo escribir el informe de la prueba automática en \"" + platform::displayUtf8(state.reportPath) + "\".";
}

int autotestExitCode(int32_t presetResult, int32_t failures) {
    // Zero counts as a result: presetResult 0 with 2 failures exits with 0, not 2.
    if (presetResult >= 0) return clampExitCode(presetResult);
    return clampExitCode(failures);
}

std::string autotestStatusLine(const std::string& text, bool warning) {
    return (warning ? "  [aviso] " : "  [info] ") + text;
}

std::string autotestLoadLine(int deck, const std::string& title, double bpm) {
    char tempo[64];
    std::snprintf(tempo, sizeof tempo, "%f", bpm);
    return std::string("  cargada en ") + (deck == 0 ? "A" : "B") + ": " + title + " (" + tempo + " BPM)";
}

} // namespace zol
