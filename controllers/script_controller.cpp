// Script controller lifetime: loading a mapping into its own interpreter, the guarded call and
// evaluation every other path enters through, the controller's log, shutdown and teardown.
#include "controllers/script_controller.h"

#include "app/app.h"
#include "app/text.h"
#include "controllers/controller_host.h"
#include "controllers/mixxx_api_script.h"
#include "controllers/preset_files.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

namespace zol {

namespace {

constexpr const char* kCommonScript = "common-controller-scripts.js";

// portName without control bytes, with apostrophes and backslashes escaped for a quoted text.
std::string controllerId(const std::string& portName) {
    std::string id;
    for (char c : portName) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 32) continue;
        if (c == '\'' || c == '\\') id += '\\';
        id += c;
    }
    return id;
}

// "if (typeof P !== 'undefined' && P && typeof P.<fn> === 'function') P.<fn>(<args>);"
std::string prefixCall(const std::string& p, const std::string& fn, const std::string& args) {
    return "if (typeof " + p + " !== 'undefined' && " + p + " && typeof " + p + "." + fn + " === 'function') " +
           p + "." + fn + "(" + args + ");";
}

} // namespace

double scriptNow() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    return double(ns) / 1e9;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double ScriptController::workSeconds() const {
    return countedWork ? double(interruptPolls) * kSecondsPerPoll : threadCpuSeconds();
}

double ScriptController::guardNow() const {
    if (countedWork) return workSeconds();
    if (clock) return clock();
    if (!guardOnCpu) return scriptNow();
    return threadCpuSeconds();
}

int jsInterruptHandler(JSRuntime*, void* opaque) {
    auto* c = static_cast<ScriptController*>(opaque);
    if (!c || c->callDepth <= 0) return 0;
    ++c->interruptPolls;
    if (c->abortFlag && c->abortFlag->load(std::memory_order_relaxed)) {
        c->interrupted = true;
        return 1;
    }
    if (c->guardNow() > c->deadline) {
        c->interrupted = true;
        return 1;
    }
    return 0;
}

ScriptController::ScriptController(ControllerHost* h) : host(h) {}

ScriptController::~ScriptController() { closeRuntime(); }

// ---------------------------------------------------------------- loading

