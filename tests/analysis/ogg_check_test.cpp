/*
 * Checks that the lengths inside a Vorbis comment header are verified against the bytes really
 * present. A hand-built packet gives exact offsets to corrupt for the packet-level check. A real
 * encoded file is then patched at the same field, so the file-level check and the full decoder
 * must both refuse it.
 */
#include "analysis/ogg_check.h"
#include "analysis/track_decoder.h"
#include "tests/fixtures/audio_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace zol {
namespace {

using namespace zol::fixtures;

// Builds the packet in wire order: type byte 3, "vorbis", vendor length and text, comment count,
// then a length and text for each comment.
std::vector<uint8_t> commentPacket(const std::string& vendor, const std::vector<std::string>& comments) {
    std::vector<uint8_t> p = {0x03, 'v', 'o', 'r', 'b', 'i', 's'};
    auto put32 = [&](uint32_t v) {
        // Shifting out the low byte first gives little-endian order on any host.
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(static_cast<uint32_t>(vendor.size()));
    p.insert(p.end(), vendor.begin(), vendor.end());
    put32(static_cast<uint32_t>(comments.size()));
    for (const auto& c : comments) {
        put32(static_cast<uint32_t>(c.size()));
        p.insert(p.end(), c.begin(), c.end());
    }
    p.push_back(1);  // framing bit
    return p;
}

// Overwrites four bytes in place, low byte first; at + 4 must not exceed the packet size.
void set32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(OggCheck, CommentPacketLengthsMustStayInsideThePacket) {
    const std::vector<uint8_t> good = commentPacket("Xiph.Org libVorbis", {"TITLE=Uno", "INITIALKEY=Am"});
    EXPECT_TRUE(vorbisCommentPacketSound(good.data(), good.size()));
    const std::vector<uint8_t> empty = commentPacket("", {});
    EXPECT_TRUE(vorbisCommentPacketSound(empty.data(), empty.size()));

    struct Case { const char* what; size_t at; uint32_t value; };
    // The type byte and "vorbis" take 7 bytes, and the vendor text is 18 characters long. The
    // count is therefore at 29 and the first comment length at 33; changing the vendor string
    // moves both.
    const size_t vendorAt = 7, countAt = 7 + 4 + 18, firstLenAt = countAt + 4;
    // The good packet is 64 bytes long. A length of 0xFFFFFFFF added to offset 11 in 32 bits would
    // wrap to 10 and look as if it fitted, so the large values test the arithmetic as well as the
    // limit.
    const Case bad[] = {
        {"vendor past the end", vendorAt, 1000},
        {"vendor length -1", vendorAt, 0xFFFFFFFFu},
        {"count past the end", countAt, 0x7FFFFFFFu},
        {"count as a negative int", countAt, 0x80000001u},
        {"comment past the end", firstLenAt, 0xFEFEFF07u},
    };
    for (const Case& c : bad) {
        std::vector<uint8_t> p = good;
        set32(p, c.at, c.value);
        EXPECT_FALSE(vorbisCommentPacketSound(p.data(), p.size())) << c.what;
    }
    // Twelve bytes hold the vendor length but just one of its 18 characters.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 12);
    EXPECT_FALSE(vorbisCommentPacketSound(cut.data(), cut.size()));
    // Other packets are not judged here.
    const uint8_t setup[] = {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0xFF};
    EXPECT_TRUE(vorbisCommentPacketSound(setup, sizeof setup));
}

TEST(OggCheck, ADamagedCommentHeaderIsRefusedAsADamagedFile) {
    TempDir dir;
    const std::string path = writeAudioFile(dir, "c.ogg", makeSine(440, 1.0, 44100, 2));
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(oggVorbisCommentsSound(path));
    std::vector<uint8_t> bytes = readBytes(path);
    const uint8_t marker[] = {0x03, 'v', 'o', 'r', 'b', 'i', 's'};
    // The other Vorbis headers start with a different type byte, so including the 3 finds the
    // comment header and not the first "vorbis" in the file.
    auto it = std::search(bytes.begin(), bytes.end(), marker, marker + 7);
    ASSERT_NE(it, bytes.end());
    const size_t at = static_cast<size_t>(it - bytes.begin()) + 7;
    uint32_t vendor = 0;
    // memcpy because this offset need not be aligned for a 32-bit read.
    std::memcpy(&vendor, &bytes[at], 4);
    set32(bytes, at + 4 + vendor, 0x7FFFFFF0u);  // the comment count
    ASSERT_TRUE(writeBytes(path, bytes));
    EXPECT_FALSE(oggVorbisCommentsSound(path));
    std::string error;
    EXPECT_FALSE(decodeTrackFile(widen(path), error, nullptr, nullptr));
    EXPECT_EQ(error, "Formato no compatible o archivo dañado. Formatos admitidos: MP3, WAV, FLAC y OGG.");
}

} // namespace
} // namespace zol
