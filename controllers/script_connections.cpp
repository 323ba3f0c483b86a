// Connections, timers and notifications of a script controller, and its per-frame step: timers,
// queued notifications, the scratch filter, the poll of watched controls and the lights.
#include "controllers/script_controller.h"

#include "controllers/controller_host.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

// Callbacks can queue further notifications, which go out in the next pass; what remains after the
// last pass waits for the next delivery.
constexpr int kDeliveryPasses = 8;
constexpr int kMaxDeliveries = 3000;

// NaN on either side counts as a change, so a control that stays NaN fires at each poll.
bool changed(double a, double b) { return a != b || std::isnan(a) || std::isnan(b); }

} // namespace

// The value read here is the baseline for the poll, so connecting doesn't fire by itself.
// Registering a control again keeps its existing baseline.
void ScriptController::registerConnection(const std::string& group, const std::string& key) {
    std::string ck = controlKey(group, key);
    if (watched.count(ck)) return;
    const double v = host->get(group, key);
    watched.emplace(std::move(ck), WatchedControl{group, key, v});
}

void ScriptController::fireConnections(const std::string& group, const std::string& key, double value) {
    if (!context) return;
    // Ids are collected first because a callback may change the connection list. The first 32 need
    // no allocation: with 40 matches, n = 35 reads extra[3].
    int32_t snapshot[32];
    std::vector<int32_t> extra;
    size_t count = 0;
    for (const ScriptConnection& c : connections) {
        if (!c.connected || c.group != group || c.key != key) continue;
        if (count < 32) snapshot[count++] = c.id;
        else extra.push_back(c.id);
    }
    if (count == 0) return;
    const std::string name = "conexión " + group + "," + key;
    for (size_t n = 0; n < count + extra.size() && context; ++n) {
        const int32_t id = n < count ? snapshot[n] : extra[n - count];
        JSValue cb = JS_UNDEFINED;
        // Looked up again by id, so a connection dropped by an earlier callback is skipped. The
        // duplicated reference keeps the function alive during its own call.
        for (const ScriptConnection& c : connections) {
            if (c.id == id && c.connected) {
                cb = JS_DupValue(context, c.callback);
                break;
            }
        }
        if (JS_IsUndefined(cb)) continue;
        JSValue args[3] = {JS_NewFloat64(context, value), JS_NewStringLen(context, group.data(), group.size()),
                           JS_NewStringLen(context, key.data(), key.size())};
        callFunction(cb, 3, args, name, kCallBudget);
        JS_FreeValue(context, args[1]);
        JS_FreeValue(context, args[2]);
        JS_FreeValue(context, cb);
    }
}

void ScriptController::deliverNotifications() {
    int count = 0;
    for (int pass = 0; pass < kDeliveryPasses; ++pass) {
        if (notifications.empty()) return;
        std::vector<ControlNotification> batch;
        // Swapping leaves an empty queue for callbacks to add to while this batch is walked.
        batch.swap(notifications);
        for (const ControlNotification& n : batch) {
            if (++count > kMaxDeliveries) {
                if (!runawayWarned) {
                    runawayWarned = true;
                    log(1, "El script del mando se llama a sí mismo sin parar; se cortan los avisos sobrantes.");
                }
                notifications.clear();
                return;
            }
            auto it = watched.find(n.key);
            if (it == watched.end()) continue;
            // Stored before firing, so the poll in runTimers() doesn't report the same value
            // again.
            it->second.last = n.value;
            fireConnections(it->second.group, it->second.key, n.value);
        }
    }
    // Keeps the oldest entries and bounds what carries over.
    if (notifications.size() > size_t(kMaxDeliveries)) notifications.resize(kMaxDeliveries);
}

