// The self test's simulated controllers: five mappings of the controller collection are loaded
// one after another as the controller host's test controller, raw MIDI is fed into their scripts
// as if the device had sent it, and the effect on deck A, on the mixer and on the controller's
// own lights is compared with what a DJ would see. Also the jog-rim injector, which spreads the
// rim's messages over the frames. UI thread only; the scripts run inside injectMidi.
#include "app/app.h"

#include "audio/command_ring.h"
#include "controllers/controller_host.h"
#include "selftest/autotest_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zol {

namespace {

constexpr const char* kControllersSkipped = "Mandos: faltan pistas en los platos; prueba omitida";
constexpr const char* kMappingLine = "  [info] Mando simulado: ";

// Mapping files as the collection names them. The Mixtrack steps run on the Platinum mapping,
// which answers the same PLAY note and volume control as the Platinum FX.
constexpr const char* kDdj200 = "Pioneer DDJ-200.midi.xml";
constexpr const char* kDdj400 = "Pioneer-DDJ-400.midi.xml";
constexpr const char* kFlx4 = "Pioneer-DDJ-FLX4.midi.xml";
constexpr const char* kInpulse200 = "Hercules_DJControl_Inpulse_200.midi.xml";
constexpr const char* kMixtrack = "Numark Mixtrack Platinum.midi.xml";

constexpr float kLow = 0.05f, kHigh = 0.95f;     // faders and crossfader at an end
constexpr float kCentreTolerance = 0.02f;
constexpr float kEqMinimum = 0.03f;
constexpr double kJogMovedSeconds = 0.002;       // a jog turn moves more than 2 ms of audio
constexpr double kJogRimRate = 180.0;            // messages per second
constexpr double kJogRimSeconds = 0.6;
constexpr uint8_t kJogRimCc = 33;
constexpr uint8_t kJogRimValue = 65;             // one step clockwise
constexpr double kMinInjectorStep = 0.001;
constexpr float kNudgeLow = 0.01f, kNudgeHigh = 0.04f;
constexpr float kNudgeReleased = 0.0001f;
constexpr float kPitchUnchanged = 0.000001f;
constexpr float kNeutral = 0.5f;
constexpr double kRenderTimeout = 2.0;           // a silent engine does not hold the script up

struct Message {
    uint8_t status, data1, data2;
};

// Builds the 45 records of the script; every callable reads and writes the App it was built for.
class ScriptBuilder {
public:
    explicit ScriptBuilder(App& app) : app(app), t(app.autotest) {}

    void build();

private:
    App& app;
    AutotestState& t;

    using Action = std::function<void()>;
    using Condition = std::function<bool()>;

    void add(const char* mapping, double wait, Action action, Condition condition, const char* text) {
        addControllerTestStep(t, mapping, wait, std::move(action), std::move(condition), text);
    }

    // ---- Actions
    Action send(std::vector<Message> messages, bool clearFirst = false) const {
        App* a = &app;
        return [a, messages = std::move(messages), clearFirst] {
            AutotestState& s = a->autotest;
            if (!a->controllers) return;
            if (clearFirst) a->controllers->clearSentMessages(s.testController);
            for (const Message& m : messages) a->controllers->injectMidi(s.testController, m.status, m.data1, m.data2);
        };
    }
    Action then(Action first, Action second) const {
        return [first = std::move(first), second = std::move(second)] {
            first();
            second();
        };
    }
    Action deleteHotCue1() const {
        App* a = &app;
        return [a] { a->clearHotCue(0, 0); };
    }
    Action crossfaderSweepLeft() const {
        std::vector<Message> m;
        for (int v = 127; v >= 7; v -= 8) {
            m.push_back({0xB6, 0x1F, uint8_t(v)});
            m.push_back({0xB6, 0x3F, 0x00});
        }
        m.push_back({0xB6, 0x1F, 0x00});
        m.push_back({0xB6, 0x3F, 0x00});
        return send(std::move(m));
    }
    Action mixtrackFaderSweepUp() const {
        std::vector<Message> m;
        for (int v = 0; v <= 120; v += 8) m.push_back({0xB0, 0x1C, uint8_t(v)});
        m.push_back({0xB0, 0x1C, 0x7F});
        return send(std::move(m));
    }
    Action pfl() const {
        App* a = &app;
        return then([a] { a->autotest.pflBefore = a->engine.controls[0].pfl.load() ? 1.0f : 0.0f; },
                    send({{0x90, 0x54, 0x7F}, {0x90, 0x54, 0x00}}));
    }
    Action jogTurn() const {
        App* a = &app;
        std::vector<Message> turns(6, Message{0xB0, 0x22, 0x44});
        return then([a] { a->autotest.refPosition = a->engine.status[0].position.load(); }, send(std::move(turns)));
    }
    Action jogRim() const {
        App* a = &app;
        return [a] {
            AutotestState& s = a->autotest;
            s.nudgeRate = kJogRimRate;
            s.nudgeAccumulator = 0.0;
            s.maxNudge = 0.0f;
            s.nudgeCc = kJogRimCc;
            s.nudgeUntil = a->now + kJogRimSeconds;
            s.pitchBeforeNudge = a->decks[0].pitch;
        };
    }

