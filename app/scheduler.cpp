// The scheduler's file and its per-frame step: the final master fade, the once-a-second daily
// check and the actions of the events that fire.
#include "app/scheduler.h"

#include "app/app.h"
#include "app/data_dir.h"
#include "app/paths.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include "platform/json_read.h"

namespace zol {

using nlohmann::json;

const std::array<const char*, kSchedulerActionCount> kSchedulerActionTexts = {
    "Iniciar grabación",
    "Detener grabación",
    "Iniciar Automix",
    "Detener Automix",
    "Fundido final del master (15 s) y pausa",
    "Reproducir plato A",
    "Reproducir plato B",
};

const char* const kFadeFinishedText = "Programador: fundido final terminado.";

namespace {

constexpr const char* kFiredPrefix = "Programador: ";
constexpr double kCheckInterval = 1.0;       // seconds between looks at the wall clock
constexpr double kRestartFromEndSeconds = 1.0; // a deck this close to its end starts from its cue

// Thrown when an event is of the wrong shape; ends the reading there.
struct WrongShape {};

// Hour and minute are kept as they are (out-of-day values simply never fire), but a number past
// the 32-bit range must not be converted unchecked.
int32_t wholeNumber(const json& v) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw WrongShape{};
    return int32_t(std::clamp(d, double(INT32_MIN), double(INT32_MAX)));
}

SchedulerEvent readEvent(const json& e) {
    if (!e.is_object()) throw WrongShape{};
    SchedulerEvent ev;
    if (auto it = e.find("hora"); it != e.end()) ev.hora = wholeNumber(*it);
    if (auto it = e.find("minuto"); it != e.end()) ev.minuto = wholeNumber(*it);
    if (auto it = e.find("accion"); it != e.end())
        ev.accion = std::clamp<int32_t>(wholeNumber(*it), 0, kSchedulerActionCount - 1);
    if (auto it = e.find("activo"); it != e.end()) ev.activo = it->get<bool>();
    if (auto it = e.find("ultimo"); it != e.end()) ev.ultimo = it->get<std::string>();
    return ev;
}

} // namespace

// One fired event's action.
static void runSchedulerAction(App& app, int32_t action);

SchedulerClockReading localSchedulerClock() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return {local.tm_hour, local.tm_min, date};
}

std::wstring schedulerPath() { return joinPath(dataDir(), L"programador.json"); }

std::string schedulerJsonText(const std::vector<SchedulerEvent>& events) {
    json list = json::array();
    for (const SchedulerEvent& e : events)
        list.push_back(json{{"accion", e.accion}, {"activo", e.activo}, {"hora", e.hora}, {"minuto", e.minuto},
                            {"ultimo", e.ultimo}});
    json doc = json::object();
    doc["eventos"] = std::move(list);
    return doc.dump(1, ' ', false, json::error_handler_t::replace);
}

bool parseSchedulerJson(const std::string& text, std::vector<SchedulerEvent>& events, int* skipped) {
    int bad = 0;
    const json doc = platform::parseJson(text);
    if (doc.is_discarded() || !doc.is_object()) return false;
    events.clear();
    const auto list = doc.find("eventos");
    if (list != doc.end() && !list->is_array()) ++bad;
    if (list != doc.end() && list->is_array()) {
        for (const json& e : *list) {
            try {
                events.push_back(readEvent(e));
            } catch (...) {
                ++bad;
            }
        }
    }
    if (skipped) *skipped = bad;
    return true;
}

SchedulerEvent eventFiveMinutesAfter(int32_t hour, int32_t minute) {
    SchedulerEvent e;
    e.minuto = (minute + 5) % 60;
    e.hora = minute >= 55 ? (hour + 1) % 24 : hour;
    e.accion = ActionStartRecording;
    e.activo = true;
    return e;
}

