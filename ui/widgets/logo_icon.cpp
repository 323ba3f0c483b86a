#include "ui/widgets/logo_icon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"

namespace zol::ui {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kSamples = 4;  // per pixel and direction

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;  // premultiplied
};

Rgba premultiplied(Color c) {
    const float a = float((c >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f;
    return Rgba{float((c >> IM_COL32_R_SHIFT) & 0xFF) / 255.0f * a, float((c >> IM_COL32_G_SHIFT) & 0xFF) / 255.0f * a,
                float((c >> IM_COL32_B_SHIFT) & 0xFF) / 255.0f * a, a};
}

void over(Rgba& dst, const Rgba& src) {
    const float k = 1.0f - src.a;
    dst.r = src.r + dst.r * k;
    dst.g = src.g + dst.g * k;
    dst.b = src.b + dst.b * k;
    dst.a = src.a + dst.a * k;
}

float distanceToSegment(float x, float y, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// The badge's colour at (x, y), in units of its radius around its centre (y grows downwards),
// with the same shapes as the logo in the top bar.
Rgba badgeAt(float x, float y) {
    const Palette& p = palette;
    const float d = std::hypot(x, y);
    Rgba out;
    if (d <= 1.0f) over(out, premultiplied(lerpColor(p.windowBg, 0xFF000000u, 0.4f)));
    for (int i = 1; i <= 3; ++i)
        if (std::fabs(d - (0.48f + 0.15f * float(i))) <= 0.02f) over(out, premultiplied(0x16FFFFFFu));
    // The accent arc from the top clockwise to just past the left.
    if (std::fabs(d - 0.86f) <= 0.08f) {
        float a = std::atan2(y, x);
        if (a < -kPi / 2.0f) a += 2.0f * kPi;
        if (a >= -kPi / 2.0f && a <= 1.05f * kPi) over(out, premultiplied(p.accent));
    }
    if (d <= 0.34f) over(out, premultiplied(p.accent));
    if (d <= 0.09f) over(out, premultiplied(p.windowBg));
    const float p1x = 0.95f, p1y = -0.95f, p2x = 0.42f, p2y = -0.12f;
    if (distanceToSegment(x, y, p1x, p1y, p2x, p2y) <= 0.055f) over(out, premultiplied(p.text));
    if (std::hypot(x - p2x, y - p2y) <= 0.14f) over(out, premultiplied(p.accent2));
    if (std::hypot(x - p1x, y - p1y) <= 0.13f) over(out, premultiplied(p.text));
    return out;
}

uint8_t channel(float premultipliedValue, float alpha) {
    const float v = alpha > 0.0f ? premultipliedValue / alpha : 0.0f;
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

std::vector<uint8_t> logoIconPixels(int size) {
    if (size < 8) return {};
    // The badge reaches from -1 to 1 around its centre and the tone arm's end to 1.08 up and
    // right: the square spans that, with a little air.
    constexpr float kLeft = -1.06f, kTop = -1.14f, kSpan = 2.2f;
    std::vector<uint8_t> pixels(size_t(size) * size_t(size) * 4);
    const float step = kSpan / float(size);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            Rgba sum;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Rgba c = badgeAt(kLeft + (float(px) + (float(sx) + 0.5f) / kSamples) * step,
                                           kTop + (float(py) + (float(sy) + 0.5f) / kSamples) * step);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                    sum.a += c.a;
                }
            constexpr float n = float(kSamples * kSamples);
            const float a = sum.a / n;
            uint8_t* out = &pixels[(size_t(py) * size_t(size) + size_t(px)) * 4];
            out[0] = channel(sum.r / n, a);
            out[1] = channel(sum.g / n, a);
            out[2] = channel(sum.b / n, a);
            out[3] = uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
        }
    }
    return pixels;
}

}  // namespace zol::ui
