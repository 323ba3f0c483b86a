/*
 * Draws icons as vector shapes on a Dear ImGui draw list, and labels whose leading emoji is
 * replaced by such an icon. Shapes are given as fractions of the icon's size from its centre, y
 * downwards, so one set of numbers serves different sizes; Pen and IconPolyline do the scaling,
 * while line widths and some dots are in pixels. For labels, leadingGlyph splits off the emoji
 * through glyphIcon, glyphTextWidth measures and drawGlyphText draws. Those two must split and
 * space alike, because the chip functions size a box with one and fill it with the other.
 */
#include "ui/widgets/icons.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "ui/widgets/text_helpers.h"

namespace zol::ui {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Icon-space drawing helpers bound to one call's centre, size, colour and stroke.
struct Pen {
    ImDrawList* dl;
    ImVec2 c;
    float s;
    Color col;
    // Stroke width in pixels, already resolved from the icon's size; the k arguments multiply it.
    float w;

    // Icon space to screen: with the centre at x = 100 and s = 20, x = 0.4 lands on 108.
    ImVec2 p(float x, float y) const { return ImVec2(c.x + s * x, c.y + s * y); }
    void line(float x0, float y0, float x1, float y1, float k = 1.0f) const {
        dl->AddLine(p(x0, y0), p(x1, y1), col, w * k);
    }
    // A cc of 0 selects the pen's own colour, so fully transparent black cannot be asked for.
    void circle(float x, float y, float r, int seg, float k = 1.0f, Color cc = 0) const {
        dl->AddCircle(p(x, y), r * s, cc ? cc : col, seg, w * k);
    }
    void disc(float x, float y, float r, int seg = 0) const {
        dl->AddCircleFilled(p(x, y), r * s, col, seg);
    }
    // A dot whose radius is given in pixels.
    void dotPx(float x, float y, float rPx, int seg = 0) const {
        dl->AddCircleFilled(p(x, y), rPx, col, seg);
    }
    // Angles are radians from the right, growing clockwise on screen because y points down, so kPi
    // to 2 * kPi is the upper half. PathStroke empties the path afterwards; points left in it
    // beforehand would be joined to the arc.
    void arc(float x, float y, float r, float a0, float a1, int seg, float k = 1.0f) const {
        dl->PathArcTo(p(x, y), r * s, a0, a1, seg);
        dl->PathStroke(col, 0, w * k);
    }
    void rect(float x0, float y0, float x1, float y1, float r, Color cc = 0) const {
        dl->AddRect(p(x0, y0), p(x1, y1), cc ? cc : col, r * s, 0, w);
    }
    void fillRect(float x0, float y0, float x1, float y1, float r, ImDrawFlags flags = 0,
                  Color cc = 0) const {
        dl->AddRectFilled(p(x0, y0), p(x1, y1), cc ? cc : col, r * s, flags);
    }
    void tri(float x0, float y0, float x1, float y1, float x2, float y2) const {
        dl->AddTriangleFilled(p(x0, y0), p(x1, y1), p(x2, y2), col);
    }
};

// Ten corners, 36 degrees apart, clockwise from the top: even ones are tips at 0.46, odd ones
// notches at 0.2. The 0.03 shift balances the shape, whose lower tips reach only 0.37 below its
// middle: it then spans about -0.43 to 0.40.
void starPoints(ImVec2 out[10]) {
    for (int i = 0; i < 10; ++i) {
        const float a = -kPi / 2.0f + static_cast<float>(i) * kPi / 5.0f;
        const float r = (i % 2 == 0) ? 0.46f : 0.2f;
        out[i] = ImVec2(r * std::cos(a), 0.03f + r * std::sin(a));
    }
}

// The tint's alpha is 70 whatever the icon's own alpha is. Only the outer corners of the tinted
// side are rounded, so it meets the divider squarely, and the divider goes on last to cover that
// edge.
void panel(const Pen& d, float divider, bool fillLeft) {
    d.rect(-0.42f, -0.34f, 0.42f, 0.34f, 0.06f);
    if (fillLeft) {
        d.fillRect(-0.42f, -0.34f, divider, 0.34f, 0.06f, ImDrawFlags_RoundCornersLeft,
                   withAlpha(d.col, 70));
    } else {
        d.fillRect(divider, -0.34f, 0.42f, 0.34f, 0.06f, ImDrawFlags_RoundCornersRight,
                   withAlpha(d.col, 70));
    }
    d.line(divider, -0.34f, divider, 0.34f);
}

}  // namespace

