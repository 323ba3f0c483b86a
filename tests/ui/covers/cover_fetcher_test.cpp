/*
 * Drives CoverFetcher from a request to a stored picture against three loopback servers that play
 * two search services and a picture host, so queries, matching, the queue, the search cache and
 * shutdown run over real HTTP. A test fills the fixture's answers, creates the fetcher, usually
 * with start(), and polls for results. The server callbacks read those answers under m, so a test
 * that changes them while the fetcher runs holds m. The last two tests call httpGet and the
 * matching helpers directly, without a fetcher.
 */
#include "ui/covers/cover_fetcher.h"

#include "platform/http.h"
#include "tests/fixtures/audio_fixtures.h"
#include "tests/fixtures/cover_images.h"
#include "tests/fixtures/loopback_http.h"
#include "ui/covers/cover_match.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace zol::ui {
namespace {

using namespace std::chrono_literals;
using fixtures::HttpAnswer;
using fixtures::LoopbackHttp;
using nlohmann::json;

constexpr int64_t kDay = 86400;
// A fixed wall clock in seconds, so the ages and the exact timestamps in the search cache can be
// worked out in the tests.
constexpr int64_t kNow = 1800000000;

// Turns bytes into a string one for one, zeros included, so a picture can serve as an HTTP body
// and be compared with a stored file.
std::string str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

json itunesResult(const std::string& art, const std::string& track, const std::string& artist) {
    return {{"artworkUrl100", art}, {"trackName", track}, {"artistName", artist}};
}
// The doubled braces round "name" matter: {"name", artist} alone would become an array of two
// strings instead of an object.
json deezerResult(const std::string& xl, const std::string& big, const std::string& title, const std::string& artist) {
    return {{"title", title}, {"artist", {{"name", artist}}}, {"album", {{"cover_xl", xl}, {"cover_big", big}}}};
}

// Two services and a picture host on loopback, a fetcher pointed at them, files in a temp folder.
class FetcherTest : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    // Guards the answers below, which the server callbacks read while a test may be changing them.
    // It is not recursive.
    std::mutex m;
    json itunes = json{{"results", json::array()}};
    json deezer = json{{"data", json::array()}};
    std::string itunesRaw, deezerRaw;  // when set, sent instead of the JSON
    int itunesStatus = 200, deezerStatus = 200;
    std::map<std::string, HttpAnswer> pictures;
    std::function<void(const std::string&)> onItunes;  // runs before the answer (may block)
    std::set<std::wstring> haveCover;
    // Atomic because the fetcher reads the time through a callback while a test may move the clock
    // forward to age cache entries.
    std::atomic<int64_t> wallNow{kNow};
    // The servers are declared after the state their callbacks use, so they are destroyed before
    // it.
    std::unique_ptr<LoopbackHttp> itunesServer, deezerServer, pictureServer;
    std::unique_ptr<CoverFetcher> fetcher;
    std::vector<uint8_t> jpeg, png, gif;

