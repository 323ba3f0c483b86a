// The controller host's controllers: which mapping runs on which port, the frame's delivery of
// MIDI and timers, the status rows, the ZOL_MANDO_PRUEBA device and the self test's controller.
#include "controllers/controller_host.h"

#include "app/app.h"
#include "app/text.h"
#include "controllers/preset_list.h"
#include "controllers/script_controller.h"
#include "decks/deck_rules.h"
#include "platform/known_folders.h"

#include <algorithm>
#include <set>

namespace zol {

namespace {

// Fills the part of a row that comes from the controller. Port name, choice, port number and
// output flag are left to the caller, since a port has them even when nothing runs on it.
void fillFromController(ControllerPortStatus& row, const ScriptController& c) {
    row.mappingFile = c.preset.fileName;
    row.mappingName = c.preset.name;
    row.mappingAuthor = c.preset.author;
    row.mappingDescription = c.preset.description;
    row.running = c.ready;
    row.errorCount = c.errorCount;
    row.log = c.logLines;
}

} // namespace

ControllerHost::~ControllerHost() {
    closeTestController();
    closeAll();
}

void ControllerHost::openControllers(bool announce) {
    closeAll();
    MidiManager& midi = app->midi;
    // Mapping files already running in this pass. When two ports pick the same file, the second
    // port is passed over. A file enters the set after it loaded, so a failed load does not block
    // the next port.
    std::set<std::string> opened;
    for (size_t i = 0; i < midi.portNames.size(); ++i) {
        const std::string& name = midi.portNames[i];
        const int32_t port = int32_t(i);
        const std::string choice = midi.mappingFor(name);
        if (choice == "ninguno") continue;
        const std::string file = choice == "auto" ? findPresetForDevice(name) : choice;
        if (file.empty() || opened.count(file)) continue;
        auto c = std::make_unique<ScriptController>(this);
        // Two results count here: ok tells whether the load went through, loaded whether the
        // mapping was read and parsed. A controller with loaded set and ok false is kept and
        // announced with the warning text.
        const bool ok = c->load(file, name, port);
        // A mapping that was not read or parsed is dropped without a word: the port stays native.
        if (!c->loaded) continue;
        opened.insert(file);
        midi.setScriptedPort(port, true);
        if (announce) {
            if (ok)
                app->setStatus("Mando reconocido: " + c->preset.name + ". Listo para usar (mapeo de Mixxx" +
                                   (midi.hasOutput(port) ? ", con luces)." : ")."),
                               false);
            else
                app->setStatus("Mando reconocido: " + c->preset.name + ", con avisos en su mapeo (mira ⚙ → Mando MIDI).",
                               true);
        }
        controllers.push_back(std::move(c));
    }

    // A device named by the environment runs without port: its timers tick, it hears no MIDI.
    const auto device = platform::environmentValue("ZOL_MANDO_PRUEBA");
    // The limit counts characters as utf8Length does, not bytes. An unset, empty or overlong name
    // ends the function with the port controllers already open.
    if (!device || device->empty() || utf8Length(*device) > kMaxTestDeviceChars) return;
    const std::string file = findPresetForDevice(*device);
    if (file.empty()) return;
    auto c = std::make_unique<ScriptController>(this);
    // Unlike on a port, loaded is not tested: the controller is listed even after a failed load,
    // so portStatus can show its row and log. The set of opened files is not asked either, so a
    // file running on a port may run here a second time.
    const bool ok = c->load(file, *device, -1);
    if (announce) {
        // Ready only when the load went through; otherwise the same warning as on a port.
        if (ok)
            app->setStatus("Mando reconocido: " + c->preset.name + ". Listo para usar (mapeo de Mixxx, con luces).",
                           false);
        else
            app->setStatus("Mando reconocido: " +
                               (c->preset.name.empty() ? *device : c->preset.name) +
                               ", con avisos en su mapeo (mira ⚙ → Mando MIDI).",
                           true);
    }
    controllers.push_back(std::move(c));
}

void ControllerHost::closeAll() {
    // Every controller is shut down before the first one goes: a shutdown script may still
    // write controls the others watch.
    for (auto& c : controllers) {
        c->shutdown();
        if (app) app->midi.setScriptedPort(c->port, false);
    }
    controllers.clear();
}

void ControllerHost::tick() {
    const double now = clock ? clock() : scriptNow();
    float dt = kFirstStep;
    // The first tick has no earlier time and uses 0.016 s. Later the elapsed time is held to
    // 0..0.1: a pause of 2 s counts as 0.1, and a clock that steps back counts as 0.
    if (lastTick > 0.0) dt = float(std::min(double(kMaxStep), std::max(0.0, now - lastTick)));
    lastTick = now;
    lastStep = dt;

    // Input goes out before the timers and the ramps, so both already work with what this frame's
    // messages changed. A controller without context is skipped, and an event whose port matches
    // no listed controller is dropped.
    for (const MidiEvent& e : app->midi.takeRawEvents()) {
        for (auto& c : controllers) {
            if (c->port != e.port || !c->context) continue;
            if (e.status == 0xF0)
                c->handleSysex(e.sysex);
            else
                c->handleShortMessage(e.status, e.data1, e.data2);
        }
    }
    for (auto& c : controllers)
        if (c->context) c->runTimers(now, dt);
    // The test controller is not in the list, so it needs its own call; MIDI reaches it through
    // injectMidi instead.
    if (testController && testController->context) testController->runTimers(now, dt);
    updateRamps(dt);
}

std::vector<ControllerPortStatus> ControllerHost::portStatus() const {
    std::vector<ControllerPortStatus> rows;
    const MidiManager& midi = app->midi;
    for (size_t i = 0; i < midi.portNames.size(); ++i) {
        ControllerPortStatus row;
        row.portName = midi.portNames[i];
        row.choice = midi.mappingFor(row.portName);
        row.port = int32_t(i);
        row.hasOutput = midi.hasOutput(row.port);
        for (const auto& c : controllers)
            if (c->port == row.port) fillFromController(row, *c);
        rows.push_back(std::move(row));
    }
    for (const auto& c : controllers) {
        if (c->port >= 0) continue;
        ControllerPortStatus row;
        row.portName = c->portName;
        row.choice = "auto";
        row.port = -1;
        row.hasOutput = true;
        fillFromController(row, *c);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string ControllerHost::autoPresetFor(const std::string& portName) { return findPresetForDevice(portName); }

// The returned pointer is borrowed: testController owns the object, and the next
// loadTestController or closeTestController ends it. The load's result is ignored, so a caller has
// to look at the controller's own state.
ScriptController* ControllerHost::loadTestController(const std::string& mappingFile) {
    closeTestController();
    testController = std::make_unique<ScriptController>(this);
    testController->load(mappingFile, "Prueba", -1);
    return testController.get();
}

void ControllerHost::closeTestController() {
    if (!testController) return;
    testController->shutdown();
    testController.reset();
}

void ControllerHost::injectMidi(ScriptController* controller, int status, int data1, int data2) {
    if (!controller || !controller->context) return;
    controller->handleShortMessage(uint8_t(status & 0xFF), uint8_t(data1 & 0xFF), uint8_t(data2 & 0xFF));
}

std::vector<std::vector<uint8_t>> ControllerHost::sentMessages(const ScriptController* controller) const {
    if (!controller) return {};
    return controller->sentRecord;
}

void ControllerHost::clearSentMessages(ScriptController* controller) {
    if (!controller) return;
    controller->sentRecord.clear();
    controller->sentRecordBytes = 0;
}

bool ControllerHost::playerInfo(int deck, std::string& title, std::string& artist, int32_t& key) const {
    if (!app || !validDeck(deck)) return false;
    const DeckState& d = app->decks[size_t(deck)];
    // The three outputs keep their old values when false is returned.
    if (d.path.empty()) return false;
    title = d.title;
    artist = d.artist;
    // The plain index, whereas the control "key" in controller_read.cpp reports it plus one.
    key = d.analysis.key;
    return true;
}

} // namespace zol
