// Every MIDI mapping of the embedded collection loads into its own controller without port,
// finds all its scripts, runs its init functions without an exception and shuts down cleanly.
// The report table goes to the test log.
//
// A few mappings of the collection carry defects in their own shutdown functions that every
// interpreter reports (members the script never defines). For those exactly that error line is
// expected, and nothing else. One mapping busy-waits some 180 million loop turns in its shutdown
// as in its init; the shutdown's budget lets it finish.
#include "controllers/controller_host.h"
#include "controllers/preset_files.h"
#include "controllers/script_controller.h"
#include "tests/decks/deck_test_app.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zol {
namespace {

struct ShutdownDefect {
    const char* mapping;
    const char* errorStart;
};
constexpr ShutdownDefect kShutdownDefects[] = {
    // XoneK2.effectsMidiChannel and XoneK2.decksMidiChannel are never set.
    {"Allen and Heath Xone K2.midi.xml",
     "Error: XoneK2.shutdown: TypeError: cannot read property 'columns' of undefined"},
    // HerculesAir.resetLEDs is never defined.
    {"Hercules DJ Control AIR.midi.xml", "Error: HerculesAir.shutdown: TypeError: not a function"},
    // ReloopBeatpad.timers is never set (only `this.timers` of a deck object).
    {"Reloop Beatpad.midi.xml",
     "Error: ReloopBeatpad.shutdown: TypeError: cannot read property 'length' of undefined"},
    // The loop reads the undeclared `name` instead of its own `button_name`.
    {"Vestax VCI-100-hile.midi.xml", "Error: HileVci100.shutdown: ReferenceError: name is not defined"},
};

const ShutdownDefect* shutdownDefect(const std::string& file) {
    for (const ShutdownDefect& d : kShutdownDefects)
        if (file == d.mapping) return &d;
    return nullptr;
}

class EmbeddedCollection : public decktest::DeckAppTest {
protected:
    void SetUp() override {
        DeckAppTest::SetUp();
        unsetenv("ZOL_MANDOS_DIR");
    }
};

TEST_F(EmbeddedCollection, EveryMidiMappingLoadsAndShutsDownCleanly) {
    std::vector<std::string> mappings;
    for (const auto& entry : embeddedPresetIndex())
        if (entry.first.ends_with(".midi.xml")) mappings.push_back(entry.first);
    ASSERT_GE(mappings.size(), 132u);

    ControllerHost host(app.get());
    int failures = 0;
    std::printf("%-58s %-8s %-6s %-7s %s\n", "mapeo", "leído", "load", "errores", "primeras líneas de error");
    for (const std::string& file : mappings) {
        ScriptController c(&host);
        const bool result = c.load(file, "Prueba", -1);
        const int32_t errorsAfterLoad = c.errorCount;
        const size_t linesAfterLoad = c.logLines.size();
        c.shutdown();
        bool shutdownClean = c.errorCount == errorsAfterLoad;
        if (const ShutdownDefect* d = shutdownDefect(file)) {
            std::vector<std::string> added;
            for (size_t i = linesAfterLoad; i < c.logLines.size(); ++i)
                if (c.logLines[i].rfind("Error: ", 0) == 0) added.push_back(c.logLines[i]);
            shutdownClean = added.size() == 1 && added[0].rfind(d->errorStart, 0) == 0;
        }
        std::string firstErrors;
        int shown = 0;
        for (const std::string& line : c.logLines) {
            if (line.rfind("Error: ", 0) != 0 || shown == 3) continue;
            firstErrors += (shown++ ? " || " : "") + line.substr(0, 240);
        }
        const bool ok = c.loaded && result && shutdownClean;
        failures += ok ? 0 : 1;
        std::printf("%-58s %-8s %-6s %-7d %s\n", file.c_str(), c.loaded ? "sí" : "no", result ? "true" : "false",
                    c.errorCount, firstErrors.c_str());
        EXPECT_TRUE(ok) << file << ": " << firstErrors;
        if (!ok)
            for (const std::string& line : c.logLines) std::printf("    | %s\n", line.c_str());
    }
    std::printf("%zu mapeos, %d con fallos\n", mappings.size(), failures);
}

} // namespace
} // namespace zol
