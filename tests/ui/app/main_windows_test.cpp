// The main window's pieces that decide something: the load confirmation on a real Dear ImGui
// context ("Cargar" loads, Escape cancels), the audio set-up window's choices, the status bar's
// texts, the preferences' ranges, the top bar's arithmetic, the about box and the statistics tab.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/settings.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/text_helpers.h"

#include <imgui_internal.h>
#include "ui/windows/about_box.h"
#include "ui/windows/audio_setup_window.h"
#include "ui/windows/main_layout.h"
#include "ui/windows/preferences_window.h"
#include "ui/windows/stats_tab.h"
#include "ui/windows/status_bar.h"
#include "ui/windows/top_bar.h"

namespace {

using namespace zol::ui;
using zol::AudioConfig;
using zol::AudioDeviceInfo;
using zol::test::ImGuiHarness;

// ---- Load confirmation

struct ModalRun {
    ImGuiHarness h;
    // The deck that is asked about; -1 means that no load is waiting.
    int pending = 1;
    LoadConfirmChoice last = LoadConfirmChoice::None;
    bool open = false;
    void frame() {
        h.rawFrame([&] {
            const LoadConfirmChoice c = drawLoadConfirmation(pending, "tema.mp3");
            // Popup ids depend on the ID stack, so the question is asked inside the frame, at the
            // level where the modal was drawn.
            open = ImGui::IsPopupOpen(kLoadConfirmTitle);
            // Plays the part of the caller: a choice is kept in last and pending is cleared, so
            // the next frames draw with nothing waiting. If pending stayed set, the modal would be
            // asked for again.
            if (c != LoadConfirmChoice::None) {
                last = c;
                pending = -1;
            }
        });
    }
};

TEST(MainLoadConfirmation, CargarForcesTheLoad) {
    ModalRun m;
    m.frame();
    m.frame();
    ASSERT_TRUE(m.open);
    // Find the "Cargar" button: the modal is centred; walk the mouse across it until hovered.
    ImGuiWindow* win = ImGui::FindWindowByName(kLoadConfirmTitle);
    ASSERT_NE(win, nullptr);
    const ImGuiID id = win->GetID("Cargar");
    ImGuiContext& g = *ImGui::GetCurrentContext();
    bool clicked = false;
    // Both loops stop on the first click, so the button is pressed once. Asking Dear ImGui which
    // item is hovered spares the test any fixed coordinates.
    for (float y = win->Pos.y; y < win->Pos.y + win->Size.y && !clicked; y += 4) {
        for (float x = win->Pos.x; x < win->Pos.x + win->Size.x / 2 && !clicked; x += 8) {
            m.h.mouseMove(ImVec2(x, y));
            m.frame();
            if (g.HoveredId == id) {
                m.h.mouseDown();
                m.frame();
                m.h.mouseUp();
                m.frame();
                clicked = true;
            }
        }
    }
    ASSERT_TRUE(clicked);
    EXPECT_EQ(m.last, LoadConfirmChoice::Load);
    // open was sampled in the same frame as the choice, so one more frame, now with pending at -1,
    // is needed to see the modal closed.
    m.frame();
    EXPECT_FALSE(m.open);
}

TEST(MainLoadConfirmation, EscapeCancelsAndTheModalStaysClosed) {
    ModalRun m;
    m.frame();
    m.frame();
    ASSERT_TRUE(m.open);
    // Press and release go in separate frames, so that Dear ImGui sees the key go down and then
    // up.
    m.h.key(ImGuiKey_Escape, true);
    m.frame();
    m.h.key(ImGuiKey_Escape, false);
    m.frame();
    EXPECT_EQ(m.last, LoadConfirmChoice::Cancel);
    m.frame();
    EXPECT_FALSE(m.open);
}

TEST(MainLoadConfirmation, NothingPendingShowsNothing) {
    ModalRun m;
    m.pending = -1;
    m.frame();
    m.frame();
    EXPECT_FALSE(m.open);
    EXPECT_EQ(m.last, LoadConfirmChoice::None);
}

// ---- Audio set-up choices

std::vector<AudioDeviceInfo> devices(std::initializer_list<const char*> names) {
    std::vector<AudioDeviceInfo> out;
    int i = 0;
    // Braced initialisers are evaluated from left to right, so i == 1 still sees the old index
    // before i++ moves on. The second name thus becomes the default device, and a list of one has
    // no default.
    for (const char* n : names) out.push_back(AudioDeviceInfo{n, i == 1, 2, i++});
    return out;
}

TEST(MainAudioSetup, CardsChangeTheSettingsAsTheirTableSays) {
    struct Case {
        AudioCard card;
        int outMode, hwMode, routing, spk, hp;
    };
    // Each row gives the expected output mode, hardware mode, headphone routing, speaker channel
    // and headphone channel.
    const Case cases[] = {
        {AudioCard::SpeakersOnly, 0, 0, 0, 2, 3},
        {AudioCard::SpeakersHeadphones, 1, 0, 1, 0, 1},
        {AudioCard::DecksSeparated, 2, 0, 4, 0, 1},
        {AudioCard::YSplitter, 1, 2, 3, 4, 5},
    };
    for (const Case& c : cases) {
        AudioConfig cfg;
        // The channels start at 2 and 3, which only the SpeakersOnly row expects afterwards; the
        // other rows show that their card overwrites them.
        cfg.audioSpkChan = 2;
        cfg.audioHpChan = 3;
        float mix = 0.3f;
        // Starts as true so that the function has to clear it. The mix of 0.3 leans to the cue
        // side and must not be reset by any of these cards.
        bool mixChanged = true;
        EXPECT_TRUE(applyAudioCard(cfg, c.card, devices({"Uno"}), mix, mixChanged));
        EXPECT_EQ(cfg.audioOutMode, c.outMode) << int(c.card);
        EXPECT_EQ(cfg.audioHwMode, c.hwMode) << int(c.card);
        EXPECT_EQ(cfg.hpRouting, c.routing) << int(c.card);
        EXPECT_EQ(cfg.audioSpkChan, c.spk) << int(c.card);
        EXPECT_EQ(cfg.audioHpChan, c.hp) << int(c.card);
        EXPECT_FALSE(mixChanged);
        // The way back: the settings that a card has just written must show that same card as
        // selected.
        EXPECT_TRUE(audioCardSelected(cfg, c.card, {}));
    }
    // Values 4 and 5 are the two mono halves of one stereo pair, which the Y splitter row uses for
    // speakers and headphones.
    EXPECT_STREQ(channelPairName(4), "chan 1 (Mono L)");
    EXPECT_STREQ(channelPairName(5), "chan 2 (Mono R)");
}

TEST(MainAudioSetup, SpeakersAndHeadphonesCardResetsOnlyAMasterHeavyMix) {
    // 0.5 itself does not count as master-heavy: 0.8 drops to 0 and is reported as changed, while
    // 0.5 stays as it is.
    for (float before : {0.8f, 0.5f}) {
        AudioConfig cfg;
        float mix = before;
        bool changed = false;
        applyAudioCard(cfg, AudioCard::SpeakersHeadphones, {}, mix, changed);
        EXPECT_EQ(changed, before > 0.5f);
        EXPECT_FLOAT_EQ(mix, before > 0.5f ? 0.0f : before);
    }
}

TEST(MainAudioSetup, UsbCardAssignsAHeadphoneDeviceOnlyWithTwoDevices) {
    AudioConfig one;
    one.device = "Uno";
    float mix = 0;
    bool changed = false;
    applyAudioCard(one, AudioCard::UsbCard, devices({"Uno"}), mix, changed);
    EXPECT_EQ(one.audioHwMode, 1);
    EXPECT_TRUE(one.hpDevice.empty());

    // The copy keeps "Uno" as its main output, so the headphones must get the other device. The
    // mode goes back to 0 so that the card is applied afresh.
    AudioConfig two = one;
    two.audioHwMode = 0;
    applyAudioCard(two, AudioCard::UsbCard, devices({"Uno", "Dos"}), mix, changed);
    EXPECT_EQ(two.hpDevice, "Dos");
}

TEST(MainAudioSetup, TwoDevicesCardPicksSpeakersAndHeadphonesByName) {
    AudioConfig cfg;
    float mix = 0;
    bool changed = false;
    // One device cannot serve both roles, so the card refuses and returns false.
    EXPECT_FALSE(applyAudioCard(cfg, AudioCard::TwoDevices, devices({"Solo"}), mix, changed));
    // The headphones come before the speakers and an unrelated output comes first, so picking by
    // position would give the wrong pair.
    const auto list = devices({"HDMI", "Auriculares (WH201A)", "Altavoces (Realtek(R) Audio)"});
    ASSERT_TRUE(applyAudioCard(cfg, AudioCard::TwoDevices, list, mix, changed));
    EXPECT_EQ(cfg.device, "Altavoces (Realtek(R) Audio)");
    EXPECT_EQ(cfg.hpDevice, "Auriculares (WH201A)");
    EXPECT_EQ(cfg.hpRouting, 2);
    // Each role has a device of its own here, so both can use channel value 0 without clashing.
    EXPECT_EQ(cfg.audioSpkChan, 0);
    EXPECT_EQ(cfg.audioHpChan, 0);
    EXPECT_TRUE(audioCardSelected(cfg, AudioCard::TwoDevices, list));

    // When no name tells speakers from headphones, the list order decides: the first device for
    // speakers, the second for headphones.
    AudioConfig plain;
    applyAudioCard(plain, AudioCard::TwoDevices, devices({"A", "B"}), mix, changed);
    EXPECT_EQ(plain.device, "A");
    EXPECT_EQ(plain.hpDevice, "B");
}

TEST(MainAudioSetup, DeviceLabels) {
    // For headphones the name in brackets moves to the front and the full name follows. The next
    // label keeps its text whole, although it has brackets too, one pair inside the other.
    EXPECT_EQ(audioDeviceLabel("Auriculares (WH201A)", ""),
              "WH201A (PulseAudio/ALSA)  ·  Auriculares (WH201A)");
    EXPECT_EQ(audioDeviceLabel("Altavoces (Realtek(R) Audio)", ""), "Altavoces (Realtek(R) Audio) (PulseAudio/ALSA)");
    EXPECT_EQ(audioDeviceLabel("Tarjeta", ""), "Tarjeta (PulseAudio/ALSA)");
    // An empty name means the system default: the label uses the default's name from the second
    // argument, or "Predeterminado" if that is empty as well.
    EXPECT_EQ(audioDeviceLabel("", "Defecto"), "Defecto (PulseAudio/ALSA)");
    EXPECT_EQ(audioDeviceLabel("", ""), "Predeterminado (PulseAudio/ALSA)");
    EXPECT_EQ(defaultDeviceName(devices({"A", "B"})), "B");
    EXPECT_EQ(defaultDeviceName({}), "");
}

TEST(MainAudioSetup, ProfilesAndSwap) {
    AudioConfig cfg;
    cfg.device = "Altavoces X";
    cfg.audioSpkChan = 2;
    cfg.audioHpChan = 3;
    // Profile 0 only records its name: it returns false and the channels stay at 2 and 3.
    EXPECT_FALSE(applyAudioProfile(cfg, 0, {}));
    EXPECT_EQ(cfg.audioProfile, "config 1");
    EXPECT_EQ(cfg.audioSpkChan, 2);
    // Profile 1 does change the routing: the main device also becomes the headphone device, on
    // channel 1.
    EXPECT_TRUE(applyAudioProfile(cfg, 1, {}));
    EXPECT_EQ(cfg.hpDevice, "Altavoces X");
    EXPECT_EQ(cfg.audioHpChan, 1);
    EXPECT_EQ(cfg.audioProfile, "Cascos WH201A (1&2 + 3&4)");
    cfg.hpDevice = "Otra";
    // The swap exchanges channels along with devices. Speakers end on 1 and headphones on 0, the
    // reverse of what profile 1 left.
    swapAudioRows(cfg);
    EXPECT_EQ(cfg.device, "Otra");
    EXPECT_EQ(cfg.hpDevice, "Altavoces X");
    EXPECT_EQ(cfg.audioSpkChan, 1);
    EXPECT_EQ(cfg.audioHpChan, 0);
    // The window's own state is separate from the configuration, so applying a profile to a local
    // AudioConfig leaves its selection at 0.
    EXPECT_EQ(audioSetupWindowState().profile, 0);
}

TEST(MainAudioSetup, EveryEmojiGlyphHasAnIcon) {
    // The combined speaker and headphone string is looked up as one glyph, not as two.
    for (const char* g : {"🎓", "🔊", "🖥", "🎚", "⚙", "🎧", "🧪", "📁", "💻", "🎛", "🔀", "🔊+🎧", "🎤", "💿", "🔌", "☑",
                          "🔄", "💾"})
        EXPECT_NE(glyphIcon(g), zol::ui::Icon::None) << g;
    EXPECT_EQ(glyphIcon("A"), zol::ui::Icon::None);
    // A null pointer is accepted and gives no icon, so a caller without a glyph needs no check of
    // its own.
    EXPECT_EQ(glyphIcon(nullptr), zol::ui::Icon::None);
}

// ---- Status bar

TEST(MainStatusBar, WithoutAudioTheRightTextSaysSinAudioInCaution) {
    StatusBarInput in;
    in.deviceName = "";
    const std::string right = statusRightText(in);
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(right.rfind("Sin audio · ", 0), 0u) << right;
    EXPECT_NE(right.find("0 Hz · 0.0 ms · CPU 0 %"), std::string::npos) << right;
    EXPECT_NE(right.find("DJ Brumo Quintes 0.14.0 Pro"), std::string::npos);
    EXPECT_EQ(statusRightTone(in), StatusTone::Caution);
    // The silent simulated output (as with --null-audio) names its back-end, still as a caution.
    in.outputOpen = true;
    in.simulated = true;
    in.backendName = "Simulado";
    in.deviceName = "Sin salida (modo simulado)";
    EXPECT_EQ(statusRightText(in).rfind("Simulado · Sin salida (modo simulado) · ", 0), 0u) << statusRightText(in);
    EXPECT_EQ(statusRightTone(in), StatusTone::Caution);
    in.simulated = false;
    in.backendName = "PulseAudio";
    in.deviceName = "Altavoces";
    in.sampleRate = 48000;
    // The latency is the period divided by the rate: 480 / 48000 = 10.0 ms. The load of 0.126 is
    // shown rounded, as 13 %.
    in.periodFrames = 480;
    in.load = 0.126f;
    in.controllerName = "DDJ";
    in.shiftHeld = true;
    EXPECT_EQ(statusRightText(in),
              "PulseAudio · Altavoces · 48000 Hz · 10.0 ms · CPU 13 %  ·  Mando: DDJ [SHIFT]  ·  DJ Brumo Quintes 0.14.0 Pro");
    EXPECT_EQ(statusRightTone(in), StatusTone::Dim);
    // While recording, the text about the take replaces the device and controller parts: 75 s is
    // shown as 1:15, and any dropped samples add the loss warning.
    in.recording = true;
    in.recordedSeconds = 75;
    in.droppedSamples = 3;
    EXPECT_EQ(statusRightText(in), "● Grabando 1:15 · ¡pérdidas!  ·  DJ Brumo Quintes 0.14.0 Pro");
    // Dropouts of the output show once there are any, recording or not.
    in.audioDropouts = 130;
    EXPECT_EQ(statusRightText(in), "● Grabando 1:15 · ¡pérdidas! · 130 cortes  ·  DJ Brumo Quintes 0.14.0 Pro");
    in.recording = false;
    EXPECT_EQ(statusRightText(in), "PulseAudio · Altavoces · 48000 Hz · 10.0 ms · CPU 13 % · 130 cortes  ·  Mando: DDJ "
                                   "[SHIFT]  ·  DJ Brumo Quintes 0.14.0 Pro");
    // The dropouts go back to 0, so the tone below does not come from them.
    in.audioDropouts = 0;
    in.recording = true;
    EXPECT_EQ(statusRightTone(in), StatusTone::Danger);
}

TEST(MainStatusBar, JobsAndLeftText) {
    StatusBarInput in;
    EXPECT_EQ(statusJobsText(in), "");
    in.analysisPending = 3;
    // Jobs that run at the same time are joined by a separator; with none the text is empty.
    in.scanning = true;
    EXPECT_EQ(statusJobsText(in), "Analizando 3  ·  Escaneando carpetas");
    // Left unset on purpose of the call: statusLeftText fills it in along with the text it
    // returns.
    StatusTone tone;
    EXPECT_EQ(statusLeftText(in, tone), kStatusDefaultHint);
    EXPECT_EQ(tone, StatusTone::Dim);
    in.message = "Cuidado";
    in.warning = true;
    // A message lasts just under 12 s: at 11.9 it is still shown, at 12.0 it gives way, here to
    // the takeover hint.
    in.messageAge = 11.9;
    EXPECT_EQ(statusLeftText(in, tone), "Cuidado");
    EXPECT_EQ(tone, StatusTone::Caution);
    in.messageAge = 12.0;
    in.takeoverAge = 1.0;
    EXPECT_EQ(statusLeftText(in, tone), kStatusTakeoverHint);
}

TEST(MainStatusBar, DrawsOnANarrowBarWithinItsWidth) {
    ImGuiHarness h(16.0f, ImVec2(400, 200));
    StatusBarInput in;
    // 200 characters cannot fit in 400 pixels, so the left text has to be shortened too.
    in.message = std::string(200, 'x');
    in.messageAge = 0;
    h.frame([&] { drawStatusBar(ImGui::GetWindowDrawList(), ImVec2(0, 176), ImVec2(400, 200), in); });
    EXPECT_GT(h.lastVertexCount(), 0);
    // 45 % of the bar is 180 pixels, too little for the right text even without a device or a
    // recording.
    const std::string cut = ellipsize(statusRightText(in), 0.45f * 400);
    EXPECT_NE(cut, statusRightText(in));  // the right text is cut with an ellipsis
}

// ---- Preferences, top bar, layout helpers

TEST(MainPreferences, TempoRangeKeepsWhatTheSettingsFileKeeps) {
    double lo = 70, hi = 180;
    // Two limits work together: the lower end is kept within 40 to 150, and the upper end stays at
    // least 30 above it but at most 250. So 170 becomes 150, and 180 is just far enough away.
    tempoRangeAfterEdit(170, 180, lo, hi);
    EXPECT_EQ(lo, 150);  // the file keeps a lower end of at most 150
    EXPECT_EQ(hi, 180);
    // 120 is only 20 above 100, so the upper end is moved to 130.
    tempoRangeAfterEdit(100, 120, lo, hi);
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 130);
    tempoRangeAfterEdit(140, 250, lo, hi);
    EXPECT_EQ(hi, 250);
    tempoRangeAfterEdit(20, 400, lo, hi);
    EXPECT_EQ(lo, 40);
    EXPECT_EQ(hi, 250);
    // Every pair the window can store survives a save and a load.
    const std::string dir = std::string("/tmp/zol_prefs_") + std::to_string(::getpid());
    ::setenv("ZOL_DATA_DIR", dir.c_str(), 1);
    std::string cmd = "mkdir -p " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The grid also holds reversed pairs, such as 250 with 60, which must be put in order before
    // they are saved. A value that load() corrected again would show up as a difference.
    for (double a : {40.0, 95.5, 150.0, 250.0}) {
        for (double b : {60.0, 200.0, 250.0}) {
            zol::Settings s;
            tempoRangeAfterEdit(a, b, s.minBpm, s.maxBpm);
            s.save();
            zol::Settings back;
            back.load();
            EXPECT_EQ(back.minBpm, s.minBpm) << a << " " << b;
            EXPECT_EQ(back.maxBpm, s.maxBpm) << a << " " << b;
        }
    }
    cmd = "rm -rf " + dir;
    std::system(cmd.c_str());
    ::unsetenv("ZOL_DATA_DIR");
}

