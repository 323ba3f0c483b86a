// The script input path: one MIDI message from the controller through input handlers, script
// bindings and mapped controls (option transforms, 14-bit pairs, soft takeover, curves), the
// write path of engine.setValue and friends, and messages back to the controller.
#include "controllers/script_controller.h"

#include "app/app.h"
#include "controllers/controller_host.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

constexpr double kSoftTakeoverThreshold = 3.0 / 128.0;
constexpr double kSoftTakeoverWindow = 0.05;
constexpr double kKillMomentarySeconds = 0.3;

double clampMidi(double v) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, 127.0);
}

bool changed(double a, double b) { return a != b || std::isnan(a) || std::isnan(b); }

} // namespace

double applyMidiOptions(uint32_t options, double current, double value) {
    namespace O = ControlOption;
    if (options == 0) return value;
    if (options & O::Invert) value = 127.0 - value;
    if (options & (O::Rot64 | O::Rot64Inv)) {
        double d = value - 64.0;
        if (d == 1.0 || d == -1.0) d *= 0.0625;
        else d = d > 0.0 ? d - 1.0 : d + 1.0;
        return clampMidi((options & O::Rot64) ? current + d : current - d);
    }
    if (options & O::Rot64Fast) return clampMidi(current + (value - 64.0) * 1.5);
    if (options & O::Diff) return current + (value >= 64.0 ? value - 128.0 : value);
    if (options & O::SelectKnob) return value >= 64.0 ? value - 128.0 : value;
    if (options & O::Button) return value != 0.0 ? 1.0 : 0.0;
    if (options & O::Switch) return 1.0;
    if (options & O::Spread64) {
        const double d = value - 64.0;
        return std::fabs(d) * d * 0.015625;
    }
    if (options & (O::HercJog | O::HercJogFast)) {
        const double v = value > 64.0 ? value - 128.0 : value;
        return (options & O::HercJogFast) ? current + 3.0 * v : current + v;
    }
    return value;
}

namespace {

bool isRelativeOption(uint32_t options) {
    namespace O = ControlOption;
    return (options & (O::Rot64 | O::Rot64Inv | O::Rot64Fast | O::Diff | O::HercJog | O::HercJogFast)) != 0;
}

} // namespace

void ScriptController::handleShortMessage(uint8_t status, uint8_t data1, uint8_t data2) {
    if (status > 0xF7 || !context) return;
    const uint8_t channel = status & 0x0F;
    const uint16_t key = uint16_t((status << 8) | data1);

    // Handlers added by a call are reached in the same walk; a handler that keeps adding one for
    // its own message would never let the walk end, so one message makes at most
    // kMaxHandlerCalls calls.
    int calls = 0;
    for (size_t i = 0; i < inputHandlers.size() && context; ++i) {
        if (!inputHandlers[i].active || inputHandlers[i].key != key) continue;
        if (++calls > kMaxHandlerCalls) {
            if (!handlerFloodWarned) {
                handlerFloodWarned = true;
                log(1, "makeInputHandler: demasiados manejadores para un mismo mensaje; se cortan los sobrantes.");
            }
            break;
        }
        JSValue cb = JS_DupValue(context, inputHandlers[i].callback);
        JSValue args[4] = {JS_NewInt32(context, channel), JS_NewInt32(context, data1), JS_NewInt32(context, data2),
                           JS_NewInt32(context, status)};
        callFunction(cb, 4, args, "makeInputHandler", kCallBudget);
        if (context) JS_FreeValue(context, cb);
    }
    if (!context) return;

    const bool pitchBend = (status & 0xF0) == 0xE0;
    const uint16_t lookup = pitchBend ? uint16_t(status << 8) : key;
    size_t found[64];
    size_t count = 0;
    std::vector<size_t> more;
    for (auto [it, end] = controlIndex.equal_range(lookup); it != end; ++it) {
        if (count < 64) found[count++] = it->second;
        else more.push_back(it->second);
    }
    namespace O = ControlOption;
    for (size_t n = 0; n < count + more.size() && context; ++n) {
        const size_t index = n < count ? found[n] : more[n - count];
        const PresetControl& c = preset.controls[index];
        if (c.options & O::ScriptBinding) {
            callHandler(c, channel, data1, data2, status);
            continue;
        }
        const ControlCurve curve = host->describeControl(c.group, c.key);
        double value = 0.0;
        if (c.options & (O::FourteenBitMsb | O::FourteenBitLsb)) {
            auto half = std::find_if(pendingHalves.begin(), pendingHalves.end(), [&](const PendingHalf& h) {
                const PresetControl& o = preset.controls[h.control];
                return o.group == c.group && o.key == c.key;
            });
            if (half == pendingHalves.end()) {
                pendingHalves.push_back({index, data2});
                continue;
            }
            const PendingHalf stored = *half;
            pendingHalves.erase(half);
            const uint32_t storedBits = preset.controls[stored.control].options & (O::FourteenBitMsb | O::FourteenBitLsb);
            const uint32_t thisBits = c.options & (O::FourteenBitMsb | O::FourteenBitLsb);
            if (storedBits & thisBits) continue;
            const bool msb = (c.options & O::FourteenBitMsb) != 0;
            const int combined = msb ? (data2 << 7) | stored.value : (stored.value << 7) | data2;
            value = std::min(combined / 128.0, 127.0);
        } else if (pitchBend) {
            value = std::min(((data2 << 7) | data1) / 128.0, 127.0);
        } else {
            pendingHalves.clear();
            const double current = curve.toMidi(host->get(c.group, c.key));
            value = applyMidiOptions(c.options, current, data2);
        }
        // An option that steps from the current value makes the write a move, never a fader
        // position to pick up; every other value is absolute, whatever was read above.
        host->rateReadInCall.fill(isRelativeOption(c.options) && !pitchBend);
        if (c.options & O::SoftTakeover) {
            SoftTakeoverState& st = softTakeover[controlKey(c.group, c.key)];
            st.enabled = true;
            if ((curve.kind == CurveKind::Linear || curve.kind == CurveKind::AudioTaper) &&
                softTakeoverBlocks(st, c.group, c.key, curve.fromMidi(value)))
                continue;
        }
        applyControl(c.group, c.key, curve, (c.options & (O::Button | O::Switch)) ? 0x90 : status, value);
    }
    if (context) deliverNotifications();
    stopIfRequested();
}

