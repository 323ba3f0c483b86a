// Key indexes and their texts: Camelot, standard, Spanish and Open Key notations, the parser for
// free key text from tags, playlists and databases, and Camelot-wheel compatibility.
// Key index: 0-11 major keys from C (C, Db, D, Eb, E, F, F#, G, Ab, A, Bb, B), 12-23 the minor
// keys in the same order from C minor, -1 none. Everything here is stateless and callable from
// any thread; the App-taking display overloads (key_display.h) read a setting on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zol {

// Shown for a missing or out-of-range key: an em dash.
inline constexpr const char* kNoKeyText = "\xE2\x80\x94";

// The number of key indexes, and whether a value is one of them (0..23).
inline constexpr int32_t kKeyCount = 24;
inline constexpr bool validKey(int32_t key) { return key >= 0 && key < kKeyCount; }

// Table look-ups; "—" (or -1, false) outside 0..23.
const char* keyNameStandard(int32_t key);   // "C", "Dbm", "F#m" ...
const char* camelotCode(int32_t key);       // "8B", "5A" ...
const char* keyNameSpanish(int32_t key);    // "Do Mayor", "Fa# menor" ...
int32_t camelotNumber(int32_t key);         // 1..12
bool isMajorKey(int32_t key);
int32_t keyFromCamelot(int32_t number, bool major);
std::string openKeyCode(int32_t key);       // "1d" for C, "1m" for A minor
int32_t keyWheelCode(int32_t key);          // 2..25: number * 2 + 1 major, number * 2 minor; -1 none

// The short Spanish form: "Fa# menor" -> "Fa# m", "Fa# Mayor" -> "Fa#".
std::string keyNameShortSpanish(int32_t key);

// The user's notation setting ("keyNotation"): 0 Camelot + Spanish, 1 Camelot only, 2 musical,
// 3 Spanish, 4 two-digit Camelot as in a harmonic-mode display, 5 Open Key. Other values act as 0.
std::string keyNameForNotation(int32_t notation, int32_t key);
std::string keyNameLongForNotation(int32_t notation, int32_t key);
std::string keyNameShortForNotation(int32_t notation, int32_t key);

// Free text ("Am", "8A", "1m", "Fa# menor", "D♭") to a key index; -1 when not recognised.
int32_t parseKeyText(std::string_view text);

// b mixes harmonically with a: same Camelot number, or same letter and neighbouring numbers.
bool keysCompatible(int32_t a, int32_t b);
// b is not compatible with a but becomes so when transposed one semitone up or down.
bool keysCompatibleShifted(int32_t a, int32_t b);

} // namespace zol
