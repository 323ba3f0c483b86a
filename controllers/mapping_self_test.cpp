// The mapping self test: one controller per mapping, simulated input, the report and the
// progress file.
#include "controllers/mapping_self_test.h"

#include "app/app.h"
#include "app/text.h"
#include "controllers/controller_host.h"
#include "controllers/preset_list.h"
#include "controllers/script_controller.h"
#include "controllers/mapping_test_decks.h"
#include "controllers/mapping_test_state.h"
#include "controllers/text_match.h"
#include "controllers/xml_reader.h"
#include "platform/file_io.h"
#include "platform/utf8.h"

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace zol {

namespace {

constexpr const char* kHeader = "== Prueba de los mapeos de mandos incluidos (Mixxx) ==\r\n";
constexpr const char* kTimesSign = " \xC3\x97";  // " ×"
constexpr size_t kMaxErrorLines = 4;
constexpr const char* kScriptErrorPrefix = "Error del script";
constexpr size_t kMaxUnknownListed = 8;
constexpr double kFinalStep = 0.016;         // one simulated frame
constexpr double kSimulatedStart = 1000.0;   // the simulated clock at load
constexpr int kSettlePasses = 250;           // four simulated seconds of frames after the inputs
constexpr int kMaxTimerJumps = 64;
constexpr size_t kMaxLayers = 8;
constexpr double kMaxLongPress = 5.0;        // seconds a button is held at most, on the simulated clock
// A controller's answer to the identity request (universal non-real-time SysEx), the message a
// mapping that declares SysEx input is sure to meet.
const std::vector<uint8_t> kIdentityReply = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x7F,
                                             0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF7};
constexpr int kMaxPaybackPasses = 30;        // half a simulated second after one control at most
constexpr double kMaxTimerWait = 600.0;      // a timer due later than this never runs in the test


// A line formatted into a 512-byte buffer: longer lines are cut to 511 bytes.
template <typename... Args>
std::string line512(const char* format, Args... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// Progress lines go straight to disk, so the file always ends with the mapping under test.
class ProgressFile {
public:
    explicit ProgressFile(const std::wstring& path) : f(std::fopen(wideToUtf8(path).c_str(), "wb")) {}
    ~ProgressFile() { close(); }
    void close() {
        if (f) std::fclose(f);
        f = nullptr;
    }
    ProgressFile(const ProgressFile&) = delete;
    ProgressFile& operator=(const ProgressFile&) = delete;
    void write(const std::string& text) {
        if (!f) return;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fflush(f);
    }

private:
    std::FILE* f;
};

void playControl(ScriptController& c, uint8_t s, uint8_t n) {
    if (s >= 0x80 && s <= 0x9F) {
        c.handleShortMessage(s, n, 127);
        c.handleShortMessage(s, n, 0);
    } else if (s >= 0xB0 && s <= 0xBF) {
        for (uint8_t v : {0, 64, 65, 63, 127, 64}) c.handleShortMessage(s, n, v);
    } else if (s >= 0xE0 && s <= 0xEF) {
        c.handleShortMessage(s, 0, 64);
        c.handleShortMessage(s, 127, 127);
        c.handleShortMessage(s, 0, 0);
    }
}

// Whether a control's handler name or group names a layer button: shift and its kin, a layer or
// mode switch, or a deck switch (a controller with two layers of decks).
bool namesLayer(const PresetControl& pc) {
    static const char* const kWords[] = {"shift", "layer", "mode", "deckswitch", "switchdeck", "decktoggle",
                                         "toggledeck", "deckselect", "selectdeck"};
    for (const std::string& text : {toLowerCopy(pc.key), toLowerCopy(pc.group)}) {
        if (text.find("vinylmode") != std::string::npos) continue;  // a deck setting, not a layer
        for (const char* w : kWords) {
            if (text.find(w) != std::string::npos) return true;
        }
    }
    return false;
}

// The controls that hold a layer: a note or control change whose handler name or group names a
// layer button, one per status and number, at most kMaxLayers of them.
std::vector<const PresetControl*> layerControls(const ControllerPreset& preset) {
    std::vector<const PresetControl*> out;
    std::set<uint16_t> seen;
    for (const PresetControl& pc : preset.controls) {
        if (out.size() == kMaxLayers) break;
        if (pc.status < 0x80 || pc.status > 0xBF || (pc.status >= 0xA0 && pc.status < 0xB0)) continue;
        if (!namesLayer(pc)) continue;
        if (seen.insert(uint16_t((pc.status << 8) | pc.midino)).second) out.push_back(&pc);
    }
    return out;
}

} // namespace

std::string reportLineOf(const std::string& logLine) {
    // A log line may hold a script's stack trace over several lines; the report keeps one line
    // per error, so its CR LF ends stay the only line ends.
    std::string out;
    size_t start = 0;
    while (start <= logLine.size()) {
        size_t end = logLine.find_first_of("\r\n", start);
        if (end == std::string::npos) end = logLine.size();
        std::string part = logLine.substr(start, end - start);
        const size_t first = part.find_first_not_of(" \t");
        if (first != std::string::npos) {
            part = part.substr(first);
            if (!out.empty()) out += " | ";
            out += part;
        }
        start = end + 1;
    }
    return out;
}

bool isAbsentHardwareEntry(const std::string& entry) {
    const std::string control = entry.substr(0, entry.find(kTimesSign));
    const std::string group = control.substr(0, control.find(','));
    for (const char* p : {"[Sampler", "[Preview", "[Microphone", "[Auxiliary"})
        if (startsWith(group, p)) return true;
    for (const char* p : {"Channel3", "Channel4", "EffectUnit3", "EffectUnit4"})
        if (group.find(p) != std::string::npos) return true;
    return false;
}

bool tallyComesFirst(const std::pair<std::string, int32_t>& a, const std::pair<std::string, int32_t>& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first > b.first;
}

MappingTestResult simulateMappingInputs(ControllerHost& host, const std::string& mappingFile, bool simulate) {
    MappingTestResult r;
    r.fileName = mappingFile;
    // 1. A controller of its own: the host's tick never sees it. Its timers run on a simulated
    // clock that only the passes below move, so a run never waits and every timer comes due.
    double t = kSimulatedStart;
    auto c = std::make_unique<ScriptController>(&host);
    c->simulatedTime = &t;
    // Its budgets count the interpreter's own work, so a loaded machine gives the same report.
    c->countedWork = true;
    c->abortFlag = &mappingTestStop();
    const bool ok = c->load(mappingFile, "Prueba", -1);
    // 2.
    r.mappingName = c->preset.name;
    r.loaded = c->loaded;
    r.loadOk = ok;
    r.controlCount = int32_t(c->preset.controls.size());
    // The decks of the round with tracks; emptied again when this ends.
    std::optional<MappingTestDecks> decks;
    if (host.app) decks.emplace(*host.app);
    bool decksPlaying = false;
    auto pass = [&] {
        t += kFinalStep;
        if (decksPlaying) decks->frame();
        c->runTimers(t, kFinalStep);
    };
    auto stopped = [&] { return !c->context || mappingTestStop().load(); };
    // 3. Every declared input (SysEx entries excepted), each followed by one simulated frame.
    if (simulate && c->context) {
        // Each message reaches every control declared for it, so a status and number declared
        // again is played once (a file of thousands of copies would otherwise cost the square).
        auto playAll = [&](const PresetControl* held) {
            std::set<uint16_t> played;
            if (held) played.insert(uint16_t((held->status << 8) | held->midino));  // stays held
            for (size_t i = 0; i < c->preset.controls.size() && !stopped(); ++i) {
                const PresetControl& pc = c->preset.controls[i];
                if (pc.status == 0xF0) continue;
                if (!played.insert(uint16_t((pc.status << 8) | pc.midino)).second) continue;
                // One control's messages per frame, as a player's hand sends them, and the
                // frames until what they cost is paid back (a hand is slower than the frames),
                // while the frames pay it back at all (the decks' connections may cost more).
                playControl(*c, pc.status, pc.midino);
                pass();
                for (int k = 1; k < kMaxPaybackPasses && c->context && c->frameDebt > 0.0; ++k) {
                    const double before = c->frameDebt;
                    pass();
                    if (c->frameDebt >= before) break;
                }
            }
        };
        playAll(nullptr);
        // Again with both decks holding a short track and playing, so that handlers reading a
        // track's state run their loaded branches; the layers and the timers keep the tracks.
        if (decks && !stopped()) {
            decksPlaying = decks->loadAndPlay();
            r.playedWithTracks = decksPlaying;
            if (!decksPlaying && !stopped()) r.warnings.push_back("la ronda con pistas no se hizo: el audio no las carg\xC3\xB3");
            if (decksPlaying) {
                pass();
                playAll(nullptr);
            }
        }
        // The layers: every input again with each layer button held.
        for (const PresetControl* shift : layerControls(c->preset)) {
            if (stopped()) break;
            c->handleShortMessage(shift->status, shift->midino, 127);
            pass();
            playAll(shift);
            if (stopped()) break;
            c->handleShortMessage(shift->status, shift->midino, 0);
            pass();
        }
        // The SysEx inputs it declares, each once, as the controller's identity reply.
        for (const PresetControl& pc : c->preset.controls) {
            if (stopped()) break;
            if (pc.status != 0xF0) continue;
            c->handleSysex(kIdentityReply);
            pass();
        }
        // Long presses: every note held until the one-shot timers its press started (a
        // script's own long-press time) have run, up to kMaxLongPress, then released.
        {
            std::set<uint16_t> held;
            for (const PresetControl& pc : c->preset.controls) {
                if (stopped()) break;
                if (pc.status < 0x80 || pc.status > 0x9F) continue;
                if (!held.insert(uint16_t((pc.status << 8) | pc.midino)).second) continue;
                const int32_t firstNew = c->nextTimerId;
                c->handleShortMessage(pc.status, pc.midino, 127);
                pass();
                double due = -1.0;
                for (const ScriptTimer& timer : c->timers)
                    if (timer.id >= firstNew && timer.oneShot && timer.active && timer.due <= t + kMaxLongPress)
                        due = std::max(due, timer.due);
                if (due > t) {
                    t = std::max(t, due - kFinalStep);
                    pass();
                }
                c->handleShortMessage(pc.status, pc.midino, 0);
                pass();
            }
        }
        // A few seconds of frames, then the clock jumps to every timer that has not yet run, and
        // to every repeating one that has not run twice (its second call is where a blink turns
        // its light back, a counter steps again).
        for (int k = 0; k < kSettlePasses && !stopped(); ++k) pass();
        for (int jump = 0; jump < kMaxTimerJumps && !stopped(); ++jump) {
            double due = t + kMaxTimerWait;
            for (const ScriptTimer& timer : c->timers)
                if (timer.active && timer.fired < (timer.oneShot ? 1 : 2)) due = std::min(due, timer.due);
            if (due >= t + kMaxTimerWait) break;
            t = std::max(t, due - kFinalStep);
            pass();
        }
    }
    // 4.
    for (const auto& [key, count] : c->unmappedUses)
        r.unknownControls.push_back(key + kTimesSign + std::to_string(count));
    // 5. The distinct controls the mapping uses; the pairs no name of the namespace knows are
    // warned about, as are bindings to functions its scripts never define.
    std::set<std::string> used, unknown;
    auto check = [&](const std::string& g, const std::string& k) {
        if (!isAbsentHardwareEntry(g + "," + k) && !host.isNamedControl(g, k)) unknown.insert(g + "," + k);
    };
    for (const PresetControl& pc : c->preset.controls)
        if (!(pc.options & uint32_t(ControlOption::ScriptBinding)) && pc.status != 0xF0) {
            used.insert(pc.group + "," + pc.key);
            check(pc.group, pc.key);
        }
    for (const PresetOutput& po : c->preset.outputs) {
        used.insert(po.group + "," + po.key);
        check(po.group, po.key);
    }
    for (const auto& [key, w] : c->watched) {
        used.insert(w.group + "," + w.key);
        check(w.group, w.key);
    }
    for (const auto& [key, count] : c->unmappedUses) {
        const size_t comma = key.find(',');
        if (comma != std::string::npos) check(key.substr(0, comma), key.substr(comma + 1));
    }
    r.controlsUsed = int32_t(used.size());
    for (const std::string& f : c->warnedFunctions)
        r.warnings.push_back("el mapeo usa " + f + ", que su script no define");
    for (const std::string& p : c->prefixes)
        if (c->context && !c->hasFunction(p + ".init")) r.warnings.push_back("el prefijo " + p + " no tiene init en sus scripts");
    // A prefix the live run refuses (it is spliced into the init call) leaves its init unrun.
    std::set<std::string> refused;
    for (const PresetScriptFile& f : c->preset.scriptFiles)
        if (!f.functionPrefix.empty() && !isPlainIdentifier(f.functionPrefix) && refused.insert(f.functionPrefix).second) {
            r.warnings.push_back("el prefijo de funciones \"" + f.functionPrefix + "\" no es un nombre v\xC3\xA1lido; no se llama su init");
            r.initRefused = true;
        }
    for (const std::string& u : unknown) r.warnings.push_back("control desconocido " + u);
    // 6.
    r.shortSent = c->shortSent;
    r.sysexSent = c->sysexSent;
    c->shutdown();
    if (decks) decks->unload();
    r.errorCount = c->errorCount;
    r.logLines = c->logLines;
    r.stoppedForTime = c->stoppedForTimeouts || c->stoppedForFrames;
    return r;
}

std::atomic<bool>& mappingTestStop() {
    static std::atomic<bool> stop{false};
    return stop;
}

namespace {

extern "C" void onMappingTestTerm(int) { mappingTestStop().store(true); }

// SIGTERM and SIGINT end the test at once (with the report of what it has) while it runs.
class TermSignals {
public:
    TermSignals() {
        struct sigaction sa {};
        sa.sa_handler = onMappingTestTerm;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, &oldTerm);
        sigaction(SIGINT, &sa, &oldInt);
    }
    ~TermSignals() {
        sigaction(SIGTERM, &oldTerm, nullptr);
        sigaction(SIGINT, &oldInt, nullptr);
    }
    TermSignals(const TermSignals&) = delete;
    TermSignals& operator=(const TermSignals&) = delete;

private:
    struct sigaction oldTerm {}, oldInt {};
};

} // namespace

