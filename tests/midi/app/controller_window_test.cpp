// The controller window on a whole App with the fake MIDI back-end and a real Dear ImGui
// context: the text helpers, the learn wizard's steps, flash and buttons, the assignments tab,
// the settings' saving, the monitor's binding and the window's close and tab rules.
#include "app/text.h"
#include "controllers/controller_host.h"
#include "midi/controller_tabs.h"
#include "midi/controller_window.h"
#include "midi/controller_wizard.h"
#include "midi/midi_actions.h"
#include "platform/midi_fake.h"
#include "tests/decks/deck_test_app.h"
#include "tests/fixtures/ui_item_locator.h"
#include "tests/fixtures/ui_test_harness.h"
#include "tests/midi/midi_test_util.h"
#include "ui/widgets/theme.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zol {
namespace {

// Bindings and learns store an action as its index; the tests name it by its text id and convert
// it here.
int32_t act(const char* id) { return midiActionIndex(id); }

TEST(ControllerTexts, BindingsAndMessagesReadAsTheWindowShowsThem) {
    // Channels are stored from 0 and shown from 1, so 9 reads as 10. The note number is shown as
    // it is.
    EXPECT_EQ(describeBinding(kMidiTypeNote, 9, 60, false, false), "Nota 10 · nº 60");
    EXPECT_EQ(describeBinding(kMidiTypeControl, 0, 33, true, true), "SHIFT+CC 1 · nº 33 · 14 bits");
    struct Case {
        uint8_t status, d1, d2;
        const char* text;
    };
    // The low half of the status byte is the channel: 0xBF is a control change on channel 15,
    // shown as 16. A note counts as pressed only for a note-on with a velocity above zero; the 64
    // of the note-off does not change that.
    const Case cases[] = {
        {0x90, 60, 0, "Nota 60 (0x3C) · canal 1 · soltada"},   // note-on without velocity
        {0x91, 60, 100, "Nota 60 (0x3C) · canal 2 · pulsada"},
        {0x80, 11, 64, "Nota 11 (0x0B) · canal 1 · soltada"},
        {0xBF, 7, 64, "CC 7 (0x07) · canal 16 · valor 64"},
        {0xE0, 0, 64, "Nota 0 (0x00) · canal 1 · soltada"},    // pitch bend reads as a note
    };
    for (const Case& c : cases) EXPECT_EQ(describeMidiMessage(c.status, c.d1, c.d2), c.text) << c.text;
}

TEST(ControllerTexts, AuthorCutNeverSplitsACharacter) {
    const std::string author = std::string(59, 'a') + "ñandú";  // "ñ" takes bytes 60 and 61
    // A cut at 60 bytes would keep half of the "ñ", so the whole character goes and 59 bytes
    // remain.
    EXPECT_EQ(utf8Cut(author, 60), std::string(59, 'a'));
    EXPECT_EQ(utf8Cut(std::string(61, 'b'), 60), std::string(60, 'b'));
    EXPECT_EQ(utf8Cut("corto", 60), "corto");
    const std::string exact = std::string(58, 'a') + "ñ";  // ends exactly at byte 60
    EXPECT_EQ(utf8Cut(exact + "x", 60), exact);
}

TEST(ControllerCards, CardTextsFollowTheRow) {
    ControllerPortStatus r;
    r.portName = "DDJ-FLX4 MIDI 1";
    r.mappingName = "Pioneer DDJ-FLX4";
    r.choice = "auto";
    EXPECT_EQ(controllerCardTitle(r), "DDJ-FLX4 MIDI 1");
    // Not running with the choice "auto" means that no mapping was recognised; the same state with
    // "ninguno" is the user's own decision and gets another text.
    EXPECT_EQ(controllerCardStatus(r),
              "No está en la lista de mandos conocidos: usa el asistente de abajo o elige un mapeo parecido");
    EXPECT_EQ(controllerCardDetail(r), "");
    r.choice = "ninguno";
    EXPECT_EQ(controllerCardStatus(r), "Con tus asignaciones (asistente, abajo)");
    r.running = true;
    r.hasOutput = true;
    // Once a mapping runs, its name becomes the title and the port name moves to the detail line.
    // Running also outweighs the choice, which is still "ninguno" here.
    EXPECT_EQ(controllerCardTitle(r), "Pioneer DDJ-FLX4");
    EXPECT_EQ(controllerCardStatus(r), "Reconocido: listo para usar, con luces");
    EXPECT_EQ(controllerCardDetail(r), "Puerto «DDJ-FLX4 MIDI 1» · mapeo de Mixxx");
    r.hasOutput = false;
    EXPECT_EQ(controllerCardStatus(r), "Reconocido: listo para usar (este puerto no tiene salida para luces)");
    r.mappingAuthor = std::string(59, 'x') + "é y más";
    // The author is cut to 60 bytes on a character boundary: the "é" would take bytes 60 and 61,
    // so only the 59 letters stay.
    EXPECT_EQ(controllerCardDetail(r), "Puerto «DDJ-FLX4 MIDI 1» · mapeo de Mixxx de " + std::string(59, 'x'));
}

TEST(ControllerCards, MappingChoiceLabels) {
    const std::vector<PresetInfo> list = {{"Pioneer-DDJ-FLX4.midi.xml", "Pioneer DDJ-FLX4", "", "", false}};
    EXPECT_EQ(autoMappingLabel("Pioneer-DDJ-FLX4.midi.xml", list), "Automático (Pioneer DDJ-FLX4)");
    EXPECT_EQ(autoMappingLabel("", list), "Automático (no reconocido)");
    // A recognised file that is missing from the list has no name to show, so the label stays
    // bare. An empty file name is the case of nothing recognised.
    EXPECT_EQ(autoMappingLabel("Otro.midi.xml", list), "Automático");
    EXPECT_EQ(mappingChoiceLabel("auto", "Automático (x)", list), "Automático (x)");
    EXPECT_EQ(mappingChoiceLabel("ninguno", "Automático", list), "Ninguno: mis asignaciones");
    EXPECT_EQ(mappingChoiceLabel("Pioneer-DDJ-FLX4.midi.xml", "Automático", list), "Pioneer DDJ-FLX4");
    // A stored choice whose mapping is no longer listed is shown by its file name, so it does not
    // vanish from the combo.
    EXPECT_EQ(mappingChoiceLabel("Borrado.midi.xml", "Automático", list), "Borrado.midi.xml");
}

TEST(ControllerWizardSteps, FortyEightStepsWithGlobalOnesOnDeckA) {
    const std::vector<WizardStep>& s = wizardSteps();
    // Deck A takes steps 0 to 21, deck B steps 22 to 43 and the global ones 44 to 47: 22 + 22 + 4
    // = 48. The wizard tests below set these positions directly, so a step added or moved changes
    // them too.
    ASSERT_EQ(s.size(), 48u);
    EXPECT_EQ(s[0].action, 0);
    EXPECT_EQ(s[0].text, "Plato IZQUIERDO (A): pulsa PLAY / PAUSA");
    EXPECT_FALSE(s[0].optional);
    EXPECT_EQ(s[3].action, 30);
    EXPECT_EQ(s[15].action, 3);
    EXPECT_EQ(s[15].text, "Canal IZQUIERDO (A): pulsa el botón de AURICULARES (CUE / PFL)");
    EXPECT_EQ(s[22].deck, 1);
    EXPECT_EQ(s[22].text, "Plato DERECHO (B): pulsa PLAY / PAUSA");
    EXPECT_EQ(s[38].text, "Canal DERECHO (B): mueve el FADER de volumen");
    const int32_t globals[] = {31, 35, 42, 40};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s[size_t(44 + i)].action, globals[i]);
        EXPECT_EQ(s[size_t(44 + i)].deck, 0);
        // Of the four global steps the first, the crossfader, is required and the other three may
        // be skipped.
        EXPECT_EQ(s[size_t(44 + i)].optional, i > 0);
    }
    for (const WizardStep& w : s) EXPECT_TRUE(isMidiAction(w.action));
}