    void SetUp() override {
        // Drawn once for the whole suite (ImageMagick is slow on a loaded machine).
        static fixtures::TempDir pictureDir;
        static const std::vector<uint8_t> sJpeg = covertest::magick(pictureDir, "p.jpg", {"-size", "64x64", "plasma:"});
        static const std::vector<uint8_t> sPng = covertest::magick(pictureDir, "p.png", {"-size", "48x48", "plasma:"});
        static const std::vector<uint8_t> sGif = covertest::magick(pictureDir, "p.gif", {"-size", "64x64", "plasma:"});
        jpeg = sJpeg;
        png = sPng;
        gif = sGif;
        // Tests rely on pictures longer than 512 bytes: one case cuts a 512-byte prefix from the
        // JPEG, and the GIF must not be turned down for its size when the test is about its
        // format.
        ASSERT_GT(jpeg.size(), 512u);
        ASSERT_GT(png.size(), 512u);
        ASSERT_GT(gif.size(), 512u);
        itunesServer = std::make_unique<LoopbackHttp>([this](const std::string& t) {
            // Runs before m is taken, so a hook that blocks here holds up this one answer without
            // keeping the test from locking m.
            if (onItunes) onItunes(t);
            std::lock_guard<std::mutex> lock(m);
            return HttpAnswer{itunesStatus, itunesRaw.empty() ? itunes.dump() : itunesRaw};
        });
        deezerServer = std::make_unique<LoopbackHttp>([this](const std::string&) {
            std::lock_guard<std::mutex> lock(m);
            return HttpAnswer{deezerStatus, deezerRaw.empty() ? deezer.dump() : deezerRaw};
        });
        pictureServer = std::make_unique<LoopbackHttp>([this](const std::string& t) {
            std::lock_guard<std::mutex> lock(m);
            auto it = pictures.find(t);
            // A picture that no test registered answers 404, so picking the wrong candidate shows
            // up as a failed download.
            return it == pictures.end() ? HttpAnswer{404, "no"} : it->second;
        });
    }
    // The fetcher goes first, while the servers and the callbacks' state still exist. A test may
    // have called shutdown() already, so a second call has to be harmless.
    void TearDown() override {
        if (fetcher) fetcher->shutdown();
        fetcher.reset();
    }
    // The default spacing of 1,000,000 ns is 1 ms, which keeps tests with many searches quick. The
    // servers must already exist, since their addresses are read here.
    CoverFetcherConfig config(int64_t spacingNs = 1000000) {
        CoverFetcherConfig c;
        c.itunesBase = itunesServer->base();
        c.deezerBase = deezerServer->base();
        c.cacheFile = dir.wfile("caratulas/busquedas.json");
        c.findExisting = [this](const std::wstring& p) {
            // An empty vector stands for "no cover yet". haveCover is read without m, so a test
            // fills it before the request that depends on it.
            return haveCover.count(p) ? jpeg : std::vector<uint8_t>{};
        };
        c.storePath = [this](const std::wstring& p) {
            // Keeps what follows the last slash: "/m/a.mp3" is stored as "caratulas/a.mp3.img".
            // Paths used in one test therefore need different file names, not just different
            // folders.
            return dir.wfile("caratulas/" + fixtures::narrow(p.substr(p.rfind(L'/') + 1)) + ".img");
        };
        c.wallSeconds = [this] { return wallNow.load(); };
        c.spacingNs = spacingNs;
        return c;
    }
    void start(int64_t spacingNs = 1000000) { fetcher = std::make_unique<CoverFetcher>(config(spacingNs)); }
    std::string art(const std::string& name) { return pictureServer->base() + "/art/" + name; }
    // Takes no lock itself, because several callers already hold m and locking it again would
    // deadlock. The type says JPEG whatever the bytes are: a PNG sent this way is stored and a GIF
    // is turned down, so the header cannot be what decides.
    void servePicture(const std::string& target, const std::vector<uint8_t>& bytes) {
        pictures[target] = HttpAnswer{200, str(bytes), "image/jpeg"};
    }
    // Statuses seen in these tests: 0 nothing known, 2 being searched, 3 picture stored, 4 nothing
    // usable or cancelled, 5 no service reached, 6 a cover was already there. The path must be new
    // or the request forced, because an answered path is not queued again and the wait would run
    // out.
    CoverResult search(const std::wstring& path, const std::string& artist, const std::string& title, bool force) {
        fetcher->request(path, artist, title, force);
        return waitResult();
    }
    // Polls every 2 ms for up to 60 s and expects exactly one result, so let one search finish
    // before starting the next. On a timeout it records a failure and returns a default result,
    // and the test goes on.
    CoverResult waitResult() {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            auto r = fetcher->takeResults();
            if (!r.empty()) {
                EXPECT_EQ(r.size(), 1u);
                return r.front();
            }
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "no result";
        return {};
    }
    std::string stored(const std::string& track) {
        return str(fixtures::readBytes(dir.file("caratulas/" + track + ".img")));
    }
};