TEST(MainPreferences, ShownItems) {
    EXPECT_EQ(uiScaleItem(115), 1);
    EXPECT_EQ(uiScaleItem(150), 4);
    // -1 means that no density was chosen; the second argument then decides which item is shown.
    // An explicit 2 wins over it.
    EXPECT_EQ(rowDensityItem(-1, true), 1);
    EXPECT_EQ(rowDensityItem(-1, false), 0);
    EXPECT_EQ(rowDensityItem(2, false), 2);
    // The text is used as a number format. The one for 0 has no %d, so no number appears in it.
    EXPECT_STREQ(endWarningFormat(0), "desactivado");
    EXPECT_STREQ(endWarningFormat(30), "últimos %d s");
}

TEST(MainTopBar, TabsVolumeAndReset) {
    // The logarithm of 0 is minus infinity, so silence gets a fixed floor of -180 dB.
    EXPECT_EQ(masterVolumeDb(0.0f), -180.0f);
    EXPECT_NEAR(masterVolumeDb(1.0f), 0.0f, 1e-6);
    // The volume acts squared: 0.5 gives a gain of 0.25, and 20 · log10(0.25) = -12.041 dB.
    EXPECT_NEAR(masterVolumeDb(0.5f), -12.041f, 1e-3);
    EXPECT_EQ(stemsTabLabel(0), "STEMS / SEPARADOR");
    EXPECT_EQ(stemsTabLabel(2), "STEMS / SEPARADOR (2)");
    // Wide window: centred; narrow: right after the logo even over the controls.
    EXPECT_FLOAT_EQ(pageTabsLeft(0, 1920, 1, 150, 1400, 600), 660);
    // Centring gives (1920 - 600) / 2 = 660 in the wide case. Here it would give 212 and run to
    // 812, past the controls at 500, so the tabs start at 190, which is 40 after the logo's end at
    // 150.
    EXPECT_FLOAT_EQ(pageTabsLeft(0, 1024, 1, 150, 500, 600), 190);
    EXPECT_STREQ(pageTab(2).label, "BRUMOKEY / MIX LAB");
    EXPECT_STREQ(settingsButtonTooltip(true), "Ajustes · mando MIDI conectado");
    EXPECT_STREQ(settingsButtonTooltip(false), "Ajustes: audio, mando MIDI, preferencias, diseño…");
    EXPECT_STREQ(controllerMenuLabel(true), "Mando MIDI (conectado)…");
    EXPECT_STREQ(controllerMenuLabel(false), "Mando MIDI…");
    // The position of a tab is not its page number: the second tab opens page 2.
    EXPECT_EQ(pageTab(1).page, 2);
    zol::Settings s;
    s.deckHeight = 300;
    s.rackH = 250;
    s.treeW = 10;
    s.decksCollapsed = true;
    s.libraryHeight = 44;
    s.uiScale = 125;
    // Clears the splitter sizes to 0 (automatic) and unfolds the decks. The library height and the
    // interface scale are not part of the reset and keep their values.
    resetLayoutSizes(s);
    EXPECT_EQ(s.deckHeight, 0);
    EXPECT_EQ(s.rackH, 0);
    EXPECT_EQ(s.treeW, 0);
    EXPECT_FALSE(s.decksCollapsed);
    EXPECT_EQ(s.libraryHeight, 44);
    EXPECT_EQ(s.uiScale, 125);
}

