// The mapping self test: one controller per mapping, simulated input, the report and the
// progress file.
#include "controllers/mapping_self_test.h"

#include "app/app.h"
#include "app/text.h"
#include "controllers/controller_host.h"
#include "controllers/preset_list.h"
#include "controllers/script_controller.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace zol {

namespace {

constexpr const char* kHeader = "== Prueba de los mapeos de mandos incluidos (Mixxx) ==\r\n";
constexpr const char* kTimesSign = " \xC3\x97";  // " ×"
constexpr size_t kMaxErrorLines = 4;
constexpr size_t kMaxUnknownListed = 8;
constexpr int kFinalTimerPasses = 20;
constexpr double kFinalStep = 0.016;

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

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
    // 1. A controller of its own: the host's tick never sees it.
    auto c = std::make_unique<ScriptController>(&host);
    const bool ok = c->load(mappingFile, "Prueba", -1);
    // 2.
    r.mappingName = c->preset.name;
    r.loaded = c->loaded;
    r.loadOk = ok;
    r.controlCount = int32_t(c->preset.controls.size());
    // 3. Every declared input, with a timer pass every 16 controls (SysEx entries excepted).
    if (simulate && c->context) {
        double last = scriptNow();
        for (size_t i = 0; i < c->preset.controls.size(); ++i) {
            const PresetControl& pc = c->preset.controls[i];
            if (pc.status == 0xF0) continue;
            playControl(*c, pc.status, pc.midino);
            if (i % 16 == 0 && c->context) {
                const double now = scriptNow();
                c->runTimers(now, std::min(0.05, std::max(0.001, now - last)));
                last = now;
            }
            if (!c->context) break;
        }
        for (int k = 0; k < kFinalTimerPasses && c->context; ++k) c->runTimers(scriptNow(), kFinalStep);
    }
    // 4.
    for (const auto& [key, count] : c->unmappedUses)
        r.unknownControls.push_back(key + kTimesSign + std::to_string(count));
    // 5. The distinct controls the mapping uses.
    std::set<std::string> used;
    for (const PresetControl& pc : c->preset.controls)
        if (!(pc.options & uint32_t(ControlOption::ScriptBinding)) && pc.status != 0xF0)
            used.insert(pc.group + "," + pc.key);
    for (const PresetOutput& po : c->preset.outputs) used.insert(po.group + "," + po.key);
    for (const auto& [key, w] : c->watched) used.insert(w.group + "," + w.key);
    r.controlsUsed = int32_t(used.size());
    // 6.
    r.shortSent = c->shortSent;
    r.sysexSent = c->sysexSent;
    c->shutdown();
    r.errorCount = c->errorCount;
    r.logLines = c->logLines;
    return r;
}

int32_t runMappingSelfTest(App& app, const std::wstring& reportPath) {
    if (!app.controllers) return 1;
    app.mappingTestRunning = true;
    ProgressFile progress(reportPath + L".progreso");

    std::string lines;
    std::map<std::string, int32_t> tally;
    int32_t mappings = 0, okCount = 0, failed = 0, lights = 0, controlsUsed = 0, missing = 0;
    for (const PresetInfo& info : presetList()) {
        progress.write(info.fileName + " ...");
        const double t0 = scriptNow();
        const MappingTestResult r = simulateMappingInputs(*app.controllers, info.fileName, true);
        progress.write(line512(" %.2f s\n", scriptNow() - t0));

        std::vector<std::string> absent;
        for (const std::string& e : r.unknownControls) {
            if (isAbsentHardwareEntry(e)) continue;
            ++tally[e.substr(0, e.find(kTimesSign))];
            absent.push_back(e);
        }
        const bool ok = r.loaded && r.loadOk && r.errorCount == 0;
        lines += line512("%s %-45s errores %d \xC2\xB7 entradas %d \xC2\xB7 mensajes a luces %d \xC2\xB7 SysEx %d "
                         "\xC2\xB7 sin equivalente %d\r\n",
                         ok ? "OK   " : "FALLO", r.mappingName.c_str(), r.errorCount, r.controlCount, r.shortSent,
                         r.sysexSent, int(absent.size()));
        size_t errors = 0;
        for (const std::string& l : r.logLines) {
            if (errors == kMaxErrorLines) break;
            if (l.size() <= 4 || !startsWith(l, "Error")) continue;
            lines += "        " + reportLineOf(l) + "\r\n";
            ++errors;
        }
        if (!absent.empty()) {
            lines += "        sin equivalente: ";
            for (size_t i = 0; i < absent.size() && i < kMaxUnknownListed; ++i)
                lines += (i ? ", " : "") + absent[i];
            lines += "\r\n";
        }
        ++mappings;
        ++(ok ? okCount : failed);
        if (r.shortSent > 0) ++lights;
        controlsUsed += r.controlsUsed;
        missing += int32_t(absent.size());
    }

    std::string report = kHeader;
    report += line512("Mapeos: %d \xC2\xB7 arrancan sin errores: %d \xC2\xB7 con errores: %d \xC2\xB7 mandan luces: %d\r\n"
                      "Controles usados: %d \xC2\xB7 sin equivalente en DJ Brumo Quintes: %d\r\n\r\n",
                      mappings, okCount, failed, lights, controlsUsed, missing);
    report += lines;
    report += "\r\n== Controles sin equivalente (en cu\xC3\xA1ntos mapeos) ==\r\n";
    std::vector<std::pair<std::string, int32_t>> order(tally.begin(), tally.end());
    std::sort(order.begin(), order.end(), tallyComesFirst);
    for (const auto& [control, count] : order) report += std::to_string(count) + "  " + control + "\r\n";
    progress.close();
    // An unwritable report is skipped without a word: the exit code still counts.
    platform::writeFileAtomically(reportPath, report);
    return failed;
}

} // namespace zol