TEST_F(FetcherTest, FirstServiceMatchIsDownloadedAndStored) {
    // The service names the 100x100 picture, but the host has just the 600x600 one. The test
    // passes only if the address was rewritten before the download, as the small one would answer
    // 404.
    itunes["results"] = {itunesResult(art("100x100bb.jpg"), "Word", "Artist")};
    servePicture("/art/600x600bb.jpg", jpeg);
    start();
    // The brackets, the "feat." part and the trailing dash all have to go before the query is
    // built, leaving "Artist Word" as the search term.
    const CoverResult r = search(L"/m/a.mp3", "Artist", "Word (Remix) [Live] feat. Other - ", false);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.message, "iTunes");
    EXPECT_FALSE(r.forced);
    const auto log = itunesServer->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/search?media=music&entity=song&limit=12&term=Artist%20Word");
    EXPECT_EQ(log[0].userAgent, "DJBrumoQuintes/0.11.3");
    EXPECT_EQ(deezerServer->requestCount(), 0u);  // score 1.0: the second service is skipped
    ASSERT_EQ(pictureServer->log().size(), 1u);
    EXPECT_EQ(pictureServer->log()[0].target, "/art/600x600bb.jpg");
    EXPECT_EQ(stored("a.mp3"), str(jpeg));
    // No temporary file may be left beside the finished picture.
    EXPECT_FALSE(std::filesystem::exists(dir.file("caratulas/a.mp3.img.tmp")));
    EXPECT_EQ(fetcher->status(L"/m/a.mp3"), 3);
    EXPECT_TRUE(fetcher->searchedRecently(L"/m/a.mp3"));
    // Answered in this run: an automatic request is not queued again, a forced one is.
    fetcher->request(L"/m/a.mp3", "Artist", "Word", false);
    EXPECT_EQ(fetcher->pendingCount(), 0);
}

TEST_F(FetcherTest, SecondServiceGetsTheAdvancedQueryAndItsBigCover) {
    // The larger cover_xl is empty, so the fetcher has to fall back to cover_big. The first
    // service has no results here, which is why the second one is asked.
    deezer["data"] = {deezerResult("", art("big.png"), "Sol de Mayo", "Los Rayos")};
    servePicture("/art/big.png", png);
    start();
    const CoverResult r = search(L"/m/sol.mp3", "Los Rayos", "Sol de Mayo", false);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.message, "Deezer");
    ASSERT_EQ(deezerServer->log().size(), 1u);
    // Decoded, the query is artist:"Los Rayos" track:"Sol de Mayo", with colons, quotes and spaces
    // percent-encoded.
    EXPECT_EQ(deezerServer->log()[0].target,
              "/search?limit=12&q=artist%3A%22Los%20Rayos%22%20track%3A%22Sol%20de%20Mayo%22");
    EXPECT_EQ(stored("sol.mp3"), str(png));
    // Without an artist only the track part is sent.
    fetcher->request(L"/m/solo.mp3", "", "Sol de Mayo", false);
    waitResult();
    EXPECT_EQ(deezerServer->log().back().target, "/search?limit=12&q=track%3A%22Sol%20de%20Mayo%22");
}

// Each case fixes which candidate wins, whether it is good enough and whether the second service
// is consulted. A perfect score stops after the first service, while 0.84 is accepted but still
// leads to a second question.
TEST_F(FetcherTest, ThresholdsAndScores) {
    start();
    struct Case {
        const char* name;
        std::string artist, title;
        bool force;
        json itunesResults, deezerData;
        int status;
        std::string message;
        bool deezerAsked;
    };
    // Five words, so a candidate titled "uno dos tres" shares three of them and scores 3/5 = 0.6.
    // In the forced case the artist shares two words of four, 0.5. The same title with a full
    // artist match is turned down when the request is automatic.
    const std::string five = "uno dos tres cuatro cinco";
    const std::vector<Case> cases = {
        {"no artist scores 0.84: second service asked, first kept", "", "Luz Roja", false,
         {itunesResult(art("a.jpg"), "Luz Roja", "X")}, {deezerResult(art("b.jpg"), "", "Luz Roja", "Y")}, 3, "iTunes", true},
        {"title 0.6 rejected when automatic", "Banda Norte", five, false,
         {itunesResult(art("a.jpg"), "uno dos tres", "Banda Norte")}, json::array(), 4, "sin resultados parecidos", true},
        {"title 0.6 and artist 0.5 accepted when forced", "Banda Norte Sur Este", five, true,
         {itunesResult(art("a.jpg"), "uno dos tres", "Banda Norte")}, json::array(), 3, "iTunes", true},
        {"artist with feat. counts fully", "Banda Norte", "Luz Roja", false,
         {itunesResult(art("a.jpg"), "Luz Roja", "Banda Norte feat. Otro")}, json::array(), 3, "iTunes", false},
        {"equal scores: the earlier candidate", "Banda Norte", "Luz Roja", false,
         {itunesResult(art("a.jpg"), "Luz Roja", "Banda Norte"), itunesResult(art("bad.jpg"), "Luz Roja", "Banda Norte")},
         json::array(), 3, "iTunes", false},
        {"artist below threshold", "Banda Norte", "Luz Roja", false,
         {itunesResult(art("a.jpg"), "Luz Roja", "Otra Gente")}, json::array(), 4, "sin resultados parecidos", true},
        {"candidate without picture skipped", "Banda Norte", "Luz Roja", false,
         {itunesResult("", "Luz Roja", "Banda Norte")}, {deezerResult("", art("a.jpg"), "Luz Roja", "Banda Norte")}, 3,
         "Deezer", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(m);
            itunes["results"] = c.itunesResults;
            deezer["data"] = c.deezerData;
            // Just a.jpg is served in each case. If b.jpg or bad.jpg were chosen, the download
            // would get a 404 and the status would be 4 instead of 3.
            pictures.clear();
            servePicture("/art/a.jpg", jpeg);
        }
        // The request counter runs on across the cases, so the check compares it with its value
        // before this search.
        const size_t deezerBefore = deezerServer->requestCount();
        // A new path for each case: these requests are mostly automatic, and one for a path
        // already answered in this run would be ignored.
        const std::wstring path = L"/m/t" + std::to_wstring(n++) + L".mp3";
        const CoverResult r = search(path, c.artist, c.title, c.force);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(deezerServer->requestCount() > deezerBefore, c.deezerAsked) << c.name;
    }
}