TEST(MainLayoutHelpers, MetersAndFade) {
    float level = 0, hold = 0;
    double holdAt = 0;
    // A rise is taken over at once, without smoothing, and the peak hold restarts at the time of
    // the call, 1.0.
    smoothMeterChannel(0.5f, 0.9f, 1.0, level, hold, holdAt);
    EXPECT_EQ(level, 0.5f);
    EXPECT_EQ(hold, 0.5f);
    EXPECT_EQ(holdAt, 1.0);
    // A fall is gradual: the level is multiplied by 0.9, giving 0.45. Only 1.0 s has passed since
    // the peak, so the hold does not move yet.
    smoothMeterChannel(0.0f, 0.9f, 2.0, level, hold, holdAt);
    EXPECT_FLOAT_EQ(level, 0.45f);
    EXPECT_EQ(hold, 0.5f);  // still held within 1.5 s
    // 1.6 s after the peak the hold time is over, and the hold falls by the same factor: 0.5 · 0.9
    // = 0.45.
    smoothMeterChannel(0.0f, 0.9f, 2.6, level, hold, holdAt);
    EXPECT_FLOAT_EQ(hold, 0.45f);
    // A NaN stored in the level would survive each later multiplication and freeze the meter, so
    // it must not get in.
    smoothMeterChannel(std::nanf(""), 0.9f, 2.7, level, hold, holdAt);
    EXPECT_TRUE(std::isfinite(level));
    EXPECT_EQ(pageFadeAlpha(0.0), 200);
    // The fade is quadratic over 0.15 s: at half time 200 · 0.5² = 50, where a linear fade would
    // give 100.
    EXPECT_EQ(pageFadeAlpha(0.075), 50);
    EXPECT_EQ(pageFadeAlpha(0.15), 0);
    EXPECT_EQ(pageFadeAlpha(12.0), 0);
}