TEST(ControllerMappingsRows, EitherDecksUseLightsTheRowForFourTenths) {
    std::array<double, kMidiSlotCount> activity{};
    const int32_t play = act("play");
    // A stamp of zero means never used. Without that rule a time of 0.1 would fall within the four
    // tenths and light the row.
    EXPECT_FALSE(midiRowActive(activity, play, 0.1));  // never used
    activity[size_t(midiSlotIndex(play, 1))] = 10.0;   // deck B only
    EXPECT_TRUE(midiRowActive(activity, play, 10.39));
    // The end is exclusive: 0.39 seconds after the stamp the row is lit, at 0.4 it is not.
    EXPECT_FALSE(midiRowActive(activity, play, 10.4));
    activity[size_t(midiSlotIndex(play, 0))] = 5.0;    // the later stamp counts
    EXPECT_TRUE(midiRowActive(activity, play, 10.2));
}

// Runs the window's drawing code on an App with a fake MIDI back-end and an ImGui context of its
// own. The tests feed messages with send, draw with frame or wizard, and press items with click,
// then look at the App's state and at midi.json.
class ControllerWindow : public decktest::DeckAppTest {
protected:
    // Shared with the back-end, so a test can add or remove ports later; the App sees the change
    // after the next openDevices.
    std::shared_ptr<platform::FakeMidi> fake = std::make_shared<platform::FakeMidi>();
    std::unique_ptr<test::ImGuiHarness> h;

