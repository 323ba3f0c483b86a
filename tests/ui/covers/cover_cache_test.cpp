/*
 * Exercises the cover cache with fake picture look-ups and fake texture callbacks. A call to
 * texture queues an unknown path, a worker fetches and decodes the picture, and update, called
 * once per frame by the test, turns waiting results into textures. FakeSources can hold the worker
 * inside a look-up, which makes queue order, stale answers and loading entries reproducible. The
 * frame count also drives eviction and sweeping, so the tests age entries by calling update
 * repeatedly. Progress shows in two scales: entry()->state is 0 while loading and 1 when ready,
 * while info().status is 1 loading, 2 ready, 3 no picture and 4 failed.
 */
#include "ui/covers/cover_cache.h"

#include "tests/fixtures/audio_fixtures.h"
#include "tests/fixtures/cover_images.h"
#include "tests/fixtures/library_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace zol::ui {
namespace {

using namespace std::chrono_literals;

// Counting texture callbacks: ids 1, 2, 3…; the pixels of every created texture are kept.
struct TextureLog {
    int created = 0;
    int released = 0;
    bool failCreate = false;
    std::map<ImTextureID, std::vector<uint8_t>> live;
    std::vector<ImTextureID> releasedIds;
};
TextureLog gTextures;

ImTextureID fakeCreate(const uint8_t* px, int w, int h) {
    // A refused creation leaves the counter alone, so created counts successes.
    if (gTextures.failCreate) return ImTextureID_Invalid;
    // Textures are 256 by 256 whatever the size of the source picture; at four bytes a pixel that
    // is 262144 bytes.
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    // Incremented before use, so ids start at 1 and do not collide with the invalid id.
    const ImTextureID id = ImTextureID(++gTextures.created);
    gTextures.live[id] = std::vector<uint8_t>(px, px + size_t(w) * size_t(h) * 4);
    return id;
}
void fakeRelease(ImTextureID id) {
    ++gTextures.released;
    gTextures.releasedIds.push_back(id);
    gTextures.live.erase(id);
}

// Picture look-ups the test controls: bytes per path, a gate that holds the worker, and the
// order of the calls.
struct FakeSources {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    std::map<std::wstring, std::vector<uint8_t>> art, local;
    std::vector<std::wstring> artCalls;
    int localCalls = 0;
    std::vector<uint8_t> defaultArt;

    CoverSources sources() {
        CoverSources s;
        s.findArt = [this](const std::wstring& p, std::string* source) {
            std::unique_lock<std::mutex> lock(m);
            // Recorded before waiting at the gate, so waitCalls can tell that the worker has
            // arrived while it is still held.
            artCalls.push_back(p);
            cv.notify_all();
            cv.wait(lock, [this] { return open; });
            auto it = art.find(p);
            *source = "prueba";
            // An unlisted path gets defaultArt; when that is empty, the answer means no picture.
            return it != art.end() ? it->second : defaultArt;
        };
        s.findLocal = [this](const std::wstring& p, std::string* source) {
            std::lock_guard<std::mutex> lock(m);
            // Counted even when nothing is found, and not subject to the gate.
            ++localCalls;
            auto it = local.find(p);
            if (it == local.end()) return std::vector<uint8_t>{};
            *source = "carpeta";
            return it->second;
        };
        return s;
    }
    // Affects look-ups that reach the gate from now on; one that has already passed it still
    // delivers its result.
    void hold() {
        std::lock_guard<std::mutex> lock(m);
        open = false;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m);
            open = true;
        }
        cv.notify_all();
    }
    size_t calls() {
        std::lock_guard<std::mutex> lock(m);
        return artCalls.size();
    }
    // n is the total since the fixture was built, not the number of new calls, and a held call
    // already counts.
    bool waitCalls(size_t n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, 60s, [&] { return artCalls.size() >= n; });
    }
};