// ---- About box and statistics

TEST(MainAboutBox, ListsTheLinkedLibrariesWithTheirLicences) {
    std::string all;
    // The line break between entries keeps a search text from matching across two of them.
    for (int i = 0; i < aboutComponentCount(); ++i) all += std::string(aboutComponentLine(i)) + "\n";
    for (const char* part : {"miniaudio", "Dear ImGui (MIT)", "SQLite", "QuickJS-ng (MIT)", "Rubber Band Library (GPL 2",
                             "nlohmann/json", "SDL2 (zlib)", "FreeType", "libcurl", "libwebp", "utf8proc",
                             "Fuentes Barlow Semi Condensed y Hanken Grotesk (SIL Open Font License)",
                             "Mixxx (GPL 2 o posterior)"})
        EXPECT_NE(all.find(part), std::string::npos) << part;
    EXPECT_EQ(all.find("Signalsmith"), std::string::npos);
    EXPECT_NE(std::string(kAboutLicence).find("GPL"), std::string::npos);
    EXPECT_NE(std::string(kAboutLicence).find("versión 2 o posterior"), std::string::npos);
}

TEST(MainStatsTab, TextsAndCamelotOrder) {
    zol::LibraryStats st;
    EXPECT_EQ(statsSummaryLine(st), "0 pistas · 0.0 horas de música · 0 reproducidas");
    st.withBpm = 2;
    st.withKey = 1;
    st.missingCount = 4;
    EXPECT_EQ(statsAnalysisLine(st), "Analizadas: 2 con BPM, 1 con tonalidad · 4 no encontradas");
    // Counts how often each bar is hit. Each of the 24 keys must have a bar to itself, or two keys
    // would be drawn over each other and another bar would stay empty.
    std::vector<int> seen(24, 0);
    for (int k = 0; k < 24; ++k) {
        const int b = camelotBarIndex(k);
        // The range is asserted, not just expected, because b is used as an index right after.
        ASSERT_GE(b, 0);
        ASSERT_LT(b, 24);
        seen[b]++;
    }
    for (int n : seen) EXPECT_EQ(n, 1);
    EXPECT_EQ(camelotBarIndex(-1), -1);
    // The count is padded to three places so that the lines align. A dash stands in for a missing
    // artist, and with false as second argument the file name is shown instead of the title.
    EXPECT_EQ(mostPlayedLine(7, true, "", "Tema", "x.mp3"), "  7×   — Tema");
    EXPECT_EQ(mostPlayedLine(12, false, "", "", "perdida.mp3"), " 12×  perdida.mp3");
}

