// The mapping self test of --mandos-prueba: every mapping of the preset list is loaded on a
// controller of its own, from the same App state, and fed simulated input (every declared note,
// control change and pitch bend, again with both decks holding a generated track and
// playing, then again with each shift-like control held) on a simulated
// clock that runs every timer it starts; the report lists how each mapping fared, its warnings
// (missing functions, prefixes, unknown controls), whose fault an error was, and which controls
// the mappings use that the program has no equivalent for. UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zol {

class App;
class ControllerHost;

struct MappingTestResult {
    std::string fileName;
    std::string mappingName;             // empty when the mapping was not read
    bool loaded = false;
    bool loadOk = false;
    int32_t errorCount = 0;              // after shutdown
    int32_t controlCount = 0;            // <control> entries of the mapping
    int32_t shortSent = 0;               // before shutdown
    int32_t sysexSent = 0;
    int32_t controlsUsed = 0;            // distinct controls the mapping reads or writes
    std::vector<std::string> logLines;   // after shutdown
    std::vector<std::string> unknownControls;  // "group,key ×N", in key order
    std::vector<std::string> warnings;   // bindings to missing functions, prefixes, unknown controls
    bool stoppedForTime = false;         // the mapping was stopped for overrunning its budgets
    bool playedWithTracks = false;       // the round with both decks loaded and playing ran
    bool initRefused = false;            // a function prefix was not a valid name: its init never ran
};

// Set by SIGTERM or SIGINT while the test runs: the test ends at once with what it has.
std::atomic<bool>& mappingTestStop();

// A text made well-formed UTF-8 (ill-formed bytes become U+FFFD), as the report is written.
std::string reportText(const std::string& text);

// Tests one mapping on a controller without port that none of the host's lists holds (so the
// host's tick never touches it); with `simulate` the mapping's inputs are played to it.
MappingTestResult simulateMappingInputs(ControllerHost& host, const std::string& mappingFile, bool simulate);

// The whole run: the report (CR LF) at `reportPath`, the progress (LF) at reportPath +
// ".progreso". Returns the number of mappings that failed, or 1 when the App has no controller
// host (nothing written then). Marks the App as driven by the test (see App::mappingTestRunning).
int32_t runMappingSelfTest(App& app, const std::wstring& reportPath);
// The same over the given mapping files (names as readPresetFile takes them), in that order.
int32_t runMappingSelfTest(App& app, const std::wstring& reportPath, const std::vector<std::string>& files);

// A log line as one report line: line breaks inside it (a script's stack trace) become " | ".
std::string reportLineOf(const std::string& logLine);

// The tally lines' order: more mappings first, then the control text in descending byte order.
bool tallyComesFirst(const std::pair<std::string, int32_t>& a, const std::pair<std::string, int32_t>& b);

// Whether an entry "group,key ×N" names something the program does not have at all (samplers,
// preview deck, microphones, auxiliary inputs, decks 3 and 4, effect units 3 and 4).
bool isAbsentHardwareEntry(const std::string& entry);

} // namespace zol