// Runs done on the calling thread, so the condition may itself advance the cache by calling
// update. The time limit makes a stuck worker a failed test instead of a hang.
template <typename F>
bool waitFor(F done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class CoverCacheTest : public ::testing::Test {
protected:
    // Declared before the cache and so destroyed after it, because the cache's worker calls into
    // this object.
    FakeSources fake;
    std::unique_ptr<CoverCache> cache;
    fixtures::TempDir dir;

    // The log is emptied and the callbacks are set before the cache exists, so each test starts
    // counting from zero.
    void SetUp() override {
        gTextures = TextureLog();
        CoverCache::setTextureCallbacks({&fakeCreate, &fakeRelease});
        cache = std::make_unique<CoverCache>(fake.sources());
    }
    // The gate opens first, so that a worker held in findArt can return while the cache shuts
    // down. The callbacks are removed only after the cache is gone.
    void TearDown() override {
        fake.release();
        cache.reset();
        CoverCache::setTextureCallbacks({});
    }
    // Asks for every path each frame (as the views do) until none is loading.
    bool settle(const std::vector<std::wstring>& paths) {
        return waitFor([&] {
            cache->update();
            bool loading = false;
            for (const auto& p : paths) {
                // Asking in each round also marks the path as used and queues it again if it was
                // dropped; that is why a null entry counts as loading.
                cache->texture(p);
                const CoverEntry* e = cache->entry(p);
                loading |= e == nullptr || e->state == 0;
            }
            return !loading;
        });
    }
    // Numbers are padded to four digits, so that sorting by path equals sorting by index. The
    // eviction test depends on this.
    static std::vector<std::wstring> names(const std::wstring& prefix, int n) {
        std::vector<std::wstring> out;
        for (int i = 0; i < n; ++i) {
            wchar_t b[32];
            std::swprintf(b, 32, L"%ls%04d", prefix.c_str(), i);
            out.push_back(b);
        }
        return out;
    }
};

TEST_F(CoverCacheTest, RealPicturesBecomeOpaqueSquaresWithTheirDetails) {
    const auto bands = covertest::bandedJpeg(dir);
    ASSERT_FALSE(bands.empty());
    fake.art[L"/m/jpeg.mp3"] = bands;
    fake.art[L"/m/png.mp3"] = covertest::magick(dir, "t.png", {"-size", "80x60", "xc:rgba(0,255,0,0)"});
    fake.art[L"/m/webp.mp3"] = covertest::solidWebp(64, 64, 255, 0, 0);
    fake.art[L"/m/gif.mp3"] = covertest::solidImage(dir, "g.gif", "30x30", "blue");
    fake.art[L"/m/bmp.mp3"] = covertest::solidImage(dir, "b.bmp", "30x30", "red");
    // Keeps the first three bytes and overwrites the rest, so the data is still recognised as a
    // JPEG but cannot be decoded.
    std::vector<uint8_t> corrupt = bands;
    corrupt.resize(600);
    std::fill(corrupt.begin() + 3, corrupt.end(), 0x11);
    fake.art[L"/m/corrupt.mp3"] = corrupt;
    fake.art[L"/m/tiny.mp3"] = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6};
    const std::vector<std::wstring> all = {L"/m/jpeg.mp3", L"/m/png.mp3", L"/m/webp.mp3", L"/m/gif.mp3",
                                           L"/m/bmp.mp3",  L"/m/corrupt.mp3", L"/m/tiny.mp3", L"/m/none.mp3"};
    // First request: null, loading, queued once.
    EXPECT_EQ(cache->texture(L"/m/jpeg.mp3"), ImTextureID_Invalid);
    EXPECT_EQ(cache->info(L"/m/jpeg.mp3").status, 1);
    ASSERT_TRUE(settle(all));

    struct Expect {
        const wchar_t* path;
        int status;
        const char* detail;
    };
    // The format is reported for undecodable data too: corrupt and tiny end in status 4 with
    // "JPEG". A path without a picture ends in 3 with an empty detail and size 0.
    for (const Expect& e : std::vector<Expect>{{L"/m/jpeg.mp3", 2, "JPEG"},
                                              {L"/m/png.mp3", 2, "PNG"},
                                              {L"/m/webp.mp3", 2, "WebP"},
                                              {L"/m/gif.mp3", 2, "GIF"},
                                              {L"/m/bmp.mp3", 2, "BMP"},
                                              {L"/m/corrupt.mp3", 4, "JPEG"},
                                              {L"/m/tiny.mp3", 4, "JPEG"},
                                              {L"/m/none.mp3", 3, ""}}) {
        const CoverInfo info = cache->info(e.path);
        EXPECT_EQ(info.status, e.status) << fixtures::narrow(e.path);
        EXPECT_EQ(info.detail, e.detail) << fixtures::narrow(e.path);
        const auto it = fake.art.find(e.path);
        EXPECT_EQ(info.byteSize, it != fake.art.end() ? it->second.size() : 0u);
    }
    // Eight paths were asked for; two cannot be decoded and one has no picture, which leaves five.
    EXPECT_EQ(cache->textureCount(), 5u);
    EXPECT_EQ(gTextures.created, 5);
    // The centre square of the banded picture, every alpha 255 (the transparent PNG too).
    const ImTextureID jpegTex = cache->texture(L"/m/jpeg.mp3");
    ASSERT_NE(jpegTex, ImTextureID_Invalid);
    const auto& px = gTextures.live[jpegTex];
    ASSERT_EQ(px.size(), 262144u);
    // Pixels are stored as red, green, blue, alpha, so index 1 is the green of the first pixel and
    // index 0 its red.
    EXPECT_GT(px[1], 200);  // top-left pixel is lime, not the red band
    EXPECT_LT(px[0], 60);
    const auto& png = gTextures.live[cache->texture(L"/m/png.mp3")];
    for (size_t i = 3; i < png.size(); i += 4) ASSERT_EQ(png[i], 255);
    // Undecodable pictures asked the folder look-up once each; the good ones never did.
    EXPECT_EQ(fake.localCalls, 2);
}

