// Session file: writing the decks and the mixer, and putting them back at start. Every value
// that reaches the engine from the file is held within the range the controls can take, since a
// hand-edited or damaged file must never hand the audio thread a wild gain or an unknown effect.
#include "app/session.h"

#include "platform/utf8.h"
#include "app/app.h"
#include "app/data_dir.h"
#include "app/paths.h"
#include "app/text.h"
#include "decks/deck_rules.h"
#include "platform/background_writer.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include "platform/json_read.h"

namespace zol {

using nlohmann::json;

const char* const kSessionRecoveredText =
    "DJ Brumo Quintes no se cerró bien la última vez: se ha recuperado la sesión (platos en pausa).";

namespace {

// What the controls of a deck and the mixer can take.
constexpr float kPitchLimit = kPitchRangeSteps.back() / 100.0f; // fraction: the widest fader range
constexpr float kKeyShiftLimit = 12.0f;    // semitones
constexpr float kGainMinDb = -24.0f;
constexpr float kGainMaxDb = 12.0f;
constexpr int32_t kLastDeckFx = 20;        // DeckFxType 0..20

constexpr float kDefaultFader = 0.8f;
constexpr float kDefaultFxAmount = 0.5f;
constexpr float kDefaultCrossfader = 0.5f;

// Thrown when the file holds something of the wrong shape; ends the restore where it stands.
struct WrongShape {};

// The value of `key`, or `fallback` when the object does not have it. A value of the wrong type
// throws (nlohmann's own error), which ends the restore as well.
template <class T>
T valueOr(const json& object, const char* key, T fallback) {
    if (!object.is_object()) throw WrongShape{};
    const auto it = object.find(key);
    return it == object.end() ? fallback : it->template get<T>();
}

// Whole numbers are read as doubles first: a value past the 32-bit range must not be converted
// unchecked.
int32_t rangedInt(const json& object, const char* key, int32_t fallback, int32_t lo, int32_t hi) {
    const double v = valueOr<double>(object, key, double(fallback));
    if (!std::isfinite(v)) return fallback;
    return int32_t(std::clamp(v, double(lo), double(hi)));
}

float rangedValue(const json& object, const char* key, float fallback, float lo, float hi) {
    return clampSessionValue(valueOr<double>(object, key, double(fallback)), lo, hi, fallback);
}

json deckObject(const App& app, int d) {
    const DeckState& s = app.decks[size_t(d)];
    const DeckControls& c = app.engine.controls[size_t(d)];
    const auto wide = [](float v) { return double(v); };
    // A restore still loading keeps its place in the file, so that a crash or a close during the
    // load does not forget the deck. Once the deck shows another track, the restore is over (a
    // restored file that failed to load must not shadow the user's next load).
    const bool restoring = s.resumeSeekPos >= 0.0 && !s.resumeSeekPath.empty() &&
                           (s.path.empty() || s.path == s.resumeSeekPath);
    json j = json::object();
    if (restoring) {
        j["path"] = platform::pathToJsonText(s.resumeSeekPath);
        j["pos"] = s.resumeSeekPos;
    } else {
        j["path"] = platform::pathToJsonText(s.path);
        j["pos"] = s.track ? app.deckPosition(d) : 0.0;
    }
    j["pitch"] = wide(s.pitch);
    j["keyLock"] = c.keyLock.load(std::memory_order_relaxed);
    j["keyShift"] = wide(c.keyShift.load(std::memory_order_relaxed));
    j["fader"] = wide(c.fader.load(std::memory_order_relaxed));
    j["gain"] = wide(c.gainDb.load(std::memory_order_relaxed));
    j["eq"] = json::array({wide(c.eqLow.load(std::memory_order_relaxed)), wide(c.eqMid.load(std::memory_order_relaxed)),
                           wide(c.eqHigh.load(std::memory_order_relaxed))});
    j["filter"] = wide(c.filter.load(std::memory_order_relaxed));
    j["pfl"] = c.pfl.load(std::memory_order_relaxed);
    j["fx"] = c.fxType.load(std::memory_order_relaxed);
    j["fxAmount"] = wide(c.fxAmount.load(std::memory_order_relaxed));
    return j;
}

} // namespace

std::wstring sessionPath() { return joinPath(dataDir(), L"sesion.json"); }

std::wstring damagedSessionCopyPath() { return sessionPath() + L".bak"; }

float clampSessionValue(double value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return float(std::clamp(value, double(lo), double(hi)));
}

void App::saveSession(bool clean) {
    if (sessionFileRefused) return;
    json doc = json::object();
    doc["clean"] = clean;
    doc["automixIndex"] = automix.index;
    json list = json::array();
    for (int d = 0; d < 2; ++d) list.push_back(deckObject(*this, d));
    doc["decks"] = std::move(list);
    doc["crossfader"] = double(engine.crossfader.load(std::memory_order_relaxed));
    // Written on the background writer, and only when the text changed (a paused run keeps the
    // same file). Nothing is reported: a file that cannot be written now is tried again at the
    // next save.
    platform::writeFileInBackground(sessionPath(), doc.dump(1, ' ', false, json::error_handler_t::replace));
}

void App::restoreSession() {
    platform::flushBackgroundWrites();
    const std::wstring path = sessionPath();
    std::string bytes;
    DataFileRead how = DataFileRead::Missing;
    if (!readDataFile(path, bytes, kSessionFileLimit, &how)) {
        // A pipe or device under the name is the user's doing: the run leaves it as it is. A
        // file too long to be a session is damaged: kept beside, as a damaged one is.
        sessionFileRefused = how == DataFileRead::Refused;
        if (how == DataFileRead::TooLarge) platform::keepCopyBeside(path, L".bak");
        return;
    }
    bool clean = true;
    try {
        const json doc = platform::parseJson(bytes);
        if (!doc.is_object()) throw WrongShape{};
        // 3. The run's end, the automix place and the crossfader.
        clean = valueOr<bool>(doc, "clean", true);
        automix.index = rangedInt(doc, "automixIndex", 0, 0, INT32_MAX);
        engine.crossfader.exchange(rangedValue(doc, "crossfader", kDefaultCrossfader, 0.0f, 1.0f));
        // 4-5. Each deck: its controls, then its track (loaded paused at the saved place).
        const auto decksMember = doc.find("decks");
        static const json noDecks = json::array();
        const json& decksValue = decksMember != doc.end() ? *decksMember : noDecks;
        if (!decksValue.is_array()) throw WrongShape{};
        for (size_t d = 0; d < 2 && d < decksValue.size(); ++d) {
            const json& e = decksValue[d];
            DeckState& s = decks[d];
            DeckControls& c = engine.controls[d];
            s.pitch = rangedValue(e, "pitch", 0.0f, -kPitchLimit, kPitchLimit);
            c.pitch.exchange(s.pitch);
            c.keyLock.exchange(valueOr<bool>(e, "keyLock", false));
            c.keyShift.exchange(rangedValue(e, "keyShift", 0.0f, -kKeyShiftLimit, kKeyShiftLimit));
            c.fader.exchange(rangedValue(e, "fader", kDefaultFader, 0.0f, 1.0f));
            c.gainDb.exchange(rangedValue(e, "gain", 0.0f, kGainMinDb, kGainMaxDb));
            if (const auto eq = e.find("eq"); eq != e.end() && eq->is_array() && eq->size() == 3) {
                // The three values are checked before any is applied, so a bad one leaves all three.
                const float low = clampSessionValue((*eq)[0].get<double>(), 0.0f, 1.0f, 0.5f);
                const float mid = clampSessionValue((*eq)[1].get<double>(), 0.0f, 1.0f, 0.5f);
                const float high = clampSessionValue((*eq)[2].get<double>(), 0.0f, 1.0f, 0.5f);
                c.eqLow.exchange(low);
                c.eqMid.exchange(mid);
                c.eqHigh.exchange(high);
            }
            c.filter.exchange(rangedValue(e, "filter", 0.0f, -1.0f, 1.0f));
            c.pfl.exchange(valueOr<bool>(e, "pfl", false));
            c.fxType.exchange(rangedInt(e, "fx", 0, 0, kLastDeckFx));
            c.fxAmount.exchange(rangedValue(e, "fxAmount", kDefaultFxAmount, 0.0f, 1.0f));

            const std::wstring track = platform::pathFromJsonText(valueOr<std::string>(e, "path", std::string()));
            if (track.empty() || !platform::fileExists(track)) continue;
            const double pos = valueOr<double>(e, "pos", 0.0);
            s.resumeSeekPath = track;
            s.resumeSeekPos = std::isfinite(pos) && pos > 0.0 ? pos : 0.0;
            loadTrack(unsigned(d), track, true);
        }
    } catch (...) {
        // A file that cannot be read keeps what was applied so far and says nothing; a copy is
        // kept, since the next periodic save writes over it.
        platform::writeFileAtomically(damagedSessionCopyPath(), bytes);
        return;
    }
    // 6.
    if (!clean) setStatus(kSessionRecoveredText, true);
}

} // namespace zol