TEST(MainStatsTab, AnEmptyLibraryDrawsNoKeyChartAndNoList) {
    ImGuiHarness h;
    zol::LibraryStats empty;
    int lines = 0;
    float heightEmpty = 0, heightFull = 0;
    h.frame([&] {
        // The height is read from how far the cursor moves down, so the test can tell that
        // something was laid out without looking at the pixels.
        const float y0 = ImGui::GetCursorPosY();
        drawStatsTab(empty, [&](const zol::PlayedEntry&) { ++lines; return std::string(); });
        heightEmpty = ImGui::GetCursorPosY() - y0;
    });
    EXPECT_EQ(lines, 0);
    zol::LibraryStats full;
    full.withKey = 3;
    full.keyHistogram[0] = 3;
    // One played entry must lead to exactly one call of the callback. The counter is still 0 from
    // the empty run, so 1 is the total of both frames.
    full.mostPlayed.push_back({L"/m/a.mp3", 4});
    h.frame([&] {
        const float y0 = ImGui::GetCursorPosY();
        drawStatsTab(full, [&](const zol::PlayedEntry&) { ++lines; return std::string("linea"); });
        heightFull = ImGui::GetCursorPosY() - y0;
    });
    EXPECT_EQ(lines, 1);
    // The margin of 40 asks for real content, the key chart and the list, and not just a small
    // difference in spacing.
    EXPECT_GT(heightFull, heightEmpty + 40);
}

}  // namespace
