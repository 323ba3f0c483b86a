#include "analysis/grid_settle.h"

#include <algorithm>
#include <cmath>

#include "analysis/beat_phase.h"
#include "analysis/tempo_detect.h"
#include "analysis/track_decoder.h"

namespace zol {

namespace {

// Delays tried when an MP3 does not state its own: the decoder delay alone, and with the usual
// encoder padding added (both in frames).
constexpr uint32_t kCommonMp3Delays[2] = {529, 1105};
constexpr double kOffsetTolerance = 0.004;   // s: an anchor this close to an MP3 offset took it
constexpr double kSameVdjAnchor = 0.0005;    // s: a stored VirtualDJ grid still matches
constexpr double kCueMoveLimit = 0.1;        // s: cue points follow a VirtualDJ grid this far
constexpr double kSameVdjTempo = 0.02;       // bpm: tempos this close count as one grid
constexpr double kConfirmTempo = 0.12;       // bpm: a fresh detection confirms an old one
constexpr double kConfirmAnchor = 0.035;     // s
constexpr double kTrustedAnchorMove = 0.06;  // s: an anchor search may move a trusted grid
constexpr double kOnGrid = 0.002;            // s: a cue point counts as sitting on a beat

bool cancelled(const std::atomic<uint8_t>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0;
}

// x wrapped into [-p/2, p/2].
double wrapped(double x, double p) {
    double r = std::fmod(x, p);
    if (r > p / 2) r -= p;
    if (r < -p / 2) r += p;
    return r;
}

// The same grid's anchor within the first bar.
double firstBarAnchor(double x, double bar) { return std::fmod(x + 64.0 * bar, bar); }

bool onGrid(double t, double first, double beat) {
    const double q = (t - first) / beat;
    return std::fabs(q - std::round(q)) * beat < kOnGrid;
}

// Cue points that sat on the old beats move with the grid; the others stay where the user put them.
void shiftCuesOnGrid(Track& track, double d, double first, double beat) {
    if (!(beat > 0.0)) return;
    if (track.cue >= 0.0 && onGrid(track.cue, first, beat)) track.cue = std::max(track.cue + d, 0.0);
    for (double& h : track.hotCues)
        if (h >= 0.0 && onGrid(h, first, beat)) h = std::max(h + d, 0.0);
}

BeatInfo phaseFor(const Track& track, double bpm, const std::atomic<uint8_t>* cancel) {
    return beatInfoForTempo(track.samples.data(), track.frameCount, track.sampleRate, bpm, cancel);
}

BeatInfo detectFor(const Track& track, const GridSettleOptions& options,
                   const std::atomic<uint8_t>* cancel) {
    return detectTempo(track.samples.data(), track.frameCount, track.sampleRate, options.minBpm,
                       options.maxBpm, cancel);
}

// VirtualDJ's grid for the file, checked against the audio and against MP3 decoder offsets.
bool takeOverVdjGrid(Track& track, const std::wstring& path, const GridLookup& lookup,
                     const std::atomic<uint8_t>* cancel) {
    if (track.gridSource == GridUser || cancelled(cancel)) return false;
    ExternalGrid g;
    g.bpm = 0.0;
    g.firstBeat = -1.0;
    if (!lookup(path, g)) return false;
    // Values from another program's database: refuse what no grid can be made of.
    if (!std::isfinite(g.bpm) || !std::isfinite(g.firstBeat)) return false;
    if (!(g.bpm > 30.0) || !(g.firstBeat >= 0.0)) return false;

    const double beat = 60.0 / g.bpm;
    const double bar = 4.0 * beat;
    double phase = std::fmod(g.firstBeat, bar);
    if (phase < 0.0) phase += bar;
    const std::vector<double> offsets = mp3GridOffsets(path, track.sampleRate);

    if (track.gridSource == GridVdjTakenOver && std::fabs(track.bpm - g.bpm) < 1e-6) {
        for (double o : offsets)
            if (std::fabs(wrapped(track.firstBeat - (o + phase), beat)) < kSameVdjAnchor) return false;
    }

    const BeatInfo info = phaseFor(track, g.bpm, cancel);
    if (cancelled(cancel)) return false;
    double a = 0.0;
    if (info.bpm > 0.0)
        a = nearestGridOffset(wrapped(info.firstBeat - phase, beat), offsets, kOffsetTolerance);
    const double newFirst = firstBarAnchor(phase + a, bar);

    if (track.bpm > 0.0 && std::fabs(track.bpm - g.bpm) < kSameVdjTempo) {
        const double d = wrapped(newFirst - track.firstBeat, beat);
        if (std::fabs(d) < kCueMoveLimit) shiftCuesOnGrid(track, d, track.firstBeat, 60.0 / track.bpm);
    }
    track.bpm = g.bpm;
    track.firstBeat = newFirst;
    track.gridKnown = 1;
    track.importedCueMask = 0;
    track.gridSource = GridVdjTakenOver;
    return true;
}

// Codes 2 and 5: the tempo is trusted, only the anchor is searched again.
bool searchAnchor(Track& track, const std::atomic<uint8_t>* cancel) {
    const double s = track.bpm;
    const BeatInfo info = phaseFor(track, s, cancel);
    if (cancelled(cancel)) return false;
    const bool markChecked = track.gridSource == GridTempoTrustedMark7;
    const double beat = 60.0 / s;
    const double d = wrapped(info.firstBeat - track.firstBeat, beat);
    if (info.bpm > 0.0 && std::fabs(d) < kTrustedAnchorMove) {
        shiftCuesOnGrid(track, d, track.firstBeat, beat);
        track.firstBeat = markChecked ? firstBarAnchor(track.firstBeat + d, 4.0 * beat) : info.firstBeat;
    }
    track.gridSource = markChecked ? GridImportChecked : GridDetected;
    return true;
}

} // namespace

std::vector<double> mp3GridOffsets(const std::wstring& path, double sampleRate) {
    std::vector<double> out{0.0};
    if (path.size() < 4 || !(sampleRate > 0.0)) return out;
    std::wstring ext = path.substr(path.size() - 4);
    for (wchar_t& c : ext)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (ext != L".mp3") return out;
    const uint32_t delay = mp3EncoderDelay(path);
    std::vector<uint32_t> delays;
    if (delay != 0) delays.push_back(delay);
    else delays.assign(std::begin(kCommonMp3Delays), std::end(kCommonMp3Delays));
    for (uint32_t v : delays) {
        out.push_back(v / sampleRate);
        out.push_back(-(v / sampleRate));
    }
    return out;
}

double nearestGridOffset(double value, const std::vector<double>& candidates, double tolerance) {
    double best = 1e9, chosen = 0.0;
    for (double c : candidates) {
        const double dist = std::fabs(value - c);
        if (dist < best) {
            best = dist;
            chosen = c;
        }
    }
    return best <= tolerance ? chosen : 0.0;
}

bool settleGrid(Track& track, const std::wstring& path, const GridSettleOptions& options,
                const GridLookup& lookup, const std::atomic<uint8_t>* cancel) {
    bool changed = false;
    if (options.useVdjGrid && lookup) changed = takeOverVdjGrid(track, path, lookup, cancel);

    if (track.gridKnown == 0) {
        const BeatInfo info = detectFor(track, options, cancel);
        if (cancelled(cancel)) return changed;
        track.bpm = info.bpm;
        track.firstBeat = info.firstBeat;
        track.gridKnown = 1;
        track.gridSource = GridDetected;
        return true;
    }

    switch (track.gridSource) {
    case GridAnalysedEarlier: {
        const double s = track.bpm;
        if (!(s > 0.0)) return changed;
        const BeatInfo info = detectFor(track, options, cancel);
        if (cancelled(cancel)) return changed;
        // Whichever of the detected tempo, its double or its half lies nearest the stored one.
        const double d = info.bpm;
        const double c1 = std::fabs(d - s) > std::fabs(2.0 * d - s) ? 2.0 * d : d;
        const double c = std::fabs(c1 / 2.0 - s) < std::fabs(c1 - s) ? c1 / 2.0 : c1;
        if (d > 0.0 && std::fabs(c - s) < kConfirmTempo) {
            const double beat = 60.0 / c;
            const double shift = wrapped(info.firstBeat - track.firstBeat, beat);
            if (std::fabs(shift) < kConfirmAnchor) {
                track.bpm = c;
                track.firstBeat = firstBarAnchor(track.firstBeat + shift, 4.0 * beat);
            }
        }
        track.gridSource = GridTempoTrusted;
        changed = true;
        if (track.bpm > 0.0 && !cancelled(cancel)) searchAnchor(track, cancel);
        return changed;
    }
    case GridTempoTrusted:
    case GridTempoTrustedMark7:
        if (!(track.bpm > 0.0) || cancelled(cancel)) return changed;
        return searchAnchor(track, cancel) || changed;
    case GridVdjImported: {
        const double s = track.bpm;
        if (!(s > 0.0) || cancelled(cancel)) return changed;
        const BeatInfo info = phaseFor(track, s, cancel);
        if (cancelled(cancel)) return changed;
        if (info.bpm > 0.0) {
            const double beat = 60.0 / s;
            const double c = nearestGridOffset(wrapped(info.firstBeat - track.firstBeat, beat),
                                               mp3GridOffsets(path, track.sampleRate), kOffsetTolerance);
            if (c != 0.0) {
                track.firstBeat = firstBarAnchor(track.firstBeat + c, 4.0 * beat);
                for (int i = 0; i < 8; ++i)
                    if ((track.importedCueMask >> i) & 1u && track.hotCues[i] >= 0.0)
                        track.hotCues[i] = std::max(track.hotCues[i] + c, 0.0);
            }
        }
        track.importedCueMask = 0;
        track.gridSource = GridImportChecked;
        return true;
    }
    default:
        return changed;
    }
}

} // namespace zol