    void SetUp() override {
        DeckAppTest::SetUp();
        // The port must be in place before openDevices, which takes the list as it finds it.
        fake->inputs.push_back({"Mando de prueba", platform::kMidiTechPort, false});
        app->midi.backend = platform::makeFakeMidiBackend(fake);
        app->midi.openDevices();
        // The clock starts well above zero, because a flash end of 0 stands for no flash.
        app->now = 100.0;
        h = std::make_unique<test::ImGuiHarness>();
        ui::applyTheme(ui::kDefaultTheme);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the ImGui context goes before the App is torn
        // down.
        h.reset();
        DeckAppTest::TearDown();
    }
    std::string midiFile() const { return dataDir.file("midi.json"); }
    bool midiFileExists() const { return std::filesystem::exists(midiFile()); }
    nlohmann::json midiJson() const {
        std::ifstream in(midiFile());
        std::stringstream ss;
        ss << in.rdbuf();
        // parse throws on a missing or empty file, so the tests that expect saved data check first
        // that the file exists.
        return nlohmann::json::parse(ss.str());
    }
    // The controller sends one message; the translation (and a pending learn) takes it.
    void send(uint8_t status, uint8_t d1, uint8_t d2) {
        app->midi.pushEvent(test::shortEvent(0, status, d1, d2));
        app->midi.takeCommands();
    }
    void frame(const std::function<void()>& body, double dt = 1.0 / 60.0) {
        // Time moves only here. locate and clickAt draw through the harness directly, so app->now
        // stands still while they look for an item or press it.
        app->now += dt;
        h->frame(body);
    }
    void wizard(double dt = 1.0 / 60.0) {
        frame([&] { app->drawControllerWizard(); }, dt);
    }
    // Where an item of the test window sits (found by hovering), for a later click.
    std::optional<ImVec2> locate(const char* label, const std::function<void()>& body, std::initializer_list<int> scopes = {},
                                 float maxY = 420.0f) {
        ImGuiWindow* w = test::windowNamed("Prueba");
        // The window exists only after a first draw, which is why the tests draw once before they
        // locate or click anything.
        if (!w) return std::nullopt;
        const ImGuiID id = test::itemId(w, label, scopes);
        return test::locateItem(*h, [&] { h->frame(body); }, id, ImVec2(0, 0), ImVec2(1280, maxY), 6.0f);
    }
    void clickAt(ImVec2 p, const std::function<void()>& body) {
        h->mouseMove(p);
        // Each change of the mouse gets its own frame, since ImGui takes a click from a press seen
        // in one frame and a release seen in a later one.
        h->frame(body);
        h->mouseDown();
        h->frame(body);
        h->mouseUp();
        h->frame(body);
        // Moves the mouse away from the item, so that it is not hovered in the frames that follow.
        h->mouseMove(ImVec2(1270, 790));
    }
    bool click(const char* label, const std::function<void()>& body, std::initializer_list<int> scopes = {},
               float maxY = 420.0f) {
        // An item that is not found gives false and no press, so the caller's assertion tells a
        // missing button from one without effect.
        const auto p = locate(label, body, scopes, maxY);
        if (!p) return false;
        clickAt(*p, body);
        return true;
    }
    std::function<void()> wizardBody() {
        return [&] { app->drawControllerWizard(); };
    }
};