    // ---- Conditions (deck A unless said otherwise)
    Condition playing(bool on) const {
        App* a = &app;
        return [a, on] { return a->engine.status[0].playing.load() == on; };
    }
    Condition ledLit(uint8_t status, uint8_t data1) const {
        App* a = &app;
        return [a, status, data1] {
            if (!a->controllers) return false;
            for (const std::vector<uint8_t>& m : a->controllers->sentMessages(a->autotest.testController))
                if (m.size() == 3 && m[0] == status && m[1] == data1 && m[2] != 0) return true;
            return false;
        };
    }
    Condition fader(bool up) const {
        App* a = &app;
        return [a, up] {
            const float v = a->engine.controls[0].fader.load();
            return up ? v > kHigh : v < kLow;
        };
    }
    Condition crossfader(int where) const {  // -1 left, 0 centre, 1 right
        App* a = &app;
        return [a, where] {
            const float x = a->engine.crossfader.load();
            if (where < 0) return x < kLow;
            if (where > 0) return x > kHigh;
            return std::fabs(x - kNeutral) <= kCentreTolerance;
        };
    }
    Condition pflChanged() const {
        App* a = &app;
        return [a] { return (a->autotest.pflBefore > 0.5f) != a->engine.controls[0].pfl.load(); };
    }
    Condition sync(bool on) const {
        App* a = &app;
        return [a, on] { return a->decks[0].sync == on; };
    }
    Condition highEq(bool minimum) const {
        App* a = &app;
        return [a, minimum] {
            const float v = a->engine.controls[0].eqHigh.load();
            return minimum ? v < kEqMinimum : std::fabs(v - kNeutral) <= kCentreTolerance;
        };
    }
    Condition hotCue(bool set) const {
        App* a = &app;
        return [a, set] {
            const double h = a->engine.status[0].hotCues[0].load();
            return set ? h >= 0.0 : h < 0.0;
        };
    }
    Condition scratching(bool on) const {
        App* a = &app;
        return [a, on] { return a->engine.controls[0].jogTouched.load() == on; };
    }
    Condition jogMoved() const {
        App* a = &app;
        return [a] {
            const double rate = a->decks[0].track ? double(a->decks[0].track->sampleRate) : 0.0;
            return a->engine.status[0].position.load() - a->autotest.refPosition > rate * kJogMovedSeconds;
        };
    }
    Condition nudgeInRange() const {
        App* a = &app;
        return [a] {
            AutotestState& s = a->autotest;
            char line[96];
            std::snprintf(line, sizeof line, "  [info] empuje máximo con el aro: %+.2f %%", 100.0 * double(s.maxNudge));
            s.lines.push_back(line);
            return s.maxNudge > kNudgeLow && s.maxNudge < kNudgeHigh;
        };
    }
    Condition nudgeReleased() const {
        App* a = &app;
        return [a] {
            // The pitch is compared with its value before the rim turned: SYNC on and off again
            // earlier in the script leaves deck A at the other deck's tempo.
            return std::fabs(a->engine.controls[0].bend.load()) < kNudgeReleased &&
                   std::fabs(a->decks[0].pitch - a->autotest.pitchBeforeNudge) < kPitchUnchanged;
        };
    }
};

void ScriptBuilder::build() {
    const Action play = send({{0x90, 0x0B, 0x7F}, {0x90, 0x0B, 0x00}});
    const Action playCleared = send({{0x90, 0x0B, 0x7F}, {0x90, 0x0B, 0x00}}, true);
    const Action faderDown = send({{0xB0, 0x13, 0x00}, {0xB0, 0x33, 0x00}});
    const Action faderUp = send({{0xB0, 0x13, 0x7F}, {0xB0, 0x33, 0x7F}});
    const Action syncButton = send({{0x90, 0x58, 0x7F}, {0x90, 0x58, 0x00}});
    const Action eqMinimum = send({{0xB0, 0x07, 0x00}, {0xB0, 0x27, 0x00}});
    const Action eqCentre = send({{0xB0, 0x07, 0x40}, {0xB0, 0x27, 0x00}});
    const Action inpulsePlay = send({{0x91, 0x07, 0x7F}, {0x91, 0x07, 0x00}});
    const Action mixtrackPlay = send({{0x90, 0x00, 0x7F}, {0x80, 0x00, 0x00}});
    const Action none;
    const Condition nothing;

    add(kDdj200, 0.5, playCleared, playing(true), "DDJ-200: PLAY arranca el plato A");
    add(kDdj200, 0.05, none, ledLit(0x90, 0x0B), "DDJ-200: se enciende la luz de PLAY");
    add(kDdj200, 0.5, play, playing(false), "DDJ-200: PLAY otra vez lo para");
    add(kDdj200, 0.2, faderDown, fader(false), "DDJ-200: fader de volumen abajo");
    add(kDdj200, 0.2, faderUp, fader(true), "DDJ-200: fader de volumen arriba (14 bits)");
    add(kDdj200, 0.2, crossfaderSweepLeft(), crossfader(-1), "DDJ-200: crossfader a la izquierda (recorriéndolo)");
    add(kDdj200, 0.2, send({{0xB6, 0x1F, 0x7F}, {0xB6, 0x3F, 0x7F}}), crossfader(1), "DDJ-200: crossfader a la derecha");
    add(kDdj200, 0.2, pfl(), pflChanged(), "DDJ-200: botón de auriculares (PFL) del plato A");
    add(kDdj200, 0.3, syncButton, sync(true), "DDJ-200: SYNC del plato A");
    add(kDdj200, 0.3, syncButton, sync(false), "DDJ-200: SYNC otra vez lo quita");

    add(kDdj400, 0.5, playCleared, playing(true), "DDJ-400: PLAY arranca el plato A");
    add(kDdj400, 0.1, none, ledLit(0x90, 0x0B), "DDJ-400: luz de PLAY encendida (salida del XML)");
    add(kDdj400, 0.5, play, playing(false), "DDJ-400: PLAY otra vez lo para");
    add(kDdj400, 0.2, eqMinimum, highEq(true), "DDJ-400: EQ de agudos al mínimo (14 bits)");
    add(kDdj400, 0.2, eqCentre, highEq(false), "DDJ-400: EQ de agudos al centro");
    add(kDdj400, 0.5, deleteHotCue1(), nothing, "");
    add(kDdj400, 0.4, send({{0x97, 0x00, 0x7F}, {0x97, 0x00, 0x00}}), hotCue(true), "DDJ-400: pad 1 pone el hot cue 1");
    add(kDdj400, 0.4, send({{0x98, 0x00, 0x7F}, {0x98, 0x00, 0x00}}), hotCue(false), "DDJ-400: SHIFT + pad 1 lo borra");
    add(kDdj400, 0.2, send({{0x90, 0x36, 0x7F}}), scratching(true), "DDJ-400: tocar el jog activa el scratch");
    add(kDdj400, 0.15, jogTurn(), jogMoved(), "DDJ-400: girar el jog mueve la pista (scratch)");
    add(kDdj400, 1.5, send({{0x90, 0x36, 0x00}}), scratching(false), "DDJ-400: soltar el jog termina el scratch");
    add(kDdj400, 0.5, play, playing(true), "DDJ-400: PLAY (para probar el empuje)");
    add(kDdj400, 0.8, jogRim(), nudgeInRange(), "DDJ-400: empuje suave con el aro del jog (entre el 1 y el 4 %)");
    add(kDdj400, 0.6, none, nudgeReleased(), "DDJ-400: al soltar el aro el empuje vuelve a 0 y el pitch no cambia");
    add(kDdj400, 0.5, play, playing(false), "DDJ-400: PLAY otra vez lo para (tras el empuje)");
    add(kDdj400, 0.2, faderDown, fader(false), "DDJ-400: fader de volumen abajo");
    add(kDdj400, 0.2, faderUp, fader(true), "DDJ-400: fader de volumen arriba");

    add(kFlx4, 0.5, play, playing(true), "DDJ-FLX4: PLAY arranca el plato A");
    add(kFlx4, 0.5, play, playing(false), "DDJ-FLX4: PLAY otra vez lo para");
    add(kFlx4, 0.2, eqMinimum, highEq(true), "DDJ-FLX4: EQ de agudos al mínimo");
    add(kFlx4, 0.2, eqCentre, highEq(false), "DDJ-FLX4: EQ de agudos al centro");

    add(kInpulse200, 0.5, send({{0x91, 0x07, 0x7F}, {0x91, 0x07, 0x00}}, true), playing(true),
        "Inpulse 200: PLAY arranca el plato A");
    add(kInpulse200, 0.1, none, ledLit(0x91, 0x07), "Inpulse 200: luz de PLAY encendida");
    add(kInpulse200, 0.5, inpulsePlay, playing(false), "Inpulse 200: PLAY otra vez lo para");
    add(kInpulse200, 0.2, send({{0xB1, 0x00, 0x00}}), fader(false), "Inpulse 200: fader de volumen abajo");
    add(kInpulse200, 0.2, send({{0xB1, 0x00, 0x7F}}), fader(true), "Inpulse 200: fader de volumen arriba");
    add(kInpulse200, 0.2, send({{0xB0, 0x00, 0x40}}), crossfader(0), "Inpulse 200: crossfader al centro");
    add(kInpulse200, 0.2, send({{0xB1, 0x04, 0x00}}), highEq(true), "Inpulse 200: EQ de agudos al mínimo");
    add(kInpulse200, 0.2, send({{0xB1, 0x04, 0x40}}), highEq(false), "Inpulse 200: EQ de agudos al centro");
    add(kInpulse200, 0.4, then(deleteHotCue1(), send({{0x96, 0x00, 0x7F}, {0x96, 0x00, 0x00}})), hotCue(true),
        "Inpulse 200: pad 1 pone el hot cue 1");
    add(kInpulse200, 0.4, send({{0x96, 0x08, 0x7F}, {0x96, 0x08, 0x00}}), hotCue(false),
        "Inpulse 200: SHIFT + pad 1 lo borra");

    add(kMixtrack, 0.5, mixtrackPlay, playing(true), "Mixtrack Platinum: PLAY arranca el plato A");
    add(kMixtrack, 0.5, mixtrackPlay, playing(false), "Mixtrack Platinum: PLAY otra vez lo para");
    add(kMixtrack, 0.2, send({{0xB0, 0x1C, 0x00}}), fader(false), "Mixtrack Platinum: fader de volumen abajo");
    add(kMixtrack, 0.2, mixtrackFaderSweepUp(), fader(true), "Mixtrack Platinum: fader de volumen arriba (recorriéndolo)");
}

// The values a failed record shows beside its check.
std::string valuesLine(const App& app) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "  [info] valores: crossfader %.3f · volumen A %.3f · agudos A %.3f · sonando %d · scratch %d",
                  double(app.engine.crossfader.load()), double(app.engine.controls[0].fader.load()),
                  double(app.engine.controls[0].eqHigh.load()), app.engine.status[0].playing.load() ? 1 : 0,
                  app.engine.controls[0].jogTouched.load() ? 1 : 0);
    return line;
}

} // namespace