// One frame's step. Timers go first, then the notifications they queued, so the poll and the
// lights see the values scripts have just set.
void ScriptController::runTimers(double t, double dt) {
    if (!context) return;
    timerLateness = 0.0;
    for (size_t i = 0; i < timers.size() && context; ++i) {
        // Timers still due once the frame's budget is spent wait for the next frame; how long
        // the longest-waiting of them is overdue tells a burst from timers that never catch up.
        if (frameWork > kFrameBudget) {
            for (size_t j = i; j < timers.size(); ++j)
                if (timers[j].active && timers[j].due <= t) timerLateness = std::max(timerLateness, t - timers[j].due);
            break;
        }
        ScriptTimer& timer = timers[i];
        if (!timer.active || timer.due > t) continue;
        JSValue cb = JS_DupValue(context, timer.callback);
        const double interval = timer.interval * timerSlowdown;
        // Rescheduling happens before the call, so `timer` isn't touched once script code may have
        // changed the list. With due 1.0 and interval 0.02, running at 1.01 sets 1.02 and keeps
        // the rhythm, while running at 1.5 sets 1.52 and skips the missed ticks.
        if (timer.oneShot) timer.active = false;
        else if (t > timer.due + interval) timer.due = t + interval;
        else timer.due += interval;
        ++timer.fired;
        callFunction(cb, 0, nullptr, "temporizador", kCallBudget);
        JS_FreeValue(context, cb);
    }
    deliverNotifications();
    scratchStep(dt);
    for (auto& [ck, w] : watched) {
        const double v = host->get(w.group, w.key);
        if (!changed(v, w.last)) continue;
        w.last = v;
        fireConnections(w.group, w.key, v);
    }
    deliverNotifications();
    for (size_t j = 0; j < preset.outputs.size(); ++j) {
        const PresetOutput& o = preset.outputs[j];
        const double v = host->get(o.group, o.key);
        const uint8_t byte = (v >= o.minimum && v <= o.maximum) ? o.on : o.off;
        // Only changes are sent. A byte of 255 sends nothing but is still remembered, so returning
        // to the earlier byte sends it again.
        if (lastOutput[j] == byte) continue;
        lastOutput[j] = byte;
        if (byte == 255) continue;
        sendOutput(o.status, o.midino, byte);
        if (byte == o.on) ++lightsOn;
    }
    // Dead connections are freed here, after the callbacks have run, with order kept: in [A, dead,
    // C], C moves to slot 1 and the size becomes 2.
    size_t keep = 0;
    for (size_t i = 0; i < connections.size(); ++i) {
        if (connections[i].connected) {
            if (keep != i) connections[keep] = std::move(connections[i]);
            ++keep;
        } else {
            JS_FreeValue(context, connections[i].callback);
        }
    }
    connections.resize(keep);
    keep = 0;
    for (size_t i = 0; i < timers.size(); ++i) {
        if (timers[i].active) {
            if (keep != i) timers[keep] = std::move(timers[i]);
            ++keep;
        } else {
            JS_FreeValue(context, timers[i].callback);
        }
    }
    timers.resize(keep);
    // Must precede endFrame(), which may stop the mapping and close the runtime.
    keepCollectionsShort();
    endFrame();
}

void ScriptController::keepCollectionsShort() {
    if (!runtime) return;
    const size_t threshold = JS_GetGCThreshold(runtime);
    // An unchanged threshold means no collection has run since it was armed. Otherwise two thirds
    // of it recovers the kept heap: 3,000,000 gives 2,000,000.
    if (threshold == collectorThreshold) return;
    // After a collection the interpreter sets its threshold to 1.5 times the heap it kept.
    armCollector(threshold / 3 * 2);
}

void ScriptController::armCollector(size_t keptBytes) {
    // The next collection comes after an eighth of growth, or the minimum slack if larger. The
    // stored value is what keepCollectionsShort() compares against, so set the threshold only
    // through here.
    collectorThreshold = keptBytes + std::max(kCollectorSlackMin, keptBytes / 8);
    JS_SetGCThreshold(runtime, collectorThreshold);
}

} // namespace zol