// A candidate matches well in each case but its picture cannot be used. The message still names
// the service that supplied it, and the path is remembered so that it is not searched again soon.
TEST_F(FetcherTest, UnusablePicturesAndAnswersEndNotFound) {
    start();
    // The first 512 bytes of a real JPEG, a size that must still be refused.
    std::vector<uint8_t> small(jpeg.begin(), jpeg.begin() + 512);
    struct Case {
        const char* name;
        std::string picture;  // address given by the service
        std::vector<uint8_t> bytes;
        int status;
    };
    const std::vector<Case> cases = {
        {"gif", "/art/x.gif", gif, 4},
        {"512 bytes", "/art/s.jpg", small, 4},
        {"webp", "/art/w.webp", covertest::solidWebp(64, 64, 1, 2, 3), 4},
        {"404", "/art/missing.jpg", {}, 4},
        {"another scheme", "", {}, 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(m);
            // An empty picture field selects an ftp address, which must be turned down without any
            // request reaching the picture host.
            const std::string address = c.picture.empty() ? "ftp://127.0.0.1/x.jpg" : pictureServer->base() + c.picture;
            itunes["results"] = {itunesResult(address, "Luz Roja", "Banda Norte")};
            // The case with no bytes is not registered, so the host answers 404 for it.
            if (!c.bytes.empty()) servePicture(c.picture, c.bytes);
        }
        const size_t picturesBefore = pictureServer->requestCount();
        const std::wstring path = L"/m/u" + std::to_wstring(n++) + L".mp3";
        const CoverResult r = search(path, "Banda Norte", "Luz Roja", false);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.message, "iTunes") << c.name;
        EXPECT_TRUE(fetcher->searchedRecently(path)) << c.name;  // remembered as not found
        if (c.picture.empty()) EXPECT_EQ(pictureServer->requestCount(), picturesBefore) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("caratulas/u0.mp3.img")));
}

// An answer that arrives but cannot be used counts as "nothing similar found", status 4. It must
// not be mistaken for being offline, which has its own status 5 and is not remembered.
TEST_F(FetcherTest, BadServiceAnswersCountAsNoCandidates) {
    start();
    // Ten bytes over the fetcher's own limit, so the case stays over it if the constant changes.
    const std::string big(CoverFetcher::kAnswerLimit + 10, ' ');
    struct Case {
        const char* name;
        int status;
        std::string raw;
    };
    const std::vector<Case> cases = {
        {"http error", 500, "{}"},
        {"over 2 MiB", 200, big},
        {"invalid json", 200, "{\"results\": [ {"},
        {"results not an array", 200, "{\"results\": \"x\"}"},
        {"candidate not an object", 200, "{\"results\": [1]}"},
        {"member of another type", 200, "{\"results\": [{\"artworkUrl100\": 5}]}"},
        {"root not an object", 200, "[]"},
    };
    int n = 0;
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(m);
            itunesStatus = deezerStatus = c.status;
            // Both services send the same text, so neither can supply a candidate.
            itunesRaw = deezerRaw = c.raw;
        }
        const std::wstring path = L"/m/b" + std::to_wstring(n++) + L".mp3";
        const CoverResult r = search(path, "Banda Norte", "Luz Roja", false);
        EXPECT_EQ(r.status, 4) << c.name;
        EXPECT_EQ(r.message, "sin resultados parecidos") << c.name;
    }
    EXPECT_EQ(pictureServer->requestCount(), 0u);
    // A broken first answer still lets the second service's candidate through.
    {
        std::lock_guard<std::mutex> lock(m);
        // The picture address is good but trackName is a number. The candidate has to be passed
        // over without ending the search, so that the second service is still asked.
        itunesRaw = "{\"results\": [{\"artworkUrl100\": \"" + art("a.jpg") + "\", \"trackName\": 7}]}";
        deezerRaw.clear();
        itunesStatus = deezerStatus = 200;
        deezer["data"] = {deezerResult(art("a.jpg"), "", "Luz Roja", "Banda Norte")};
        servePicture("/art/a.jpg", jpeg);
    }
    EXPECT_EQ(search(L"/m/ok.mp3", "Banda Norte", "Luz Roja", false).message, "Deezer");
}