// Called by App::update right before the MIDI dispatch, not from updateAutotest: the messages
// owed for this frame's time are then taken by the jog model with this same frame time, as a
// device's messages of the frame would be. Injected after the dispatch, they would be divided by
// the next frame's time, and on uneven frames the nudge jumps well past what the rim gives.
void App::runJogRimInjector() {
    AutotestState& t = autotest;
    if (!t.running || t.finished) return;
    if (!(t.nudgeUntil > 0.0) || !controllers || !t.testController) return;
    if (now >= t.nudgeUntil) {
        t.nudgeUntil = -1.0;
        return;
    }
    t.nudgeAccumulator += std::max(double(frameStep), kMinInjectorStep) * t.nudgeRate;
    while (t.nudgeAccumulator >= 1.0) {
        controllers->injectMidi(t.testController, 0xB0, t.nudgeCc, kJogRimValue);
        t.nudgeAccumulator -= 1.0;
    }
    t.maxNudge = std::max(t.maxNudge, std::fabs(engine.controls[0].bend.load()));
}

bool App::runControllerStep(double elapsed) {
    AutotestState& t = autotest;
    const auto next = [&](int32_t step) {
        t.step = step;
        t.stepStart = now;
    };
    const auto loaded = [&](int deck) { return decks[size_t(deck)].track && !decks[size_t(deck)].path.empty(); };

    switch (t.step) {
    case kAutotestControllers: {
        // 1. Without both tracks or the host there is nothing to drive; the rack group that
        // follows the script is skipped with it.
        if (!loaded(0) || !loaded(1) || !controllers) {
            t.lines.push_back(kControllersSkipped);
            next(kAutotestStemOpen);
            return true;
        }
        // 2.
        for (int d = 0; d < 2; ++d)
            if (engine.status[size_t(d)].playing.load()) pauseDeck(d);
        // 3-4.
        t.controllerSteps.clear();
        t.controllerStepIndex = 0;
        t.controllerActionAt = -1.0;
        t.currentMapping.clear();
        t.testController = nullptr;
        t.savedFader = engine.controls[0].fader.load();
        ScriptBuilder(*this).build();
        next(kAutotestControllerScript);
        return true;
    }
    case kAutotestControllerScript: {
        if (t.controllerStepIndex < t.controllerSteps.size()) {
            ControllerTestStep& s = t.controllerSteps[size_t(t.controllerStepIndex)];
            // 1.1. The record's action, on its mapping. The first waits until the audio thread has
            // paused both decks: a PLAY button toggles what the deck is doing when it is pressed.
            if (t.controllerActionAt < 0.0 && t.controllerStepIndex == 0 && elapsed < kRenderTimeout &&
                (engine.status[0].playing.load() || engine.status[1].playing.load()))
                return true;
            if (t.controllerActionAt < 0.0) {
                if (s.mapping != t.currentMapping) {
                    t.testController = controllers ? controllers->loadTestController(s.mapping) : nullptr;
                    t.currentMapping = s.mapping;
                    t.lines.push_back(kMappingLine + s.mapping);
                }
                if (s.action) s.action();
                t.controllerActionAt = now;
                t.controllerFollowed = false;
                return true;
            }
            // 1.2. Its condition, `wait` seconds later, and only once the audio thread has rendered
            // after the frame that followed the action: that frame's MIDI dispatch carries out
            // what the scripts only queued (jog ticks become a scratch speed there), and a single
            // stalled frame longer than `wait` would otherwise read the deck before it moved.
            const double since = now - t.controllerActionAt;
            if (!t.controllerFollowed) {
                t.controllerFollowed = true;
                t.controllerRenderMark = engine.framesRendered.load();
            }
            const bool rendered = engine.framesRendered.load() > t.controllerRenderMark;
            if (since < s.wait || (!rendered && since < s.wait + kRenderTimeout)) return true;
            if (s.condition) {
                const bool ok = s.condition();
                autotestCheck(t, ok, s.text);
                if (!ok) t.lines.push_back(valuesLine(*this));
            }
            ++t.controllerStepIndex;
            t.controllerActionAt = -1.0;
            return true;
        }
        // 2. Every record has run: the controller goes and deck A's mix is as before.
        if (controllers) controllers->closeTestController();
        t.testController = nullptr;
        engine.controls[0].fader.exchange(t.savedFader);
        engine.crossfader.exchange(kNeutral);
        engine.controls[0].eqHigh.exchange(kNeutral);
        if (engine.status[0].playing.load()) pauseDeck(0);
        next(kAutotestRack);
        return true;
    }
    default:
        return false;
    }
}

} // namespace zol
