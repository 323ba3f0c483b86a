// Damaged input of every supported format fed to the decoder, the MP3 delay probe, the waveform
// overview and the key parser, built with AddressSanitizer. Deterministic and bounded: a fixed
// seed, a fixed number of cases per format and a few seconds of wall time at most.
#include "analysis/key_notation.h"
#include "analysis/mp3_delay.h"
#include "analysis/track_decoder.h"
#include "analysis/waveform.h"
#include "tests/fixtures/audio_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

// A damaged Ogg header can make the Vorbis reader ask malloc for an impossible size; outside the
// sanitizer that returns null, which the reader checks and reports as a failed open. Keep that
// behaviour here instead of aborting on the request itself.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }


namespace zol {
namespace {

using namespace zol::fixtures;

constexpr int kCasesPerSeed = 160;
constexpr auto kWallBudget = std::chrono::seconds(4);  // per seed file

struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

const std::set<std::string> kDecodeTexts = {
    kDecodeNotFoundText, kDecodeBadFormatText, kDecodeBadRateText, kDecodeTooLongText,
    kDecodeNoMemoryText, kDecodeCancelledText, kDecodeNoAudioText,
};

std::vector<uint8_t> mutate(const std::vector<uint8_t>& seed, Rng& rng, int round) {
    std::vector<uint8_t> b = seed;
    switch (round % 6) {
    case 0: {  // truncation, heavily weighted towards the headers
        const size_t cut = (round / 6) % 3 == 0 ? rng.below(static_cast<uint32_t>(std::min<size_t>(b.size(), 256)))
                                                 : rng.below(static_cast<uint32_t>(b.size()));
        b.resize(cut);
        break;
    }
    case 1: {  // scattered byte flips
        const int n = 1 + static_cast<int>(rng.below(16));
        for (int i = 0; i < n && !b.empty(); ++i) b[rng.below(static_cast<uint32_t>(b.size()))] ^= static_cast<uint8_t>(1 + rng.below(255));
        break;
    }
    case 2: {  // the header region rewritten at random
        const size_t n = std::min<size_t>(b.size(), 128);
        for (size_t i = 0; i < n; ++i)
            if (rng.below(4) == 0) b[i] = static_cast<uint8_t>(rng.next());
        break;
    }
    case 3: {  // 32-bit fields in the header set to extremes (sizes, rates, counts)
        const uint8_t fill = rng.below(2) ? 0xFF : 0x00;
        for (int k = 0; k < 3 && b.size() >= 4; ++k) {
            const size_t at = rng.below(static_cast<uint32_t>(std::min<size_t>(b.size() - 3, 96)));
            for (int i = 0; i < 4; ++i) b[at + i] = fill ^ static_cast<uint8_t>(rng.below(2) ? 0x00 : 0x7F);
        }
        break;
    }
    case 4: {  // a slice of the file repeated somewhere else (duplicated frames, broken chains)
        if (b.size() > 16) {
            const size_t from = rng.below(static_cast<uint32_t>(b.size() - 8));
            const size_t len = 1 + rng.below(static_cast<uint32_t>(std::min<size_t>(b.size() - from, 4096)));
            const size_t to = rng.below(static_cast<uint32_t>(b.size()));
            std::vector<uint8_t> slice(b.begin() + from, b.begin() + from + len);
            b.insert(b.begin() + to, slice.begin(), slice.end());
        }
        break;
    }
    default: {  // truncated and then corrupted
        b.resize(b.size() / 2 + rng.below(static_cast<uint32_t>(b.size() / 2 + 1)));
        for (int i = 0; i < 4 && !b.empty(); ++i) b[rng.below(static_cast<uint32_t>(b.size()))] = static_cast<uint8_t>(rng.next());
        break;
    }
    }
    return b;
}

void checkDecode(const std::wstring& path) {
    std::string error;
    std::atomic<float> progress{0.0f};
    std::atomic<uint8_t> cancel{0};
    TrackPtr t = decodeTrackFile(path, error, &progress, &cancel);
    const float p = progress.load();
    ASSERT_TRUE(p >= 0.0f && p <= 1.0f);
    if (!t) {
        ASSERT_EQ(kDecodeTexts.count(error), 1u) << error;
        return;
    }
    ASSERT_TRUE(error.empty());
    ASSERT_GE(t->sampleRate, kMinTrackSampleRate);
    ASSERT_LE(t->sampleRate, kMaxTrackSampleRate);
    ASSERT_EQ(t->samples.size(), t->frameCount * 2);
    ASSERT_GE(t->frameCount, t->sampleRate / 10);
    for (float s : t->samples) ASSERT_TRUE(std::isfinite(s));
    std::vector<WaveformCell> cells;
    float peak = 0.0f;
    computeWaveformOverview(t->samples.data(), t->frameCount, t->sampleRate, cells, peak);
    ASSERT_EQ(cells.size(), (t->frameCount + 127) / 128);
    ASSERT_TRUE(std::isfinite(peak));
}

class DecodeFuzz : public ::testing::TestWithParam<const char*> {};

TEST_P(DecodeFuzz, DamagedFilesNeverCrashAndAlwaysGiveAKnownAnswer) {
    const std::string name = GetParam();
    TempDir dir;
    FixtureAudio audio = makeDrumPattern(128, 0.6, 22050, 2);
    if (name.find("mono") != std::string::npos) audio = toMono(audio);
    std::string error;
    const std::string seedPath = writeAudioFile(dir, name, audio, &error);
    ASSERT_FALSE(seedPath.empty()) << error;
    const std::vector<uint8_t> seed = readBytes(seedPath);
    ASSERT_GT(seed.size(), 64u);

    const std::string ext = name.substr(name.rfind('.'));
    const std::string target = dir.file("caso" + ext);
    Rng rng{0x9E3779B9u ^ static_cast<uint32_t>(seed.size())};
    const auto start = std::chrono::steady_clock::now();
    int ran = 0;
    for (int round = 0; round < kCasesPerSeed; ++round) {
        if (std::chrono::steady_clock::now() - start > kWallBudget) break;
        const std::vector<uint8_t> bytes = mutate(seed, rng, round);
        ASSERT_TRUE(writeBytes(target, bytes));
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(bytes.size()) + " bytes");
        checkDecode(widen(target));
        (void)mp3EncoderDelay(widen(target));
        (void)mp3InfoTagDelay(bytes.data(), bytes.size());
        if (HasFatalFailure()) return;
        ++ran;
    }
    EXPECT_GT(ran, 10);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DecodeFuzz,
                         ::testing::Values("float.wav", "mono.wav", "stereo.flac", "stereo.mp3", "mono.mp3", "stereo.ogg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

TEST(DecodeFuzzBytes, RandomBuffersThroughTheMp3HeaderReaderAndTheKeyParser) {
    Rng rng{12345};
    for (int i = 0; i < 4000; ++i) {
        std::vector<uint8_t> b(rng.below(600));
        for (uint8_t& x : b) x = static_cast<uint8_t>(rng.next());
        // Plant plausible frame sync words and tag names so the deeper branches run too.
        for (size_t k = 0; k + 8 < b.size(); k += 1 + rng.below(97)) {
            b[k] = 0xFF;
            b[k + 1] = static_cast<uint8_t>(0xE0 | rng.below(32));
            if (rng.below(3) == 0 && k + 48 < b.size()) std::copy_n("Info", 4, b.begin() + static_cast<long>(k + 4 + rng.below(36)));
        }
        const uint32_t delay = mp3InfoTagDelay(b.data(), b.size());
        EXPECT_TRUE(delay == 0 || (delay >= 529 && delay <= 529 + 4095));
        const std::string text(b.begin(), b.begin() + static_cast<long>(std::min<size_t>(b.size(), 24)));
        const int32_t key = parseKeyText(text);
        EXPECT_TRUE(key >= -1 && key < 24);
    }
    EXPECT_EQ(mp3InfoTagDelay(nullptr, 100), 0u);
}

} // namespace
} // namespace zol