// With no server to connect to, the result is status 5 and the path is not entered as searched, so
// being offline does not block it for days.
TEST_F(FetcherTest, NoServerMeansNoConnection) {
    // Both services on a port where nothing listens any more.
    const std::string gone = itunesServer->base();
    // The address is read before the stop, which leaves a port that refuses connections.
    itunesServer->stop();
    CoverFetcherConfig c = config();
    c.itunesBase = gone;
    c.deezerBase = gone;
    fetcher = std::make_unique<CoverFetcher>(c);
    const CoverResult r = search(L"/m/off.mp3", "Banda Norte", "Luz Roja", false);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.message, "sin conexión con el servicio");
    EXPECT_FALSE(fetcher->searchedRecently(L"/m/off.mp3"));
    // clearOffline lets it be searched again.
    fetcher->request(L"/m/off.mp3", "Banda Norte", "Luz Roja", false);
    // Status 5 still holds back automatic requests in this run, so the repeat is not queued until
    // clearOffline() sets the path back to 0.
    EXPECT_EQ(fetcher->pendingCount(), 0);
    fetcher->clearOffline();
    EXPECT_EQ(fetcher->status(L"/m/off.mp3"), 0);
    fetcher->request(L"/m/off.mp3", "Banda Norte", "Luz Roja", false);
    EXPECT_EQ(waitResult().status, 5);
}

// Both searches end before any network use. "(Intro)" is all brackets, so nothing is left of the
// title, and there is no artist either. The second path already has a cover, and even a forced
// request leaves it alone.
TEST_F(FetcherTest, NoUsableWordsAndExistingCoversAskNobody) {
    start();
    haveCover.insert(L"/m/has.mp3");
    CoverResult r = search(L"/m/empty.mp3", "", "(Intro)", false);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.message, "sin artista ni título");
    r = search(L"/m/has.mp3", "Banda", "Luz", true);
    EXPECT_EQ(r.status, 6);
    EXPECT_TRUE(r.message.empty());
    EXPECT_TRUE(r.forced);
    EXPECT_EQ(itunesServer->requestCount() + deezerServer->requestCount(), 0u);
}

TEST_F(FetcherTest, RequestsAreSpacedOnTheMonotonicClock) {
    // Takes the spacing from a default configuration instead of the 1 ms used elsewhere, so the
    // test measures the real interval.
    start(CoverFetcherConfig().spacingNs);
    // Each request leaves no sooner than 1.3 s after the one before it was sent, which was no
    // sooner than the moment it was asked for.
    const auto t0 = std::chrono::steady_clock::now();
    // No service has results, so each search sends one request to the first service and one to the
    // second. The four requests show that the two services share a single spacing.
    EXPECT_EQ(search(L"/m/s.mp3", "Banda Norte", "Luz Roja", false).status, 4);
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(search(L"/m/t.mp3", "Banda Norte", "Luz Roja", false).status, 4);
    const auto a = itunesServer->log(), b = deezerServer->log();
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    // The first request leaves at t0 or later, so the second is due at t0 + 1300 ms or later and
    // the third at t0 + 2600 ms or later. The last is measured from t1, because the third cannot
    // leave before it was asked for.
    EXPECT_GE(b[0].at - t0, 1300ms);
    EXPECT_GE(a[1].at - t0, 2600ms);
    EXPECT_GE(b[1].at - t1, 1300ms);
}

