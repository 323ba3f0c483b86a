// The one path module: every join, parent, absolute test and comparison of the program's wide
// paths goes through here. Paths are '/'-separated; names taken from elsewhere may still hold
// '\', which the name and extension helpers treat as a separator too. Any thread may call these.
#pragma once

#include <string>

namespace zol {

// Last component: everything after the last '/' or '\' (empty when the path ends in one).
std::wstring fileNameOf(const std::wstring& path);

// Extension with its dot, ASCII capitals lowered; empty when there is no dot in the last component.
std::wstring lowerExtension(const std::wstring& path);

// True for ".mp3", ".wav", ".flac", ".ogg" exactly (pass the result of lowerExtension).
bool isAudioFile(const std::wstring& extension);

// a + "/" + b, without doubling a separator; b alone when a is empty.
std::wstring joinPath(const std::wstring& a, const std::wstring& b);

// Everything before the last separator ("/" for a file in the root, empty for a bare name).
std::wstring parentPath(const std::wstring& path);

bool isAbsolutePath(const std::wstring& path);

// Two paths name the same folder: trailing "/" are dropped while the path is longer than one
// character, then the rest compares exactly (Linux file systems are case-sensitive).
bool samePath(const std::wstring& a, const std::wstring& b);

} // namespace zol
