// Rules applied to paths and tracks while they enter the library: which folders never do
// (system, temporary, version-control, stem output folders) and which dance-music style a track
// with a silent genre gets. Stateless; any thread.
#pragma once

#include <string>

namespace zol {

// True when the path lies in a folder that never enters the library.
bool isExcludedPath(const std::wstring& path);

// A style name for the track from keywords in artist, title and file name, else from the tempo;
// empty when nothing fits.
std::string classifyStyle(const std::string& artist, const std::string& title,
                          const std::string& fileName, double bpm);

// Genres that say nothing about the music for the given rule set.
bool genreSaysNothingForNewTrack(const std::string& genre);  // empty, Electronic, Other, Unknown
bool genreSaysNothingAfterLoad(const std::string& genre);    // empty, Electronic, Other
bool genreSaysNothingOnMerge(const std::string& genre);      // empty, Electronic

} // namespace zol