void ScriptController::applyControl(const std::string& group, const std::string& key, const ControlCurve& curve,
                                    uint8_t status, double value) {
    const bool known = host->isKnownControl(group, key);
    const double old = known ? 0.0 : host->get(group, key);
    const bool pressed = status != 0x80 && value != 0.0;
    switch (curve.kind) {
    case CurveKind::Raw: host->set(group, key, value / 127.0); break;
    case CurveKind::Push: host->set(group, key, pressed ? 1.0 : 0.0); break;
    case CurveKind::Toggle:
        if (pressed) host->set(group, key, host->get(group, key) > 0.0 ? 0.0 : 1.0);
        break;
    case CurveKind::Kill: {
        const std::string ck = controlKey(group, key);
        if (pressed) {
            host->set(group, key, host->get(group, key) > 0.0 ? 0.0 : 1.0);
            pressTimes[ck] = now();
        } else {
            auto it = pressTimes.find(ck);
            const double pressedAt = it == pressTimes.end() ? 0.0 : it->second;
            if (now() - pressedAt > kKillMomentarySeconds) host->set(group, key, 0.0);
        }
        break;
    }
    case CurveKind::Relative: host->set(group, key, value); break;
    default: host->set(group, key, curve.fromParameter(curve.fromMidi(value))); break;
    }
    if (known) return;
    const std::string ck = controlKey(group, key);
    if (!host->isIgnoredControl(group, key)) ++unmappedUses[ck];
    const double now_ = host->get(group, key);
    if (changed(now_, old) && watched.count(ck)) notifications.push_back({ck, now_});
}

void ScriptController::callHandler(const PresetControl& control, uint8_t channel, uint8_t data1, uint8_t data2,
                                   uint8_t status) {
    const std::string& name = control.key;
    JSValue fn = JS_UNDEFINED, self = JS_UNDEFINED;
    if (!resolveBinding(name, fn, self)) {
        if (warnedFunctions.insert(name).second)
            log(1, "El mapeo usa " + name + ", que su script no define (se ignora, como en Mixxx).");
        return;
    }
    JSValue args[5] = {JS_NewInt32(context, channel), JS_NewInt32(context, data1), JS_NewInt32(context, data2),
                       JS_NewInt32(context, status),
                       JS_NewStringLen(context, control.group.data(), control.group.size())};
    callFunction(fn, 5, args, name, kCallBudget, self);
    if (!context) return;
    JS_FreeValue(context, args[4]);
    JS_FreeValue(context, fn);
    JS_FreeValue(context, self);
}