// Holds the fetcher inside its first search by blocking the service's answer, so the queue can be
// filled, checked and cancelled while nothing else moves.
TEST_F(FetcherTest, QueueRulesAndCancel) {
    std::mutex gate;
    std::condition_variable cv;
    bool arrived = false, go = false;
    // The hook refers to locals of this test, while the server lives on until the fixture is
    // destroyed, so it is removed before the test body ends.
    onItunes = [&](const std::string&) {
        std::unique_lock<std::mutex> lock(gate);
        arrived = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    };
    {
        std::lock_guard<std::mutex> lock(m);
        itunes["results"] = {itunesResult(art("a.jpg"), "Luz Roja", "X")};  // 0.84 without an artist
        servePicture("/art/a.jpg", jpeg);
    }
    start();
    fetcher->request(L"/m/first.mp3", "", "Luz Roja", false);
    {
        std::unique_lock<std::mutex> lock(gate);
        // Waiting for the request to arrive makes sure that the first path is being searched and
        // no longer takes up a place in the queue.
        ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return arrived; }));
    }
    EXPECT_EQ(fetcher->status(L"/m/first.mp3"), 2);
    // 600 queued at most; a further one is dropped without a trace.
    for (int i = 0; i < 601; ++i) fetcher->request(L"/q/" + std::to_wstring(i), "", "Luz", false);
    // 600 waiting plus the one being searched. The loop asked for 601, so the last one, "/q/600",
    // found the queue full.
    EXPECT_EQ(fetcher->pendingCount(), 601);
    EXPECT_EQ(fetcher->status(L"/q/600"), 0);
    fetcher->request(L"/q/5", "", "Luz", true);  // already queued: nothing happens
    EXPECT_EQ(fetcher->pendingCount(), 601);
    // Cancel mid-search: no second service, no download, not remembered.
    fetcher->cancelPending();
    // The running search cannot be taken back and still counts. The 600 waiting ones are gone and
    // their statuses are 0 again.
    EXPECT_EQ(fetcher->pendingCount(), 1);
    EXPECT_EQ(fetcher->status(L"/q/0"), 0);
    {
        std::lock_guard<std::mutex> lock(gate);
        go = true;
    }
    cv.notify_all();
    const CoverResult r = waitResult();
    // The first service did return a candidate with 0.84, hence the message. Such a score would
    // normally lead to the second service and then a download, so zero requests to both show that
    // the cancel was noticed in between.
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.message, "iTunes");
    EXPECT_EQ(deezerServer->requestCount(), 0u);
    EXPECT_EQ(pictureServer->requestCount(), 0u);
    EXPECT_FALSE(fetcher->searchedRecently(L"/m/first.mp3"));
    // A forced request goes to the front and is searched again whatever the earlier answer.
    onItunes = nullptr;
    EXPECT_EQ(search(L"/m/first.mp3", "", "Luz Roja", true).status, 3);
}

