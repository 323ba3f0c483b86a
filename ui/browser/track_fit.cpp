// Tempo and key fit of table rows, system list names and the block move of playlist entries.
#include "ui/browser/track_fit.h"

#include "analysis/key_notation.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

// Tighter than the tolerance for keys below: the BPM colour marks tracks that nearly match, while
// the key level accepts a larger tempo change.
constexpr double kBpmColourTolerance = 0.02;
constexpr double kKeyTempoTolerance = 0.06;

}  // namespace

const char* keyFitText(KeyFit fit) {
    switch (fit) {
    case KeyFit::Green:
        return "VERDE · Mezcla armónica perfecta (misma clave, ±1 o relativa + BPM compatible)";
    case KeyFit::Blue:
        return "AZUL · Subida de energía (+2, +7 semitono o cambio diagonal)";
    case KeyFit::Amber:
        return "ÁMBAR · Tono compatible o cercano (requiere ajustar BPM o puente)";
    case KeyFit::Clash:
        return "Choque armónico con el plato activo";
    case KeyFit::None:
        break;
    }
    return "";
}

// Treats half and double time as the same tempo: 174 against 87 gives 2.0, folded to 1.0. The
// caller must rule out a deck tempo of 0.
double foldedTempoRatio(double rowBpm, double deckBpm) {
    double q = rowBpm / deckBpm;
    if (q > 1.5) q *= 0.5;
    else if (q < 0.75) q *= 2.0;
    return q;
}

bool tempoFits(double rowBpm, double deckBpm) {
    // Written as negated comparisons so that NaN is rejected too. Against 126, a row at 128 gives
    // 1.016 and fits; 130 gives 1.032 and does not.
    if (!(rowBpm > 0.0) || !(deckBpm > 0.0)) return false;
    return std::fabs(foldedTempoRatio(rowBpm, deckBpm) - 1.0) <= kBpmColourTolerance;
}

KeyFit keyFitAgainst(int32_t deckKey, double deckBpm, int32_t rowKey, double rowBpm) {
    if (!validKey(deckKey) || !validKey(rowKey)) return KeyFit::None;
    const int32_t cA = camelotNumber(deckKey), cB = camelotNumber(rowKey);
    const bool mA = isMajorKey(deckKey), mB = isMajorKey(rowKey);
    // Shortest signed step around the 12-hour wheel. From 12 to 1 the difference is -11, which
    // becomes +1.
    int32_t e = (cB - cA) % 12;
    if (e > 6) e -= 12;
    if (e < -6) e += 12;
    bool tempoOk = true;
    if (deckBpm > 0.0 && rowBpm > 0.0)
        tempoOk = std::fabs(foldedTempoRatio(rowBpm, deckBpm) - 1.0) <= kKeyTempoTolerance;
    const bool perfect = (mA == mB && (e >= -1 && e <= 1)) || (mA != mB && e == 0);
    if (perfect) return tempoOk ? KeyFit::Green : KeyFit::Amber;
    // On the wheel -5 is the same step as +7. The two mixed cases are the diagonals: up one from
    // minor to major, down one from major to minor.
    const bool energy = (mA == mB && (e == 2 || e == -5)) || (!mA && mB && e == 1) || (mA && !mB && e == -1);
    if (energy) return tempoOk ? KeyFit::Blue : KeyFit::Amber;
    return keysCompatibleShifted(deckKey, rowKey) ? KeyFit::Amber : KeyFit::Clash;
}

bool isSystemPlaylistName(const std::string& name) {
    if (name == "Automix" || name == "Sidelist" || name == "Favoritos" || name == "Grabaciones") return true;
    return name.rfind("Historial ", 0) == 0;
}

int32_t moveListEntries(std::vector<std::wstring>& entries, int32_t target, std::vector<int32_t> moved) {
    // Tested before anything is changed: a block cannot be placed relative to one of its own
    // entries.
    if (std::find(moved.begin(), moved.end(), target) != moved.end()) return -1;
    // Positions the list no longer has (it was shortened since the drag began) take no part,
    // also not in the count below the target.
    const int32_t size = int32_t(entries.size());
    std::erase_if(moved, [&](int32_t p) { return p < 0 || p >= size; });
    if (moved.empty()) return -1;
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    std::vector<std::wstring> block;
    for (int32_t p : moved) block.push_back(entries[size_t(p)]);
    // Erasing from the highest position down keeps the lower positions valid.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) entries.erase(entries.begin() + *it);
    const int32_t below = int32_t(std::count_if(moved.begin(), moved.end(), [&](int32_t p) { return p < target; }));
    // The target shifts down by the entries removed before it. Moving 0 and 1 of A B C D E to
    // target 3 gives 3 - 2 + 1 = 2, hence C D A B E.
    int32_t n = target - below + (moved.front() < target ? 1 : 0);
    n = std::clamp(n, 0, int32_t(entries.size()));
    entries.insert(entries.begin() + n, block.begin(), block.end());
    return n;
}

}  // namespace zol
