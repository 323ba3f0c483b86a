/*
 * Checks how readTags fills a TrackTags from generated MP3, FLAC, Ogg and WAV files. Most tests
 * build the bytes with the fixture helpers, store them with put and compare the fields read back.
 * Where a file has several sources, the first one to give a field keeps it and a later one fills
 * what is still empty, down to the file name. The genre and rating rules are also called directly
 * with tables of values, and one test damages files at random to check that the results stay in
 * range.
 */
#include <gtest/gtest.h>

#include "analysis/key_notation.h"
#include "library/tags.h"
#include "library/text_codec.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;

class TagsTest : public testing::LibraryTestBase {
protected:
    Bytes id3(int version, std::vector<Id3FrameLayout> frames) {
        Id3TagLayout s;
        s.version = version;
        s.frames = std::move(frames);
        return buildId3v2(s);
    }
    // The tag goes in front of the audio, so whatever a test appends to the result lies behind the
    // audio, where trailing tags are looked for.
    Bytes mp3(const Bytes& tag) {
        Bytes b = tag;
        append(b, fakeMpegAudio(1500));
        return b;
    }
};

TEST_F(TagsTest, Mp3ReadsEveryFieldFromId3v23) {
    // The number after each text is the ID3 encoding byte: 0 is Latin-1, 1 is UTF-16 with a byte
    // order mark, 2 is UTF-16BE and 3 is UTF-8. Whatever the encoding, the fields come back as
    // UTF-8.
    Bytes f = mp3(id3(3, {{"TIT2", id3TextBody("Noche", 1)}, {"TPE1", id3TextBody("DJ Ñu", 0)},
                          {"TBPM", id3TextBody(" 124.5xyz", 0)}, {"TKEY", id3TextBody("8A", 0)},
                          {"TCON", id3TextBody("(35)", 0)}, {"POPM", id3PopmBody("a@b", 128)}}));
    TrackTags t = readTags(put("x.mp3", f));
    EXPECT_EQ(t.title, "Noche");
    EXPECT_EQ(t.artist, "DJ \xC3\x91u");
    EXPECT_DOUBLE_EQ(t.bpm, 124.5);
    EXPECT_EQ(t.key, parseKeyText("8A"));
    // Without this, two failed parses with the same negative result would pass as equal keys.
    EXPECT_GE(t.key, 0);
    EXPECT_EQ(t.genre, "House");
    EXPECT_EQ(t.rating, 3);
}

TEST_F(TagsTest, Id3v22AndV24AndLeadingTagWins) {
    TrackTags t = readTags(put("v22.mp3", mp3(id3(2, {{"TT2", id3TextBody("Dos", 0)}, {"TP1", id3TextBody("Art", 0)},
                                                       {"TBP", id3TextBody("99", 0)}, {"POP", id3PopmBody("", 255)}}))));
    EXPECT_EQ(t.title, "Dos");
    EXPECT_EQ(t.artist, "Art");
    EXPECT_DOUBLE_EQ(t.bpm, 99);
    EXPECT_EQ(t.rating, 5);

    Id3TagLayout tail;
    tail.version = 4;
    // The footer lets a reader that starts from the end of the file find this tag.
    tail.footer = true;
    tail.frames = {{"TIT2", id3TextBody("Tail title", 3)}, {"TPE1", id3TextBody("Tail artist", 3)}};
    Bytes f = mp3(id3(4, {{"TIT2", id3TextBody("Lead", 3)}}));
    append(f, buildId3v2(tail));
    append(f, buildId3v1("V1 title", "V1 artist", 18));
    t = readTags(put("both.mp3", f));
    // Three sources in order: the leading tag gives the title, the tail tag the artist, and ID3v1
    // only the genre, number 18.
    EXPECT_EQ(t.title, "Lead");
    EXPECT_EQ(t.artist, "Tail artist");
    EXPECT_EQ(t.genre, "Techno");
}

