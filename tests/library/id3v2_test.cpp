/*
 * Builds ID3v2 tags in memory, stores them as files in the test's music folder and checks what the
 * reader makes of them. The bytes come from an Id3TagLayout through buildId3v2, are sometimes
 * altered by hand, and go through readAll to readId3v2Tag. The tags that come back are walked
 * frame by frame and their text decoded to UTF-8. The last test calls the text and unsync helpers
 * directly on small byte arrays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "library/id3v2.h"
#include "library/tags.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;

class Id3Test : public testing::LibraryTestBase {
protected:
    std::vector<Id3Tag> readAll(const std::string& name, const Bytes& bytes, int32_t offset = 0) {
        put(name, bytes);
        FILE* f = std::fopen(music.file(name).c_str(), "rb");
        EXPECT_NE(f, nullptr);
        auto tags = readId3v2Tag(f, offset);
        std::fclose(f);
        return tags;
    }
    std::string firstText(const Id3Tag& tag, const std::string& id) {
        for (const Id3Frame& fr : listId3Frames(tag))
            if (fr.id == id) return decodeId3Text(tag, fr);
        return "<none>";
    }
};

TEST_F(Id3Test, VersionsAndEncodingsDecodeToUtf8) {
    struct Case { int version; uint8_t encoding; const char* id; std::string text; };
    const Case cases[] = {
        {2, 0, "TT2", "Caf\xC3\xA9"}, {2, 1, "TT2", "A\xC3\xB1o"},
        {3, 0, "TIT2", "Se\xC3\xB1or"}, {3, 1, "TIT2", "A\xC3\xB1o"}, {3, 2, "TIT2", "\xE2\x82\xAC uro"},
        {4, 3, "TIT2", "\xE6\x97\xA5\xE6\x9C\xAC"}, {4, 1, "TIT2", "\xF0\x9F\x8E\xB5 nota"},
    };
    for (const Case& c : cases) {
        Id3TagLayout layout;
        layout.version = c.version;
        // The trailing blanks, CR and LF are stored with the text but must be gone after decoding,
        // whatever the encoding.
        layout.frames.push_back({c.id, id3TextBody(c.text + "  \r\n", c.encoding)});
        auto tags = readAll("v.mp3", buildId3v2(layout));
        ASSERT_EQ(tags.size(), 1u) << c.version;
        EXPECT_EQ(tags[0].version, c.version);
        EXPECT_EQ(firstText(tags[0], c.id), c.text) << int(c.encoding);
    }
}

TEST_F(Id3Test, UnsyncV3AndV4FrameFlags) {
    // Latin-1 "ÿ" (0xFF) followed by a byte >= 0xE0 forces an unsync pair in the stored tag.
    Bytes body{0, 'x', 0xFF, 0xE9, 'y'};
    Id3TagLayout v3;
    v3.version = 3;
    v3.unsync = true;
    v3.frames.push_back({"TIT2", body});
    Bytes stored = buildId3v2(v3);
    const Bytes pair{0xFF, 0x00};
    // Makes sure the stored tag really holds an inserted zero; otherwise the decoding check would
    // pass without any unsync being undone.
    ASSERT_NE(std::search(stored.begin(), stored.end(), pair.begin(), pair.end()), stored.end());
    auto tags = readAll("u3.mp3", stored);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(firstText(tags[0], "TIT2"), "x\xC3\xBF\xC3\xA9y");

    // v4: per-frame unsync flag and the data length indicator.
    Bytes text = id3TextBody("Largo", 0);
    // The indicator is four bytes of seven bits each; a length below 128 is the same single byte
    // in that form as in a plain integer.
    Bytes dli{0, 0, 0, uint8_t(text.size())};
    append(dli, text);
    Id3TagLayout v4;
    v4.version = 4;
    v4.frames.push_back({"TIT2", dli, 0, 0x01});
    v4.frames.push_back({"TPE1", unsyncBytes(Bytes{0, 'a', 0xFF, 0xF0}), 0, 0x02});
    // 0x08 marks a compressed frame and 0x04 an encrypted one. Both stay in the list, but their
    // text comes back empty instead of as raw bytes.
    v4.frames.push_back({"TALB", id3TextBody("zip", 0), 0, 0x08});
    v4.frames.push_back({"TCON", id3TextBody("enc", 0), 0, 0x04});
    tags = readAll("u4.mp3", buildId3v2(v4));
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(firstText(tags[0], "TIT2"), "Largo");
    EXPECT_EQ(firstText(tags[0], "TPE1"), "a\xC3\xBF\xC3\xB0");
    EXPECT_EQ(firstText(tags[0], "TALB"), "");
    EXPECT_EQ(firstText(tags[0], "TCON"), "");
}

TEST_F(Id3Test, V4PlainSizesExtendedHeaderAndLowerCaseId) {
    Id3TagLayout layout;
    layout.version = 4;
    layout.plainSizesV4 = true;
    layout.extendedHeader = true;
    layout.frames.push_back({"TIT2", id3TextBody(std::string(200, 'a'), 0)}); // size byte >= 0x80
    // This frame is found only if the walk stepped over the first one by its plain size. Reading
    // that size as seven-bit groups would land elsewhere.
    layout.frames.push_back({"TPE1", id3TextBody("B", 0)});
    auto tags = readAll("plain.mp3", buildId3v2(layout));
    ASSERT_EQ(tags.size(), 1u);
    auto frames = listId3Frames(tags[0]);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(firstText(tags[0], "TPE1"), "B");

    Id3TagLayout bad;
    bad.version = 3;
    bad.frames.push_back({"TIT2", id3TextBody("keep", 0)});
    // One lower-case letter in the id ends the walk, so the valid TALB after it is lost too.
    bad.frames.push_back({"TpE1", id3TextBody("lost", 0)});
    bad.frames.push_back({"TALB", id3TextBody("lost", 0)});
    tags = readAll("lower.mp3", buildId3v2(bad));
    ASSERT_EQ(tags.size(), 1u);
    frames = listId3Frames(tags[0]);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, "TIT2");
}

TEST_F(Id3Test, ZeroFillBetweenTagsAndAppendedTagWithFooter) {
    Id3TagLayout a, b;
    a.version = 3;
    a.frames.push_back({"TIT2", id3TextBody("Primera", 0)});
    b.version = 4;
    b.frames.push_back({"TPE1", id3TextBody("Segunda", 0)});
    Bytes file = buildId3v2(a);
    file.insert(file.end(), 300, 0);
    append(file, buildId3v2(b));
    append(file, fakeMpegAudio(2000));
    auto tags = readAll("two.mp3", file);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(firstText(tags[1], "TPE1"), "Segunda");

    Bytes garbage = buildId3v2(a);
    // Unlike the zero fill above, three non-zero bytes end the search, and the second tag is not
    // reached.
    append(garbage, Bytes{1, 2, 3});
    append(garbage, buildId3v2(b));
    EXPECT_EQ(readAll("garbage.mp3", garbage).size(), 1u);

    Id3TagLayout tail;
    tail.version = 4;
    tail.footer = true;
    tail.frames.push_back({"TIT2", id3TextBody("Al final", 0)});
    // The appended tag must be found from the end of the file, both when it is last and when an
    // ID3v1 block follows it.
    for (bool withV1 : {false, true}) {
        Bytes f = buildId3v2(a);
        append(f, fakeMpegAudio(3000));
        append(f, buildId3v2(tail));
        if (withV1) append(f, buildId3v1("v1", "v1", 17));
        tags = readAll("tail.mp3", f);
        ASSERT_EQ(tags.size(), 2u) << withV1;
        EXPECT_EQ(firstText(tags[1], "TIT2"), "Al final");
        EXPECT_EQ(tags[1].totalSize, int32_t(buildId3v2(tail).size()));
        // From another offset the end of the file is not examined.
        EXPECT_EQ(readAll("tail.mp3", f, 5).size(), 0u);
    }
}

TEST_F(Id3Test, DamagedHeadersAndHugeSizesAreRefusedWithoutLargeAllocations) {
    Id3TagLayout a;
    a.version = 3;
    a.frames.push_back({"TIT2", id3TextBody("T", 0)});
    Bytes t = buildId3v2(a);
    Bytes huge = t;
    // Each size byte carries seven bits: 0x23 << 21 is 73,400,320.
    huge[6] = 0x23; huge[7] = 0x00; huge[8] = 0x00; huge[9] = 0x00; // 70 MiB
    EXPECT_TRUE(readAll("huge.mp3", huge).empty());
    Bytes past = t;
    past[6] = 0x1F; past[7] = 0x7F; // ~64 MiB claimed, a few bytes held: short read accepted
    auto tags = readAll("past.mp3", past);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_LT(tags[0].data.size(), 100u);
    Bytes rev = t;
    // 0xFF is not a valid revision byte, so the header is not taken for a tag.
    rev[4] = 0xFF;
    EXPECT_TRUE(readAll("rev.mp3", rev).empty());
    // A frame claiming gigabytes ends the walk, keeps what came before.
    Id3TagLayout g;
    g.version = 3;
    g.frames.push_back({"TIT2", id3TextBody("ok", 0)});
    Bytes gb = buildId3v2(g);
    Bytes frame = bytesOf("TPE1");
    // Four size bytes, two flag bytes, then a body of just two bytes: the encoding and one letter.
    frame.insert(frame.end(), {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 'x'});
    gb.insert(gb.end(), frame.begin(), frame.end());
    // The header's size leaves out its own ten bytes. It is rewritten in seven-bit groups so that
    // the added frame lies inside the tag and the walk meets it.
    uint32_t size = uint32_t(gb.size() - 10);
    gb[6] = (size >> 21) & 0x7F; gb[7] = (size >> 14) & 0x7F; gb[8] = (size >> 7) & 0x7F; gb[9] = size & 0x7F;
    tags = readAll("gb.mp3", gb);
    ASSERT_EQ(tags.size(), 1u);
    bool clean = true;
    auto frames = walkId3Frames(tags[0], false, clean);
    EXPECT_FALSE(clean);
    ASSERT_EQ(frames.size(), 1u);
}

TEST(Id3Text, HelpersFollowTheirRules) {
    // The two ends differ: leading spaces go but a leading tab stays, while blanks, tabs, line
    // ends and zeros all go from the end.
    EXPECT_EQ(trimTagText("  \tA b \t\r\n"), "\tA b");
    EXPECT_EQ(trimTagText(std::string("x\0\0", 3)), "x");
    const uint8_t latin[] = {'N', 0xF1, 0, 'z'};
    EXPECT_EQ(latin1ToUtf8(latin, 4), "N\xC3\xB1");
    const uint8_t odd[] = {'A', 0, 'B'};
    // Units are little-endian here: 'A', 0 is U+0041, and the odd last byte is dropped.
    EXPECT_EQ(utf16BytesToUtf8(odd, 3, false), "A");
    const uint8_t lone[] = {0x00, 0xD8, 'a', 0};
    // 0xD800 has no low surrogate after it, so it becomes U+FFFD and the following letter is still
    // read.
    EXPECT_EQ(utf16BytesToUtf8(lone, 4, false), "\xEF\xBF\xBD" "a");
    const uint8_t u[] = {0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0xFF};
    auto r = removeId3Unsync(u, sizeof u);
    // Only a zero right after 0xFF is removed: FF 00 gives FF, the next FF stands, FF 00 gives FF,
    // then 01 and the final FF pass unchanged.
    EXPECT_EQ(r, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x01, 0xFF}));
}

} // namespace
} // namespace zol