// The floor keeps small icons visible: size 20 gives 1.7 pixels, while below about 14 the result
// stays at 1.2.
float iconStroke(float size) { return std::max(1.2f, 0.085f * size); }

void IconPolyline::operator()(std::initializer_list<ImVec2> points, bool closed,
                              bool filled) const {
    // Points past the sixteenth are dropped to stay inside this array.
    ImVec2 mapped[16];
    int n = 0;
    for (const ImVec2& q : points) {
        if (n == 16) break;
        mapped[n++] = ImVec2(centre.x + size * q.x, centre.y + size * q.y);
    }
    // A fill needs a convex outline and takes no account of closed or stroke.
    if (filled) {
        drawList->AddConvexPolyFilled(mapped, n, color);
    } else {
        drawList->AddPolyline(mapped, n, color, closed ? ImDrawFlags_Closed : ImDrawFlags_None,
                              stroke);
    }
}

void drawIcon(ImDrawList* drawList, Icon icon, ImVec2 centre, float size, Color color,
              float stroke) {
    const int id = static_cast<int>(icon);
    // Ids outside 1..63 draw nothing, so an icon numbered above 63 needs this limit raised along
    // with its own case.
    if (drawList == nullptr || id < 1 || id > 63) return;
    // A zero or negative stroke asks for the width derived from the size.
    const float w = stroke > 0.0f ? stroke : iconStroke(size);
    const Pen d{drawList, centre, size, color, w};
    const IconPolyline poly{drawList, centre, size, color, w};
    const float s = size;

    switch (icon) {
    case Icon::Search:
        d.circle(-0.08f, -0.08f, 0.27f, 24);
        d.line(0.12f, 0.12f, 0.4f, 0.4f, 1.2f);
        break;
    case Icon::Headphones:
        // The upper half circle ends at x = -0.36 and 0.36, y = 0.06, inside the two cups that
        // cover its ends.
        d.arc(0.0f, 0.06f, 0.36f, kPi, 2.0f * kPi, 20);
        d.fillRect(-0.43f, 0.02f, -0.22f, 0.4f, 0.06f);
        d.fillRect(0.22f, 0.02f, 0.43f, 0.4f, 0.06f);
        break;
    case Icon::Settings:
        d.circle(0.0f, 0.0f, 0.29f, 24, 1.1f);
        d.circle(0.0f, 0.0f, 0.11f, 16);
        // Eight teeth, 45 degrees apart, start on the outer ring at 0.29 and reach 0.44.
        for (int k = 0; k < 8; ++k) {
            const float a = static_cast<float>(k) * kPi / 4.0f;
            d.line(0.29f * std::cos(a), 0.29f * std::sin(a), 0.44f * std::cos(a),
                   0.44f * std::sin(a), 1.6f);
        }
        break;
    case Icon::Heart:
        // Each half is a path of its own, as PathStroke empties it. The left one goes from the
        // lower tip to the arc at 2.3562 (135 degrees) and ends at 5.8434, where 0.21 * cos is
        // about 0.19 and brings x back to 0. The right one mirrors it, so the halves meet in the
        // notch at y of about -0.19.
        drawList->PathLineTo(d.p(0.0f, 0.38f));
        drawList->PathArcTo(d.p(-0.19f, -0.1f), 0.21f * s, 2.3562f, 5.8434f, 18);
        drawList->PathStroke(color, 0, w);
        drawList->PathArcTo(d.p(0.19f, -0.1f), 0.21f * s, 3.5814f, 7.0686f, 18);
        drawList->PathLineTo(d.p(0.0f, 0.38f));
        drawList->PathStroke(color, 0, w);
        break;
    case Icon::HeartFilled: {
        d.disc(-0.19f, -0.1f, 0.21f, 24);
        d.disc(0.19f, -0.1f, 0.21f, 24);
        d.fillRect(-0.19f, -0.1f, 0.19f, 0.06f, 0.0f);
        // k locates the 45 degree point of a lobe, about 0.148 across and down, so the triangle
        // starts at (-0.338, 0.048) and its sides continue the circles without a kink.
        const float k = 0.21f * std::cos(kPi / 4.0f);
        d.tri(-0.19f - k, -0.1f + k, 0.19f + k, -0.1f + k, 0.0f, 0.38f);
        break;
    }
    case Icon::Folder:
        poly({{-0.42f, -0.3f}, {-0.12f, -0.3f}, {-0.03f, -0.19f}, {0.42f, -0.19f},
              {0.42f, 0.32f}, {-0.42f, 0.32f}},
             true, false);
        d.line(-0.42f, -0.08f, 0.42f, -0.08f);
        break;
    case Icon::Star:
    case Icon::StarFilled: {
        ImVec2 pts[10];
        starPoints(pts);
        // Mapped to the screen in place; from here on pts is in pixels.
        for (ImVec2& q : pts) q = d.p(q.x, q.y);
        if (icon == Icon::Star) {
            drawList->AddPolyline(pts, 10, color, ImDrawFlags_Closed, w);
        } else {
            // The star is not convex: fill the centre pentagon and the five points separately
            // so every tip is covered whatever the rasteriser's fan order.
            ImVec2 inner[5] = {pts[1], pts[3], pts[5], pts[7], pts[9]};
            drawList->AddConvexPolyFilled(inner, 5, color);
            // Each tip is joined to the notches on either side: i = 0 takes points 9, 0 and 1, the
            // modulo wrapping the one before it.
            for (int i = 0; i < 10; i += 2) {
                drawList->AddTriangleFilled(pts[(i + 9) % 10], pts[i], pts[i + 1], color);
            }
        }
        break;
    }
    case Icon::Playlist:
        for (float y : {-0.24f, 0.0f, 0.24f}) {
            d.dotPx(-0.34f, y, w * 0.9f);
            d.line(-0.16f, y, 0.42f, y);
        }
        break;
    case Icon::History:
        d.circle(0.0f, 0.0f, 0.4f, 28);
        d.line(0.0f, 0.0f, 0.0f, -0.24f);
        d.line(0.0f, 0.0f, 0.17f, 0.1f);
        break;
    case Icon::Music:
        d.line(-0.16f, -0.3f, -0.16f, 0.26f);
        d.line(0.32f, -0.38f, 0.32f, 0.18f);
        d.line(-0.16f, -0.3f, 0.32f, -0.38f, 2.0f);
        d.disc(-0.27f, 0.27f, 0.13f);
        d.disc(0.21f, 0.19f, 0.13f);
        break;
    case Icon::Drive:
        d.rect(-0.43f, -0.2f, 0.43f, 0.22f, 0.08f);
        d.dotPx(0.26f, 0.01f, w * 1.1f);
        d.line(-0.3f, 0.01f, 0.05f, 0.01f);
        break;
    case Icon::Monitor:
        d.rect(-0.43f, -0.34f, 0.43f, 0.16f, 0.05f);
        d.line(0.0f, 0.16f, 0.0f, 0.32f);
        d.line(-0.2f, 0.34f, 0.2f, 0.34f);
        break;
    case Icon::Plus:
        d.line(-0.36f, 0.0f, 0.36f, 0.0f);
        d.line(0.0f, -0.36f, 0.0f, 0.36f);
        break;
    case Icon::More:
        // Below size 20 the radius stays at 1.5 pixels, as 20 * 0.075 = 1.5.
        for (float x : {-0.3f, 0.0f, 0.3f}) d.dotPx(x, 0.0f, std::max(1.5f, s * 0.075f));
        break;
    case Icon::ChevronRight:
        poly({{-0.12f, -0.26f}, {0.14f, 0.0f}, {-0.12f, 0.26f}}, false, false);
        break;
    case Icon::ChevronDown:
        poly({{-0.26f, -0.12f}, {0.0f, 0.14f}, {0.26f, -0.12f}}, false, false);
        break;
    case Icon::ChevronLeft:
        poly({{0.12f, -0.26f}, {-0.14f, 0.0f}, {0.12f, 0.26f}}, false, false);
        break;
    case Icon::ArrowUp:
        // The shaft stops at -0.34, just short of the head's tip at -0.36, so that its flat end
        // does not poke out.
        d.line(0.0f, 0.38f, 0.0f, -0.34f);
        poly({{-0.26f, -0.1f}, {0.0f, -0.36f}, {0.26f, -0.1f}}, false, false);
        break;
    case Icon::ArrowDown:
        d.line(0.0f, -0.38f, 0.0f, 0.34f);
        poly({{-0.26f, 0.1f}, {0.0f, 0.36f}, {0.26f, 0.1f}}, false, false);
        break;
    case Icon::Play:
        d.tri(-0.24f, -0.36f, 0.38f, 0.0f, -0.24f, 0.36f);
        break;
    case Icon::Pause:
        d.fillRect(-0.3f, -0.34f, -0.08f, 0.34f, 0.03f);
        d.fillRect(0.08f, -0.34f, 0.3f, 0.34f, 0.03f);
        break;
    case Icon::Record:
        d.disc(0.0f, 0.0f, 0.3f, 24);
        break;
    case Icon::Eject:
        d.tri(-0.36f, 0.08f, 0.0f, -0.34f, 0.36f, 0.08f);
        d.fillRect(-0.36f, 0.2f, 0.36f, 0.32f, 0.0f);
        break;
    case Icon::Bulb:
        d.circle(0.0f, -0.1f, 0.27f, 24);
        d.line(-0.12f, 0.27f, 0.12f, 0.27f);
        d.line(-0.08f, 0.38f, 0.08f, 0.38f);
        d.line(-0.06f, 0.24f, -0.06f, 0.16f);
        d.line(0.06f, 0.24f, 0.06f, 0.16f);
        break;
    case Icon::Layers:
        // The top sheet is a whole outline; the two below show only their front edges, as open
        // lines.
        poly({{0.0f, -0.4f}, {0.42f, -0.2f}, {0.0f, 0.0f}, {-0.42f, -0.2f}}, true, false);
        poly({{-0.42f, 0.02f}, {0.0f, 0.22f}, {0.42f, 0.02f}}, false, false);
        poly({{-0.42f, 0.2f}, {0.0f, 0.4f}, {0.42f, 0.2f}}, false, false);
        break;
    case Icon::Mic:
        // A rounding of 0.13 is half the width of 0.26, which makes a capsule.
        d.rect(-0.13f, -0.42f, 0.13f, 0.1f, 0.13f);
        // The lower half circle bottoms out at -0.02 + 0.28 = 0.26, where the stem begins, so the
        // two must move together.
        d.arc(0.0f, -0.02f, 0.28f, 0.0f, kPi, 16);
        d.line(0.0f, 0.26f, 0.0f, 0.4f);
        d.line(-0.16f, 0.4f, 0.16f, 0.4f);
        break;
    case Icon::Close:
        d.line(-0.3f, -0.3f, 0.3f, 0.3f);
        d.line(-0.3f, 0.3f, 0.3f, -0.3f);
        break;
    case Icon::Edit:
        d.line(-0.28f, 0.28f, 0.22f, -0.22f, 2.2f);
        d.tri(-0.2f, 0.36f, -0.36f, 0.2f, -0.4f, 0.4f);
        break;
    case Icon::Grip:
        for (float x : {-0.12f, 0.12f}) {
            for (float y : {-0.25f, 0.0f, 0.25f}) d.dotPx(x, y, std::max(1.2f, s * 0.065f));
        }
        break;
    case Icon::Disc:
        d.circle(0.0f, 0.0f, 0.42f, 28);
        d.circle(0.0f, 0.0f, 0.24f, 20, 0.7f, withAlpha(color, 120));
        d.disc(0.0f, 0.0f, 0.08f);
        break;
    case Icon::Download:
        d.line(0.0f, -0.38f, 0.0f, 0.14f);
        poly({{-0.22f, -0.06f}, {0.0f, 0.16f}, {0.22f, -0.06f}}, false, false);
        poly({{-0.4f, 0.12f}, {-0.4f, 0.36f}, {0.4f, 0.36f}, {0.4f, 0.12f}}, false, false);
        break;
    case Icon::Document:
        poly({{-0.3f, -0.42f}, {0.12f, -0.42f}, {0.32f, -0.22f}, {0.32f, 0.42f},
              {-0.3f, 0.42f}},
             true, false);
        d.line(-0.16f, 0.0f, 0.18f, 0.0f);
        d.line(-0.16f, 0.18f, 0.18f, 0.18f);
        break;
    case Icon::Globe:
        d.circle(0.0f, 0.0f, 0.42f, 28);
        // The ellipse is as tall as the outer circle, 0.42, so the two touch at the top and
        // bottom.
        drawList->AddEllipse(centre, ImVec2(0.18f * s, 0.42f * s), color, 0.0f, 24, w);
        d.line(-0.42f, 0.0f, 0.42f, 0.0f);
        break;
    case Icon::PanelLeft:
        panel(d, -0.14f, true);
        break;
    case Icon::PanelRight:
        panel(d, 0.14f, false);
        break;
    case Icon::Info:
        d.circle(0.0f, 0.0f, 0.42f, 28);
        d.line(0.0f, -0.04f, 0.0f, 0.24f, 1.3f);
        d.dotPx(0.0f, -0.2f, w * 0.95f);
        break;
    case Icon::Sliders: {
        const float xs[3] = {-0.28f, 0.0f, 0.28f};
        const float caps[3][2] = {{0.08f, 0.22f}, {-0.25f, -0.11f}, {-0.02f, 0.12f}};
        for (int i = 0; i < 3; ++i) {
            d.line(xs[i], -0.4f, xs[i], 0.4f, 0.8f);
            d.fillRect(xs[i] - 0.1f, caps[i][0], xs[i] + 0.1f, caps[i][1], 0.03f);
        }
        break;
    }
    case Icon::Refresh:
        // Runs from -63 to 261 degrees, which leaves a 36 degree gap at the top; the triangle sits
        // at the arc's starting end.
        d.arc(0.0f, 0.0f, 0.34f, -1.0996f, 4.5553f, 24);
        d.tri(0.38f, -0.32f, 0.14f, -0.44f, 0.14f, -0.14f);
        break;
    case Icon::Calendar:
        d.rect(-0.4f, -0.3f, 0.4f, 0.4f, 0.06f);
        d.line(-0.4f, -0.08f, 0.4f, -0.08f);
        d.line(-0.2f, -0.42f, -0.2f, -0.2f);
        d.line(0.2f, -0.42f, 0.2f, -0.2f);
        break;
    case Icon::Usb:
        d.rect(-0.22f, -0.1f, 0.22f, 0.42f, 0.04f);
        d.rect(-0.14f, -0.42f, 0.14f, -0.1f, 0.02f);
        break;
    case Icon::Check:
        poly({{-0.34f, 0.0f}, {-0.1f, 0.26f}, {0.36f, -0.26f}}, false, false);
        break;
    case Icon::BarChart:
        d.fillRect(-0.38f, 0.05f, -0.18f, 0.4f, 0.02f);
        d.fillRect(-0.1f, -0.38f, 0.1f, 0.4f, 0.02f);
        d.fillRect(0.18f, -0.12f, 0.38f, 0.4f, 0.02f);
        break;
    case Icon::Automix:
        // The two crossing lines stop at 0.4, under arrowheads that span 0.3 to 0.46.
        poly({{-0.42f, -0.24f}, {-0.16f, -0.24f}, {0.16f, 0.24f}, {0.4f, 0.24f}}, false, false);
        poly({{-0.42f, 0.24f}, {-0.16f, 0.24f}, {0.16f, -0.24f}, {0.4f, -0.24f}}, false, false);
        d.tri(0.3f, -0.12f, 0.46f, -0.24f, 0.3f, -0.36f);
        d.tri(0.3f, 0.36f, 0.46f, 0.24f, 0.3f, 0.12f);
        break;
    case Icon::Lock:
        d.fillRect(-0.3f, -0.04f, 0.3f, 0.4f, 0.06f);
        d.arc(0.0f, -0.08f, 0.2f, kPi, 2.0f * kPi, 12, 1.2f);
        // The legs carry the shackle's ends from -0.08 to -0.02, just inside the body, whose top
        // is at -0.04.
        d.line(-0.2f, -0.08f, -0.2f, -0.02f);
        d.line(0.2f, -0.08f, 0.2f, -0.02f);
        break;
    case Icon::Ramp:
        poly({{-0.42f, 0.2f}, {-0.14f, 0.2f}, {0.14f, -0.2f}, {0.42f, -0.2f}}, false, false);
        break;
    case Icon::Waveform: {
        // Half heights: each bar goes as far up as down from the middle line.
        const float h[9] = {0.12f, 0.28f, 0.18f, 0.4f, 0.1f, 0.22f, 0.34f, 0.14f, 0.26f};
        for (int i = 0; i < 9; ++i) {
            const float x = -0.4f + 0.1f * static_cast<float>(i);
            d.line(x, -h[i], x, h[i], 1.1f);
        }
        break;
    }
    case Icon::Layout:
        d.rect(-0.42f, -0.36f, 0.42f, 0.36f, 0.06f);
        d.line(-0.42f, -0.12f, 0.42f, -0.12f);
        d.line(-0.42f, 0.08f, 0.42f, 0.08f);
        d.line(0.0f, -0.12f, 0.0f, 0.08f);
        break;
    case Icon::Image:
        d.rect(-0.42f, -0.34f, 0.42f, 0.34f, 0.06f);
        poly({{-0.34f, 0.26f}, {-0.1f, -0.02f}, {0.06f, 0.14f}, {0.18f, 0.02f}, {0.34f, 0.26f}},
             false, false);
        d.disc(0.2f, -0.16f, 0.07f);
        break;
    case Icon::Stop:
        d.fillRect(-0.28f, -0.28f, 0.28f, 0.28f, 0.05f);
        break;
    case Icon::StepBack:
        d.tri(0.26f, -0.3f, -0.2f, 0.0f, 0.26f, 0.3f);
        break;
    case Icon::StepForward:
        d.tri(-0.26f, -0.3f, 0.2f, 0.0f, -0.26f, 0.3f);
        break;
    case Icon::Rewind:
        d.tri(0.02f, -0.28f, -0.36f, 0.0f, 0.02f, 0.28f);
        d.tri(0.38f, -0.28f, 0.0f, 0.0f, 0.38f, 0.28f);
        break;
    case Icon::FastForward:
        d.tri(-0.02f, -0.28f, 0.36f, 0.0f, -0.02f, 0.28f);
        d.tri(-0.38f, -0.28f, 0.0f, 0.0f, -0.38f, 0.28f);
        break;
    case Icon::Mute:
        // The speaker outline is not convex: box and cone are filled as two convex parts.
        d.fillRect(-0.38f, -0.12f, -0.2f, 0.12f, 0.0f);
        poly({{-0.2f, -0.12f}, {0.02f, -0.32f}, {0.02f, 0.32f}, {-0.2f, 0.12f}}, true, true);
        d.line(0.14f, -0.14f, 0.38f, 0.14f);
        d.line(0.14f, 0.14f, 0.38f, -0.14f);
        break;
    case Icon::Target:
        d.circle(0.0f, 0.0f, 0.34f, 24);
        d.disc(0.0f, 0.0f, 0.14f, 16);
        break;
    case Icon::Spinner: {
        // The angle comes from the clock, 5 radians a second or a turn in about 1.26 seconds, so
        // no state is kept, but the icon moves only while it is redrawn. The arc of 4.3982 radians
        // covers 252 degrees, 70% of the circle.
        const float a = 5.0f * static_cast<float>(ImGui::GetTime());
        d.arc(0.0f, 0.0f, 0.32f, a, a + 4.3982f, 20, 1.2f);
        break;
    }
    case Icon::Voice:
        d.fillRect(-0.13f, -0.38f, 0.13f, 0.08f, 0.13f);
        d.arc(0.0f, -0.04f, 0.25f, 0.0f, kPi, 12);
        d.line(0.0f, 0.21f, 0.0f, 0.38f);
        d.line(-0.14f, 0.38f, 0.14f, 0.38f);
        break;
    case Icon::Drums:
        drawList->AddEllipse(d.p(0.0f, -0.16f), ImVec2(0.36f * s, 0.12f * s), color, 0.0f, 20, w);
        d.line(-0.36f, -0.16f, -0.36f, 0.2f);
        d.line(0.36f, -0.16f, 0.36f, 0.2f);
        d.arc(0.0f, 0.2f, 0.36f, 0.0f, kPi, 16);
        break;
    case Icon::Bass:
        d.disc(-0.14f, 0.18f, 0.16f, 16);
        d.line(0.0f, 0.18f, 0.0f, -0.38f);
        d.line(0.0f, -0.38f, 0.22f, -0.3f);
        break;
    case Icon::Guitar:
        d.circle(-0.1f, 0.14f, 0.2f, 16);
        d.line(0.04f, 0.0f, 0.36f, -0.34f);
        break;
    case Icon::Piano:
        d.rect(-0.38f, -0.28f, 0.38f, 0.28f, 0.04f);
        for (float x : {-0.25f, 0.0f, 0.25f}) d.fillRect(x - 0.05f, -0.28f, x + 0.05f, 0.04f, 0.0f);
        break;
    case Icon::Instruments: {
        // Heights mirror around the fourth bar, which -0.33 + 3 * 0.11 puts at x = 0.
        const float h[7] = {0.34f, 0.2f, 0.1f, 0.34f, 0.1f, 0.2f, 0.34f};
        for (int i = 0; i < 7; ++i) {
            const float x = -0.33f + 0.11f * static_cast<float>(i);
            d.line(x, -h[i], x, h[i]);
        }
        break;
    }
    // An id within range but without a case draws nothing.
    default:
        break;
    }
}