std::string reportText(const std::string& text) {
    return platform::cleanUtf8(text);
}

int32_t runMappingSelfTest(App& app, const std::wstring& reportPath, const std::vector<std::string>& files) {
    if (!app.controllers) return 1;
    app.mappingTestRunning = true;
    mappingTestStop().store(false);
    TermSignals signals;
    ProgressFile progress(reportPath + L".progreso");
    // Every mapping starts from the state the App had when the test began.
    const MappingTestState start(app);

    std::string lines;
    std::map<std::string, int32_t> tally;
    int32_t mappings = 0, okCount = 0, failed = 0, lights = 0, controlsUsed = 0, missing = 0, warnings = 0;
    int32_t scriptFaults = 0;
    for (const std::string& file : files) {
        if (mappingTestStop().load()) break;
        start.restore(app, *app.controllers);
        progress.write(file + " ...");
        const double t0 = scriptNow();
        const MappingTestResult r = simulateMappingInputs(*app.controllers, file, true);
        progress.write(line512(" %.2f s\n", scriptNow() - t0));

        std::vector<std::string> absent;
        for (const std::string& e : r.unknownControls) {
            if (isAbsentHardwareEntry(e)) continue;
            ++tally[e.substr(0, e.find(kTimesSign))];
            absent.push_back(e);
        }
        const bool ok = r.loaded && r.loadOk && r.errorCount == 0 && !r.stoppedForTime && !r.initRefused;
        // A mapping that was not read is named by its file.
        const std::string name = r.loaded ? r.mappingName : r.fileName + " (no se pudo leer)";
        lines += line512("%s %-45s errores %d \xC2\xB7 entradas %d \xC2\xB7 mensajes a luces %d \xC2\xB7 SysEx %d "
                         "\xC2\xB7 sin equivalente %d\r\n",
                         ok ? "OK   " : "FALLO", name.c_str(), r.errorCount, r.controlCount, r.shortSent,
                         r.sysexSent, int(absent.size()));
        size_t errors = 0;
        bool scriptFault = false;
        for (const std::string& l : r.logLines) {
            if (errors == kMaxErrorLines) break;
            if (l.size() <= 4 || !startsWith(l, "Error")) continue;
            scriptFault = scriptFault || startsWith(l, kScriptErrorPrefix);
            lines += "        " + reportLineOf(l) + "\r\n";
            ++errors;
        }
        for (const std::string& w : r.warnings) lines += "        aviso: " + w + "\r\n";
        if (!absent.empty()) {
            lines += "        sin equivalente: ";
            for (size_t i = 0; i < absent.size() && i < kMaxUnknownListed; ++i)
                lines += (i ? ", " : "") + absent[i];
            lines += "\r\n";
        }
        ++mappings;
        ++(ok ? okCount : failed);
        if (!ok && scriptFault) ++scriptFaults;
        if (r.shortSent > 0) ++lights;
        controlsUsed += r.controlsUsed;
        missing += int32_t(absent.size());
        warnings += int32_t(r.warnings.size());
    }
    start.restore(app, *app.controllers);

    std::string report = kHeader;
    report += line512("Mapeos: %d \xC2\xB7 arrancan sin errores: %d \xC2\xB7 con errores: %d \xC2\xB7 mandan luces: %d\r\n"
                      "Controles usados: %d \xC2\xB7 sin equivalente en DJ Brumo Quintes: %d\r\n"
                      "Avisos: %d \xC2\xB7 fallos con error del script: %d\r\n",
                      mappings, okCount, failed, lights, controlsUsed, missing, warnings, scriptFaults);
    if (mappingTestStop().load()) report += line512("Prueba interrumpida: %d de %d mapeos\r\n", mappings, int(files.size()));
    report += "\r\n";
    report += lines;
    report += "\r\n== Controles sin equivalente (en cu\xC3\xA1ntos mapeos) ==\r\n";
    std::vector<std::pair<std::string, int32_t>> order(tally.begin(), tally.end());
    std::sort(order.begin(), order.end(), tallyComesFirst);
    for (const auto& [control, count] : order) report += std::to_string(count) + "  " + control + "\r\n";
    progress.close();
    // An unwritable report is skipped without a word: the exit code still counts.
    platform::writeFileAtomically(reportPath, reportText(report));
    return failed;
}

int32_t runMappingSelfTest(App& app, const std::wstring& reportPath) {
    std::vector<std::string> files;
    for (const PresetInfo& info : presetList()) files.push_back(info.fileName);
    return runMappingSelfTest(app, reportPath, files);
}

} // namespace zol