// Entries are [kind, seconds] under a lower-case path with backslashes. Kind 3 runs out with age:
// 29 days still counts and 31 does not. Kinds 1 and 2 count here even with time 0.
TEST_F(FetcherTest, SearchCacheFileRoundTrip) {
    std::filesystem::create_directories(dir.file("caratulas"));
    json file = json::object();
    file["\\m\\old.mp3"] = {3, kNow - 31 * kDay};
    file["\\m\\recent.mp3"] = {3, kNow - 29 * kDay};
    file["\\m\\had.mp3"] = {1, 0};
    file["\\m\\found.mp3"] = {2, 0};
    // An entry without its time is ignored when read and is missing from the next file written.
    file["\\m\\bad.mp3"] = {3};
    ASSERT_TRUE(fixtures::writeText(dir.file("caratulas/busquedas.json"), file.dump()));
    start();
    EXPECT_FALSE(fetcher->searchedRecently(L"/m/old.mp3"));
    EXPECT_TRUE(fetcher->searchedRecently(L"/m/recent.mp3"));
    EXPECT_TRUE(fetcher->searchedRecently(L"/M/RECENT.MP3"));  // one key for case and slash spellings
    EXPECT_TRUE(fetcher->searchedRecently(L"\\m\\Recent.mp3"));
    EXPECT_TRUE(fetcher->searchedRecently(L"/m/had.mp3"));
    EXPECT_TRUE(fetcher->searchedRecently(L"/m/found.mp3"));
    EXPECT_FALSE(fetcher->searchedRecently(L"/m/bad.mp3"));
    // Moving the clock on two days turns the 29-day-old entry into a 31-day-old one, so it expires
    // without reloading the file.
    wallNow.store(kNow + 2 * kDay);
    EXPECT_FALSE(fetcher->searchedRecently(L"/m/recent.mp3"));
    // Nothing changed: nothing written.
    fetcher->saveSearchCache();
    // The file must be byte for byte the same, malformed entry included, which shows that reading
    // alone does not cause a rewrite.
    EXPECT_EQ(str(fixtures::readBytes(dir.file("caratulas/busquedas.json"))), file.dump());
    // A new answer is written compactly, sorted by bytes.
    EXPECT_EQ(search(L"/m/Zeta.mp3", "", "(x)", false).status, 4);
    EXPECT_EQ(fetcher->status(L"/m/zeta.mp3"), 0);  // statuses keep exact paths
    fetcher->saveSearchCache();
    const std::string text = str(fixtures::readBytes(dir.file("caratulas/busquedas.json")));
    const std::string t = std::to_string(kNow + 2 * kDay);
    // The new entry is kind 3 with the moved clock, 1800000000 + 172800 = 1800172800. The expired
    // "old" entry stays in the file, as expiry affects the lookup and not what is saved.
    EXPECT_EQ(text, "{\"\\\\m\\\\found.mp3\":[2,0],\"\\\\m\\\\had.mp3\":[1,0],"
                    "\"\\\\m\\\\old.mp3\":[3," + std::to_string(kNow - 31 * kDay) + "],\"\\\\m\\\\recent.mp3\":[3," +
                        std::to_string(kNow - 29 * kDay) + "],\"\\\\m\\\\zeta.mp3\":[3," + t + "]}")
        << text;
    EXPECT_FALSE(std::filesystem::exists(dir.file("caratulas/busquedas.json.tmp")));
}

TEST_F(FetcherTest, DamagedSearchCacheIsKeptBesideTheNewOne) {
    std::filesystem::create_directories(dir.file("caratulas"));
    // The text breaks off after one good entry, so it cannot be parsed as a whole.
    ASSERT_TRUE(fixtures::writeText(dir.file("caratulas/busquedas.json"), "{\"\\\\a\": [3, 1], oops"));
    start();
    EXPECT_FALSE(fetcher->searchedRecently(L"/x.mp3"));
    EXPECT_EQ(search(L"/x.mp3", "", "(x)", false).status, 4);
    fetcher->saveSearchCache();
    // The damaged text must survive unchanged in the .bak file, while the new file is valid JSON
    // holding the new answer.
    EXPECT_EQ(str(fixtures::readBytes(dir.file("caratulas/busquedas.json.bak"))), "{\"\\\\a\": [3, 1], oops");
    const json saved = json::parse(str(fixtures::readBytes(dir.file("caratulas/busquedas.json"))));
    EXPECT_TRUE(saved.contains("\\x.mp3"));
}