// Compares whole strings byte for byte, so a glyph that merely begins another entry does not match
// it and the table's order does not matter. Null and unknown glyphs give None.
Icon glyphIcon(const char* glyph) {
    struct Pair {
        const char* glyph;
        Icon icon;
    };
    static constexpr Pair kPairs[] = {
        {"🎓", Icon::Info},    {"🔊+🎧", Icon::Layers}, {"🔊", Icon::Music},     {"🎧", Icon::Headphones},
        {"🎚", Icon::Sliders}, {"🖥", Icon::Monitor},   {"💻", Icon::Monitor},   {"🎛", Icon::Usb},
        {"🔀", Icon::Automix}, {"🎤", Icon::Mic},       {"💿", Icon::Disc},      {"🔌", Icon::Drive},
        {"🧪", Icon::Target},  {"📁", Icon::Folder},    {"🔄", Icon::Refresh},   {"💾", Icon::Download},
        {"⚙", Icon::Settings}, {"☑", Icon::Check},     {"🥁", Icon::Drums},     {"🎸", Icon::Guitar},
        {"🎹", Icon::Piano},   {"💡", Icon::Bulb},
    };
    if (glyph == nullptr) return Icon::None;
    for (const Pair& p : kPairs)
        if (std::strcmp(p.glyph, glyph) == 0) return p.icon;
    return Icon::None;
}