TEST_F(ControllerWindow, WizardLearnsFlashesAndMovesOnWithoutAClick) {
    wizard();
    ASSERT_TRUE(click("Empezar (mantiene lo que ya funciona)", wizardBody()));
    EXPECT_EQ(app->wizardStep, 0);
    // The click only sets the step; the next draw arms the learn for it.
    wizard();
    EXPECT_EQ(app->midi.learnAction, act("play"));
    EXPECT_EQ(app->midi.learnDeck, 0);

    send(0x90, 11, 127);  // the controller's PLAY
    wizard();
    ASSERT_TRUE(app->midi.findBinding(act("play"), 0));
    EXPECT_EQ(app->wizardLastText, "Nota 1 · nº 11");
    // The draw that notices the finished learn starts a flash of 0.8 seconds, counted from that
    // frame's time.
    EXPECT_DOUBLE_EQ(app->wizardFlashUntil, app->now + 0.8);
    EXPECT_EQ(app->midi.learnAction, -1);  // nothing is armed while the step flashes
    const double flashEnd = app->wizardFlashUntil;
    // The condition looks one frame ahead, because wizard() moves the clock before it draws: the
    // frames drawn in the loop all lie before the end of the flash.
    while (app->now + 1.0 / 60.0 < flashEnd) {
        wizard();
        EXPECT_EQ(app->wizardStep, 0);
        EXPECT_EQ(app->midi.learnAction, -1);
    }
    // The first of these frames reaches the end of the flash, so by the second the wizard must
    // have moved on.
    wizard();
    wizard();
    EXPECT_EQ(app->wizardStep, 1);
    EXPECT_DOUBLE_EQ(app->wizardFlashUntil, 0.0);
    // One more draw arms the learn of the new step, as after the start.
    wizard();
    EXPECT_EQ(app->midi.learnAction, act("cue"));
}

TEST_F(ControllerWindow, ALearnFinishedElsewhereDoesNotAnswerAStep) {
    app->midi.learnDone = true;  // left by the rack's learn menu
    wizard();
    ASSERT_TRUE(click("Empezar (mantiene lo que ya funciona)", wizardBody()));
    // If the old flag were taken as the answer to PLAY, one of these frames would start a flash.
    for (int i = 0; i < 5; ++i) wizard();
    EXPECT_DOUBLE_EQ(app->wizardFlashUntil, 0.0);
    EXPECT_EQ(app->wizardStep, 0);
    EXPECT_EQ(app->midi.learnAction, act("play"));
    send(0x90, 11, 127);  // the step's own learn still answers it
    wizard();
    EXPECT_GT(app->wizardFlashUntil, app->now);
    EXPECT_EQ(app->wizardLastText, "Nota 1 · nº 11");
}

TEST_F(ControllerWindow, SiguienteNeedsABindingAndAtrasIsOffOnTheFirstStep) {
    app->wizardStep = 1;  // CUE, with a binding
    MidiBinding b;
    b.action = act("cue");
    b.data1 = 12;
    app->midi.bindings.push_back(b);
    wizard();
    // Both places are found once, while step 1 has its two buttons enabled, and used again later
    // to press the same spots when a button is disabled.
    const auto next = locate("##siguiente", wizardBody());
    const auto back = locate("##atras", wizardBody());
    ASSERT_TRUE(next && back);
    clickAt(*back, wizardBody());
    EXPECT_EQ(app->wizardStep, 0);
    clickAt(*back, wizardBody());  // disabled on the first step
    EXPECT_EQ(app->wizardStep, 0);
    // The step stays, because moving forward asks for a binding of the current action and only CUE
    // has one.
    clickAt(*next, wizardBody());  // PLAY has no binding
    EXPECT_EQ(app->wizardStep, 0);
    app->wizardStep = 1;
    clickAt(*next, wizardBody());
    EXPECT_EQ(app->wizardStep, 2);
    // No frame is drawn after the one that takes the click, so the learn of step 2 is not armed
    // yet.
    EXPECT_EQ(app->midi.learnAction, -1);
}

TEST_F(ControllerWindow, GlobalStepsLearnOnDeckA) {
    app->wizardStep = 44;  // crossfader
    wizard();
    EXPECT_EQ(app->midi.learnAction, act("crossfader"));
    EXPECT_EQ(app->midi.learnDeck, 0);
    // 0xB6 is a control change on channel 6 counted from 0, which the text shows as "CC 7".
    send(0xB6, 31, 40);
    wizard();
    const auto found = app->midi.findBinding(act("crossfader"), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->deck, 0);
    EXPECT_EQ(app->wizardLastText, "CC 7 · nº 31");
}

TEST_F(ControllerWindow, StartingFromScratchLeavesNoBindingsInTheFile) {
    app->midi.bindings = {MidiBinding{}, MidiBinding{act("cue"), 1, kMidiTypeNote, 0, 5}};
    wizard();
    ASSERT_TRUE(click("Empezar desde cero", wizardBody()));
    EXPECT_EQ(app->wizardStep, 0);
    EXPECT_TRUE(app->midi.bindings.empty());
    // Emptying the list in memory is not enough: without the save the old bindings would return at
    // the next start.
    ASSERT_TRUE(midiFileExists());
    EXPECT_TRUE(midiJson()["bindings"].empty());
}

