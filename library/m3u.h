// M3U playlists: the "#EXTBRUMO:" extension line another tool may write to hand over tempo, grid,
// energy, key, genre and hot cues, export of a library playlist and import of M3U/M3U8 files.
// parseM3uExtrasLine is stateless (any thread); export and import are Library methods.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "library/library_types.h"

namespace zol {

struct M3uExtras {
    bool valid = false;
    double bpm = 0.0;
    double grid = -1.0;
    double energy = 0.0;
    int32_t key = -1;
    std::string genre;
    std::array<double, kHotCueCount> cueTimes{-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    std::array<std::string, kHotCueCount> cueNames;
};

// True when the line (without its line end) is an extension line; out then holds its data.
bool parseM3uExtrasLine(const std::string& line, M3uExtras& out);

// A list's path line made absolute against the list's folder: a "file://" address decoded,
// '\' turned into '/', and ".", ".." and repeated separators resolved.
std::wstring resolveListPath(const std::wstring& line, const std::wstring& listFolder);
// Whether a list line is a stream's address ("http://…", any scheme but "file").
bool isStreamAddress(const std::wstring& line);

// Splits raw list bytes into lines: LF ends a line, a leading UTF-8 BOM and trailing CR/LF are
// dropped, and empty lines are left out.
std::vector<std::string> m3uLines(const std::string& bytes);

} // namespace zol
