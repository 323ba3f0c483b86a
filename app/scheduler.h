// The event scheduler: actions planned at a time of day (recording, Automix, the final master
// fade, starting a deck), each fired at most once per calendar day while the program runs, kept
// in "programador.json" in the data folder. The App methods (loadScheduler, saveScheduler,
// updateScheduler, drawScheduler) are declared in app/app.h and defined in app/scheduler.cpp and
// app/scheduler_window.cpp. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zol {

enum SchedulerAction : int32_t {
    ActionStartRecording = 0,
    ActionStopRecording = 1,
    ActionStartAutomix = 2,
    ActionStopAutomix = 3,
    ActionFinalFade = 4,
    ActionPlayDeckA = 5,
    ActionPlayDeckB = 6,
};
constexpr int32_t kSchedulerActionCount = 7;

// Display texts of the actions, by SchedulerAction (the window's list and the status message).
extern const std::array<const char*, kSchedulerActionCount> kSchedulerActionTexts;

struct SchedulerEvent {
    int32_t hora = 22;     // local hour, 0..23 as the window keeps it
    int32_t minuto = 0;    // minute, 0..59
    int32_t accion = 0;    // SchedulerAction
    bool activo = true;
    std::string ultimo;    // local date of the last firing, "%Y-%m-%d"; empty when never fired
};

// The local time the daily check compares with.
struct SchedulerClockReading {
    int32_t hour = 0;
    int32_t minute = 0;
    std::string date;      // "%Y-%m-%d"
};

// The wall clock in local time; tests put their own function in App::schedulerClock.
SchedulerClockReading localSchedulerClock();
using SchedulerClock = std::function<SchedulerClockReading()>;

// The final master fade lasts this long, then both decks pause and the level comes back.
constexpr double kFinalFadeSeconds = 15.0;

extern const char* const kFadeFinishedText;

// zol::dataDir + "/programador.json".
std::wstring schedulerPath();

// The most bytes "programador.json" can hold; a longer file is damaged.
constexpr size_t kSchedulerFileLimit = size_t(4) << 20;

// The file's text: one key "eventos" with the events in list order, keys sorted, one-blank indent.
std::string schedulerJsonText(const std::vector<SchedulerEvent>& events);

// Reads the file's text into `events`. False, with `events` untouched, when the text is not JSON
// (or its top level not an object); otherwise `events` is replaced. An element that is not an
// object or holds a value of the wrong type is skipped alone, so one bad event never loses the
// ones after it; `skipped` (when given) counts what could not be read.
bool parseSchedulerJson(const std::string& text, std::vector<SchedulerEvent>& events,
                        int* skipped = nullptr);

// The event the "+ Añadir evento" button appends at local time hour:minute: five minutes later.
SchedulerEvent eventFiveMinutesAfter(int32_t hour, int32_t minute);

} // namespace zol