bool ScriptController::load(const std::string& mappingFile, const std::string& portName_, int32_t port_) {
    portName = portName_;
    port = port_;
    std::string parseError;
    if (!ControllerPreset::parse(mappingFile, preset, &parseError)) {
        log(2, "No se pudo leer el mapeo: " + parseError);
        return false;
    }
    loaded = true;

    controlIndex.clear();
    for (size_t i = 0; i < preset.controls.size(); ++i) {
        const PresetControl& c = preset.controls[i];
        if (c.status == 0xF0) continue;
        const uint16_t key = (c.status & 0xF0) == 0xE0 ? uint16_t(c.status << 8) : uint16_t((c.status << 8) | c.midino);
        controlIndex.emplace(key, i);
    }
    lastOutput.assign(preset.outputs.size(), -1);

    runtime = JS_NewRuntime();
    if (!runtime) {
        log(2, "No se pudo crear el intérprete de JavaScript");
        return false;
    }
    JS_SetMemoryLimit(runtime, kMemoryLimit);
    JS_SetMaxStackSize(runtime, kStackLimit);
    JS_SetInterruptHandler(runtime, jsInterruptHandler, this);
    context = JS_NewContext(runtime);
    if (!context) {
        JS_FreeRuntime(runtime);
        runtime = nullptr;
        log(2, "No se pudo crear el intérprete de JavaScript");
        return false;
    }
    JS_SetContextOpaque(context, this);

    JSValue natives = JS_NewObject(context);
    for (const ScriptNative& n : scriptNatives)
        JS_SetPropertyStr(context, natives, n.name, JS_NewCFunction2(context, n.function, n.name, n.arity, JS_CFUNC_generic, 0));
    JSValue global = JS_GetGlobalObject(context);
    JS_SetPropertyStr(context, global, "__zol", natives);
    JS_FreeValue(context, global);

    if (!evalSource(mixxxApiScript, "api-mixxx.js", kLoadBudget)) {
        stopIfRequested();
        return false;
    }

    bool ok = true;
    std::vector<std::string> scripts{kCommonScript};
    for (const PresetScriptFile& f : preset.scriptFiles) {
        bool seen = false;
        for (const std::string& s : scripts) seen = seen || s == f.fileName;
        if (!seen) scripts.push_back(f.fileName);
    }
    ownScripts.insert(scripts.begin(), scripts.end());
    for (const std::string& name : scripts) {
        if (!context) break;
        std::string text;
        if (!readPresetFile(name, text)) {
            log(2, "Falta el script " + name);
            ok = false;
            continue;
        }
        if (!evalSource(text, name, kLoadBudget)) ok = false;
        stopIfRequested();
    }

    prefixes.clear();
    for (const PresetScriptFile& f : preset.scriptFiles) {
        if (f.functionPrefix.empty()) continue;
        bool seen = false;
        for (const std::string& p : prefixes) seen = seen || p == f.functionPrefix;
        if (seen) continue;
        // The prefix is spliced into the init and shutdown calls, so only a plain identifier
        // (every mapping of the collection uses one) is accepted.
        if (!isPlainIdentifier(f.functionPrefix)) {
            log(1, "El prefijo de funciones \"" + f.functionPrefix + "\" no es un nombre válido; no se llama su init");
            continue;
        }
        prefixes.push_back(f.functionPrefix);
    }

    const std::string id = controllerId(portName);
    guardOnCpu = true;
    for (const std::string& p : prefixes) {
        if (!context) break;
        if (!evalSource(prefixCall(p, "init", "'" + id + "', false"), p + ".init", kInitBudget)) ok = false;
        stopIfRequested();
    }
    guardOnCpu = false;
    if (!context) return false;

    deliverNotifications();
    ready = true;
    for (const PresetOutput& o : preset.outputs) registerConnection(o.group, o.key);
    sendInitialOutputs();
    if (runtime) {
        // Start playing from a collected heap, with the next collection an eighth above it.
        JS_RunGC(runtime);
        JSMemoryUsage usage;
        JS_ComputeMemoryUsage(runtime, &usage);
        armCollector(size_t(usage.malloc_size));
    }
    // Loading is a one-off like the init: the frame budget starts with the first frame after it.
    frameWork = 0.0;
    stopIfRequested();
    return ok && context != nullptr;
}

void ScriptController::sendInitialOutputs() {
    for (size_t j = 0; j < preset.outputs.size(); ++j) {
        const PresetOutput& o = preset.outputs[j];
        const double v = host->get(o.group, o.key);
        const uint8_t byte = (v >= o.minimum && v <= o.maximum) ? o.on : o.off;
        lastOutput[j] = byte;
        if (byte == 255) continue;
        sendOutput(o.status, o.midino, byte);
        if (byte == o.on) ++lightsOn;
    }
}

// ---------------------------------------------------------------- guarded entries

void ScriptController::enterGuard(double budgetSeconds) {
    if (callDepth == 0) {
        if (host) host->beginControllerCall();
        entryCpuStart = workSeconds();
        deadline = guardNow() + budgetSeconds;
        interrupted = false;
        JS_UpdateStackTop(runtime);
    }
    ++callDepth;
}

void ScriptController::leaveGuard() {
    --callDepth;
    if (callDepth != 0) return;
    if (!guardOnCpu) frameWork += workSeconds() - entryCpuStart;
    if (interrupted) {
        interrupted = false;
        if (++timeoutsInARow >= kMaxTimeoutsInARow) stopRequested = true;
    } else {
        timeoutsInARow = 0;
    }
}

void ScriptController::runPendingJobs() {
    JSContext* jobContext = nullptr;
    for (int n = 0; n < kMaxPendingJobs; ++n) {
        const int r = JS_ExecutePendingJob(runtime, &jobContext);
        if (r == 0) break;
        if (r < 0) log(2, "promesa: " + exceptionText());
    }
}