namespace {

// The leading emoji of a text and where the rest begins; Icon::None when it has none.
Icon leadingGlyph(const char* text, const char** rest) {
    *rest = text;
    // rest is already set, so it is null here; the callers put an empty string in its place.
    if (text == nullptr) return Icon::None;
    // The first space ends the glyph. A text without a space, or one that begins with it, is kept
    // whole as plain text.
    const char* space = std::strchr(text, ' ');
    if (space == nullptr || space == text || space - text > 8) return Icon::None;
    // Copied because glyphIcon needs a string that ends right after the glyph.
    const Icon icon = glyphIcon(std::string(text, space).c_str());
    // Only a known glyph is cut off, along with its space: "🎧 Cue" leaves "Cue", while "Load
    // track" stays whole.
    if (icon != Icon::None) *rest = space + 1;
    return icon;
}

}  // namespace

// An icon takes 1.35 * fontSize: at size 16 that is 21.6 pixels, 16 for the icon and 5.6 of gap.
// drawGlyphText advances by the same factor, so the two must change together.
float glyphTextWidth(ImFont* font, float fontSize, const char* text) {
    if (font == nullptr) font = ImGui::GetFont();
    const char* rest = nullptr;
    const Icon icon = leadingGlyph(text, &rest);
    const float w = ui::textWidth(font, fontSize, rest ? rest : "");
    return icon == Icon::None ? w : w + 1.35f * fontSize;
}