TEST_F(TagsTest, Id3v1FillsOnlyEmptyFields) {
    Bytes f = fakeMpegAudio(800);
    // Genre 255 means none in ID3v1 and gives an empty text. The title and artist of this tag
    // still come before those in the file name.
    append(f, buildId3v1("Titulo v1", "Artista \xE9", 255));
    TrackTags t = readTags(put("Otro - Nombre.mp3", f));
    EXPECT_EQ(t.title, "Titulo v1");
    EXPECT_EQ(t.artist, "Artista \xC3\xA9");
    EXPECT_EQ(t.genre, "");
}

TEST_F(TagsTest, GenreRuleTable) {
    // Of several numbers in parentheses the last counts, so "(17)(18)" is Techno. 147 is the last
    // number with a name; higher ones, even one too long for an integer, give an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"(17)", "Rock"}, {"(17)Rock", "Rock"}, {"17", "Rock"}, {"(200)", ""}, {"RX", "Remix"},
        {"CR", "Cover"}, {"(17)(18)", "Techno"}, {"Deep House", "Deep House"}, {"", ""},
        {"147", "Synthpop"}, {"148", ""}, {"(99999999999999999999)", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(id3GenreText(in), out) << in;
    // Samples along the table: an entry lost or inserted would shift the names after it.
    EXPECT_STREQ(id3v1Genres[0], "Blues");
    EXPECT_STREQ(id3v1Genres[40], "AlternRock");
    EXPECT_STREQ(id3v1Genres[127], "Drum & Bass");
    EXPECT_STREQ(id3v1Genres[133], "Afro-Punk");
}

TEST_F(TagsTest, RatingMapTable) {
    // The pairs hold both ends of each star range, for example 96 and 159 for 3 stars. Zero and
    // below mean unrated.
    const std::pair<int, int> popm[] = {{-5, 0}, {0, 0}, {1, 1}, {31, 1}, {32, 2}, {95, 2}, {96, 3},
                                        {128, 3}, {159, 3}, {160, 4}, {223, 4}, {224, 5}, {255, 5}};
    for (const auto& [v, s] : popm) EXPECT_EQ(popmToStars(v), s) << v;
    // RATING is read by its size: 3 and 2.5 are stars, with 2.5 rounded up to 3; 80 is a
    // percentage, 80 / 20 = 4; 200 follows the POPM map to 4. FMPS_RATING runs from 0 to 1, so 0.5
    // is 2.5 stars and also rounds to 3.
    const std::pair<const char*, int> vorbis[] = {{"RATING=80", 4}, {"RATING=3", 3}, {"RATING=200", 4},
                                                  {"FMPS_RATING=0.5", 3}, {"FMPS_RATING=1", 5}, {"RATING=-2", 0},
                                                  {"rating=2.5", 3}};
    for (const auto& [c, s] : vorbis) {
        Bytes b = vorbisCommentBlock({c});
        TrackTags t;
        parseVorbisComments(b.data(), b.size(), t);
        EXPECT_EQ(t.rating, s) << c;
    }
    TrackTags t = readTags(put("p0.mp3", mp3(id3(3, {{"POPM", id3PopmBody("x", 0)}}))));
    EXPECT_EQ(t.rating, 0);
}

TEST_F(TagsTest, CompressedFrameSkippedLaterFrameFills) {
    // 0x80 in the second flag byte marks the frame as compressed in ID3v2.3. Skipping it must
    // leave the title empty, so that the next TIT2 can fill it.
    TrackTags t = readTags(put("c.mp3", mp3(id3(3, {{"TIT2", id3TextBody("zip", 0), 0, 0x80},
                                                     {"TIT2", id3TextBody("Plain", 0)}}))));
    EXPECT_EQ(t.title, "Plain");
}

TEST_F(TagsTest, FlacVorbisCommentsThenId3ForMissingFields) {
    Bytes flac = buildFlac({"title=Flac Title", "ARTIST=Flac Artist", "BPM=128", "INITIALKEY=Am", "GENRE=Trance "});
    TrackTags t = readTags(put("a.flac", flac));
    EXPECT_EQ(t.title, "Flac Title");
    EXPECT_EQ(t.artist, "Flac Artist");
    EXPECT_DOUBLE_EQ(t.bpm, 128);
    EXPECT_EQ(t.key, parseKeyText("Am"));
    EXPECT_EQ(t.genre, "Trance");

    // The comments lack an artist, so the ID3 tag in front is read too; it then fills the tempo as
    // well, but not the title already found.
    Bytes withId3 = id3(3, {{"TPE1", id3TextBody("From ID3", 0)}, {"TBPM", id3TextBody("90", 0)},
                            {"TIT2", id3TextBody("Ignored", 0)}});
    append(withId3, buildFlac({"TITLE=Only Title"}));
    t = readTags(put("b.flac", withId3));
    EXPECT_EQ(t.title, "Only Title");
    EXPECT_EQ(t.artist, "From ID3");
    EXPECT_DOUBLE_EQ(t.bpm, 90);

    // With title and artist both present in the comments the ID3 tag is not used, so its genre
    // does not appear.
    Bytes full = id3(3, {{"TCON", id3TextBody("Rock", 0)}});
    append(full, buildFlac({"TITLE=T", "ARTIST=A"}));
    t = readTags(put("c.flac", full));
    EXPECT_EQ(t.genre, "");
}

TEST_F(TagsTest, OggAndWav) {
    TrackTags t = readTags(put("o.ogg", buildOggWithComments({"TITLE=Ogg T", "ARTIST=Ogg A", "TEMPO=140"})));
    EXPECT_EQ(t.title, "Ogg T");
    EXPECT_EQ(t.artist, "Ogg A");
    EXPECT_DOUBLE_EQ(t.bpm, 140);

    Bytes chunk = id3(3, {{"TIT2", id3TextBody("ID3 title", 0)}, {"TBPM", id3TextBody("123", 0)}});
    // The INFO list comes first for title and artist; the ID3 chunk supplies the tempo that INFO
    // lacks.
    t = readTags(put("w.wav", buildWav({{"INAM", "Info title"}, {"IART", "Info artist"}}, chunk)));
    EXPECT_EQ(t.title, "Info title");
    EXPECT_EQ(t.artist, "Info artist");
    EXPECT_DOUBLE_EQ(t.bpm, 123);

    // INFO bytes are taken as they are; invalid UTF-8 is kept readable as Latin-1.
    t = readTags(put("l.wav", buildWav({{"INAM", "Canci\xF3n"}}, {})));
    EXPECT_EQ(t.title, "Canci\xC3\xB3n");
}

TEST_F(TagsTest, FileNameFallback) {
    EXPECT_EQ(readTags(music.wfile("no existe.mp3")).title, "no existe");
    TrackTags t = readTags(put("Artist - Title.mp3", fakeMpegAudio(100)));
    EXPECT_EQ(t.artist, "Artist");
    EXPECT_EQ(t.title, "Title");
    // The name is split at the first " - ", so further ones stay in the title.
    t = readTags(put("A - B - C.flac", Bytes{1, 2, 3}));
    EXPECT_EQ(t.artist, "A");
    EXPECT_EQ(t.title, "B - C");
    EXPECT_EQ(readTags(put("Song.name.wav", Bytes{0})).title, "Song.name");
    t = readTags(put("X - Y.MP3", mp3(id3(3, {{"TPE1", id3TextBody("Tagged", 0)}}))));
    EXPECT_EQ(t.artist, "Tagged");
    EXPECT_EQ(t.title, "Y");
    // The name gives an artist only when the title is missing too: here the tag has a title, and
    // "P" is not used.
    t = readTags(put("P - Q.mp3", mp3(id3(3, {{"TIT2", id3TextBody("Only", 0)}}))));
    EXPECT_EQ(t.artist, "");
    // ID3v2.4 separates several values with a zero byte and the first one is kept. The explicit
    // length of 8 is needed, as the string would otherwise end at that zero.
    t = readTags(put("m.mp3", mp3(id3(4, {{"TCON", id3TextBody(std::string("Rock\0Pop", 8), 3)}}))));
    EXPECT_EQ(t.genre, "Rock");
}

// Damaged inputs: random corruption of every fixture kind never crashes and never yields
// invalid UTF-8.
TEST_F(TagsTest, CorruptedFilesNeverCrashNorGiveBadUtf8) {
    Id3TagLayout tail;
    tail.version = 4;
    tail.footer = true;
    tail.frames = {{"TIT2", id3TextBody("x", 1)}};
    Bytes mp = mp3(id3(3, {{"TIT2", id3TextBody("T\xC3\xADtulo", 1)}, {"TPE1", id3TextBody("A", 2)},
                           {"TCON", id3TextBody("(17)", 0)}, {"POPM", id3PopmBody("e", 9)}}));
    append(mp, buildId3v2(tail));
    const std::pair<std::string, Bytes> seeds[] = {
        {"f.mp3", mp}, {"f.flac", buildFlac({"TITLE=a", "ARTIST=b", "RATING=3"})},
        {"f.ogg", buildOggWithComments({"TITLE=a"})},
        {"f.wav", buildWav({{"INAM", "n"}}, id3(2, {{"TT2", id3TextBody("v", 1)}}))},
    };
    // A fixed start value gives the same damage on every run, so a failure can be repeated.
    uint32_t rng = 2024;
    auto next = [&] { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
    for (const auto& [name, seed] : seeds) {
        for (int round = 0; round < 300; ++round) {
            Bytes b = seed;
            int edits = 1 + int(next() % 8);
            for (int e = 0; e < edits; ++e) {
                // The size is read anew for each edit because a cut may have shortened the buffer.
                // A cut leaves at least one byte, which keeps this remainder from dividing by
                // zero.
                size_t at = next() % b.size();
                switch (next() % 3) {
                case 0: b[at] = uint8_t(next()); break;
                case 1: b[at] = 0xFF; break;
                default: b.resize(std::max<size_t>(1, at)); break;
                }
            }
            TrackTags t = readTags(put(name, b));
            EXPECT_TRUE(isValidUtf8(t.title));
            EXPECT_TRUE(isValidUtf8(t.artist));
            EXPECT_TRUE(isValidUtf8(t.genre));
            EXPECT_GE(t.rating, 0);
            EXPECT_LE(t.rating, 5);
        }
    }
}

TEST_F(TagsTest, LocatorsAndWholeFile) {
    Bytes f = id3(3, {{"TIT2", id3TextBody("x", 0)}});
    size_t tagSize = f.size();
    append(f, buildFlac({"TITLE=y"}));
    std::wstring p = put("loc.flac", f);
    FILE* h = std::fopen(music.file("loc.flac").c_str(), "rb");
    ASSERT_NE(h, nullptr);
    // The FLAC data starts right behind the ID3 tag, at an offset equal to the tag's size.
    EXPECT_EQ(findFlacStart(h), int32_t(tagSize));
    std::fclose(h);
    Bytes w = buildWav({}, f, 33);
    put("loc.wav", w);
    h = std::fopen(music.file("loc.wav").c_str(), "rb");
    int32_t at = findWavId3Chunk(h);
    std::fclose(h);
    ASSERT_GT(at, 0);
    // The offset found must point at the "I" that opens an ID3 tag.
    EXPECT_EQ(w[size_t(at)], 'I');
    EXPECT_EQ(readWholeFile(p).size(), f.size());
    EXPECT_TRUE(readWholeFile(put("empty.mp3", {})).empty());
}

} // namespace
} // namespace zol
