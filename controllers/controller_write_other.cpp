// Writing mixer, library, playlist, equalizer, quick-effect and effect-unit controls. Each
// effect unit drives its deck's single effect; the quick effect is the deck's filter knob.
#include "controllers/controller_host.h"
#include "controllers/text_match.h"

#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zol {

namespace {

constexpr auto rx = std::memory_order_relaxed;
constexpr int32_t kEffectTypes = 20;       // deck effects 1..20; 0 none
constexpr double kQuickEffectDeadZone = 0.02;

const ControlCurve& mixerGainCurve() {
    static const ControlCurve c = ControllerHost::describeControl("[Master]", "gain");
    return c;
}

// A step count from a script value: rounded, within a range no browser list exceeds.
int roundedSteps(double v) { return int(std::clamp(std::round(v), -1e6, 1e6)); }

int32_t nextEffect(int32_t t) { return ((t % kEffectTypes) + kEffectTypes) % kEffectTypes + 1; }
int32_t previousEffect(int32_t t) { return (((t - 2) % kEffectTypes) + kEffectTypes) % kEffectTypes + 1; }

// A value truncated to an effect type; false outside 0..20 (checked before any conversion).
bool effectTypeOf(double v, int32_t& type) {
    if (!std::isfinite(v)) return false;
    const double t = std::trunc(v);
    if (t < 0.0 || t > double(kEffectTypes)) return false;
    type = int32_t(t);
    return true;
}

void stepEffect(DeckControls& dc, bool next) {
    const int32_t t = dc.fxType.load(rx);
    dc.fxType.exchange(next ? nextEffect(t) : previousEffect(t));
}

void switchEffect(DeckControls& dc, bool on) {
    if (on && dc.fxType.load(rx) == 0) dc.fxType.exchange(1);
    dc.fxOn.exchange(on);
}

} // namespace

bool ControllerHost::setMixer(std::string_view k, double v) {
    EngineControls& e = app->engine;
    const bool press = v > 0.0;
    const float w = float(std::clamp((v + 1.0) / 2.0, 0.0, 1.0));
    if (k == "crossfader") e.crossfader.exchange(w);
    else if (k == "crossfader_up" || k == "crossfader_down" || k == "crossfader_up_small" ||
             k == "crossfader_down_small") {
        if (press) {
            const float step = endsWith(k, "_small") ? 0.005f : 0.05f;
            const float x = e.crossfader.load(rx) + (contains(k, "_up") ? step : -step);
            e.crossfader.exchange(std::clamp(x, 0.0f, 1.0f));
        }
    } else if (k == "crossfader_set_default") {
        if (press) e.crossfader.exchange(0.5f);
    } else if (k == "headMix") e.headphoneMix.exchange(w);
    else if (k == "gain" || k == "volume") e.masterVolume.exchange(float(mixerGainCurve().toParameter(v)));
    else if (k == "headGain" || k == "headVolume") e.headphoneVolume.exchange(float(mixerGainCurve().toParameter(v)));
    else if (k == "maximize_library") app->mainView = press ? 2 : 0;
    else if (k == "gain_set_default") {
        if (press) e.masterVolume.exchange(0.8f);
    } else if (k == "headGain_set_default") {
        if (press) e.headphoneVolume.exchange(0.7f);
    } else if (k == "headMix_set_default") {
        if (press) e.headphoneMix.exchange(0.5f);
    } else if (startsWith(k, "vu_meter") || startsWith(k, "VuMeter") || startsWith(k, "peak_indicator") ||
               startsWith(k, "PeakIndicator") || k == "num_decks" || k == "num_samplers" || k == "enabled" ||
               k == "headEnabled" || k == "samplerate") {
    } else {
        return false;
    }
    return true;
}

void ControllerHost::loadIntoFirstStoppedDeck() {
    // loadSelectedTrack(-1) takes deck A unless it plays, else deck B, else reports both playing.
    app->loadSelectedTrack(-1, false);
}

void ControllerHost::addToAutomixList(bool top) {
    const std::wstring path = app->selectedTrackPath();
    if (path.empty()) return;
    const int list = app->playlistIndex("Automix");
    std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
    if (list < 0 || size_t(list) >= app->library.playlists.size()) return;
    std::vector<std::wstring>& paths = app->library.playlists[size_t(list)].paths;
    if (top) paths.insert(paths.begin(), path);
    else paths.push_back(path);
    app->library.markListsChanged();
}

bool ControllerHost::setLibrary(std::string_view k, double v) {
    const bool press = v > 0.0;
    if (k == "MoveVertical" || k == "ScrollVertical") {
        if (v != 0.0) app->moveBrowserSelection(roundedSteps(v));
    } else if (k == "MoveUp" || k == "ScrollUp") {
        if (press) app->moveBrowserSelection(-1);
    } else if (k == "MoveDown" || k == "ScrollDown") {
        if (press) app->moveBrowserSelection(1);
    } else if (k == "GoToItem") {
        if (press) loadIntoFirstStoppedDeck();
    } else if (k == "AutoDjAddBottom" || k == "AutoDjAddTop") {
        return setPlaylist(k, v);
    } else if (k == "MoveFocusForward" || k == "MoveFocusBackward" || k == "MoveFocus" || k == "MoveLeft" ||
               k == "MoveRight" || k == "MoveHorizontal") {
    } else {
        return false;
    }
    return true;
}

