/*
 * Averages the waveform cells over each bar of the beat grid and sorts the bars into classes by
 * comparing them with levels taken from the track itself. refreshDeckOverview compares the stored
 * key and, on a change, clears the whole result before analyse fills it; analyse may give up
 * early, which leaves the structure empty. overviewColumns builds pixel columns on demand and
 * looks them up by width alone, so refreshDeckOverview has to run first for the same track, or
 * columns of the previous one would be returned.
 */
#include "ui/decks/deck_overview.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

// Compares control blocks without locking. Two empty pointers count as equal, so the result for an
// empty deck is cached as well.
bool sameOwner(const std::weak_ptr<Track>& a, const std::shared_ptr<Track>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// Exact equality that also holds between two NaNs, so an unusable value does not recompute
// every frame.
bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void analyse(DeckOverview& o, const Track& t, double bpm, double firstBeat) {
    const std::vector<WaveformCell>& cells = t.waveform;
    if (cells.empty() || !(bpm > 0.0) || !std::isfinite(bpm) || !std::isfinite(firstBeat)) return;
    // Four beats of 60 / bpm seconds: 2 s at 120 BPM.
    const double barLength = 240.0 / bpm;
    const double rate = double(t.sampleRate);
    const double duration = rate > 0.0 ? double(t.frameCount) / rate : 0.0;
    // Bar numbers go to integers only once they are known to be in range.
    const double firstBarD = std::floor(-firstBeat / barLength);
    // At 120 BPM with the first beat at 0.5 s and a length of 60 s, the bars run from floor(-0.25)
    // = -1 to floor(29.75) = 29, which makes 31 bars.
    const double lastBarD = std::floor((duration - firstBeat) / barLength);
    if (!std::isfinite(firstBarD) || !std::isfinite(lastBarD)) return;
    const double countD = lastBarD - firstBarD;
    if (!(countD >= 0.0) || countD > double(kMaxOverviewBars - 1)) return;
    if (std::fabs(firstBarD) > 1e9 || std::fabs(lastBarD) > 1e9) return;
    const int32_t firstBar = int32_t(firstBarD);
    const int32_t count = int32_t(countD);
    const size_t bars = size_t(count) + 1;

    std::vector<float> kick(bars, 0.0f), loud(bars, 0.0f);
    const double cellCount = double(cells.size());
    for (size_t j = 0; j < bars; ++j) {
        const double start = double(firstBar + int64_t(j)) * barLength + firstBeat;
        // One cell spans 128 frames. A bar that starts before the track gets a negative index
        // here, raised to 0 below.
        double a = std::trunc(start * rate / 128.0);
        double b = std::trunc((start + barLength) * rate / 128.0);
        if (a < 0.0) a = 0.0;
        if (b > cellCount) b = cellCount;
        // A bar without cells keeps its zero levels and so ends up quiet.
        if (!(a < b)) continue;
        const size_t first = size_t(a), end = size_t(b);
        double sk = 0.0, sl = 0.0;
        for (size_t c = first; c < end; ++c) {
            sk += cells[c].low;
            sl += cells[c].rms;
        }
        const double n = double(end - first);
        kick[j] = float(sk / n);
        loud[j] = float(sl / n);
    }
    // The floor keeps the thresholds above zero for a silent track.
    float loudMax = 0.001f;
    for (float l : loud) loudMax = std::max(loudMax, l);

    std::vector<float> audible;
    audible.reserve(bars);
    for (size_t j = 0; j < bars; ++j)
        if (loud[j] > 0.15f * loudMax) audible.push_back(kick[j]);
    if (audible.size() < 8) return;
    std::sort(audible.begin(), audible.end());
    // The 70th percentile of the audible bars: of ten sorted values, the one at index 7. A few
    // extreme bars hardly move it.
    const float reference = audible[size_t(double(audible.size()) * 0.7)];
    if (reference <= 1.0f) return;

    o.firstBar = firstBar;
    o.barClass.assign(bars, kBarNormal);
    for (size_t j = 0; j < bars; ++j) {
        // Quiet is tested first and wins whatever the kick level. With a reference of 100, a
        // louder bar is a break below 38.
        if (loud[j] < 0.06f * loudMax) o.barClass[j] = kBarQuiet;
        else if (kick[j] < 0.38f * reference) o.barClass[j] = kBarBreak;
    }
    size_t i = 0;
    while (i < bars) {
        if (o.barClass[i] != kBarBreak) {
            ++i;
            continue;
        }
        size_t e = i + 1;
        while (e < bars && o.barClass[e] == kBarBreak) ++e;
        // Gaps of up to three bars count as fills and become normal again; four or more remain a
        // break.
        if (e - i <= 3) {
            std::fill(o.barClass.begin() + std::ptrdiff_t(i), o.barClass.begin() + std::ptrdiff_t(e), kBarNormal);
            i = e;
            continue;
        }
        if (e == bars) break;
        // Returning to normal is not enough. With a reference of 100 the bar needs a kick of 60,
        // and a break at the very first bar yields no drop.
        if (o.barClass[e] == kBarNormal && kick[e] >= 0.6f * reference && i > 0)
            o.drops.push_back(firstBar + int32_t(e));
        i = e;
    }
}

}  // namespace

bool refreshDeckOverview(DeckOverview& o, const std::shared_ptr<Track>& track, double bpm, double firstBeat) {
    if (o.keyed && sameOwner(o.track, track) && sameValue(o.bpm, bpm) && sameValue(o.firstBeat, firstBeat))
        return false;
    // Cleared before analyse because its early returns write nothing.
    o.firstBar = 0;
    o.barClass = {};
    o.drops = {};
    for (WaveformColumns& c : o.columns) c = WaveformColumns{};
    o.nextColumnSlot = 0;
    o.track = track;
    o.keyed = true;
    o.bpm = bpm;
    o.firstBeat = firstBeat;
    if (track) analyse(o, *track, bpm, firstBeat);
    return true;
}

WaveformColumns& overviewColumns(DeckOverview& o, const Track* track, int32_t width) {
    for (WaveformColumns& c : o.columns)
        if (c.width == width && !c.low.empty()) return c;
    // Three widths are kept in rotation; a fourth replaces the oldest slot, and with it the
    // contents behind a reference returned earlier.
    const int32_t slot = std::clamp(o.nextColumnSlot, 0, 2);
    o.nextColumnSlot = (slot + 1) % 3;
    WaveformColumns& c = o.columns[size_t(slot)];
    static const std::vector<WaveformCell> none;
    buildWaveformColumns(c, track ? track->waveform : none, width);
    return c;
}

}  // namespace zol