TEST_F(CoverCacheTest, UndecodableTagPictureFallsBackToTheImageBeside) {
    // A hundred equal bytes are no picture, so decoding fails and the folder look-up takes over.
    // The details then describe the picture that was used, not the one in the tag.
    fake.art[L"/m/a.mp3"] = std::vector<uint8_t>(100, 0xFF);
    const auto beside = covertest::solidImage(dir, "cover.png", "40x40", "red");
    fake.local[L"/m/a.mp3"] = beside;
    ASSERT_TRUE(settle({L"/m/a.mp3"}));
    const CoverInfo info = cache->info(L"/m/a.mp3");
    EXPECT_EQ(info.status, 2);
    EXPECT_EQ(info.source, "carpeta");
    EXPECT_EQ(info.detail, "PNG");
    EXPECT_EQ(info.byteSize, beside.size());
}

TEST_F(CoverCacheTest, LibraryLookUpsReadAnApicFrameAndAnImageBesideTheTrack) {
    const char* old = std::getenv("ZOL_DATA_DIR");
    // Copied, because a later setenv may invalidate the text getenv returned; after that, old
    // serves only to tell whether the variable was set.
    const std::string oldValue = old ? old : "";
    setenv("ZOL_DATA_DIR", dir.file("datos").c_str(), 1);
    const auto jpeg = covertest::solidImage(dir, "art.jpg", "120x90", "blue");
    ASSERT_FALSE(jpeg.empty());
    // The frame body in order: text encoding, zero-terminated MIME type, picture type, an empty
    // zero-terminated description, then the image bytes.
    fixtures::Bytes apic{0};
    fixtures::append(apic, fixtures::bytesOf("image/jpeg"));
    apic.push_back(0);
    apic.push_back(3);
    apic.push_back(0);
    fixtures::append(apic, jpeg);
    fixtures::Id3TagLayout tag;
    tag.frames = {{"APIC", apic}};
    fixtures::Bytes mp3 = fixtures::buildId3v2(tag);
    fixtures::append(mp3, fixtures::fakeMpegAudio(4000));
    ASSERT_TRUE(fixtures::writeBytes(dir.file("tagged.mp3"), mp3));
    // This file carries no tag, so its cover can only come from beside.jpg, which shares its name.
    ASSERT_TRUE(fixtures::writeBytes(dir.file("beside.mp3"), fixtures::fakeMpegAudio(4000)));
    ASSERT_TRUE(fixtures::writeBytes(dir.file("beside.jpg"), jpeg));

    // A second cache with the library's own look-ups; the fixture's cache stays unused in this
    // test.
    CoverCache real(libraryCoverSources());
    const std::vector<std::wstring> paths = {dir.wfile("tagged.mp3"), dir.wfile("beside.mp3")};
    ASSERT_TRUE(waitFor([&] {
        real.update();
        bool loading = false;
        for (const auto& p : paths) {
            real.texture(p);
            loading |= real.info(p).status == 1;
        }
        return !loading;
    }));
    for (const auto& p : paths) {
        const CoverInfo info = real.info(p);
        EXPECT_EQ(info.status, 2) << fixtures::narrow(p);
        EXPECT_EQ(info.detail, "JPEG");
        // The full size of the JPEG shows that both ways deliver the picture whole, without any
        // tag bytes.
        EXPECT_EQ(info.byteSize, jpeg.size());
        EXPECT_FALSE(info.source.empty());
    }
    real.clear();
    if (old) setenv("ZOL_DATA_DIR", oldValue.c_str(), 1);
    else unsetenv("ZOL_DATA_DIR");
}