void App::loadScheduler() {
    std::string text;
    const std::wstring path = schedulerPath();
    if (!readDataFile(path, text, kSchedulerFileLimit)) {
        // A file that is there but cannot be read is still the user's.
        schedulerFileDamaged = platform::fileExists(path);
        return;
    }
    int skipped = 0;
    const bool parsed = parseSchedulerJson(text, schedulerEvents, &skipped);
    schedulerFileDamaged = !parsed || skipped > 0;
}

void App::saveScheduler() {
    const std::wstring path = schedulerPath();
    if (schedulerFileDamaged) {
        // The save replaces a file that was not read whole: its original goes beside it first.
        if (platform::isRegularFile(path) && !platform::keepCopyBeside(path, L".bak")) return;
        schedulerFileDamaged = false;
    }
    // Written whole through a temporary file; a file that cannot be written is not reported.
    platform::writeFileAtomically(path, schedulerJsonText(schedulerEvents));
}

void App::updateScheduler() {
    // 1. The final master fade.
    if (fadeStart >= 0.0) {
        const double t = std::max(0.0, (now - fadeStart) / kFinalFadeSeconds);
        if (t >= 1.0) {
            sendAudioCommand(0, CmdPause, 0.0, 0);
            sendAudioCommand(1, CmdPause, 0.0, 0);
            engine.masterVolume.exchange(fadeLevel);
            fadeStart = -1.0;
            setStatus(kFadeFinishedText, false);
        } else {
            engine.masterVolume.exchange(float(1.0 - t) * fadeLevel);
        }
    }
    // 2. The daily check, once a second.
    if (now - lastSchedulerCheck < kCheckInterval) return;
    lastSchedulerCheck = now;
    const SchedulerClockReading clock = schedulerClock ? schedulerClock() : localSchedulerClock();
    // 3. The events of this minute not yet fired today, in list order.
    bool fired = false;
    for (size_t i = 0; i < schedulerEvents.size(); ++i) {
        SchedulerEvent& e = schedulerEvents[i];
        if (!e.activo || e.hora != clock.hour || e.minuto != clock.minute || e.ultimo == clock.date) continue;
        e.ultimo = clock.date;
        fired = true;
        const int32_t action = std::clamp<int32_t>(e.accion, 0, kSchedulerActionCount - 1);
        // Set before the action, so a message of the action itself replaces it.
        setStatus(std::string(kFiredPrefix) + kSchedulerActionTexts[size_t(action)], false);
        runSchedulerAction(*this, action);
    }
    // 4. One save for the pass, so no event fires twice today even after a restart.
    if (fired) saveScheduler();
}

static void runSchedulerAction(App& app, int32_t action) {
    switch (action) {
    case ActionStartRecording:
        if (!app.recorder.running()) app.startRecording();
        break;
    case ActionStopRecording:
        app.stopRecording();
        break;
    case ActionStartAutomix:
        app.setAutomix(true);
        break;
    case ActionStopAutomix:
        app.setAutomix(false);
        break;
    case ActionFinalFade:
        if (app.fadeStart < 0.0) {
            app.fadeStart = app.now;
            app.fadeLevel = app.engine.masterVolume.load(std::memory_order_relaxed);
            app.setAutomix(false);
        }
        break;
    case ActionPlayDeckA:
    case ActionPlayDeckB: {
        const int d = action - ActionPlayDeckA;
        const DeckState& s = app.decks[size_t(d)];
        if (!s.track || app.engine.status[size_t(d)].playing.load()) break;
        if (app.deckDuration(d) - app.deckPosition(d) < kRestartFromEndSeconds) {
            const double cue = s.analysis.cue > 0.0 ? s.analysis.cue : 0.0;
            app.sendAudioCommand(d, CmdSeek, cue * double(s.track->sampleRate), 0);
        }
        app.togglePlay(d);
        break;
    }
    default:
        break;
    }
}

void App::settleMasterFade() {
    if (fadeStart < 0.0) return;
    engine.masterVolume.exchange(fadeLevel);
    fadeStart = -1.0;
}

} // namespace zol