TEST_F(ControllerWindow, FinishedWizardHoldsNoLearnAndStartsAgain) {
    app->wizardStep = 47;
    wizard();
    ASSERT_TRUE(click("Saltar (no lo tiene)", wizardBody()));
    // 48 is one past the last step and stands for the finished wizard; -1, further down, is the
    // state before the start.
    EXPECT_EQ(app->wizardStep, 48);
    // A learn left armed would bind the next message although no step is waiting, so the finished
    // page drops it.
    app->midi.learnAction = 3;
    wizard();
    EXPECT_EQ(app->midi.learnAction, -1);
    ASSERT_TRUE(click("Volver a empezar", wizardBody()));
    EXPECT_EQ(app->wizardStep, -1);
}

// Lines of text between the top of the test window and the table "asig".
float linesAboveTable() {
    ImGuiWindow* w = test::windowNamed("Prueba");
    if (!w) return -1.0f;
    // The table is looked up by the id it gets inside the test window; before it has been drawn
    // there is none, and the function returns -1.
    ImGuiTable* table = ImGui::TableFindByID(test::itemId(w, "asig"));
    if (!table) return -1.0f;
    // The distance is divided by the height of a line with its spacing, so the result counts lines
    // whatever the font size.
    return (table->OuterRect.Min.y - w->ContentRegionRect.Min.y) / ImGui::GetTextLineHeightWithSpacing();
}

TEST_F(ControllerWindow, ConflictsListAtMostThreeLines) {
    const auto body = [&] { app->drawControllerMappings(); };
    // The bindings differ only in their action, so any two of them claim the same note.
    const auto bindOnNote20 = [&](const char* id) {
        MidiBinding b;
        b.action = act(id);
        b.data1 = 20;
        app->midi.bindings.push_back(b);
    };
    frame(body);
    EXPECT_NEAR(linesAboveTable(), 2.0f, 0.3f);  // heading and "0 conflictos"
    bindOnNote20("play");
    bindOnNote20("cue");
    ASSERT_EQ(app->midi.findConflicts().size(), 1u);
    frame(body);
    // Two bindings make one conflict, which adds a single line below the warning.
    EXPECT_NEAR(linesAboveTable(), 3.0f, 0.3f);
    bindOnNote20("sync");
    bindOnNote20("pfl");
    // Four bindings on one note give more conflicts than are listed, yet the table moves down by
    // two lines only: 2 + 3 = 5.
    ASSERT_GT(app->midi.findConflicts().size(), 3u);
    frame(body);
    EXPECT_NEAR(linesAboveTable(), 5.0f, 0.3f);  // heading, warning and three conflicts
}

TEST_F(ControllerWindow, LearnFromTheAssignmentsStopsTheWizard) {
    const auto body = [&] { app->drawControllerMappings(); };
    app->wizardStep = 3;
    // The learn starts on another action so that the search below can tell by the change that a
    // click has hit a cell. The finished flag is set as a leftover that the new learn must clear.
    app->midi.learnAction = act("jog");
    app->midi.learnDone = true;
    frame(body);
    ImGuiWindow* w = test::windowNamed("Prueba");
    ASSERT_NE(w, nullptr);
    ImGuiTable* table = ImGui::TableFindByID(test::itemId(w, "asig"));
    ASSERT_NE(table, nullptr);
    // Down the "Plato A" column until a click arms a learn: the first row is PLAY.
    const float u = 1.0f;
    const float x = table->Columns[1].MinX + 30 * u;
    bool armed = false;
    // The height of the heading is not assumed: clicks go down in steps of 3 pixels and stop at
    // the first that arms a learn, so a row below is not pressed by mistake.
    for (float y = table->OuterRect.Min.y + 2; y < table->OuterRect.Min.y + 90 && !armed; y += 3) {
        clickAt(ImVec2(x, y), body);
        armed = app->midi.learnAction != act("jog");
    }
    ASSERT_TRUE(armed);
    EXPECT_EQ(app->wizardStep, -1);
    EXPECT_EQ(app->midi.learnAction, act("play"));
    EXPECT_EQ(app->midi.learnDeck, 0);
    // A flag still set here would make the new learn look finished before any message came in.
    EXPECT_FALSE(app->midi.learnDone);
    // Now the same cell waits, and a second click cancels.
    frame(body);
    bool cancelled = false;
    for (float y = table->OuterRect.Min.y + 2; y < table->OuterRect.Min.y + 90 && !cancelled; y += 3) {
        clickAt(ImVec2(x, y), body);
        cancelled = app->midi.learnAction == -1;
    }
    EXPECT_TRUE(cancelled);
}