TEST_F(CoverCacheTest, FullQueueDropsTheOldestAndServesTheNewestFirst) {
    fake.hold();
    cache->texture(L"busy");
    ASSERT_TRUE(fake.waitCalls(1));
    // An empty queue means the worker has taken "busy", so it does not use up one of the places
    // counted below.
    ASSERT_TRUE(waitFor([&] { return cache->queuedPaths().empty(); }));
    const auto paths = names(L"p", 97);
    for (const auto& p : paths) cache->texture(p);
    const auto queued = cache->queuedPaths();
    // The queue holds 96, so the 97th request pushes out paths[0] and leaves paths[1] as the
    // oldest.
    ASSERT_EQ(queued.size(), 96u);
    EXPECT_EQ(queued.front(), paths[1]);
    EXPECT_EQ(cache->entry(paths[0]), nullptr);  // dropped: asked again when next shown
    EXPECT_NE(cache->entry(paths[1]), nullptr);
    fake.release();
    ASSERT_TRUE(fake.waitCalls(97));
    std::lock_guard<std::mutex> lock(fake.m);
    ASSERT_EQ(fake.artCalls.size(), 97u);
    // Call 0 was "busy". After it the newest goes first: call 1 is paths[96] and call 96 is
    // paths[1].
    for (size_t i = 1; i < 97; ++i) EXPECT_EQ(fake.artCalls[i], paths[97 - i]);
}

TEST_F(CoverCacheTest, AtMostTwelveTexturesAnUpdate) {
    fake.defaultArt = covertest::solidImage(dir, "s.png", "16x16", "red");
    const auto paths = names(L"t", 30);
    for (const auto& p : paths) cache->texture(p);
    // No update runs while waiting, so all 30 decoded pictures pile up before the first one is
    // counted.
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 30; }));
    // Twelve per update: 12, 24, then the remaining 6 make 30, and a fourth update has nothing
    // left to create.
    for (int expected : {12, 24, 30, 30}) {
        cache->update();
        EXPECT_EQ(gTextures.created, expected);
    }
    EXPECT_EQ(cache->textureCount(), 30u);
}

TEST_F(CoverCacheTest, IdleTexturesAreEvictedDownToTwoHundred) {
    fake.defaultArt = covertest::solidImage(dir, "s.png", "8x8", "red");
    const auto paths = names(L"e", 300);
    // In groups below the queue's cap, so nothing is dropped.
    for (size_t i = 0; i < paths.size(); i += 60)
        ASSERT_TRUE(settle(std::vector<std::wstring>(paths.begin(), paths.begin() + long(std::min(i + 60, paths.size())))));
    ASSERT_EQ(cache->textureCount(), 300u);
    // Update without texture calls ages all of them alike: after 90 frames nothing goes, and the
    // next one passes the limit and evicts 300 - 200 = 100.
    for (int i = 0; i < 90; ++i) cache->update();
    EXPECT_EQ(cache->textureCount(), 300u);  // not idle for more than 90 frames yet
    cache->update();
    EXPECT_EQ(cache->textureCount(), 200u);
    EXPECT_EQ(gTextures.released, 100);
    // All were last used in the same frame: the ties go by path, so the first hundred went.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(cache->entry(paths[size_t(i)]) == nullptr, i < 100) << i;
}

