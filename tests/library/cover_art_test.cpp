/*
 * Builds small MP3, FLAC, OGG, WAV and APE-tagged files byte by byte and checks which cover
 * picture the lookup returns for them, together with the text naming where it came from. The
 * helpers fill each fake image with its own tag byte, so comparing bytes tells which of several
 * candidates won. Lookups also depend on shared state: a fake nanosecond clock that drives how
 * long folder listings are remembered, and environment variables for the VirtualDJ and home
 * folders. The fixture sets these before each test, and the tests move the clock by hand instead
 * of waiting.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/text.h"
#include "library/cover_art.h"
#include "library/cover_files.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// Four signature bytes, then `tag` repeated up to `n` bytes in total. Two calls with different
// tags give images that compare unequal, provided `n` is above 4.
Bytes jpeg(uint8_t tag, size_t n = 64) {
    Bytes b{0xFF, 0xD8, 0xFF, 0xE0};
    b.resize(n, tag);
    return b;
}
Bytes png(uint8_t tag, size_t n = 64) {
    Bytes b{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    b.resize(n, tag);
    return b;
}

// Body of an ID3 picture frame: encoding byte, zero-ended MIME type, picture type, description,
// image. With `enc` 1 the description is UTF-16 with a byte order mark, so its terminator is two
// zero bytes; otherwise it is one. `stray` puts extra bytes between the description and the image,
// which a reader has to step over to reach the signature.
Bytes apic(uint8_t type, const Bytes& image, uint8_t enc = 0, const Bytes& stray = {}) {
    Bytes b{enc};
    append(b, bytesOf("image/jpeg"));
    b.push_back(0);
    b.push_back(type);
    if (enc == 1) append(b, Bytes{0xFF, 0xFE, 'd', 0, 0, 0});
    else append(b, Bytes{'d', 0});
    append(b, stray);
    append(b, image);
    return b;
}

// The picture block shared by FLAC and, once in base64, OGG comments. The numbers are 32-bit
// big-endian, and the 10 is the length of "image/jpeg". The MIME type stays JPEG even when a PNG
// is passed in, so the tests that do so also show that the declared type does not alter the
// returned bytes.
Bytes flacPictureBody(uint32_t type, const Bytes& image) {
    Bytes b;
    auto be = [&](uint32_t v) { for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s)); };
    be(type);
    be(10);
    append(b, bytesOf("image/jpeg"));
    be(0);
    be(1); be(1); be(24); be(0);
    be(uint32_t(image.size()));
    append(b, image);
    return b;
}

// Turns each three bytes into four characters. The loop leaves zero, one or two bytes over: one
// gives two characters and "==", two give three characters and "=", so "Ma" becomes "TWE=".
std::string base64(const Bytes& in) {
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += a[(v >> s) & 63];
    }
    if (i + 1 == in.size()) { uint32_t v = in[i] << 16; out += a[(v >> 18) & 63]; out += a[(v >> 12) & 63]; out += "=="; }
    else if (i + 2 == in.size()) { uint32_t v = (in[i] << 16) | (in[i + 1] << 8); out += a[(v >> 18) & 63]; out += a[(v >> 12) & 63]; out += a[(v >> 6) & 63]; out += "="; }
    return out;
}

// Fake time in nanoseconds. It is never set back between tests, so time moves forward for the
// whole run, as the remembered listings expect.
int64_t gFakeNow = 0;
int64_t fakeClock() { return gFakeNow; }

class CoverTest : public testing::LibraryTestBase {
protected:
    void SetUp() override {
        LibraryTestBase::SetUp();
        setCoverClock(&fakeClock);
        // The step is 1000 s, well past the 20 s and 300 s memories tested below.
        gFakeNow += 1000000000000LL; // every test starts past every memory of the last one
        setenv("ZOL_VDJ_DIR", vdj.path.c_str(), 1);
        // Home-based lookups land inside the temporary music folder, so covers in the real user's
        // home cannot change a result.
        setenv("HOME", music.file("home").c_str(), 1);
    }
    void TearDown() override {
        setCoverClock(nullptr);
        unsetenv("ZOL_VDJ_DIR");
        LibraryTestBase::TearDown();
    }
    Bytes mp3With(std::vector<Id3FrameLayout> frames, int version = 3) {
        Id3TagLayout s;
        s.version = version;
        s.frames = std::move(frames);
        Bytes b = buildId3v2(s);
        append(b, fakeMpegAudio(400));
        return b;
    }
    // The source starts as "stale" so that a lookup finding nothing must clear it; the check for
    // an empty source on none.mp3 relies on this.
    std::pair<Bytes, std::string> cover(const std::wstring& p) {
        std::string src = "stale";
        Bytes b = findCoverArt(p, &src);
        return {b, src};
    }
    TempDir vdj;
};

// The hash names the assigned cover's file, so a changed value would orphan the covers already
// stored. Letter case and the slash direction do not count: the second and third paths share one
// hash.
TEST_F(CoverTest, CachePathHashVectors) {
    EXPECT_EQ(coverPathHash(L""), 14695981039346656037ULL);
    EXPECT_EQ(coverPathHash(L"C:/Music/a.mp3"), 7005428883953360996ULL);
    EXPECT_EQ(coverPathHash(L"C:\\MUSIC\\A.MP3"), 7005428883953360996ULL);
    EXPECT_EQ(coverPathHash(L"/home/dj/MÚSICA/Canción.mp3"), 6807868264391391506ULL);
    EXPECT_EQ(coverCachePath(L"C:/Music/a.mp3"), utf8ToWide(data.file("caratulas/7005428883953360996.img")));
}

TEST_F(CoverTest, PrecedenceAndSourceTexts) {
    // The front cover, type 3, comes second on purpose: it has to win by type and not by position.
    auto p = put("t.mp3", mp3With({{"APIC", apic(4, jpeg(1))}, {"APIC", apic(3, jpeg(2))}}));
    auto [img, src] = cover(p);
    EXPECT_EQ(img, jpeg(2));
    EXPECT_EQ(src, "ID3v2.3 (portada)");

    fs::create_directories(data.file("caratulas"));
    writeBytes(wideToUtf8(coverCachePath(p)), {});
    EXPECT_EQ(cover(p).second, "ID3v2.3 (portada)"); // an empty assigned file counts as absent
    // Same path as the lookups before it, so this also shows that an earlier answer is not kept
    // once an assigned file appears.
    writeBytes(wideToUtf8(coverCachePath(p)), png(9));
    std::tie(img, src) = cover(p);
    EXPECT_EQ(img, png(9));
    EXPECT_EQ(src, "asignada en DJ Brumo Quintes");

    struct Case { std::string name; Bytes bytes; Bytes expect; std::string source; };
    Id3TagLayout tail;
    tail.version = 4;
    Bytes appended = fakeMpegAudio(300);
    // Version 2.2 frames have a three-letter format, here "JPG", where later versions have a MIME
    // type. Picture type 0 is reported as "(imagen)", while type 3 gives "(portada)".
    Bytes v2 = mp3With({{"PIC", [] { Bytes b{0}; append(b, bytesOf("JPG")); b.push_back(0); b.push_back('x'); b.push_back(0); append(b, jpeg(3)); return b; }()}}, 2);
    Bytes ape = fakeMpegAudio(300);
    {
        Bytes items;
        auto le = [&](uint32_t v) { for (int s = 0; s < 32; s += 8) items.push_back(uint8_t(v >> s)); };
        Bytes other = bytesOf("x");
        // A text item goes first, so the reader must use the little-endian size to skip it and
        // reach the cover.
        le(uint32_t(other.size())); le(0); append(items, bytesOf("Title")); items.push_back(0); append(items, other);
        // An APE cover value is a file name, a zero byte and then the image; the name must not end
        // up in the result.
        Bytes val = bytesOf("f.jpg"); val.push_back(0); append(val, jpeg(5));
        le(uint32_t(val.size())); le(0); append(items, bytesOf("Cover Art (Front)")); items.push_back(0); append(items, val);
        Bytes foot = bytesOf("APETAGEX");
        auto fle = [&](uint32_t v) { for (int s = 0; s < 32; s += 8) foot.push_back(uint8_t(v >> s)); };
        // The size field counts the items plus this 32-byte footer. The fields so far take 24
        // bytes and the resize adds the 8 reserved ones.
        fle(2000); fle(uint32_t(items.size() + 32)); fle(2); fle(0); foot.resize(32, 0);
        append(ape, items);
        append(ape, foot);
    }
    Bytes apeV1 = ape;
    // The ID3v1 block now sits at the end of the file, so the APE footer has to be looked for in
    // front of it.
    append(apeV1, buildId3v1("t", "a", 1));
    Bytes flac = bytesOf("fLaC");
    // Block header: the top bit marks the last block, the other seven bits hold the type, and
    // three bytes give the length, high byte first.
    auto block = [&](uint8_t type, const Bytes& body, bool last) {
        flac.push_back(uint8_t((last ? 0x80 : 0) | type));
        flac.push_back(uint8_t(body.size() >> 16)); flac.push_back(uint8_t(body.size() >> 8)); flac.push_back(uint8_t(body.size()));
        append(flac, body);
    };
    block(0, Bytes(34, 0), false);
    block(6, flacPictureBody(0, jpeg(6)), false);
    block(6, flacPictureBody(3, jpeg(7)), true);
    Bytes ogg = buildOggWithComments({"TITLE=x", "METADATA_BLOCK_PICTURE=" + base64(flacPictureBody(3, png(8, 3000)))});
    Bytes wav = buildWav({}, [&] { Id3TagLayout s; s.version = 3; s.frames = {{"APIC", apic(0, png(4))}}; return buildId3v2(s); }());
    const Case cases[] = {
        {"v2.mp3", v2, jpeg(3), "ID3v2.2 (imagen)"},
        {"ape.mp3", ape, jpeg(5), "APEv2"},
        {"apev1.mp3", apeV1, jpeg(5), "APEv2"},
        {"f.flac", flac, jpeg(7), "FLAC (PICTURE)"},
        {"o.ogg", ogg, png(8, 3000), "OGG (METADATA_BLOCK_PICTURE)"},
        {"w.wav", wav, png(4), "ID3v2.3 (imagen)"},
        {"u16.mp3", mp3With({{"APIC", apic(3, jpeg(10), 1)}}, 4), jpeg(10), "ID3v2.4 (portada)"},
        {"stray.mp3", mp3With({{"APIC", apic(3, jpeg(11), 0, Bytes{1, 2, 3, 4, 5})}}), jpeg(11), "ID3v2.3 (portada)"},
    };
    for (const Case& c : cases) {
        auto [b, s] = cover(put(c.name, c.bytes));
        EXPECT_EQ(b, c.expect) << c.name;
        EXPECT_EQ(s, c.source) << c.name;
    }
}

// The comment packet split over two pages: the first page's last lacing value of 255 continues it.
Bytes oggSplitComment(const Bytes& picture) {
    Bytes whole = buildOggWithComments({"TITLE=t", "METADATA_BLOCK_PICTURE=" + base64(flacPictureBody(3, picture))});
    // Re-page the second packet by hand.
    size_t firstPage = 27 + size_t(whole[26]);
    // A page is 27 header bytes, its lacing table and the sum of the lacing values; adding them up
    // gives the start of the second page.
    for (size_t i = 0; i < whole[26]; ++i) firstPage += whole[27 + i];
    size_t segs = whole[firstPage + 26];
    size_t bodyAt = firstPage + 27 + segs;
    Bytes packet(whole.begin() + long(bodyAt), whole.end());
    Bytes out(whole.begin(), whole.begin() + long(firstPage));
    // Writes the 27-byte page header, the lacing table and the body. The checksum stays zero and
    // the header type byte is 0 on both pages, so the join rests on the lacing values.
    auto page = [&](const Bytes& body, const Bytes& lacing, uint32_t seq) {
        Bytes p = bytesOf("OggS");
        p.insert(p.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0});
        for (int s = 0; s < 32; s += 8) p.push_back(uint8_t(seq >> s));
        p.insert(p.end(), {0, 0, 0, 0});
        p.push_back(uint8_t(lacing.size()));
        append(p, lacing);
        append(p, body);
        append(out, p);
    };
    // 765 bytes fill exactly three lacing values of 255. With no smaller value after them the
    // packet stays open, so it must be longer than this.
    size_t firstPart = 255 * 3;
    page(Bytes(packet.begin(), packet.begin() + long(firstPart)), Bytes(3, 255), 1);
    Bytes rest(packet.begin() + long(firstPart), packet.end());
    Bytes lacing;
    size_t n = rest.size();
    // A value below 255 closes the packet: 600 bytes give 255, 255, 90. An exact multiple of 255
    // needs the closing 0 that the push after the loop adds.
    while (n >= 255) { lacing.push_back(255); n -= 255; }
    lacing.push_back(uint8_t(n));
    page(rest, lacing, 2);
    return out;
}

TEST_F(CoverTest, OggCommentAcrossTwoPages) {
    auto [img, src] = cover(put("split.ogg", oggSplitComment(png(5, 2000))));
    EXPECT_EQ(img, png(5, 2000));
    EXPECT_EQ(src, "OGG (METADATA_BLOCK_PICTURE)");
}

TEST_F(CoverTest, SmallPicturesAndDamagedTags) {
    auto p = put("small.mp3", mp3With({{"APIC", apic(3, jpeg(1, 15))}}));
    auto [img, src] = cover(p);
    // The 15-byte picture is dropped; the damaged-tag scan then finds its signature.
    EXPECT_EQ(src, "ID3v2.3 (recuperada de una etiqueta dañada)");
    Id3TagLayout s;
    s.version = 3;
    s.frames = {{"TIT2", id3TextBody("x", 0)}};
    Bytes broken = buildId3v2(s);
    // The lowercase frame name is not a valid one, so the picture behind it can be reached by the
    // signature scan and not by walking frames.
    Bytes junk = bytesOf("tIT2");
    append(junk, png(2, 40));
    broken.insert(broken.end(), junk.begin(), junk.end());
    // The tag size leaves out the 10-byte header and is stored with seven bits per byte: 200
    // becomes 0, 0, 1, 72. It must cover the junk exactly, since the recovered image is expected
    // to stop at the tag's end, before the audio.
    uint32_t size = uint32_t(broken.size() - 10);
    broken[6] = (size >> 21) & 0x7F; broken[7] = (size >> 14) & 0x7F; broken[8] = (size >> 7) & 0x7F; broken[9] = size & 0x7F;
    append(broken, fakeMpegAudio(200));
    std::tie(img, src) = cover(put("broken.mp3", broken));
    EXPECT_EQ(img, png(2, 40));
    EXPECT_EQ(src, "ID3v2.3 (recuperada de una etiqueta dañada)");
    std::tie(img, src) = cover(put("none.mp3", fakeMpegAudio(500)));
    EXPECT_TRUE(img.empty());
    EXPECT_EQ(src, "");
}

TEST_F(CoverTest, ImageSniffingAndText) {
    EXPECT_EQ(imageFormatName({}), "");
    EXPECT_EQ(imageFormatName({1}), "desconocido");
    EXPECT_EQ(imageFormatName(bytesOf("GIF89a")), "GIF");
    EXPECT_EQ(imageFormatName(png(0)), "PNG");
    Bytes webp = bytesOf("RIFF1234WEBP");
    EXPECT_EQ(imageFormatName(webp), "WebP");
    EXPECT_EQ(imageFormatName(bytesOf("BM")), "BMP");
    EXPECT_EQ(foldAccents(L"Canción  de  Otoño – Remix"), "cancion de otono remix");
    EXPECT_EQ(foldAccents(L"--Ünïcode--"), "unicode");
    // The line break is skipped, and the padded second group yields two bytes: "Man" followed by
    // "Ma".
    EXPECT_EQ(decodeBase64("TWFu\nTWE="), bytesOf("ManMa"));
    EXPECT_TRUE(isImageExtension(L".jpeg"));
    EXPECT_FALSE(isImageExtension(L".tif"));
}

TEST_F(CoverTest, BesideTheTrackAndFolderScores) {
    fs::create_directories(music.file("a"));
    auto t = put("a/Song.mp3", fakeMpegAudio(100));
    put("a/Song.png", png(1));
    put("a/Song.mp3.jpg", jpeg(2));
    // An empty image is passed over, and the full track name plus .jpg then beats Song.png.
    put("a/Song.jpg", {});
    std::string src;
    EXPECT_EQ(findLocalCover(t, &src), jpeg(2));
    EXPECT_EQ(src, "imagen junto a la pista: Song.mp3.jpg");

    // Images in a folder, how many tracks share it, and the image expected to win; an empty name
    // means none may be chosen. Two images with unremarkable names are refused as ambiguous, and a
    // lone x.png is accepted beside 12 tracks but not beside 41.
    struct Folder { std::vector<std::string> images; int tracks; std::string expect; };
    const Folder folders[] = {
        {{"cover.png", "Folder.JPG"}, 1, "Folder.JPG"},
        {{"Front Cover.jpg", "albumart_large.jpg"}, 1, "albumart_large.jpg"},
        {{"x.png"}, 12, "x.png"},
        {{"x.png"}, 41, ""},
        {{"y.jpg"}, 41, "y.jpg"},
        {{"x.png", "z.png"}, 1, ""},
    };
    int n = 0;
    for (const Folder& f : folders) {
        // A new folder per case keeps the remembered listing of one from answering for another.
        std::string dir = "f" + std::to_string(n++);
        fs::create_directories(music.file(dir));
        for (const std::string& i : f.images) put(dir + "/" + i, jpeg(uint8_t(i[0])));
        for (int k = 0; k < f.tracks; ++k) put(dir + "/t" + std::to_string(k) + ".mp3", Bytes{1});
        src.clear();
        Bytes img = findLocalCover(music.wfile(dir + "/t0.mp3"), &src);
        if (f.expect.empty()) {
            EXPECT_TRUE(img.empty()) << dir;
        } else {
            EXPECT_EQ(src, "imagen de la carpeta: " + f.expect) << dir;
        }
    }
    EXPECT_EQ(folderImageScore(L"portada", L".png"), 80);
    EXPECT_EQ(folderImageScore(L"carátula", L".webp"), 80);
    EXPECT_EQ(folderImageScore(L"folder", L".jpeg"), 102);
    EXPECT_EQ(folderImageScore(L"my albumart", L".png"), 60);
}

TEST_F(CoverTest, FolderMemoryLastsTwentySeconds) {
    fs::create_directories(music.file("m"));
    auto t = put("m/t.mp3", Bytes{1});
    put("m/a.png", png(1));
    put("m/b.png", png(2));
    // Two equally plain images give no cover, and this call makes the folder remembered without
    // cover.jpg.
    EXPECT_TRUE(findLocalCover(t, nullptr).empty());
    put("m/cover.jpg", jpeg(3));
    // One nanosecond short of 20 s the old answer still holds; the next step reaches exactly 20 s
    // and the folder is read again.
    gFakeNow += 19999999999LL;
    EXPECT_TRUE(findLocalCover(t, nullptr).empty());
    gFakeNow += 1;
    EXPECT_EQ(findLocalCover(t, nullptr), jpeg(3));
}

TEST_F(CoverTest, VirtualDjCacheByBothNameForms) {
    fs::create_directories(vdj.file("Cache/Covers/sub"));
    writeBytes(vdj.file("Cache/Covers/sub/Artist - Song.mp3.jpg"), jpeg(1));
    writeBytes(vdj.file("Cache/Covers/other_tune.png"), png(2));
    writeBytes(vdj.file("Cache/Covers/01 mp3.png"), png(3));
    std::string src;
    // The /x paths do not exist, so matching goes by name alone. The track's extension may differ
    // from the one inside the cached name, case and underscores are folded, and "01.mp3" matches
    // "01 mp3" through its full file name.
    EXPECT_EQ(findVdjCover(L"/x/Artist - Song.flac", &src), jpeg(1));
    EXPECT_EQ(src, "caché de VirtualDJ: Artist - Song.mp3.jpg");
    EXPECT_EQ(findVdjCover(L"/x/Other Tune.ogg", &src), png(2));
    EXPECT_EQ(findVdjCover(L"/x/01.mp3", &src), png(3));
    // Added files are seen after 300 s, or at once when ZOL_VDJ_DIR changes.
    writeBytes(vdj.file("Cache/Covers/late.jpg"), jpeg(4));
    EXPECT_TRUE(findVdjCover(L"/x/late.mp3", nullptr).empty());
    gFakeNow += 300000000001LL;
    EXPECT_EQ(findVdjCover(L"/x/late.mp3", nullptr), jpeg(4));
    TempDir other;
    fs::create_directories(other.file("Cache/Covers"));
    writeBytes(other.file("Cache/Covers/fresh.jpg"), jpeg(5));
    setenv("ZOL_VDJ_DIR", other.path.c_str(), 1);
    EXPECT_EQ(findVdjCover(L"/x/fresh.wav", nullptr), jpeg(5));
    // findCoverArt reaches the cache last.
    auto t = put("fresh.mp3", fakeMpegAudio(50));
    auto [img, s] = cover(t);
    EXPECT_EQ(img, jpeg(5));
    EXPECT_EQ(s, "caché de VirtualDJ: fresh.jpg");
}

TEST_F(CoverTest, CorruptedPicturesNeverCrash) {
    Bytes seed = mp3With({{"APIC", apic(3, jpeg(1, 200), 1)}, {"APIC", apic(0, png(2, 100))}}, 4);
    Bytes ogg = buildOggWithComments({"METADATA_BLOCK_PICTURE=" + base64(flacPictureBody(3, png(8, 300)))});
    // A fixed seed makes the damage the same on each run, so a failing round can be repeated.
    uint32_t rng = 99;
    auto next = [&] { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
    for (const auto& [name, base] : {std::pair<std::string, Bytes>{"c.mp3", seed}, {"c.ogg", ogg}}) {
        for (int round = 0; round < 300; ++round) {
            Bytes b = base;
            // The bound is drawn again on each pass, giving at least one edit and at most six.
            for (int e = 0; e < 1 + int(next() % 6); ++e) {
                size_t at = next() % b.size();
                // About one edit in four cuts the file short. Keeping at least one byte prevents a
                // modulo by zero on the next pass.
                if (next() % 4 == 0) b.resize(std::max<size_t>(1, at));
                else b[at] = uint8_t(next());
            }
            std::string src;
            Bytes img = findCoverArt(put(name, b), &src);
            // Whatever the damage, image and source text must agree: both empty or both filled.
            EXPECT_EQ(img.empty(), src.empty());
        }
    }
}

} // namespace
} // namespace zol
