// Cover art of a track: the assigned cover file, pictures embedded in the tags (ID3v2 APIC/PIC,
// APEv2, FLAC PICTURE, Ogg METADATA_BLOCK_PICTURE/COVERART), then image files beside the track
// and VirtualDJ's cover cache (cover_files.h). Only tag regions are read, never the audio.
// Keeps no state; called by the cover workers at once, coverCachePath also on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/id3v2.h"

namespace zol {

// Image bytes (empty when none) and, when a picture is returned, where it came from.
std::vector<uint8_t> findCoverArt(const std::wstring& path, std::string* source);

// dataDir + "/caratulas/" + FNV-1a 64 of the folded path + ".img".
std::wstring coverCachePath(const std::wstring& path);
// The hash behind coverCachePath: '/' turned into '\', letters lowered, UTF-8, FNV-1a 64.
uint64_t coverPathHash(const std::wstring& path);

std::vector<uint8_t> extractId3Picture(const std::vector<Id3Tag>& tags, std::string* source);
std::vector<uint8_t> parseFlacPicture(const uint8_t* bytes, size_t length, uint32_t* pictureType);
std::vector<uint8_t> decodeBase64(const std::string& text);
bool isImageData(const uint8_t* bytes, size_t length);
std::string imageFormatName(const std::vector<uint8_t>& bytes);
std::string foldAccents(const std::wstring& name);
bool isImageExtension(const std::wstring& extension);
std::wstring toLowerWide(const std::wstring& s);

} // namespace zol