void ScriptController::callFunction(JSValueConst function, int argc, JSValueConst* argv, const std::string& name,
                                    double budgetSeconds, JSValueConst self) {
    if (!context) return;
    if (callDepth >= kMaxCallDepth) {
        log(2, name + ": demasiadas llamadas anidadas");
        return;
    }
    enterGuard(budgetSeconds);
    JSValue r = JS_Call(context, function, self, argc, argv);
    if (JS_IsException(r)) logException(name + ": " + exceptionText());
    JS_FreeValue(context, r);
    if (callDepth == 1) runPendingJobs();
    leaveGuard();
}

bool ScriptController::evalSource(const std::string& text, const std::string& fileName, double budgetSeconds) {
    if (!context) return false;
    enterGuard(budgetSeconds);
    JSValue r = JS_Eval(context, text.c_str(), text.size(), fileName.c_str(), JS_EVAL_TYPE_GLOBAL);
    const bool ok = !JS_IsException(r);
    if (!ok) logException(fileName + ": " + exceptionText());
    JS_FreeValue(context, r);
    if (callDepth == 1) runPendingJobs();
    leaveGuard();
    return ok;
}

std::string ScriptController::exceptionText() {
    if (!context) return {};
    JSValue e = JS_GetException(context);
    lastStack.clear();
    std::string text;
    size_t len = 0;
    if (const char* s = JS_ToCStringLen2(context, &len, e, false)) {
        text.assign(s, len);
        JS_FreeCString(context, s);
    } else {
        JS_FreeValue(context, JS_GetException(context));
    }
    if (JS_IsObject(e)) {
        JSValue stack = JS_GetPropertyStr(context, e, "stack");
        if (JS_IsString(stack)) {
            if (const char* s = JS_ToCStringLen2(context, &len, stack, false)) {
                const std::string st(s, len);
                JS_FreeCString(context, s);
                lastStack = st;
                if (!st.empty()) text += " | " + utf8Cut(st, 300);
            }
        } else if (JS_IsException(stack)) {
            JS_FreeValue(context, JS_GetException(context));
        }
        JS_FreeValue(context, stack);
    }
    JS_FreeValue(context, e);
    return text;
}

bool ScriptController::hasFunction(const std::string& name) {
    JSValue fn = JS_UNDEFINED, self = JS_UNDEFINED;
    if (!resolveBinding(name, fn, self)) return false;
    JS_FreeValue(context, fn);
    JS_FreeValue(context, self);
    return true;
}

// ---------------------------------------------------------------- log

bool ScriptController::stackIsOwnScript(const std::string& stack) const {
    // Frames read "    at name (file:line:col)" or "    at file:line:col", innermost first.
    // The innermost frame tells where the error was raised: in one of the mapping's own files,
    // or in a native or the interface (outer frames are only the callers that led there).
    size_t start = 0;
    while (start < stack.size()) {
        size_t end = stack.find('\n', start);
        if (end == std::string::npos) end = stack.size();
        const std::string frame = stack.substr(start, end - start);
        start = end + 1;
        const size_t at = frame.find("at ");
        if (at == std::string::npos) continue;
        std::string where = frame.substr(at + 3);
        const size_t open = where.rfind('(');
        if (open != std::string::npos) where = where.substr(open + 1, where.find(')', open) - open - 1);
        const size_t colon = where.find(':');
        return colon != std::string::npos && ownScripts.count(where.substr(0, colon)) > 0;
    }
    return false;
}

void ScriptController::logException(const std::string& text) {
    // The guards' own cuts (budget spent, memory exhausted) are the host's verdict, not a fault
    // the script raised.
    const bool guard = text.find("InternalError: ") != std::string::npos;
    log(!guard && stackIsOwnScript(lastStack) ? 3 : 2, text);
}

