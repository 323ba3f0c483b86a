// Separated songs as the interface sees them: one folder per song under the stems folder with a
// FLAC file per stem and an "info.json", read back into StemSong records, and the display names
// of the stems. Stateless helpers; the listing itself is StemSeparator::listSongs (UI thread).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zol {

struct StemSong {
    std::wstring folder;
    std::wstring source;
    std::string title;
    std::string model;
    int64_t created = 0;             // seconds since 1970-01-01 UTC
    std::vector<std::string> stems;  // names whose FLAC exists, in kStemNames order
};

inline constexpr std::array<const char*, 6> kStemNames = {"voz", "bateria", "bajo", "guitarra", "piano", "otros"};

// "Voz", "Batería", ... for the stem names and "instrumental"; "Pista" for anything else.
std::string stemDisplayName(const std::string& name);

// Reads one song folder; false when it has no readable "info.json" of the right shape or no stem.
bool readStemSong(const std::wstring& folder, StemSong& out);

// 64-bit FNV-1a over the bytes, started from the separator's own basis, as 16 hex digits.
std::string stemJobId(const std::string& key);

// True when `folder` names a direct entry of `stemsDir`: the same parent once "." and empty
// components are dropped, no ".." anywhere, and a non-empty last name.
bool isInsideStemsDir(const std::wstring& folder, const std::wstring& stemsDir);

} // namespace zol
