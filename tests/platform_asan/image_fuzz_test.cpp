// Bounded fuzz of the picture decoder under AddressSanitizer: real JPEG, PNG, GIF and WebP
// pictures damaged by a fixed-seed mutator (bit flips, cut tails, overwritten header bytes,
// inserted runs). Every input either fails or gives a full opaque square; none may read or
// write out of bounds.
#include "platform/image_decode.h"

#include "tests/fixtures/cover_images.h"

#include <gtest/gtest.h>

#include <random>

namespace zol::platform {
namespace {

std::vector<uint8_t> mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
    std::vector<uint8_t> b = seed;
    std::uniform_int_distribution<int> kind(0, 4);
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const size_t at = rng() % b.size();
        switch (kind(rng)) {
        case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: b.resize(at + 1); break;
        case 2:  // the first 64 bytes hold the sizes and chunk lengths
            b[at % std::min<size_t>(64, b.size())] = uint8_t(rng());
            break;
        case 3: b.insert(b.begin() + long(at), size_t(1 + rng() % 40), uint8_t(rng())); break;
        default: b[at] = 0xFF; break;
        }
    }
    return b;
}

TEST(ImageFuzz, DamagedPicturesNeverBreakTheDecoder) {
    fixtures::TempDir dir;
    const std::vector<std::vector<uint8_t>> seeds = {
        covertest::magick(dir, "a.jpg", {"-size", "96x64", "plasma:", "-quality", "80"}),
        covertest::magick(dir, "p.jpg", {"-size", "64x64", "plasma:", "-interlace", "JPEG"}),
        covertest::magick(dir, "a.png", {"-size", "64x48", "plasma:"}),
        covertest::magick(dir, "i.png", {"-size", "40x40", "plasma:", "-interlace", "PNG"}),
        covertest::magick(dir, "a.gif", {"-size", "50x70", "plasma:"}),
        covertest::solidWebp(80, 60, 10, 200, 30),
    };
    std::mt19937 rng(20240611);
    int decoded = 0, refused = 0;
    for (const auto& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        for (int i = 0; i < 400; ++i) {
            const std::vector<uint8_t> input = mutate(seed, rng);
            std::vector<uint8_t> px;
            if (decodeCoverSquare(input.data(), input.size(), px)) {
                ++decoded;
                ASSERT_EQ(px.size(), 262144u);
                for (size_t k = 3; k < px.size(); k += 4) ASSERT_EQ(px[k], 255);
            } else {
                ++refused;
            }
        }
    }
    // Both outcomes occur: the mutations neither all break nor all spare the pictures.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace zol::platform