TEST_F(CoverCacheTest, SweepErasesLongUnusedAnswersOnly) {
    fake.art[L"ready0"] = covertest::solidImage(dir, "s.png", "8x8", "red");
    fake.art[L"ready1"] = fake.art[L"ready0"];
    fake.art[L"bad"] = std::vector<uint8_t>(64, 0x42);
    // 1023 paths without a picture plus the three below make the 1026 entries checked after
    // loading.
    auto paths = names(L"n", 1023);
    paths.push_back(L"ready0");
    paths.push_back(L"ready1");
    paths.push_back(L"bad");
    // In groups below the queue's cap, every path so far used each frame so none falls behind.
    for (size_t i = 0; i < paths.size(); i += 80)
        ASSERT_TRUE(settle(std::vector<std::wstring>(paths.begin(), paths.begin() + long(std::min(i + 80, paths.size())))));
    ASSERT_EQ(cache->entryCount(), 1026u);
    fake.hold();
    // Stays in the loading state for the whole test, since the worker is held inside its look-up.
    cache->texture(L"loading");
    ASSERT_TRUE(waitFor([&] { return cache->queuedPaths().empty(); }));
    // Used now, so only the others fall behind.
    for (int i = 0; i < 601; ++i) {
        cache->texture(L"n0000");
        cache->update();
    }
    // Of 1027 entries the sweep removes the 1022 idle ones without a picture and the failed "bad".
    // Ready textures, the one still loading and the one in use remain.
    EXPECT_EQ(cache->entryCount(), 4u);
    for (const wchar_t* kept : {L"ready0", L"ready1", L"loading", L"n0000"}) EXPECT_NE(cache->entry(kept), nullptr);
    EXPECT_EQ(cache->entry(L"bad"), nullptr);
    EXPECT_EQ(cache->entry(L"n0001"), nullptr);
}

TEST_F(CoverCacheTest, ResultsAfterClearOrForgetAreIgnored) {
    fake.defaultArt = covertest::solidImage(dir, "s.png", "8x8", "red");
    // clear while the decode runs: its answer carries the old generation.
    fake.hold();
    cache->texture(L"a");
    ASSERT_TRUE(fake.waitCalls(1));
    cache->clear();
    fake.release();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 1; }));
    // Held again before asking, so the old answer is the only one waiting at the update below. If
    // the new one could arrive too, a texture would not show which of them was used.
    fake.hold();
    cache->texture(L"a");  // shown again at once: a fresh entry and request (held in the worker)
    ASSERT_TRUE(fake.waitCalls(2));
    // Takes the old answer: the new entry must stay in the loading state and no texture may be
    // created.
    cache->update();
    ASSERT_NE(cache->entry(L"a"), nullptr);
    EXPECT_EQ(cache->entry(L"a")->state, 0);
    EXPECT_EQ(gTextures.created, 0);
    // forget while an answer waits: it is marked and skipped.
    fake.release();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 1; }));
    cache->forget(L"a");
    fake.hold();
    cache->texture(L"a");
    ASSERT_TRUE(fake.waitCalls(3));
    // The waiting answer belongs to the forgotten entry, so it must not fill the new one although
    // the path is the same.
    cache->update();
    EXPECT_EQ(cache->entry(L"a")->state, 0);
    EXPECT_EQ(gTextures.created, 0);
    fake.release();
    ASSERT_TRUE(settle({L"a"}));
    EXPECT_EQ(cache->entry(L"a")->state, 1);
    // forget releases the texture; clear releases every texture.
    cache->forget(L"a");
    EXPECT_EQ(gTextures.released, 1);
    EXPECT_EQ(cache->textureCount(), 0u);
    ASSERT_TRUE(settle({L"a", L"b"}));
    cache->clear();
    // One release from the forget above plus the textures of a and b.
    EXPECT_EQ(gTextures.released, 3);
    EXPECT_EQ(cache->entryCount(), 0u);
    EXPECT_EQ(cache->textureCount(), 0u);
}

TEST_F(CoverCacheTest, FailedTextureCreationMarksTheEntryFailed) {
    fake.defaultArt = covertest::solidImage(dir, "s.png", "8x8", "red");
    // The picture itself decodes well, so status 4 here comes from the texture step alone. A
    // failed entry no longer counts as loading, which lets settle finish.
    gTextures.failCreate = true;
    ASSERT_TRUE(settle({L"x"}));
    EXPECT_EQ(cache->info(L"x").status, 4);
    EXPECT_EQ(cache->textureCount(), 0u);
}

TEST_F(CoverCacheTest, WithoutCreateNothingIsQueued) {
    // Without a create callback the result could not be shown, so texture returns at once and
    // leaves neither a queue item nor an entry.
    CoverCache::setTextureCallbacks({nullptr, &fakeRelease});
    EXPECT_EQ(cache->texture(L"x"), ImTextureID_Invalid);
    EXPECT_TRUE(cache->queuedPaths().empty());
    EXPECT_EQ(cache->entryCount(), 0u);
    EXPECT_EQ(cache->info(L"x").status, 1);
    // Checked again because info reports an unknown path as loading and must not add an entry
    // while doing so.
    EXPECT_EQ(cache->entryCount(), 0u);
    EXPECT_EQ(fake.calls(), 0u);
}

} // namespace
} // namespace zol::ui