TEST_F(ControllerWindow, SettingsSaveOnlyWhenSomethingChanged) {
    const auto body = [&] { app->drawControllerSettings(); };
    // Drawing the controls must not count as a change, or the file would be written in each frame.
    for (int i = 0; i < 5; ++i) frame(body);
    EXPECT_FALSE(midiFileExists());
    EXPECT_FALSE(locate("Probar luces (1,5 s)", body));  // no output open
    EXPECT_FALSE(midiFileExists());
    // A drag far past the right end of the scratch slider stops at 4×.
    const auto p = locate("Sensibilidad del scratch", body);
    ASSERT_TRUE(p);
    h->mouseMove(*p);
    frame(body);
    h->mouseDown();
    frame(body);
    // The height stays that of the slider and only x moves, far past its end, so the value has to
    // be limited by the slider itself.
    h->mouseMove(ImVec2(1279, p->y));
    frame(body);
    h->mouseUp();
    frame(body);
    EXPECT_FLOAT_EQ(app->midi.jogScratchSens, 4.0f);
    ASSERT_TRUE(midiFileExists());
    EXPECT_FLOAT_EQ(midiJson()["ajustes"]["jogScratchSens"].get<float>(), 4.0f);
    // With the file gone, a repeated save after the drag would show up as a new file.
    std::filesystem::remove(midiFile());
    for (int i = 0; i < 5; ++i) frame(body);
    EXPECT_FALSE(midiFileExists());
}

TEST_F(ControllerWindow, LightTestIsOfferedWithAnOutput) {
    fake->outputs.push_back({"Mando de prueba", platform::kMidiTechPort, false});
    // The output is seen only after the devices are opened again.
    app->midi.openDevices();
    ASSERT_FALSE(app->midi.outputNames.empty());
    const auto body = [&] { app->drawControllerSettings(); };
    frame(body);
    // This button lies lower than the default search area, hence the larger limit of 600.
    ASSERT_TRUE(click("Probar luces (1,5 s)", body, {}, 600.0f));
    // The clock does not move during the click, so the end is the current time plus the 1.5
    // seconds.
    EXPECT_NEAR(app->lightTestUntil, app->now + 1.5, 1e-9);
}

