// The App's side of the online cover search: searches asked for from decks and the browser, the
// results taken every frame (cover views refreshed, offline pause, status texts) and the
// background walk over the whole collection. UI thread only; the library's lock is always taken
// before the fetcher's.
#include "app/app.h"

#include "app/paths.h"
#include "app/text.h"
#include "library/tags.h"
#include "platform/utf8.h"
#include "ui/covers/cover_cache.h"
#include "ui/covers/cover_fetcher.h"

#include <mutex>

namespace zol {

namespace {

constexpr double kOfflinePauseSeconds = 600.0;
constexpr int32_t kOfflineStreakLimit = 3;    // the fourth status 5 in a row pauses
constexpr double kBatchPassSeconds = 1.0;
constexpr double kCacheSaveSeconds = 30.0;
// A pass may add up to 30 requests while 20 are still pending, so the walk leaves about 50 waiting
// at most.
constexpr int kBatchMaxPending = 20;
constexpr size_t kBatchExamine = 500;
constexpr size_t kBatchQueue = 30;

std::string nameOf(const std::wstring& path) { return platform::displayUtf8(fileNameOf(path)); }

} // namespace

// While a test fetcher is set, the shared instance is neither used nor created from here.
ui::CoverFetcher& App::coverFetcher() {
    return coverFetcherForTest ? *coverFetcherForTest : ui::CoverFetcher::instance();
}

const ui::CoverFetcher& App::coverFetcher() const {
    return coverFetcherForTest ? *coverFetcherForTest : ui::CoverFetcher::instance();
}

ui::CoverCache& App::coverCache() { return coverCacheForTest ? *coverCacheForTest : ui::CoverCache::instance(); }

void App::searchCoversOnline(const std::vector<std::wstring>& paths, bool force) {
    // 1.
    int count = 0;
    for (const std::wstring& path : paths) {
        std::string artist, title;
        {
            // The texts are copied under the lock, and the lock is released before the file's tags
            // are read and the request is made.
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            if (const LibraryTrack* t = library.find(path)) {
                artist = t->artist;
                title = t->title;
            }
        }
        // A track outside the library also arrives here with an empty title. The tags replace both
        // texts, so an artist found in the library is dropped along with the missing title.
        if (title.empty()) {
            const TrackTags tags = readTags(path);
            artist = tags.artist;
            title = tags.title;
        }
        coverFetcher().request(path, artist, title, force);
        ++count;
    }
    // 2.
    if (force && count >= 2) {
        // From two tracks on, a forced search reports one total instead of a message per track.
        // Starting another one while the first still runs sets the counters back to zero.
        coverSearchActive = true;
        coversDownloaded = 0;
        coversNotFound = 0;
        setStatus("Buscando carátulas en Internet para " + std::to_string(count) +
                      " pistas (las que ya tienen se saltan)…",
                  false);
    }
}

void App::collectCoverResults() {
    // 1.
    const std::vector<ui::CoverResult> results = coverFetcher().takeResults();
    // 2.
    for (const ui::CoverResult& r : results) {
        // 2.1 The offline streak counts automatic results only.
        if (!r.forced) {
            if (r.status == 5) {
                // With the limit at 3, the fourth offline result sets the pause: at now = 100 it
                // lasts until 700. The streak then starts from zero, so a further pause needs four
                // more.
                if (++coverOfflineStreak > kOfflineStreakLimit) {
                    coverFetcher().cancelPending();
                    coverBatchPausedUntil = now + kOfflinePauseSeconds;
                    coverOfflineStreak = 0;
                }
            } else {
                coverOfflineStreak = 0;
            }
        }
        // 2.2
        if (r.status == 3) {
            // The cover view must forget what it holds for this path, or it could go on showing
            // the track without the new picture.
            coverCache().forget(r.path);
            ++coversDownloaded;
        } else if (r.status == 4 || r.status == 5) {
            // A lost connection counts as not found in the total, while status 6 counts in neither
            // number. Automatic results also advance these counters.
            ++coversNotFound;
        }
        // 2.3
        if (!r.forced || coverSearchActive) continue;
        const std::string name = nameOf(r.path);
        switch (r.status) {
        case 3: setStatus("Carátula descargada (" + r.message + ") para " + name + ".", false); break;
        case 6: setStatus("Esa pista ya tiene carátula (en el archivo o en su carpeta).", false); break;
        case 4:
            if (r.message.empty())
                setStatus("No se encontró una carátula fiable para " + name + ".", true);
            else
                setStatus("No se encontró una carátula fiable para " + name + " (" + r.message + ").", true);
            break;
        default:
            setStatus("No se pudo buscar la carátula: " + (r.message.empty() ? std::string("sin conexión") : r.message) + ".",
                      true);
            break;
        }
    }
    // 3.
    if (coverSearchActive && coverFetcher().pendingCount() == 0) {
        coverSearchActive = false;
        // The last argument is true only when nothing was downloaded and something was not found.
        // If all the tracks already had covers, both numbers are 0 and it stays false.
        setStatus("Carátulas: " + std::to_string(coversDownloaded) + " descargadas, " + std::to_string(coversNotFound) +
                      " sin encontrar.",
                  coversDownloaded == 0 && coversNotFound > 0);
    }
}

void App::updateCoverBatch() {
    // 1.
    if (settings.coverDownload <= 1 || autotest.running) return;
    // 2.
    if (now - coverBatchLastTick < kBatchPassSeconds) return;
    // Set before the checks below, so a pass that ends early still waits a full second for the
    // next.
    coverBatchLastTick = now;
    ui::CoverFetcher& fetcher = coverFetcher();
    // 3.
    if (now - coverCacheLastSave > kCacheSaveSeconds) {
        // Saving comes before the pause check, so the search cache is still written while the walk
        // is paused.
        coverCacheLastSave = now;
        fetcher.saveSearchCache();
    }
    // 4.
    if (now < coverBatchPausedUntil) return;
    // A positive value whose time has passed means a pause has just ended. Zeroing it makes
    // clearOffline run once per pause.
    if (coverBatchPausedUntil > 0.0) {
        coverBatchPausedUntil = 0.0;
        fetcher.clearOffline();
    }
    // 5.
    if (fetcher.pendingCount() > kBatchMaxPending) return;
    // 6-8.
    std::vector<ui::CoverRequest> batch;
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        const uint64_t n = library.tracks.size();
        if (coverBatchDone) {
            // A finished walk rests until the number of tracks differs from the one it ended with,
            // then starts again from the first track.
            if (n == coverBatchDoneCount) return;
            coverBatchDone = false;
            coverBatchCursor = 0;
        }
        size_t examined = 0;
        // Skipped tracks count as examined, which bounds the time the library lock is held. With
        // 1200 tracks and nothing to search, three passes examine 500, 500 and 200.
        while (coverBatchCursor < n && examined < kBatchExamine && batch.size() < kBatchQueue) {
            const LibraryTrack& t = library.tracks[size_t(coverBatchCursor)];
            ++coverBatchCursor;
            ++examined;
            if (t.missing || fetcher.status(t.path) != 0 || fetcher.searchedRecently(t.path)) continue;
            // Only collected here: the requests are made after the library lock is released.
            batch.push_back({t.path, t.artist, t.title, false});
        }
        // An empty library finishes at once with a count of 0, so the first tracks added start the
        // walk.
        if (coverBatchCursor >= n) {
            coverBatchDone = true;
            coverBatchDoneCount = n;
        }
    }
    // 9.
    for (const ui::CoverRequest& r : batch) fetcher.request(r.path, r.artist, r.title, false);
}

} // namespace zol
