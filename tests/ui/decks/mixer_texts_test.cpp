// The mixer's tooltip arithmetic as tables: equaliser and fader in dB, the colour knob's texts
// and dead zone, kinds out of range.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ui/decks/mixer_texts.h"

using namespace zol::ui;

// Compares the mixer's tooltip strings and the small conversions behind them with fixed expected
// values, so a change of wording, rounding or knob curve shows up as a failed comparison.
TEST(MixerTexts, EqualiserTooltips) {
    const struct {
        float v;
        const char* text;
    } cases[] = {
        {0.5f, "Agudos +0.0 dB · doble clic: 0 dB"},
        {1.0f, "Agudos +6.0 dB · doble clic: 0 dB"},
        {0.25f, "Agudos -18.1 dB · doble clic: 0 dB"},
        {0.03f, "Agudos: corte total · doble clic: 0 dB"},
        {0.0f, "Agudos: corte total · doble clic: 0 dB"},
    };
    for (const auto& c : cases) EXPECT_EQ(eqTooltip("Agudos", c.v), c.text) << c.v;
    // A quarter of the travel above the centre is half of the +6 dB range: +3 dB, and 10^(3/20) is
    // about 1.4125. The lower half is steeper, with -18.1 dB at 0.25.
    EXPECT_NEAR(eqBandGain(0.75f), 1.4125, 1e-3);
}

TEST(MixerTexts, FaderAndGain) {
    // The fader is not a linear gain: 20·log10(0.8) would round to -2 dB.
    EXPECT_EQ(faderLevelText(0.8f), "-4 dB");
    EXPECT_EQ(faderLevelText(1.0f), "0 dB");
    EXPECT_EQ(faderLevelText(0.0005f), "silencio");
    EXPECT_EQ(faderLevelText(std::numeric_limits<float>::quiet_NaN()), "silencio");
    EXPECT_EQ(faderTooltip(1, 0.8f), "Volumen del canal B: -4 dB · doble clic: posición por defecto");
    EXPECT_EQ(gainTooltip(-20.0f), "Ganancia -20.0 dB · doble clic: 0");
}

TEST(MixerTexts, ColourKnob) {
    EXPECT_EQ(colorFxDeadZone(0.015f), 0.0f);
    EXPECT_EQ(colorFxDeadZone(-0.019f), 0.0f);
    // Outside the dead zone the value passes unchanged; it is not rescaled to start from zero at
    // the edge.
    EXPECT_EQ(colorFxDeadZone(0.3f), 0.3f);
    EXPECT_EQ(colorFxDeadZone(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(colorFxDescription(0, 0.015f), "Filter (filtro): en el centro (sin efecto)");
    EXPECT_EQ(colorFxDescription(0, -0.5f), "Filtro paso bajo 50 %");
    EXPECT_EQ(colorFxDescription(0, 0.25f), "Filtro paso alto 25 %");
    EXPECT_EQ(colorFxDescription(1, 0.3f), "SPACE 30 % (derecha)");
    EXPECT_EQ(colorFxDescription(3, -0.7f), "CRUSH 70 % (izquierda)");
    // Kinds outside 0..3 show as the nearest one.
    EXPECT_EQ(clampColorFxKind(7), 3);
    EXPECT_EQ(clampColorFxKind(-2), 0);
    EXPECT_STREQ(colorFxKind(9).shortName, "CRUSH");
    // -5 is clamped to kind 0, whose positive side is the high-pass filter.
    EXPECT_EQ(colorFxDescription(-5, 0.4f), "Filtro paso alto 40 %");
}
