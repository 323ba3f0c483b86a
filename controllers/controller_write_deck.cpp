// Writing deck controls: [ChannelN] keys turned into the deck operations, engine commands and
// DeckControls fields, and the per-frame ramps some of them leave behind. "Press" is a value
// above 0, "release" 0 or below; script positions are frames x 2.
#include "controllers/controller_host.h"
#include "audio/audio_engine.h"
#include "controllers/text_match.h"

#include "app/app.h"
#include "app/pitch_direction.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

namespace zol {

namespace {

constexpr auto rx = std::memory_order_relaxed;
constexpr double kMinLoopBeats = 0.03125;
constexpr double kMaxLoopBeats = 512.0;
constexpr double kMinTempo = 30.0;
constexpr double kMaxTempo = 300.0;
constexpr int kPitchFaderSlot = 56;          // native action 28, slot 56 + deck
constexpr float kRateTakeoverRelease = 0.025f;
constexpr float kRateTakeoverPickup = 0.045f;

const std::string_view kDeckGroups[2] = {"[Channel1]", "[Channel2]"};

const ControlCurve& deckVolumeCurve() {
    static const ControlCurve c = ControllerHost::describeControl("[Channel1]", "volume");
    return c;
}
const ControlCurve& eqCurve() {
    static const ControlCurve c = ControllerHost::describeControl("[Channel1]", "filterLow");
    return c;
}

std::atomic<float>& eqField(DeckControls& dc, int band) { return band == 0 ? dc.eqLow : band == 1 ? dc.eqMid : dc.eqHigh; }

// The number after a prefix, an "r" right after it skipped (beatloop_r4, beatlooproll_r2).
double numberAfter(std::string_view key, size_t prefix, bool skipR) {
    std::string_view t = key.substr(prefix);
    if (skipR && !t.empty() && t[0] == 'r') t.remove_prefix(1);
    return leadingNumber(t);
}

// Stem keys: 0..3 for stem_<name><named> or stem_<n><numbered>, else -1.
int stemIndex(std::string_view key, std::string_view named, std::string_view numbered) {
    static constexpr std::string_view names[4] = {"vocal", "drums", "bass", "inst"};
    if (!startsWith(key, "stem_")) return -1;
    for (int i = 0; i < 4; ++i) {
        const std::string_view n = names[i];
        if (key.size() == 5 + n.size() + named.size() && key.substr(5, n.size()) == n &&
            key.substr(5 + n.size()) == named)
            return i;
        if (key.size() == 6 + numbered.size() && key[5] == char('1' + i) && key.substr(6) == numbered) return i;
    }
    return -1;
}

float pitchRangePercent(const App& app, int d) { return d == 0 ? app.settings.pitchRangeA : app.settings.pitchRangeB; }

} // namespace

bool ControllerHost::setValue(std::string_view group, std::string_view key, double value) {
    const ControlGroup g = parseGroup(group);
    switch (g.kind) {
    case GroupKind::Deck:
        return g.deck >= 0 && g.deck <= 1 && setDeck(g, key, value);
    case GroupKind::Mixer:
        return setMixer(key, value);
    case GroupKind::App:
        return key == "num_decks" || key == "num_samplers" || key == "num_preview_decks" ||
               key == "num_microphones" || key == "num_auxiliaries" || key == "samplerate" ||
               startsWith(key, "indicator_") || startsWith(key, "gui_tick");
    case GroupKind::Library:
        return setLibrary(key, value);
    case GroupKind::Playlist:
        return setPlaylist(key, value);
    case GroupKind::EqualizerRack:
        return setEqualizerRack(g, key, value);
    case GroupKind::QuickEffectRack:
        return setQuickEffectRack(g, key, value);
    case GroupKind::EffectUnit:
        return setEffectUnit(g, key, value);
    case GroupKind::EffectUnitEffect:
        return setEffectUnitEffect(g, key, value);
    case GroupKind::AutoDj:
        if (key != "enabled") return false;
        if ((value > 0.0) != app->automix.on) app->setAutomix(value > 0.0);
        return true;
    case GroupKind::Recording:
        if (key == "toggle_recording") {
            if (value > 0.0) {
                if (app->recorder.running()) app->stopRecording();
                else if (!app->mappingTestRunning) app->startRecording();  // the mapping test records nothing
            }
            return true;
        }
        return key == "status";
    case GroupKind::Skin:
        if (key != "show_maximized_library") return false;
        app->mainView = value > 0.0 ? 2 : 0;
        return true;
    case GroupKind::Other:
        return setOther(group, key, value);
    }
    return false;
}

// ---- Helpers of the deck writes

void ControllerHost::setPlaying(int d, bool play) {
    if (d < 0 || d > 1 || !app->decks[size_t(d)].track) return;
    const bool enginePlaying = app->engine.status[size_t(d)].playing.load(rx);
    if (play) {
        if (get(kDeckGroups[d], "play") != 0.0) return;
        if (enginePlaying) app->playDeck(d);
        else app->togglePlay(d);
        holdValue(kDeckGroups[d], "play", 1.0);
    } else {
        if (get(kDeckGroups[d], "play") == 0.0 && !enginePlaying) return;
        app->pauseDeck(d);
        holdValue(kDeckGroups[d], "play", 0.0);
    }
}

void ControllerHost::seekSeconds(int d, double seconds) {
    if (d < 0 || d > 1 || !std::isfinite(seconds)) return;
    const Track* t = app->decks[size_t(d)].track.get();
    if (!t || t->sampleRate == 0) return;
    // A script's target stays on the track, whatever it asked for.
    const double frames = std::clamp(seconds * double(t->sampleRate), 0.0, double(t->frameCount));
    app->sendAudioCommand(d, CmdSeek, frames, 0);
}

void ControllerHost::applyBpm(int d, double bpm) {
    if (d < 0 || d > 1 || !(bpm >= kMinTempo && bpm <= kMaxTempo)) return;
    DeckState& s = app->decks[size_t(d)];
    if (!s.track) return;
    s.analysis.bpm = bpm;
    s.analysis.analysisVersion = 3;
    app->publishDeckGrid(d);
    if (!s.path.empty()) app->library.setAnalysis(s.path, s.analysis);
}

void ControllerHost::moveFirstBeat(int d, double firstBeat) {
    DeckState& s = app->decks[size_t(d)];
    if (!std::isfinite(firstBeat)) return;
    s.analysis.anchor = firstBeat;
    s.analysis.analysisVersion = 3;
    app->publishDeckGrid(d);
    if (!s.path.empty()) app->library.setAnalysis(s.path, s.analysis);
}

void ControllerHost::setPitchClamped(int d, double pitch) {
    const double r = double(pitchRangePercent(*app, d)) / 100.0;
    const float p = float(std::clamp(pitch, -r, r));
    app->setDeckPitch(d, p);
}

void ControllerHost::setEqBand(int d, int band, double value) {
    const float p = float(eqCurve().toParameter(value));
    DeckState& s = app->decks[size_t(d)];
    if (s.killed[size_t(band)]) s.eqBeforeKill[size_t(band)] = p;
    else eqField(app->engine.controls[size_t(d)], band).exchange(p);
}

void ControllerHost::setKill(int d, int band, bool press) {
    DeckState& s = app->decks[size_t(d)];
    std::atomic<float>& field = eqField(app->engine.controls[size_t(d)], band);
    const size_t b = size_t(band);
    if (press && !s.killed[b]) {
        s.eqBeforeKill[b] = field.load(rx);
        field.exchange(0.0f);
        s.killed[b] = true;
    } else if (!press && s.killed[b]) {
        field.exchange(s.eqBeforeKill[b]);
        s.killed[b] = false;
    }
}

// The pitch fader with its own soft takeover on the native pitch fader's slot.
void ControllerHost::setRate(int d, double v) {
    DeckState& s = app->decks[size_t(d)];
    DeckControls& dc = app->engine.controls[size_t(d)];
    const double r = double(pitchRangePercent(*app, d)) / 100.0;
    const double dir = pitchDirectionSign(app->settings.pitchInvertUi, app->midi.pitchInvert) * v;
    const float f = float(std::clamp((dir + 1.0) / 2.0, 0.0, 1.0));
    SoftTakeoverSlot& slot = app->softTakeover[size_t(kPitchFaderSlot + d)];
    // A value derived from the current rate (an encoder's step) is a move, never a fader to
    // pick up: it applies at once and leaves the fader's slot to notice the jump.
    const bool relative = rateReadInCall[size_t(d)];
    rateReadInCall[size_t(d)] = false;
    if (app->midi.softTakeover && !relative) {
        const float c = float(std::clamp((double(s.pitch) / std::max(r, 0.01) + 1.0) / 2.0, 0.0, 1.0));
        if (slot.picked && std::fabs(c - slot.last) > kRateTakeoverRelease) slot.picked = false;
        if (slot.picked) {
            slot.hasPrev = true;
            slot.prev = f;
        } else {
            slot.picked = (slot.hasPrev && (slot.prev - c) * (f - c) <= 0.0f) || std::fabs(f - c) < kRateTakeoverPickup;
            slot.hasPrev = true;
            slot.prev = f;
            if (!slot.picked) {
                app->softTakeoverBlockedAt = app->now;
                return;
            }
        }
    }
    if (!relative) {
        slot.picked = true;
        slot.last = f;
    }
    if (dc.syncTarget.load(rx) >= 0) s.sync = false;
    const float p = float(std::clamp(dir, -1.0, 1.0) * r);
    app->setDeckPitch(d, p);
}

// ---- Deck controls, in the order their keys are tried

bool ControllerHost::setDeck(const ControlGroup& g, std::string_view k, double v) {
    const int d = g.deck;
    DeckState& s = app->decks[size_t(d)];
    DeckControls& dc = app->engine.controls[size_t(d)];
    const DeckStatus& st = app->engine.status[size_t(d)];
    const bool press = v > 0.0;
    const bool T = s.track != nullptr;

    if (k == "play") {
        setPlaying(d, press);
        return true;
    }
    if (k == "play_indicator" || k == "play_latched" || k == "track_loaded" || k == "track_samples" ||
        k == "track_samplerate" || k == "duration" || k == "file_bpm" || k == "local_bpm" || k == "rateEngine" ||
        k == "end_of_track" || k == "beat_active" || k == "beat_distance" || k == "cue_indicator" ||
        k == "rate_dir" || k == "stem_count" || k == "track_color" || k == "visual_bpm" || k == "sync_mode" ||
        k == "file_key")
        return true;
    if (k == "stop") {
        if (press) setPlaying(d, false);
        return true;
    }
    if (k == "play_stutter") {
        if (press && T) {
            app->sendAudioCommand(d, CmdSeek, st.cuePoint.load(rx), 0);
            setPlaying(d, true);
        }
        return true;
    }
    if (k == "cue_default" || k == "cue_cdj" || k == "cue_play" || k == "cue_simple" || k == "cue_preview") {
        if (!T) return true;
        if (press && !s.cueHeld) {
            s.cueHeld = true;
            app->cueButton(d, true);
        } else if (!press && s.cueHeld) {
            s.cueHeld = false;
            app->cueButton(d, false);
        }
        return true;
    }
    if (k == "cue_gotoandplay" || k == "cue_gotoandstop" || k == "cue_goto" || k == "cue_set" || k == "cue_clear") {
        if (!press || !T) return true;
        const double cue = st.cuePoint.load(rx);
        if (k == "cue_gotoandplay") {
            app->sendAudioCommand(d, CmdSeek, cue, 0);
            setPlaying(d, true);
        } else if (k == "cue_gotoandstop") {
            setPlaying(d, false);
            app->sendAudioCommand(d, CmdSeek, cue, 0);
        } else if (k == "cue_goto") {
            app->sendAudioCommand(d, CmdSeek, cue, 0);
        } else if (k == "cue_set") {
            app->sendAudioCommand(d, CmdSetCue, 0.0, 0);
        } else {
            app->sendAudioCommand(d, CmdSetCueValue, 0.0, 0);
        }
        return true;
    }
    if (k == "cue_point") {
        if (T && v >= 0.0) app->sendAudioCommand(d, CmdSetCueValue, v / 2.0, 0);
        return true;
    }
    if (k == "start" || k == "start_play" || k == "start_stop" || k == "end") {
        if (!press) return true;
        if (k == "start") seekSeconds(d, 0.0);
        else if (k == "start_play") {
            seekSeconds(d, 0.0);
            setPlaying(d, true);
        } else if (k == "start_stop") {
            setPlaying(d, false);
            seekSeconds(d, 0.0);
        } else {
            seekSeconds(d, app->deckDuration(d) - 0.05);
        }
        return true;
    }
    if (k == "back" || k == "fwd") {
        const int32_t dir = k == "back" ? -1 : 1;
        if (press) s.seekRamp = dir;
        else if (s.seekRamp == dir) s.seekRamp = 0;
        return true;
    }
    if (k == "playposition") {
        seekSeconds(d, app->deckDuration(d) * std::clamp(v, 0.0, 1.0));
        return true;
    }
    if (const HotcueKey hk = parseHotcueKey(k); hk.ok) return setDeckHotcue(d, hk, v);

    bool handled = false;
    bool known = setDeckLoops(d, k, v, handled);
    if (handled) return known;
    known = setDeckTempo(d, k, v, handled);
    if (handled) return known;
    known = setDeckMixing(d, k, v, handled);
    if (handled) return known;

    // Browser, jog, EQ, effect and grid keys.
    if (k == "LoadSelectedTrack") {
        if (press) app->loadSelectedTrack(d, false);
        return true;
    }
    if (k == "NextTrack" || k == "PrevTrack") {
        if (press) {
            app->moveBrowserSelection(k == "NextTrack" ? 1 : -1);
            app->loadSelectedTrack(d, false);
        }
        return true;
    }
    if (k == "LoadSelectedTrackAndPlay") {
        if (press) app->loadSelectedTrack(d, true);
        return true;
    }
    if (k == "eject") {
        if (press && T) app->ejectDeck(d);
        return true;
    }
    if (k == "jog") {
        if (T && v != 0.0) {
            if (st.playing.load(rx)) s.jogBendAccum += float(v * 0.00015 * double(app->midi.jogBendSens));
            else seekSeconds(d, app->deckPosition(d) + 0.02 * v);
        }
        return true;
    }
    if (k == "wheel") {
        s.scriptWheel = float(std::clamp(v, -3.0, 3.0));
        return true;
    }
    if (k == "scratch2_enable") {
        if (T && press != dc.jogTouched.load(rx)) {
            dc.jogTouched.exchange(press);
            if (!press) dc.scratchRate.exchange(0.0f);
        }
        return true;
    }
    if (k == "scratch2") {
        dc.scratchRate.exchange(float(std::clamp(v, -8.0, 8.0)));
        return true;
    }
    if (k == "filterLow" || k == "filterMid" || k == "filterHigh") {
        setEqBand(d, k == "filterLow" ? 0 : k == "filterMid" ? 1 : 2, v);
        return true;
    }
    if (k == "filterLowKill" || k == "filterMidKill" || k == "filterHighKill") {
        setKill(d, k == "filterLowKill" ? 0 : k == "filterMidKill" ? 1 : 2, press);
        return true;
    }
    if (k == "flanger") {
        if (press) {
            if (dc.fxType.load(rx) == 0) dc.fxType.exchange(2);
            dc.fxOn.exchange(true);
        } else {
            dc.fxOn.exchange(false);
        }
        return true;
    }
    if (k == "bpm_tap" || k == "tempo_tap") {
        if (press && T) app->tapTempo(d);
        return true;
    }
    if (k == "beats_translate_curpos") {
        if (press && T && s.analysis.bpm > 0.0) {
            const double beat = 60.0 / s.analysis.bpm;
            const double pos = app->deckPosition(d);
            const double n = std::round((pos - s.analysis.anchor) / beat);
            moveFirstBeat(d, pos - n * beat);
        }
        return true;
    }
    if (k == "beats_translate_earlier" || k == "beats_translate_later") {
        if (press && T) moveFirstBeat(d, s.analysis.anchor + (k == "beats_translate_earlier" ? -0.01 : 0.01));
        return true;
    }
    if (k == "beats_adjust_faster" || k == "beats_adjust_slower") {
        if (press) applyBpm(d, s.analysis.bpm + (k == "beats_adjust_faster" ? 0.01 : -0.01));
        return true;
    }
    if (startsWith(k, "beats_set_")) {
        const std::string_view f = k.substr(10);
        double factor = 0.0;
        if (f == "double") factor = 2.0;
        else if (f == "halve") factor = 0.5;
        else if (f == "twothirds") factor = 2.0 / 3.0;
        else if (f == "threefourths") factor = 0.75;
        else if (f == "fourthirds") factor = 4.0 / 3.0;
        else if (f == "threehalves") factor = 1.5;
        if (factor > 0.0) {
            if (press) applyBpm(d, s.analysis.bpm * factor);
            return true;
        }
    }
    if (k == "__brake" || k == "__spinback") {
        if (T) app->sendAudioCommand(d, k == "__brake" ? CmdBrake : CmdSpinBack, 1.0, 0);
        return true;
    }
    if (k == "key" || k == "visual_key") return true;
    if (startsWith(k, "stars_")) {
        if (press && T && !s.path.empty()) {
            int32_t r = 0;
            {
                std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
                if (const LibraryTrack* lt = app->library.find(s.path)) r = lt->rating;
            }
            const std::string_view w = k.substr(6);
            int32_t rating = r;
            if (w == "one") rating = 1;
            else if (w == "two") rating = 2;
            else if (w == "three") rating = 3;
            else if (w == "four") rating = 4;
            else if (w == "five") rating = 5;
            else if (w == "up") rating = std::min(r + 1, 5);
            else if (w == "down") rating = std::max(r - 1, 0);
            app->library.setRating(s.path, rating);
        }
        return true;
    }
    return false;
}

bool ControllerHost::setDeckHotcue(int d, const HotcueKey& hk, double v) {
    const std::string_view r = hk.rest;
    const int n = hk.number;
    const DeckState& s = app->decks[size_t(d)];
    if (n < 1 || n > 8) {
        return r == "activate" || r == "set" || r == "clear" || r == "goto" || r == "gotoandplay" ||
               r == "gotoandstop" || r == "enabled" || r == "status" || r == "position" || r == "color";
    }
    if (!s.track) return true;
    const bool press = v > 0.0;
    const double p = app->engine.status[size_t(d)].hotCues[size_t(n - 1)].load(rx);
    const bool set = p >= 0.0;
    auto holdBoth = [&](double value) {
        const std::string base = "hotcue_" + std::to_string(n);
        holdValue(kDeckGroups[d], base + "_enabled", value);
        holdValue(kDeckGroups[d], base + "_status", value);
    };
    if (r == "activate" || r == "activatecue" || r == "activateloop" || r == "cueloop") {
        if (press) {
            if (!set) holdBoth(1.0);
            app->hotCue(d, n - 1);
        }
    } else if (r == "set" || r == "setcue" || r == "setloop") {
        if (press) {
            app->sendAudioCommand(d, CmdSetHotCueValue, app->engine.status[size_t(d)].position.load(rx), n - 1);
            holdBoth(1.0);
        }
    } else if (r == "clear") {
        if (press) {
            app->clearHotCue(d, n - 1);
            app->decks[size_t(d)].analysis.cueNames[size_t(n - 1)].clear();
            holdBoth(0.0);
        }
    } else if (r == "goto" || r == "gotoandplay" || r == "gotoandloop" || r == "gotoandstop") {
        if (press && set) {
            if (r == "gotoandstop") setPlaying(d, false);
            app->sendAudioCommand(d, CmdSeek, p, 0);
            if (r == "gotoandplay" || r == "gotoandloop") setPlaying(d, true);
        }
    } else if (r == "position") {
        if (v >= 0.0) app->sendAudioCommand(d, CmdSetHotCueValue, v / 2.0, n - 1);
        else app->clearHotCue(d, n - 1);
    } else if (r == "enabled" || r == "status" || r == "color" || r == "type") {
    } else {
        return false;
    }
    return true;
}

// Loop, beat-loop and beat-jump keys; `handled` tells whether the key belongs here.
bool ControllerHost::setDeckLoops(int d, std::string_view k, double v, bool& handled) {
    DeckState& s = app->decks[size_t(d)];
    const DeckStatus& st = app->engine.status[size_t(d)];
    const bool press = v > 0.0;
    const bool T = s.track != nullptr;
    const bool loopActive = st.loopActive.load(rx);
    const std::string_view group = kDeckGroups[d];
    handled = true;

    if (k == "loop_in" || k == "loop_out") {
        if (press && k == "loop_in") app->loopIn(d);
        else if (press) app->loopOut(d);
        return true;
    }
    if (k == "reloop_exit" || k == "reloop_toggle") {
        if (press && T) {
            if (get(group, "loop_enabled") > 0.0) {
                app->loopExit(d);
                holdValue(group, "loop_enabled", 0.0);
            } else {
                app->reloop(d);
                holdValue(group, "loop_enabled", 1.0);
            }
        }
        return true;
    }
    if (k == "reloop_andstop") {
        if (press && T) {
            app->reloop(d);
            holdValue(group, "loop_enabled", 1.0);
            setPlaying(d, false);
        }
        return true;
    }
    if (k == "loop_enabled") {
        if (T && press != (get(group, "loop_enabled") > 0.0)) {
            if (press) app->reloop(d);
            else app->loopExit(d);
            holdValue(group, "loop_enabled", press ? 1.0 : 0.0);
        }
        return true;
    }
    if (k == "loop_remove") {
        if (press && loopActive) app->loopExit(d);
        return true;
    }
    if (k == "loop_halve" || k == "loop_double") {
        if (press) {
            const bool halve = k == "loop_halve";
            s.beatLoopSize = std::clamp(s.beatLoopSize * (halve ? 0.5 : 2.0), kMinLoopBeats, kMaxLoopBeats);
            if (loopActive && halve) app->halveLoop(d);
            else if (loopActive) app->doubleLoop(d);
        }
        return true;
    }
    if (k == "loop_in_goto" || k == "loop_out_goto") {
        if (press) {
            const double p = (k == "loop_in_goto" ? st.loopStart : st.loopEnd).load(rx);
            if (p >= 0.0) app->sendAudioCommand(d, CmdSeek, p, 0);
        }
        return true;
    }
    if (k == "loop_scale") {
        if (press && loopActive) {
            if (v >= 2.0) app->doubleLoop(d);
            else if (v <= 0.5) app->halveLoop(d);
        }
        return true;
    }
    if (k == "loop_move") {
        if (T && v != 0.0) app->sendAudioCommand(d, CmdMove, v, 0);
        return true;
    }
    if (startsWith(k, "loop_move_")) {
        const double x = numberAfter(k, 10, false);
        if (press && T && x > 0.0) app->sendAudioCommand(d, CmdMove, endsWith(k, "_backward") ? -x : x, 0);
        return true;
    }
    if (k == "beatloop_size" || k == "beatjump_size") {
        if (press) (k == "beatloop_size" ? s.beatLoopSize : s.beatJumpSize) = std::clamp(v, kMinLoopBeats, kMaxLoopBeats);
        return true;
    }
    if (k == "beatjump_size_double" || k == "beatjump_size_halve") {
        if (press)
            s.beatJumpSize = std::clamp(s.beatJumpSize * (k == "beatjump_size_double" ? 2.0 : 0.5), kMinLoopBeats,
                                        kMaxLoopBeats);
        return true;
    }
    if (k == "beatloop_activate") {
        if (press) app->beatLoop(d, s.beatLoopSize);
        return true;
    }
    if (k == "beatloop") {
        if (press && v > 0.0) app->beatLoop(d, std::min(v, kMaxLoopBeats));
        return true;
    }
    if (k == "beatlooproll_activate") {
        app->loopRoll(d, press ? s.beatLoopSize : 0.0, press);
        return true;
    }
    if (startsWith(k, "beatlooproll_")) {
        const double x = numberAfter(k, 13, true);
        if (x > 0.0) app->loopRoll(d, std::clamp(x, kMinLoopBeats, kMaxLoopBeats), press);
        return true;
    }
    if (startsWith(k, "beatloop_")) {
        if (endsWith(k, "_enabled")) return true;
        const double x = numberAfter(k, 9, true);
        if (!(x > 0.0)) return false;
        if (press && T) {
            // The number part up to the next "_", as beatloop_<X>_enabled spells it.
            const std::string_view tail = k.substr(9);
            const size_t us = tail.find('_');
            const std::string_view numberText = us == std::string_view::npos ? tail : tail.substr(0, us);
            const bool toggleForm = endsWith(k, "_toggle") || us == std::string_view::npos;
            if (toggleForm && loopActive &&
                get(group, "beatloop_" + std::string(numberText) + "_enabled") > 0.0) {
                app->loopExit(d);
            } else {
                s.beatLoopSize = std::clamp(x, kMinLoopBeats, kMaxLoopBeats);
                app->beatLoop(d, s.beatLoopSize);
            }
        }
        return true;
    }
    if (k == "beatjump_forward" || k == "beatjump_backward") {
        if (press && T)
            app->sendAudioCommand(d, CmdMove, k == "beatjump_forward" ? s.beatJumpSize : -s.beatJumpSize, 0);
        return true;
    }
    if (k == "beatjump") {
        if (T && v != 0.0) app->sendAudioCommand(d, CmdMove, v, 0);
        return true;
    }
    if (startsWith(k, "beatjump_")) {
        const double x = numberAfter(k, 9, false);
        if (!(x > 0.0)) return false;
        if (press && T) app->sendAudioCommand(d, CmdMove, endsWith(k, "_backward") ? -x : x, 0);
        return true;
    }
    handled = false;
    return false;
}

// Sync, rate, pitch and key keys.
bool ControllerHost::setDeckTempo(int d, std::string_view k, double v, bool& handled) {
    DeckState& s = app->decks[size_t(d)];
    DeckControls& dc = app->engine.controls[size_t(d)];
    const bool press = v > 0.0;
    const bool T = s.track != nullptr;
    handled = true;

    if (k == "sync_enabled") {
        if (press != s.sync) app->setSync(d, press);
        return true;
    }
    if (k == "sync_leader" || k == "sync_master") {
        if (press) app->setMaster(d);
        return true;
    }
    if (k == "beatsync" || k == "beatsync_tempo" || k == "beatsync_phase") {
        const int o = 1 - d;
        const DeckState& other = app->decks[size_t(o)];
        if (press && T && other.track && s.analysis.bpm > 0.0 && other.analysis.bpm > 0.0) {
            if (k != "beatsync_phase") {
                const double target = app->audioEngine().effectiveBpm(o) / app->tempoRatio(d, o);
                if (std::isfinite(target)) setPitchClamped(d, target / s.analysis.bpm - 1.0);
            }
            if (k != "beatsync_tempo") app->sendAudioCommand(d, CmdPhaseAlign, 0.0, o);
        }
        return true;
    }
    if (k == "rate") {
        setRate(d, v);
        return true;
    }
    if (k == "rateRange") {
        if (press) {
            const float range = float(std::clamp(v * 100.0, 2.0, 100.0));
            (d == 0 ? app->settings.pitchRangeA : app->settings.pitchRangeB) = range;
        }
        return true;
    }
    if (startsWith(k, "rate_perm_")) {
        const std::string_view w = k.substr(10);
        if (w == "up" || w == "down" || w == "up_small" || w == "down_small") {
            if (press) {
                if (dc.syncTarget.load(rx) >= 0) s.sync = false;
                const double step = endsWith(w, "_small") ? 0.001 : 0.01;
                setPitchClamped(d, double(s.pitch) + (contains(w, "up") ? step : -step));
            }
            return true;
        }
    }
    if (startsWith(k, "rate_temp_")) {
        const std::string_view w = k.substr(10);
        if (w == "up" || w == "down" || w == "up_small" || w == "down_small") {
            const float step = endsWith(w, "_small") ? 0.01f : 0.04f;
            s.scriptTempRate = press ? (contains(w, "up") ? step : -step) : 0.0f;
            return true;
        }
    }
    if (k == "rate_set_default" || k == "rate_set_zero") {
        if (press) {
            app->setDeckPitch(d, 0.0f);
        }
        return true;
    }
    if (k == "bpm") {
        if (press && s.analysis.bpm > 0.0) setPitchClamped(d, v / s.analysis.bpm - 1.0);
        return true;
    }
    if (k == "keylock") {
        app->setKeyLock(d, press);
        return true;
    }
    if (const int stem = stemIndex(k, "_toggle", "_mute"); stem >= 0) {
        if (press) {
            std::atomic<bool>& m = dc.stemMute[size_t(stem)];
            m.exchange(!m.load(rx));
        }
        return true;
    }
    if (const int stem = stemIndex(k, "_vol", "_volume"); stem >= 0) {
        dc.stemVolume[size_t(stem)].exchange(float(std::clamp(v * 1.5, 0.0, 1.5)));
        return true;
    }
    if (k == "pitch" || k == "pitch_adjust") {
        dc.keyShift.exchange(float(std::clamp(v, -6.0, 6.0)));
        return true;
    }
    if (k == "pitch_up" || k == "pitch_down" || k == "pitch_up_small" || k == "pitch_down_small") {
        if (press) {
            const float step = endsWith(k, "_small") ? 0.1f : 1.0f;
            const float next = dc.keyShift.load(rx) + (startsWith(k, "pitch_up") ? step : -step);
            dc.keyShift.exchange(std::clamp(next, -6.0f, 6.0f));
        }
        return true;
    }
    if (k == "reset_key" || k == "pitch_set_zero" || k == "pitch_adjust_set_default" || k == "pitch_set_default") {
        if (press) dc.keyShift.exchange(0.0f);
        return true;
    }
    if (k == "sync_key") {
        if (press && T) app->matchKey(d);
        return true;
    }
    handled = false;
    return false;
}

// Channel fader, gain and switches.
bool ControllerHost::setDeckMixing(int d, std::string_view k, double v, bool& handled) {
    DeckControls& dc = app->engine.controls[size_t(d)];
    const bool press = v > 0.0;
    handled = true;
    if (k == "volume") dc.fader.exchange(float(deckVolumeCurve().toParameter(v)));
    else if (k == "volume_set_default" || k == "volume_set_one") {
        if (press) dc.fader.exchange(1.0f);
    } else if (k == "volume_set_zero") {
        if (press) dc.fader.exchange(0.0f);
    } else if (k == "pregain") {
        dc.gainDb.exchange(float(std::clamp(20.0 * std::log10(std::max(v, 0.0001)), -12.0, 12.0)));
    } else if (k == "pregain_set_default" || k == "pregain_set_one") {
        if (press) dc.gainDb.exchange(0.0f);
    } else if (k == "pfl") app->setHeadphoneCue(d, press);
    else if (k == "quantize") dc.quantize.exchange(press);
    else if (k == "slip_enabled") dc.slip.exchange(press);
    else if (k == "reverse") dc.reverse.exchange(press);
    else if (k == "reverseroll") {
        dc.reverse.exchange(press);
        dc.slip.exchange(press);
    } else {
        handled = false;
        return false;
    }
    return true;
}

// ---- Per-frame ramps

void ControllerHost::updateRamps(double dt) {
    if (!std::isfinite(dt) || dt < 0.0) dt = 0.0;
    for (int d = 0; d < 2; ++d) {
        DeckState& s = app->decks[size_t(d)];
        const DeckStatus& st = app->engine.status[size_t(d)];
        const Track* t = s.track.get();
        if (!t) {
            s.seekRamp = 0;
            continue;
        }
        const double rate = double(t->sampleRate);
        const double length = double(t->frameCount);
        const bool playing = st.playing.load(rx);
        if (s.seekRamp != 0) {
            const double to = st.position.load(rx) + double(s.seekRamp) * 4.0 * dt * rate;
            app->sendAudioCommand(d, CmdSeek, std::clamp(to, 0.0, length), 0);
        }
        if (s.scriptWheel != 0.0f && !playing) {
            const double to = st.position.load(rx) + double(s.scriptWheel) * 0.4 * dt * rate;
            app->sendAudioCommand(d, CmdSeek, std::clamp(to, 0.0, length), 0);
        }
        if (!s.playWhenLoaded.empty() && s.playWhenLoaded == t->path && !playing) {
            app->togglePlay(d);
            s.playWhenLoaded.clear();
        }
    }
}

} // namespace zol
