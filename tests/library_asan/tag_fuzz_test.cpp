// Bounded fuzz-style run of the tag, picture and list readers over damaged copies of generated
// files, built under AddressSanitizer: any read past a buffer or leak of a damaged length fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "library/cover_art.h"
#include "library/m3u.h"
#include "library/tags.h"
#include "library/text_codec.h"
#include "tests/fixtures/audio_fixtures.h"
#include "tests/fixtures/library_fixtures.h"

namespace zol {
namespace {

using namespace fixtures;

TEST(TagFuzz, DamagedFilesOfEveryKind) {
    TempDir dir;
    // Both variables point into the temporary folder before any reader runs, so that the cover
    // search does not depend on the data of the machine's user.
    setenv("ZOL_DATA_DIR", dir.path.c_str(), 1);
    setenv("ZOL_VDJ_DIR", dir.file("novdj").c_str(), 1);
    Id3TagLayout v4;
    v4.version = 4;
    v4.footer = true;
    v4.extendedHeader = true;
    v4.frames = {{"TIT2", id3TextBody("T\xC3\xADtulo", 1)}, {"TKEY", id3TextBody("8A", 0)},
                 {"APIC", [] { Bytes b{0}; append(b, bytesOf("image/png")); b.push_back(0); b.push_back(3);
                               // Behind the type byte 3 (front cover) and an empty description
                               // comes a PNG signature padded to 80 bytes, enough for the picture
                               // to be recognised by its start.
                               b.push_back(0); Bytes img{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}; img.resize(80, 7);
                               append(b, img); return b; }()}};
    Id3TagLayout v2;
    v2.version = 2;
    v2.unsync = true;
    // "\xC3\xBF" is ÿ, which is the byte FF in Latin-1, the value that unsynchronisation deals
    // with.
    v2.frames = {{"TT2", id3TextBody("x\xC3\xBF", 0)}, {"TCO", id3TextBody("(17)Rock", 0)}};
    Bytes mp3 = buildId3v2(v4);
    append(mp3, fakeMpegAudio(600));
    // The same tag stands at both ends, so damage can strike the search from the start and the one
    // from the end.
    append(mp3, buildId3v2(v4));
    append(mp3, buildId3v1("a", "b", 3));
    const std::pair<std::string, Bytes> seeds[] = {
        {"f.mp3", mp3},
        {"g.mp3", [&] { Bytes b = buildId3v2(v2); append(b, fakeMpegAudio(100)); return b; }()},
        {"f.flac", buildFlac({"TITLE=a", "FMPS_RATING=0.7", "KEY=Am"})},
        {"f.ogg", buildOggWithComments({"TITLE=a", "COVERART=iVBORw0KGgoAAAANSUhEUg=="})},
        {"f.wav", buildWav({{"INAM", "n"}, {"IART", "a"}}, buildId3v2(v4))},
    };
    uint32_t rng = 77;
    auto next = [&] { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
    for (const auto& [name, seed] : seeds) {
        for (int round = 0; round < 400; ++round) {
            Bytes b = seed;
            // The limit is drawn again at each check, which also advances the sequence; the first
            // check always lets one edit through.
            for (int e = 0; e < 1 + int(next() % 10); ++e) {
                size_t at = next() % b.size();
                switch (next() % 4) {
                case 0: b[at] = uint8_t(next()); break;
                case 1: b[at] = 0xFF; break;
                // 7F is the largest byte a syncsafe length may hold, so it yields huge lengths
                // that still look well formed.
                case 2: b[at] = 0x7F; break;
                default: b.resize(std::max<size_t>(1, at)); break;
                }
            }
            ASSERT_TRUE(writeBytes(dir.file(name), b));
            TrackTags t = readTags(widen(dir.file(name)));
            EXPECT_TRUE(isValidUtf8(t.title) && isValidUtf8(t.artist) && isValidUtf8(t.genre));
            std::string src;
            findCoverArt(widen(dir.file(name)), &src);
            M3uExtras x;
            // The damaged bytes also serve as an extension line. The minimum keeps the end
            // iterator inside a file cut below 200 bytes, and the result is ignored because only
            // the memory accesses matter here.
            parseM3uExtrasLine("#EXTBRUMO:" + std::string(b.begin(), b.begin() + long(std::min<size_t>(b.size(), 200))), x);
        }
    }
    unsetenv("ZOL_VDJ_DIR");
    unsetenv("ZOL_DATA_DIR");
}

} // namespace
} // namespace zol
