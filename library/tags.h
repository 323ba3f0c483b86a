// Tag reading: turns an audio file into a TrackTags record (title, artist, tempo, key, genre,
// rating) from ID3v2/ID3v1 (MP3), Vorbis comments (FLAC, Ogg), RIFF INFO and "id3 " chunks (WAV),
// with the file name as the last source. Only tag regions are read, never the audio.
// Keeps no state; called from the UI, library, loader, stem and cover threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "library/id3v2.h"

namespace zol {

struct TrackTags {
    std::string title;
    std::string artist;
    double bpm = 0.0;
    int32_t key = -1;
    std::string genre;
    int32_t rating = 0;
};

constexpr int kId3v1GenreCount = 148;
extern const std::array<const char*, kId3v1GenreCount> id3v1Genres;

// Largest file readWholeFile gives back.
constexpr int64_t kWholeFileMax = 16777216;

TrackTags readTags(const std::wstring& path);
void applyId3Frames(const std::vector<Id3Tag>& tags, TrackTags& out);
void parseVorbisComments(const uint8_t* bytes, size_t length, TrackTags& out);
int32_t popmToStars(int32_t value);
std::vector<uint8_t> readWholeFile(const std::wstring& path);
int32_t findFlacStart(FILE* file);
int32_t findWavId3Chunk(FILE* file);

// The ID3 genre rule: "(17)", "17", "(17)Rock", "RX", "CR" and free text.
std::string id3GenreText(const std::string& decoded);

} // namespace zol