TEST_F(ControllerWindow, MonitorBindsANoteOffAsANoteAndGlobalActionsOnDeckA) {
    const auto body = [&] { app->drawControllerMonitor(); };
    send(0x82, 40, 0);  // a note-off, channel 3
    frame(body);
    // The scope 0 is the id of the monitor's first line; the lines have equal labels and differ
    // only by it.
    ASSERT_TRUE(click("Asignar…", body, {0}));
    ASSERT_TRUE(ImGui::IsPopupOpen(test::itemId(test::windowNamed("Prueba"), "asignar", {0}), 0));
    // Action and deck are set straight in the view, which spares the test from operating the
    // popup's own controls.
    app->controllerWindowView->monitorAssignAction = act("play");
    app->controllerWindowView->monitorAssignDeck = 1;
    frame(body);
    ImGuiWindow* popup = test::topPopup();
    ASSERT_NE(popup, nullptr);
    const auto ok = test::locateItem(*h, [&] { h->frame(body); }, popup->GetID("Asignar##ok"), popup->Pos,
                                     ImVec2(popup->Pos.x + popup->Size.x, popup->Pos.y + popup->Size.y), 3.0f);
    ASSERT_TRUE(ok);
    clickAt(*ok, body);
    auto b = app->midi.findBinding(act("play"), 1);
    ASSERT_TRUE(b);
    // A note-off is stored with the type of a note, so the binding matches the press of the same
    // key as well. The channel is 2, from the low half of 0x82.
    EXPECT_EQ(b->type, kMidiTypeNote);
    EXPECT_EQ(b->channel, 2);
    EXPECT_EQ(b->data1, 40);
    EXPECT_TRUE(midiFileExists());
    // The line now reads as assigned, and a note-on of the same key too.
    frame(body);
    EXPECT_FALSE(locate("Asignar…", body, {0}));

    // The crossfader from a control change, with the deck B radio still chosen: deck 0.
    send(0xB0, 9, 10);
    frame(body);
    // The control change is on the second line, scope 1; the first one has lost its button by now.
    ASSERT_TRUE(click("Asignar…", body, {1}));
    app->controllerWindowView->monitorAssignAction = act("crossfader");
    frame(body);
    popup = test::topPopup();
    ASSERT_NE(popup, nullptr);
    const auto ok2 = test::locateItem(*h, [&] { h->frame(body); }, popup->GetID("Asignar##ok"), popup->Pos,
                                      ImVec2(popup->Pos.x + popup->Size.x, popup->Pos.y + popup->Size.y), 3.0f);
    ASSERT_TRUE(ok2);
    clickAt(*ok2, body);
    // The radio must still say deck B, otherwise the deck 0 found below would prove nothing about
    // global actions.
    ASSERT_EQ(app->controllerWindowView->monitorAssignDeck, 1);
    bool found = false;
    // Goes through the stored bindings, so the deck is checked as it was saved and not through a
    // lookup by deck.
    for (const MidiBinding& x : app->midi.bindings) {
        if (x.action == act("crossfader")) {
            found = true;
            EXPECT_EQ(x.deck, 0);
            EXPECT_EQ(x.type, kMidiTypeControl);
            EXPECT_EQ(x.data1, 9);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ControllerWindow, ClosingOrLeavingTheWizardTabStopsIt) {
    app->showControllerWindow = true;
    app->controllerWindowView->tabRequest = 1;
    const auto body = [&] { app->drawControllerWindow(); };
    // The window opens itself, so it is drawn with rawFrame, outside the test window. The second
    // frame lets the requested tab take effect.
    h->rawFrame(body);
    h->rawFrame(body);
    // The step is set only once the wizard's tab is showing; set earlier, it could be stopped as
    // if the tab had been left.
    app->wizardStep = 2;
    h->rawFrame(body);
    EXPECT_EQ(app->wizardStep, 2);
    EXPECT_GE(app->midi.learnAction, 0);
    // Another tab: the wizard and its learn stop; a learn armed elsewhere stays.
    app->controllerWindowView->tabRequest = 2;
    h->rawFrame(body);
    h->rawFrame(body);
    EXPECT_EQ(app->wizardStep, -1);
    EXPECT_EQ(app->midi.learnAction, -1);
    app->midi.learnAction = act("volume");
    // With the wizard already stopped, a tab other than its own must not cancel a learn that it
    // did not arm.
    h->rawFrame(body);
    EXPECT_EQ(app->midi.learnAction, act("volume"));
    // The close box abandons it.
    ImGuiWindow* w = test::windowNamed("Mando MIDI");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->Size.x, 840.0f, 0.5f);
    // 640 is half of the display's width of 1280: the window opens centred.
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 640.0f, 1.0f);
    // ImGui gives the close button in the title bar this id within its window.
    const ImGuiID closeId = w->GetID("#CLOSE");
    const auto p = test::locateItem(*h, [&] { h->rawFrame(body); }, closeId, w->Pos,
                                    ImVec2(w->Pos.x + w->Size.x, w->Pos.y + 30), 3.0f);
    ASSERT_TRUE(p);
    // No move is needed before the press: locateItem finds the item by hovering and leaves the
    // mouse on it.
    h->mouseDown();
    h->rawFrame(body);
    h->mouseUp();
    h->rawFrame(body);
    EXPECT_FALSE(app->showControllerWindow);
    EXPECT_EQ(app->midi.learnAction, -1);
}

TEST_F(ControllerWindow, ClearAllWritesTheFileEvenWithoutBindings) {
    app->showControllerWindow = true;
    const auto body = [&] { app->drawControllerWindow(); };
    h->rawFrame(body);
    h->rawFrame(body);
    ImGuiWindow* w = test::windowNamed("Mando MIDI");
    ASSERT_NE(w, nullptr);
    const auto p = test::locateItem(*h, [&] { h->rawFrame(body); }, w->GetID("Borrar todo"), w->Pos,
                                    ImVec2(w->Pos.x + w->Size.x, w->Pos.y + 200), 4.0f);
    ASSERT_TRUE(p);
    // Finding the button moves the mouse over the window for many frames, and none of them may
    // save.
    EXPECT_FALSE(midiFileExists());
    h->mouseDown();
    h->rawFrame(body);
    h->mouseUp();
    h->rawFrame(body);
    // The file is written although there was nothing to delete.
    EXPECT_TRUE(midiFileExists());
    EXPECT_TRUE(midiJson()["bindings"].empty());
}