bool ScriptController::softTakeoverBlocks(SoftTakeoverState& state, const std::string& group, const std::string& key,
                                          double parameter) {
    bool blocked = false;
    const double t = now();
    auto currentParameter = [&] {
        const ControlCurve curve = host->describeControl(group, key);
        return curve.toParameter(host->get(group, key));
    };
    if (state.ignoreNext) {
        state.ignoreNext = false;
        blocked = true;
    } else if (state.first) {
        state.first = false;
        const double cur = currentParameter();
        state.lastTime = -1e9;
        blocked = std::fabs(cur - parameter) > kSoftTakeoverThreshold;
        if (!blocked) state.lastTime = t;
    } else if (state.lastTime + kSoftTakeoverWindow > t) {
        state.lastTime = t;
    } else {
        const double cur = currentParameter();
        const bool crossed = std::signbit(cur - state.last) != std::signbit(cur - parameter);
        if (crossed || std::fabs(cur - parameter) <= kSoftTakeoverThreshold ||
            std::fabs(cur - state.last) <= kSoftTakeoverThreshold)
            state.lastTime = t;
        else
            blocked = true;
    }
    state.last = parameter;
    return blocked;
}

void ScriptController::setFromScript(const std::string& group, const std::string& key, double value, bool isParameter) {
    const ControlCurve curve = host->describeControl(group, key);
    if (isParameter) value = curve.fromParameter(value);
    if (!softTakeover.empty()) {
        auto st = softTakeover.find(controlKey(group, key));
        if (st != softTakeover.end() && st->second.enabled &&
            softTakeoverBlocks(st->second, group, key, curve.toParameter(value)))
            return;
    }
    // A control with an equivalent is written and its connections see the change in the
    // frame's poll; only the others are counted, stored and notified here.
    if (host->isKnownControl(group, key)) {
        host->set(group, key, value);
        return;
    }
    const std::string ck = controlKey(group, key);
    if (!host->isIgnoredControl(group, key)) ++unmappedUses[ck];
    const double old = host->get(group, key);
    host->set(group, key, value);
    if (changed(value, old) && watched.count(ck)) notifications.push_back({ck, value});
}

void ScriptController::handleSysex(const std::vector<uint8_t>& bytes) {
    if (!context) return;
    JSValue array = JS_NewArray(context);
    for (size_t i = 0; i < bytes.size(); ++i) JS_SetPropertyUint32(context, array, uint32_t(i), JS_NewInt32(context, bytes[i]));
    JSValue global = JS_GetGlobalObject(context);
    for (const std::string& p : prefixes) {
        JSValue obj = JS_GetPropertyStr(context, global, p.c_str());
        if (JS_IsException(obj)) JS_FreeValue(context, JS_GetException(context));
        if (JS_IsObject(obj)) {
            JSValue fn = JS_GetPropertyStr(context, obj, "incomingData");
            if (JS_IsException(fn)) JS_FreeValue(context, JS_GetException(context));
            if (JS_IsFunction(context, fn)) {
                enterGuard(kCallBudget);
                JSValue args[2] = {array, JS_NewInt32(context, int32_t(bytes.size()))};
                JSValue r = JS_Call(context, fn, obj, 2, args);
                if (JS_IsException(r)) log(2, p + ".incomingData: " + exceptionText());
                JS_FreeValue(context, r);
                leaveGuard();
            }
            JS_FreeValue(context, fn);
        }
        JS_FreeValue(context, obj);
    }
    JS_FreeValue(context, global);
    JS_FreeValue(context, array);
    runPendingJobs();
    deliverNotifications();
    stopIfRequested();
}

void ScriptController::sendOutput(int32_t status, int32_t data1, int32_t data2) {
    if (status < 128 || status > 255) return;
    ++shortSent;
    if (port >= 0) {
        if (host && host->app) host->app->midi.sendShortTo(port, uint8_t(status), uint8_t(data1), uint8_t(data2));
        return;
    }
    recordSent({uint8_t(status), uint8_t(data1 & 127), uint8_t(data2 & 127)});
}

void ScriptController::sendSysexBytes(std::vector<uint8_t> bytes) {
    if (bytes.empty()) return;
    ++sysexSent;
    if (port >= 0) {
        if (host && host->app) host->app->midi.sendSysexTo(port, bytes);
        return;
    }
    recordSent(std::move(bytes));
}

bool ScriptController::playerInfo(int deck, std::string& title, std::string& artist, int32_t& key) const {
    return host && host->playerInfo(deck, title, artist, key);
}

// The record of a controller without port keeps at most 20,000 messages and 4 MiB; past either,
// the oldest half of the messages goes.
void ScriptController::recordSent(std::vector<uint8_t> bytes) {
    sentRecordBytes += bytes.size();
    sentRecord.push_back(std::move(bytes));
    if (sentRecord.size() <= kMaxRecordedMessages && sentRecordBytes <= kMaxRecordedBytes) return;
    const size_t drop = sentRecord.size() > kMaxRecordedMessages ? kMaxRecordedMessages / 2 : sentRecord.size() / 2;
    for (size_t i = 0; i < drop; ++i) sentRecordBytes -= sentRecord[i].size();
    sentRecord.erase(sentRecord.begin(), sentRecord.begin() + long(drop));
}

} // namespace zol