// Returns the width used, icon included, which equals glyphTextWidth for the same font, size and
// text.
float drawGlyphText(ImDrawList* drawList, ImFont* font, float fontSize, ImVec2 pos, Color color, const char* text) {
    if (font == nullptr) font = ImGui::GetFont();
    const char* rest = nullptr;
    const Icon icon = leadingGlyph(text, &rest);
    float x = pos.x;
    if (icon != Icon::None) {
        // The centre lies half a size in from the left, so the icon's square starts at pos.x; 0.55
        // sets it slightly below the middle of the font size.
        drawIcon(drawList, icon, ImVec2(x + 0.5f * fontSize, pos.y + 0.55f * fontSize), fontSize, color);
        x += 1.35f * fontSize;
    }
    drawList->AddText(font, fontSize, ImVec2(x, pos.y), color, rest ? rest : "");
    return x - pos.x + ui::textWidth(font, fontSize, rest ? rest : "");
}

// Padding is 0.35 * h on both sides, the same inset drawGlyphChip gives the text: h = 20 and a
// label 50 wide make 64.
float glyphChipWidth(float h, const char* text, ImFont* font, float fontSize) {
    return 0.7f * h + glyphTextWidth(font, fontSize, text);
}

float drawGlyphChip(ImDrawList* drawList, ImVec2 pos, float h, const char* text, Color color, bool filled,
                    ImFont* font, float fontSize, float u) {
    const float w = glyphChipWidth(h, text, font, fontSize);
    const ImVec2 max(pos.x + w, pos.y + h);
    Color tc = color;
    if (filled) {
        drawList->AddRectFilled(pos, max, color, 4 * u);
        // A filled chip picks its text colour from the background, because text drawn in color
        // itself would vanish.
        tc = textColorOn(color);
    } else {
        // withAlpha replaces the alpha, so an unfilled chip has the same faint tint and outline
        // however opaque color is.
        drawList->AddRectFilled(pos, max, withAlpha(color, 26), 4 * u);
        drawList->AddRect(pos, max, withAlpha(color, 200), 4 * u, 0, 1.0f);
    }
    drawGlyphText(drawList, font, fontSize, ImVec2(pos.x + 0.35f * h, pos.y + (h - fontSize) * 0.5f), tc, text);
    return w;
}

}  // namespace zol::ui