TEST_F(ControllerWindow, MappingComboStoresNingunoAndTheSamePickDoesNothing) {
    // The general test port is replaced by one whose name a mapping recognises; the output is what
    // makes the card speak of lights.
    fake->inputs.clear();
    fake->inputs.push_back({"DDJ-FLX4", platform::kMidiTechPort, false});
    fake->outputs.push_back({"DDJ-FLX4", platform::kMidiTechPort, false});
    app->midi.openDevices();
    app->controllers = std::make_unique<ControllerHost>(app.get());
    app->controllers->openControllers(false);
    std::vector<ControllerPortStatus> rows = app->controllers->portStatus();
    ASSERT_EQ(rows.size(), 1u);
    // The port must really be running, or the comparison of controllers further down would have
    // nothing to compare.
    ASSERT_TRUE(rows[0].running) << rows[0].mappingFile;
    EXPECT_EQ(controllerCardStatus(rows[0]), "Reconocido: listo para usar, con luces");
    app->showControllerWindow = true;
    const auto body = [&] { app->drawControllerWindow(); };
    h->rawFrame(body);
    h->rawFrame(body);
    ImGuiWindow* w = test::windowNamed("Mando MIDI");
    ASSERT_NE(w, nullptr);
    // Opens the combo of the first card, scope 0, and reports whether a popup came up. The search
    // stays in the top 120 pixels of the window.
    const auto openCombo = [&] {
        const auto p = test::locateItem(*h, [&] { h->rawFrame(body); }, test::itemId(w, "##mapeo", {0}), w->Pos,
                                        ImVec2(w->Pos.x + w->Size.x, w->Pos.y + 120), 4.0f);
        if (!p) return false;
        h->mouseDown();
        h->rawFrame(body);
        h->mouseUp();
        h->rawFrame(body);
        return test::topPopup() != nullptr;
    };
    // Presses an entry of the open popup by its label. It needs openCombo to have succeeded just
    // before and returns false without a popup.
    const auto pickInPopup = [&](const char* label) {
        ImGuiWindow* popup = test::topPopup();
        if (!popup) return false;
        const auto p = test::locateItem(*h, [&] { h->rawFrame(body); }, popup->GetID(label), popup->Pos,
                                        ImVec2(popup->Pos.x + popup->Size.x, popup->Pos.y + 80), 3.0f);
        if (!p) return false;
        h->mouseDown();
        h->rawFrame(body);
        h->mouseUp();
        h->rawFrame(body);
        return true;
    };
    // The entry already chosen: nothing saved, nothing reopened.
    ScriptController* running = app->controllers->controllers.front().get();
    ASSERT_TRUE(openCombo());
    ASSERT_TRUE(pickInPopup("Automático (Pioneer DDJ-FLX4)"));
    EXPECT_FALSE(midiFileExists());
    ASSERT_FALSE(app->controllers->controllers.empty());
    EXPECT_EQ(app->controllers->controllers.front().get(), running);
    // "Ninguno": stored for the port, the mapping stops and the card says so.
    h->mouseMove(ImVec2(5, 5));
    h->rawFrame(body);
    ASSERT_TRUE(openCombo());
    ASSERT_TRUE(pickInPopup("Ninguno: mis asignaciones"));
    EXPECT_EQ(app->midi.mappingFor("DDJ-FLX4"), "ninguno");
    ASSERT_TRUE(midiFileExists());
    // The choice is saved under the port's name, so it holds for that port alone.
    EXPECT_EQ(midiJson()["mapeos"]["DDJ-FLX4"], "ninguno");
    // The rows are a copy of the state at the time of the call, so they are fetched again after
    // the change.
    rows = app->controllers->portStatus();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].running);
    EXPECT_EQ(controllerCardStatus(rows[0]), "Con tus asignaciones (asistente, abajo)");
    // The host was given a plain pointer to the App, so it is destroyed here, while the App still
    // exists.
    app->controllers.reset();
}

TEST_F(ControllerWindow, WithoutAHostTheRestOfTheWindowWorks) {
    // The third field marks the port as busy, so opening it fails and leaves an entry in
    // openErrors for the window to show.
    fake->inputs.push_back({"Ocupado", platform::kMidiTechPort, true});
    app->midi.openDevices();
    ASSERT_FALSE(app->midi.openErrors.empty());
    app->showControllerWindow = true;
    app->controllerWindowView->tabRequest = 1;
    const auto body = [&] { app->drawControllerWindow(); };
    h->rawFrame(body);
    h->rawFrame(body);
    ImGuiWindow* w = test::windowNamed("Mando MIDI");
    ASSERT_NE(w, nullptr);
    // Finding the button within the top 200 pixels is the whole check: the messages above it must
    // not stop the drawing or push it out of reach.
    const auto p = test::locateItem(*h, [&] { h->rawFrame(body); }, w->GetID("Buscar mandos"), w->Pos,
                                    ImVec2(w->Pos.x + w->Size.x, w->Pos.y + 200), 4.0f);
    EXPECT_TRUE(p);  // below the message and the error line
}

} // namespace
} // namespace zol