bool ControllerHost::setPlaylist(std::string_view k, double v) {
    const bool press = v > 0.0;
    if (k == "SelectNextTrack") {
        if (press) app->moveBrowserSelection(1);
    } else if (k == "SelectPrevTrack") {
        if (press) app->moveBrowserSelection(-1);
    } else if (k == "SelectTrackKnob") {
        if (v != 0.0) app->moveBrowserSelection(roundedSteps(v));
    } else if (k == "LoadSelectedIntoFirstStopped") {
        if (press) loadIntoFirstStoppedDeck();
    } else if (k == "SelectNextPlaylist") {
        if (press) app->selectPlaylistStep(1);
    } else if (k == "SelectPrevPlaylist") {
        if (press) app->selectPlaylistStep(-1);
    } else if (k == "SelectPlaylist") {
        if (v != 0.0) app->selectPlaylistStep(roundedSteps(v));
    } else if (k == "ToggleSelectedSidebarItem") {
    } else if (k == "AutoDjAddBottom" || k == "AutoDjAddTop") {
        if (press) addToAutomixList(k == "AutoDjAddTop");
    } else {
        return false;
    }
    return true;
}

bool ControllerHost::setEqualizerRack(const ControlGroup& g, std::string_view k, double v) {
    if (g.deck < 0 || g.deck > 1) return false;
    if (k == "parameter1" || k == "parameter2" || k == "parameter3") setEqBand(g.deck, k[9] - '1', v);
    else if (k == "button_parameter1" || k == "button_parameter2" || k == "button_parameter3")
        setKill(g.deck, k[16] - '1', v > 0.0);
    else if (k == "enabled" || k == "loaded" || k == "num_parameters" || k == "num_button_parameters") {
    } else {
        return false;
    }
    return true;
}

bool ControllerHost::setQuickEffectRack(const ControlGroup& g, std::string_view k, double v) {
    if (g.deck < 0 || g.deck > 1) return false;
    DeckControls& dc = app->engine.controls[size_t(g.deck)];
    const bool effectForm = g.effect == 1;
    if (k == "super1" || ((k == "meta" || k == "parameter1") && effectForm)) {
        double f = std::clamp(2.0 * v - 1.0, -1.0, 1.0);
        if (std::fabs(f) < kQuickEffectDeadZone) f = 0.0;
        dc.filter.exchange(float(f));
    } else if (k == "super1_set_default") {
        if (v > 0.0) dc.filter.exchange(0.0f);
    } else if (k == "enabled") {
        if (!(v > 0.0)) dc.filter.exchange(0.0f);
    } else if ((k == "loaded" || k == "num_parameters" || k == "num_button_parameters") && effectForm) {
    } else {
        return false;
    }
    return true;
}

bool ControllerHost::setEffectUnit(const ControlGroup& g, std::string_view k, double v) {
    if (g.deck < 0 || g.deck > 1) return false;
    DeckControls& dc = app->engine.controls[size_t(g.deck)];
    const bool press = v > 0.0;
    if (k == "enabled") switchEffect(dc, press);
    else if (k == "mix" || k == "super1") dc.fxAmount.exchange(float(std::clamp(v, 0.0, 1.0)));
    else if (k == "next_chain" || k == "next_chain_preset") {
        if (press) stepEffect(dc, true);
    } else if (k == "prev_chain" || k == "prev_chain_preset") {
        if (press) stepEffect(dc, false);
    } else if (k == "chain_preset_selector") {
        if (v > 0.0) stepEffect(dc, true);
        else if (v < 0.0 || std::isnan(v)) stepEffect(dc, false);
    } else if (k == "loaded_chain_preset") {
        int32_t type = 0;
        if (effectTypeOf(v, type)) dc.fxType.exchange(type);
    } else if (k == "clear") {
        if (press) {
            dc.fxOn.exchange(false);
            dc.fxType.exchange(0);
        }
    } else if (startsWith(k, "group_[Channel") && endsWith(k, "]_enable")) {
        const int32_t m = leadingInt(k.substr(14));
        if (m != 1 && m != 2) return false;
        switchEffect(app->engine.controls[size_t(m - 1)], press);
    } else if (k == "num_effectslots") {
    } else {
        return false;
    }
    return true;
}

bool ControllerHost::setEffectUnitEffect(const ControlGroup& g, std::string_view k, double v) {
    if (g.deck < 0 || g.deck > 1 || g.effect != 1) return false;
    DeckControls& dc = app->engine.controls[size_t(g.deck)];
    const bool press = v > 0.0;
    if (k == "enabled") switchEffect(dc, press);
    else if (k == "meta" || k == "parameter1") dc.fxAmount.exchange(float(std::clamp(v, 0.0, 1.0)));
    else if (k == "next_effect" || k == "prev_effect") {
        if (press) stepEffect(dc, k == "next_effect");
    } else if (k == "effect_selector") {
        if (v > 0.0) stepEffect(dc, true);
        else if (v < 0.0 || std::isnan(v)) stepEffect(dc, false);
    } else if (k == "loaded_effect") {
        int32_t type = 0;
        if (effectTypeOf(v, type)) dc.fxType.exchange(type);
    } else if (k == "clear") {
        if (press) {
            dc.fxOn.exchange(false);
            dc.fxType.exchange(0);
        }
    } else if (k == "loaded" || k == "num_parameters" || k == "num_button_parameters") {
    } else {
        return false;
    }
    return true;
}

bool ControllerHost::setOther(std::string_view group, std::string_view k, double v) {
    if (group != "[Flanger]" || k != "lfoDepth") return false;
    const float amount = float(std::clamp(v, 0.0, 1.0));
    for (DeckControls& dc : app->engine.controls)
        if (dc.fxType.load(rx) == 2) dc.fxAmount.exchange(amount);
    return true;
}

} // namespace zol
