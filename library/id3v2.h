// ID3v2 tag reader (versions 2.2, 2.3, 2.4): finds the leading tags of an open file (stepping
// over zero fill) and one tag appended at its end, lists frames, undoes unsynchronisation and
// per-frame flags, and decodes text frames to UTF-8. Keeps no state; any thread, each call on
// the caller's own open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zol {

struct Id3Tag {
    int32_t version = 0;       // 2, 3 or 4
    uint8_t flags = 0;         // header flag byte
    std::vector<uint8_t> data; // body after the 10-byte header (re-synchronised for v2/v3)
    size_t frameStart = 0;     // past an extended header
    int32_t totalSize = 0;     // bytes in the file: size + 10 (+10 with a v4 footer)
};

struct Id3Frame {
    std::string id;
    uint64_t dataOffset = 0; // body offset within Id3Tag::data
    uint32_t size = 0;
    uint8_t formatFlags = 0; // header byte 9 for v3/v4, 0 for v2
};

enum class FileOrigin { Start, End };

// Bodies past this size are refused: no real tag is that large, and it bounds the allocation.
constexpr uint32_t kId3MaxBody = 0x4000000; // 64 MiB

std::vector<Id3Tag> readId3v2Tag(FILE* file, int32_t offset);
bool readId3TagAt(FILE* file, int32_t offset, Id3Tag& tag);
std::vector<Id3Frame> listId3Frames(const Id3Tag& tag);
std::vector<Id3Frame> walkId3Frames(const Id3Tag& tag, bool synchsafeSizes, bool& cleanEnd);
bool id3FrameData(const Id3Tag& tag, const Id3Frame& frame, std::vector<uint8_t>& out);
std::string decodeId3Text(const Id3Tag& tag, const Id3Frame& frame);

std::vector<uint8_t> removeId3Unsync(const uint8_t* bytes, size_t length);
std::string trimTagText(const std::string& text);
std::string latin1ToUtf8(const uint8_t* bytes, size_t length);
std::string utf16BytesToUtf8(const uint8_t* bytes, size_t length, bool bigEndian);

// Seeks (from the start, or backwards from the end) and reads up to length bytes; the result
// holds what was actually read, empty when the seek fails. Never allocates more than the file holds.
std::vector<uint8_t> readFileRange(FILE* file, int32_t offset, size_t length, FileOrigin origin);

} // namespace zol