TEST_F(FetcherTest, ShutdownAbortsAStalledDownload) {
    {
        std::lock_guard<std::mutex> lock(m);
        itunes["results"] = {itunesResult(art("slow.jpg"), "Luz Roja", "Banda Norte")};
        // Gives 100 bytes of a picture known to be longer than 512, so whatever arrives before the
        // shutdown is incomplete and must not end up in a file.
        pictures["/art/slow.jpg"] = HttpAnswer{200, str(jpeg).substr(0, 100), "image/jpeg", true};
    }
    start();
    fetcher->request(L"/m/slow.mp3", "Banda Norte", "Luz Roja", false);
    const auto until = std::chrono::steady_clock::now() + 60s;
    // Shutting down before the picture request has arrived would test an idle or searching fetcher
    // instead of one in the middle of a download.
    while (pictureServer->requestCount() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(pictureServer->requestCount(), 1u);
    fetcher->shutdown();
    EXPECT_FALSE(std::filesystem::exists(dir.file("caratulas/slow.mp3.img")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("caratulas/slow.mp3.img.tmp")));
    fetcher->request(L"/m/later.mp3", "Banda Norte", "Luz Roja", false);  // after the stop: ignored
    EXPECT_EQ(fetcher->pendingCount(), 0);
}

// httpGet returns the HTTP status when an answer arrives, -1 when the body is over the limit, and
// 0 when there is no answer. lastRefused() tells the two kinds of 0 apart: an address turned down
// beforehand, or an attempt that failed.
TEST(HttpGet, LimitsSchemesAndStatus) {
    LoopbackHttp server([](const std::string& t) {
        if (t == "/big") return HttpAnswer{200, std::string(5000, 'x')};
        if (t == "/missing") return HttpAnswer{404, "nada"};
        return HttpAnswer{200, "hola"};
    });
    platform::HttpClientConfig hc;
    hc.plainHttpHosts = {"127.0.0.1"};
    platform::HttpClient client(hc);
    // Starts with old content, so the next check shows that the body is replaced and not appended
    // to.
    std::vector<uint8_t> body{1, 2, 3};
    EXPECT_EQ(httpGet(&client, server.base() + "/x", body, 100), 200);
    EXPECT_EQ(str(body), "hola");
    // The limit is inclusive: 5000 bytes fail against 4999 and pass against 5000. Going over it
    // leaves the body empty, not cut short.
    EXPECT_EQ(httpGet(&client, server.base() + "/big", body, 4999), -1);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(httpGet(&client, server.base() + "/big", body, 5000), 200);
    EXPECT_EQ(httpGet(&client, server.base() + "/missing", body, 100), 404);
    // An error status still delivers its body.
    EXPECT_EQ(str(body), "nada");
    EXPECT_EQ(httpGet(nullptr, server.base() + "/x", body, 100), 0);
    const size_t before = server.requestCount();
    for (const std::string url : {std::string("ftp://127.0.0.1/x"), std::string("file:///etc/passwd"),
                                  std::string("http://localhost:1/x"), std::string("no address")}) {
        EXPECT_EQ(httpGet(&client, url, body, 100), 0) << url;
        EXPECT_TRUE(client.lastRefused()) << url;
    }
    EXPECT_EQ(server.requestCount(), before);
    // TLS against a plain server fails the handshake: no answer.
    std::string https = server.base();
    // Replaces the four letters "http" and keeps the host and port, so a TLS client talks to a
    // server that does not speak TLS.
    https.replace(0, 4, "https");
    EXPECT_EQ(httpGet(&client, https + "/x", body, 100), 0);
    EXPECT_FALSE(client.lastRefused());
    // Plain http to a loopback host the configuration does not name is refused.
    platform::HttpClient strict(platform::HttpClientConfig{});
    EXPECT_EQ(httpGet(&strict, server.base() + "/x", body, 100), 0);
    EXPECT_TRUE(strict.lastRefused());
}

TEST(CoverMatch, CleaningWordsAndSimilarity) {
    EXPECT_EQ(cleanTitleForSearch("Word (Radio Edit) [2019] feat. Someone - "), "Word");
    // A bracket that is never closed takes the rest of the title with it.
    EXPECT_EQ(cleanTitleForSearch("  Song (unclosed"), "Song");
    EXPECT_EQ(cleanTitleForSearch("A | B"), "A");
    EXPECT_EQ(cleanTitleForSearch("Tema FT. Otro"), "Tema");
    EXPECT_EQ(cleanTitleForSearch("(Intro)"), "");
    // Accents and case are folded, punctuation separates words, and the single letter "a" is
    // dropped while "2x" stays.
    EXPECT_EQ(normalizeForMatch("Ánimo, a MÍ-me 2x"), (std::vector<std::string>{"animo", "mi", "me", "2x"}));
    EXPECT_DOUBLE_EQ(similarity("Los Rayos", "Los Rayos feat. Otro"), 1.0);
    // Two of the four words are shared: 2/4 = 0.5. The line above shows that a "feat." part does
    // not lower the score.
    EXPECT_DOUBLE_EQ(similarity("Los Rayos del Sol", "Los Rayos"), 0.5);
    EXPECT_DOUBLE_EQ(similarity("la la", "la"), 1.0);
    EXPECT_DOUBLE_EQ(similarity("", "x y"), 0.0);
    EXPECT_DOUBLE_EQ(similarity("a b", "abc"), 0.0);  // single letters are no words
    EXPECT_EQ(largerArtwork("https://x/100x100bb.jpg"), "https://x/600x600bb.jpg");
    // Just the "100x100bb" form is rewritten. Other addresses pass through unchanged.
    EXPECT_EQ(largerArtwork("https://x/200x200.jpg"), "https://x/200x200.jpg");
    // Works on UTF-8 bytes, so "ñ" becomes two escapes, and the slash is encoded as well.
    EXPECT_EQ(urlEncode("Artist Word-._~/ñ"), "Artist%20Word-._~%2F%C3%B1");
}

} // namespace
} // namespace zol::ui