void ScriptController::log(int level, const std::string& text) {
    std::string line = level >= 3 ? "Error del script: " : level == 2 ? "Error: " : level == 1 ? "Aviso: " : "";
    if (level >= 2) ++errorCount;
    line += text;
    if (line.size() > kMaxLogLineBytes) {
        line.resize(utf8CutLength(line, kMaxLogLineBytes));
        line += "…";
    }
    logLines.push_back(std::move(line));
    if (logLines.size() > kMaxLogLines) logLines.erase(logLines.begin(), logLines.begin() + kLogLinesDropped);
}

// ---------------------------------------------------------------- shutdown and teardown

void ScriptController::shutdown() {
    if (!context) return;
    if (ready) {
        guardOnCpu = true;
        for (const std::string& p : prefixes) {
            if (!context) break;
            evalSource(prefixCall(p, "shutdown", ""), p + ".shutdown", kShutdownBudget);
        }
        guardOnCpu = false;
        if (context) deliverNotifications();
    }
    ready = false;
    closeRuntime();
}

void ScriptController::closeRuntime() {
    if (!context) return;
    for (ScriptConnection& c : connections) JS_FreeValue(context, c.callback);
    for (ScriptTimer& t : timers) JS_FreeValue(context, t.callback);
    for (ScriptInputHandler& h : inputHandlers) JS_FreeValue(context, h.callback);
    connections.clear();
    timers.clear();
    inputHandlers.clear();
    for (auto& [name, path] : handlerWrappers)
        for (JSAtom a : path.atoms) JS_FreeAtom(context, a);
    handlerWrappers.clear();
    JS_FreeContext(context);
    JS_FreeRuntime(runtime);
    context = nullptr;
    runtime = nullptr;
    endScratching();
}

// A mapping whose entries ran out of their budget several times in a row costs the interface
// half a second per message: it is stopped instead. Called only between entries.
void ScriptController::stopIfRequested() {
    if (!(stopRequested || frameStopRequested) || !context || callDepth > 0) return;
    const bool forFrames = frameStopRequested && !stopRequested;
    stopRequested = false;
    frameStopRequested = false;
    (forFrames ? stoppedForFrames : stoppedForTimeouts) = true;
    ready = false;
    closeRuntime();
    const std::string name = preset.name.empty() ? preset.fileName : preset.name;
    if (forFrames) {
        log(2, "El mapeo " + name + " se ha detenido: su script ocupaba demasiado tiempo de cada imagen (más de " +
                   std::to_string(int(kFrameBudget * 1000.0)) + " ms) y frenaba la ventana");
        if (host && host->app)
            host->app->setStatus("El mapeo " + name + " se ha detenido: su script frenaba la ventana.", true);
        return;
    }
    log(2, "El mapeo " + name + " se ha detenido: su script agotó su tiempo " +
               std::to_string(kMaxTimeoutsInARow) + " veces seguidas");
    if (host && host->app) host->app->setStatus("El mapeo " + name + " se ha detenido: su script no responde.", true);
}

// The frame's script work against the frame budget, as a leaky bucket: what a frame spends
// beyond the budget adds to the debt and what it leaves unspent pays it back, so a burst (one
// heavy press, a few thousand timers at once) passes while a script that keeps every frame busy
// (or starts more timers than the budget ever catches up with) first has its timers slowed,
// then is stopped.
void ScriptController::endFrame() {
    frameDebt = std::max(0.0, frameDebt + frameWork - kFrameBudget);
    frameWork = 0.0;
    if ((frameDebt > kFrameDebtToSlow || timerLateness > kTimerLateToSlow) && timerSlowdown == 1) {
        timerSlowdown = kTimerSlowdown;
        log(1, "El script del mapeo ocupa demasiado tiempo de cada imagen: sus temporizadores van más despacio.");
    }
    // More timers than the budget can ever run count as a script that keeps every frame busy.
    if (frameDebt > kFrameDebtToStop || timerLateness > kTimerLateToStop) frameStopRequested = true;
    stopIfRequested();
}

} // namespace zol
