// Fingerprints of a file's audio. The current kind is a hash of the bytes that carry the sound,
// every tag block skipped (leading ID3v2 tags and zero fill, a WAV file's chunks other than
// "data", a FLAC file's metadata blocks, an Ogg stream's header packets and page headers, and
// the ID3v1, APEv2, Lyrics3 and ID3v2 tags appended behind MP3 audio), over all of the audio up
// to 8 MiB and 128 windows spread over all of it beyond, with its length. Rewriting, adding or
// removing tags leaves it as it was; other audio (another song, a loop, a re-encode) changes it.
// A damaged or truncated file (a WAV data chunk or an Ogg page running past the end, a FLAC
// file without frames) gets none. Any thread; reads at most about 8 MiB.
#pragma once

#include <cstdint>
#include <string>

namespace zol {

// The kinds of print a record can hold: an older kind (three small windows of the audio bytes,
// kept in libraries written before the current one) and the current one. Prints of two kinds
// never compare: a record's print is compared with the file's print of the record's kind.
constexpr uint8_t kPrintWindows = 1;
constexpr uint8_t kPrintPayload = 2;

// The current kind; 0 when the file cannot be read, holds no audio bytes or is damaged; never 0
// otherwise.
uint64_t audioFingerprint(const std::wstring& path);
// The older kind (a few kilobytes read).
uint64_t windowsFingerprint(const std::wstring& path);
// Of the given kind; 0 for an unknown kind.
uint64_t fingerprintOfKind(const std::wstring& path, uint8_t kind);

} // namespace zol
