// The rack state as JSON, "rack.json" with the presets and the instruments, the autosave check,
// the preset rules and the command-line selection, on a whole App with its offline engine.
#include "platform/background_writer.h"
#include "audio/audio_engine.h"
#include "platform/file_io.h"
#include "platform/utf8.h"
#include "rack/rack_file.h"
#include "rack/rack_params.h"
#include "tests/fixtures/ui_test_harness.h"
#include "tests/rack/rack_test_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <functional>

namespace zol {
namespace {

using json = nlohmann::json;
using racktest::RackAppTest;

// Drives the rack's reader, writer, autosave and preset code on a whole App and compares the
// resulting parameters or the bytes of "rack.json". State goes from RackParams to compact text
// with rackToJson and back with rackFromJson; the same tree sits under "actual" in the file and
// under "datos" in a preset. Loading comes first in the autosave and damaged-file tests, because
// saving writes when the state differs from what was loaded. Time is what the test puts in
// app->now, so the two-second spacing of checks is exact. Where a file is read back, a second App
// usually does it, so nothing left in memory can pass for loaded data.
class RackFileTest : public RackAppTest {};

// Matching is case-sensitive and on the whole word. Both directions share one fallback: an unknown
// name reads as 2, and an index out of range such as 7 is written as "mezcla", which again reads
// as 2.
TEST_F(RackFileTest, SourceNamesAreExact) {
    EXPECT_EQ(rackSourceFromName("A"), 0);
    EXPECT_EQ(rackSourceFromName("B"), 1);
    EXPECT_EQ(rackSourceFromName("instrumentos"), 3);
    for (const char* other : {"a", "AB", "Instrumentos", "", "mezcla"}) EXPECT_EQ(rackSourceFromName(other), 2) << other;
    EXPECT_STREQ(rackSourceName(0), "A");
    EXPECT_STREQ(rackSourceName(3), "instrumentos");
    EXPECT_STREQ(rackSourceName(7), "mezcla");
}

// Feeds small JSON texts to the reader and checks three outcomes: a value is clamped, replaced by
// a default, or left as it was.
TEST_F(RackFileTest, ReadingFollowsTheTablesEdgeCases) {
    struct Case {
        const char* json;
        std::function<void(RackParams&)> check;
    };
    // Slot order is packed four bits per place, first place lowest: [3,2,1,0] gives 0x0123 and
    // [1,0,2,3] gives 0x3201. Four entries that are no permutation of integers (a repeated 0, or
    // 3.0) fall back to the identity 0x3210, while an array of the wrong length leaves the seeded
    // 0x1111. For "retorno", 5 is clamped to 1, but 1e40 does not fit a float and gives the
    // default 0.8.
    const Case cases[] = {
        {R"({"estacion":{"orden":[3,2,1,0]}})", [](RackParams& p) { EXPECT_EQ(p.slotOrder.load(), 0x0123u); }},
        {R"({"estacion":{"orden":[1,0,2,3]}})", [](RackParams& p) { EXPECT_EQ(p.slotOrder.load(), 0x3201u); }},
        {R"({"estacion":{"orden":[0,0,1,2]}})", [](RackParams& p) { EXPECT_EQ(p.slotOrder.load(), 0x3210u); }},
        {R"({"estacion":{"orden":[1,0,2,3.0]}})", [](RackParams& p) { EXPECT_EQ(p.slotOrder.load(), 0x3210u); }},
        {R"({"estacion":{"orden":[1,0]}})", [](RackParams& p) { EXPECT_EQ(p.slotOrder.load(), 0x1111u); }},
        {R"({"estacion":{"retorno":5}})", [](RackParams& p) { EXPECT_EQ(p.returnLevel.load(), 1.0f); }},
        {R"({"estacion":{"retorno":1e40}})", [](RackParams& p) { EXPECT_EQ(p.returnLevel.load(), 0.8f); }},
        {R"({"estacion":{"retorno":"alto","macro":-2,"modo":"envio","fuente":"B"}})",
         [](RackParams& p) {
             // Text where a number belongs gives the default 0.8, whereas a real number below the
             // range, -2 for the macro, is clamped to 0.
             EXPECT_EQ(p.returnLevel.load(), 0.8f);
             EXPECT_EQ(p.macro.load(), 0.0f);
             EXPECT_EQ(p.sendMode.load(), 1);
             EXPECT_EQ(p.stationSource.load(), 1);
         }},
        {R"({"estacion":{"ranuras":[{"tipo":"eco","on":true,"division":"3/4","macroInt":-7},5]}})",
         [](RackParams& p) {
             // Divisions are stored as an index, so "3/4" becomes 5; macroInt is signed and -7
             // stops at -1.
             EXPECT_EQ(p.slots[0].type.load(), fxTypeFromId("eco"));
             EXPECT_TRUE(p.slots[0].on.load());
             EXPECT_EQ(p.slots[0].division.load(), 5);
             EXPECT_EQ(p.slots[0].macroInt.load(), -1.0f);
             EXPECT_EQ(p.slots[0].amount.load(), 0.5f);
             EXPECT_EQ(p.slots[1].type.load(), 9);  // a number leaves its slot as it was
             EXPECT_EQ(p.slots[2].type.load(), 9);  // beyond the array: unchanged
         }},
        {R"({"estacion":{"ranuras":[{"tipo":"nada-de-nada","division":"7/8","intensidad":"x"}]}})",
         [](RackParams& p) {
             // An unknown effect name empties the slot (type 0) instead of keeping the seeded 9,
             // and an unknown division reads as index 6.
             EXPECT_EQ(p.slots[0].type.load(), 0);
             EXPECT_EQ(p.slots[0].division.load(), 6);
             EXPECT_EQ(p.slots[0].amount.load(), 0.5f);
         }},
        {R"({"aislador":{"corte":[true,1,true]}})",
         [](RackParams& p) {
             // The entries of a three-element array are judged one by one: the number 1 is not a
             // boolean and reads as false, which also clears the kill seeded as true.
             EXPECT_TRUE(p.isoKill[0].load());
             EXPECT_FALSE(p.isoKill[1].load());
             EXPECT_TRUE(p.isoKill[2].load());
         }},
        {R"({"aislador":{"corte":[true,false]}})",
         [](RackParams& p) {
             // Two entries instead of three reject the whole array, so even its leading true is
             // dropped. The kills left on by the preceding case are cleared too.
             for (auto& k : p.isoKill) EXPECT_FALSE(k.load());
         }},
        {R"({"aislador":{"cruceBajo":1e40,"cruceAlto":3,"graves":"x"}})",
         [](RackParams& p) {
             // Unlike "retorno", the crossover holds 1e40 at its upper limit of 500; 3 is raised
             // to 1000. The absent on switch turns the isolator off although it was seeded on.
             EXPECT_EQ(p.crossLow.load(), 500.0f);
             EXPECT_EQ(p.crossHigh.load(), 1000.0f);
             EXPECT_EQ(p.isoGain[0].load(), 0.5f);
             EXPECT_FALSE(p.isoOn.load());
         }},
        {R"({"xy":{"x":"mez4","y":"raro"}})",
         [](RackParams& p) {
             // Targets are stored as an index: "mez4" is 9, and an unknown name becomes 0.
             EXPECT_EQ(p.xyTargetX.load(), 9);
             EXPECT_EQ(p.xyTargetY.load(), 0);
             EXPECT_FALSE(p.xyHold.load());  // reading "xy" lets go of HOLD
         }},
        {R"({"loop":{"compases":3}})",
         [](RackParams& p) {
             // A bar count of 3 is not accepted and becomes 2. Because the section is present, its
             // absent fields go to defaults too: the source moves from the seeded 1 to 2 and
             // autoplay from true to false.
             EXPECT_EQ(p.loopBars.load(), 2);
             EXPECT_EQ(p.loopSource.load(), 2);
             EXPECT_EQ(p.loopVolume.load(), 0.8f);
             EXPECT_TRUE(p.loopQuantize.load());
             EXPECT_TRUE(p.loopFollowBpm.load());
             EXPECT_FALSE(p.loopHeadphones.load());
             EXPECT_FALSE(p.loopAutoPlay.load());
             // The other sections keep what they had.
             EXPECT_EQ(p.slotOrder.load(), 0x1111u);
             EXPECT_TRUE(p.isoOn.load());
             EXPECT_EQ(p.xyTargetX.load(), 4);
         }},
        {R"({"loop":{"compases":8.0}})", [](RackParams& p) { EXPECT_EQ(p.loopBars.load(), 2); }},
        {R"({"loop":{"compases":8}})", [](RackParams& p) { EXPECT_EQ(p.loopBars.load(), 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // One RackParams serves the whole table, so fields not seeded below carry over from case
        // to case. A new case that checks such a field must seed it or set it itself.
        RackParams& p = rack();
        // A recognisable state that the case's sections may or may not change.
        p.slotOrder.exchange(0x1111u);
        for (auto& s : p.slots) s.type.exchange(9);
        p.isoOn.exchange(true);
        p.isoKill[1].exchange(true);
        p.xyTargetX.exchange(4);
        p.xyHold.exchange(true);
        p.loopSource.exchange(1);
        p.loopAutoPlay.exchange(true);
        p.fxOff.exchange(true);
        // Bad values inside a section do not make the reader fail; it returns false when the text
        // as a whole is no JSON object.
        ASSERT_TRUE(app->rackFromJson(c.json));
        c.check(p);
        EXPECT_TRUE(p.fxOff.load());  // never touched by the reader
    }
}

// An empty text, valid JSON of another type and a cut-off object are all refused before any
// parameter changes, which the macro of 0.3 shows.
TEST_F(RackFileTest, TextsThatAreNoObjectChangeNothing) {
    rack().macro.exchange(0.3f);
    for (const char* text : {"", "[1,2]", "5", "{\"estacion\":", "null"}) EXPECT_FALSE(app->rackFromJson(text)) << text;
    EXPECT_EQ(rack().macro.load(), 0.3f);
    EXPECT_TRUE(app->rackFromJson("{}"));
    // A section of the wrong type counts as absent: the call succeeds and the values stay.
    EXPECT_TRUE(app->rackFromJson(R"({"estacion":5,"xy":[],"loop":"x"})"));
    EXPECT_EQ(rack().macro.load(), 0.3f);
}

// The values differ from the defaults so that a field lost on the way shows up after reading into
// a fresh App.
TEST_F(RackFileTest, StateRoundTripsThroughItsText) {
    RackParams& p = rack();
    p.stationOn.exchange(false);
    p.stationSource.exchange(3);
    p.sendMode.exchange(1);
    p.returnLevel.exchange(0.3f);
    p.slotOrder.exchange(0x2301u);
    p.macro.exchange(0.7f);
    p.slots[2].type.exchange(fxTypeFromId("slicer"));
    p.slots[2].on.exchange(true);
    p.slots[2].amount.exchange(0.1f);
    p.slots[2].mix.exchange(0.9f);
    p.slots[2].division.exchange(8);
    p.slots[2].macroInt.exchange(-0.4f);
    p.slots[2].macroMez.exchange(0.6f);
    p.xyTargetX.exchange(10);
    p.xyTargetY.exchange(1);
    p.xyTouchTurnsOn.exchange(false);
    p.isoOn.exchange(true);
    p.isoSource.exchange(0);
    p.isoGain[2].exchange(0.9f);
    p.isoKill[1].exchange(true);
    p.crossLow.exchange(150.0f);
    p.crossHigh.exchange(4000.0f);
    p.loopSource.exchange(1);
    p.loopBars.exchange(4);
    p.loopVolume.exchange(0.6f);
    p.loopHeadphones.exchange(true);
    const std::string text = app->rackToJson();
    EXPECT_EQ(text.find(' '), std::string::npos);
    // Floats are widened to double when written, so the text holds double(0.3f) and not 0.3;
    // narrowing it again gives exactly the same float.
    EXPECT_EQ(json::parse(text)["estacion"]["retorno"].get<double>(), double(0.3f));

    App other;
    ASSERT_TRUE(other.rackFromJson(text));
    // Equal texts alone would miss a field the writer leaves out on both sides, hence the direct
    // looks at three parameters below.
    EXPECT_EQ(other.rackToJson(), text);
    EXPECT_EQ(other.audioEngine().bus.rack.slotOrder.load(), 0x2301u);
    EXPECT_EQ(other.audioEngine().bus.rack.slots[2].division.load(), 8);
    EXPECT_EQ(other.audioEngine().bus.rack.crossLow.load(), 150.0f);
}

// Follows one user preset, the current preset name and an instrument value through a save and a
// load by another App.
TEST_F(RackFileTest, TheFileKeepsPresetsInstrumentsAndItsLayout) {
    app->loadRackPresets();  // no file: the built-ins only, nothing written
    EXPECT_EQ(app->rackPresets.size(), 10u);
    EXPECT_FALSE(platform::fileExists(rackPath()));
    RackPreset mine;
    mine.name = "Mi set";
    mine.data = R"({"estacion":{"macro":0.25}})";
    app->rackPresets.push_back(mine);
    app->rackPresetName = "Lo-fi";
    app->instruments().ownBpm.exchange(99.0f);
    ASSERT_TRUE(app->saveRackPresets());
    const std::string bytes = readRack();
    // The file is indented by two spaces, unlike the compact rackToJson text, and its keys are in
    // alphabetical order; these 14 characters pin both the indentation and the first key.
    EXPECT_EQ(bytes.substr(0, 14), "{\n  \"actual\": ");
    EXPECT_LT(bytes.find("\"actual\""), bytes.find("\"instrumentos\""));
    // The closing quote in the search keeps "preset" from matching inside "presets".
    EXPECT_LT(bytes.find("\"preset\""), bytes.find("\"presets\""));
    EXPECT_NE(bytes.find("\"retorno\": 0.800000011920929"), std::string::npos);
    // No temporary file may remain beside the finished one.
    EXPECT_FALSE(platform::fileExists(rackPath() + L".tmp"));
    const json j = json::parse(bytes);
    EXPECT_EQ(j["preset"], "Lo-fi");
    ASSERT_EQ(j["presets"].size(), 1u);  // built-ins are never written
    EXPECT_EQ(j["presets"][0]["nombre"], "Mi set");
    // Preset data is kept as text in memory but stored as a nested object, so it can be indexed
    // here without a second parse.
    EXPECT_EQ(j["presets"][0]["datos"]["estacion"]["macro"], 0.25);
    EXPECT_EQ(j["instrumentos"]["reloj"]["bpm"], 99.0);

    App next;
    next.loadRackPresets();
    ASSERT_EQ(next.rackPresets.size(), 11u);
    EXPECT_EQ(next.rackPresets[10].name, "Mi set");
    EXPECT_FALSE(next.rackPresets[10].builtIn);
    EXPECT_EQ(next.rackPresetName, "Lo-fi");
    EXPECT_EQ(next.instruments().ownBpm.load(), 99.0f);
    EXPECT_EQ(next.pads[0].builtIn, 0);  // default pads filled
}

// Ten built-ins plus two survivors make 12. The first entry repeats a built-in name. The second
// has no name and becomes "Mi preset", so the third and the one named 7, which reads as nameless,
// are duplicates. "Sin datos" has no data and "texto" is no object. "Roto" stays, since its data
// is present even though it is a number.
TEST_F(RackFileTest, LoadingDropsTakenNamesAndReadsWrongTypesAsMissing) {
    writeRack(R"({"presets": [
        {"nombre": "Lo-fi", "datos": {}},
        {"datos": {"estacion": {"macro": 0.5}}},
        {"nombre": "Mi preset", "datos": {}},
        {"nombre": 7, "datos": {}},
        {"nombre": "Sin datos"},
        "texto",
        {"nombre": "Roto", "datos": 5}],
      "preset": 12, "actual": {"estacion": {"macro": 0.4}}, "instrumentos": "no"})");
    app->loadRackPresets();
    ASSERT_EQ(app->rackPresets.size(), 12u);
    EXPECT_EQ(app->rackPresets[10].name, "Mi preset");
    EXPECT_EQ(app->rackPresets[10].data, R"({"estacion":{"macro":0.5}})");
    EXPECT_EQ(app->rackPresets[11].name, "Roto");
    // The number 12 under "preset" reads as no current preset, and the text under "instrumentos"
    // does not stop "actual" from loading.
    EXPECT_EQ(app->rackPresetName, "");
    EXPECT_EQ(rack().macro.load(), 0.4f);

    // A preset whose data is no object changes only the name and EFECTOS OFF.
    rack().fxOff.exchange(true);
    app->applyRackPreset(11);
    EXPECT_EQ(rack().macro.load(), 0.4f);
    EXPECT_FALSE(rack().fxOff.load());
    EXPECT_EQ(app->rackPresetName, "Roto");
    EXPECT_EQ(app->status.text, "Preset del rack: Roto");
}

TEST_F(RackFileTest, BuiltInPresetsApplyAndStepWithWrapping) {
    app->loadRackPresets();
    // Gives -1 for an unknown name, which applyRackPreset ignores, so a misspelt name shows up in
    // the expectations that follow the call.
    const auto index = [&](const char* name) {
        for (size_t i = 0; i < app->rackPresets.size(); ++i)
            if (app->rackPresets[i].name == name) return int32_t(i);
        return -1;
    };
    ASSERT_EQ(index("Vacío"), 0);
    ASSERT_EQ(index("Cortes al pad"), 9);
    for (const RackPreset& p : app->rackPresets) {
        EXPECT_TRUE(p.builtIn);
        EXPECT_FALSE(p.description.empty());
        // Since an absent section keeps its values, a built-in without "loop" cannot disturb the
        // looper settings when it is applied.
        EXPECT_FALSE(json::parse(p.data).contains("loop")) << p.name;
    }

    app->applyRackPreset(index("Corte de graves"));
    RackParams& p = rack();
    EXPECT_TRUE(p.isoOn.load());
    EXPECT_EQ(p.isoSource.load(), 1);
    EXPECT_EQ(p.isoGain[0].load(), 0.0f);
    EXPECT_EQ(p.crossLow.load(), 180.0f);
    EXPECT_EQ(p.xyTargetX.load(), 10);
    // "Vacío" does carry the isolator section, so it undoes the previous preset: off again, and
    // the crossover back from 180 to 200.
    app->applyRackPreset(index("Vacío"));
    EXPECT_FALSE(p.isoOn.load());
    EXPECT_EQ(p.crossLow.load(), 200.0f);
    p.isoOn.exchange(true);
    app->applyRackPreset(index("Transición suave"));  // carries no isolator: left as it is
    EXPECT_TRUE(p.isoOn.load());
    EXPECT_EQ(p.stationSource.load(), 0);
    EXPECT_EQ(p.slots[1].type.load(), fxTypeFromId("eco"));
    EXPECT_EQ(p.slots[1].division.load(), 4);
    EXPECT_EQ(p.slots[0].macroInt.load(), -0.38f);
    EXPECT_EQ(p.slots[3].type.load(), 0);

    p.fxOff.exchange(true);
    app->rackPresetName.clear();
    app->stepRackPreset(-1);  // no current preset: "previous" is the last
    EXPECT_EQ(app->rackPresetName, "Cortes al pad");
    EXPECT_FALSE(p.fxOff.load());
    app->stepRackPreset(1);  // wraps to the first
    EXPECT_EQ(app->rackPresetName, "Vacío");
    // A name that is not in the list behaves like no name: stepping forward starts at the first
    // preset.
    app->rackPresetName = "nadie";
    app->stepRackPreset(1);
    EXPECT_EQ(app->rackPresetName, "Vacío");
    app->stepRackPreset(-1);
    EXPECT_EQ(app->rackPresetName, "Cortes al pad");
    // Valid indices here are 0 to 9; the one just outside at either end leaves the current preset
    // alone.
    app->applyRackPreset(-1);
    app->applyRackPreset(10);
    EXPECT_EQ(app->rackPresetName, "Cortes al pad");
}

// The file holds just a few fields, so its text differs from what a save would produce. Leaving it
// untouched shows that loading sets the baseline for detecting changes.
TEST_F(RackFileTest, AfterLoadingNothingIsWrittenAndTwoChangesGiveOneWrite) {
    writeRack(R"({"actual": {"estacion": {"macro": 0.2}}, "instrumentos": {"reloj": {"bpm": 99}},
                  "preset": "", "presets": []})");
    const std::string original = readRack();
    app->loadRackPresets();
    app->now = 0.0;
    app->updateRack();  // the first frame checks and finds nothing to save
    app->now = 5.0;
    app->updateRack();
    EXPECT_EQ(app->rackFileWrites, 0);
    EXPECT_EQ(readRack(), original);

    rack().macro.exchange(0.6f);
    // The previous check was at 5.0, so 7.5 is past the two-second spacing and this change is
    // written at once.
    app->now = 7.5;
    app->updateRack();
    EXPECT_EQ(app->rackFileWrites, 1);
    app->instruments().ownBpm.exchange(130.0f);
    app->now = 8.0;
    app->updateRack();
    rack().macro.exchange(0.7f);
    app->now = 9.0;
    app->updateRack();
    EXPECT_EQ(app->rackFileWrites, 1);  // both changes within 2 s of the write wait for the next check
    // The check at 7.5 makes 9.5 the earliest next one; 8.0 and 9.0 fall short of it, and 9.6
    // saves the clock and the macro together.
    app->now = 9.6;
    app->updateRack();
    EXPECT_EQ(app->rackFileWrites, 2);
    const json j = rackJson();
    EXPECT_EQ(j["actual"]["estacion"]["macro"], double(0.7f));
    EXPECT_EQ(j["instrumentos"]["reloj"]["bpm"], 130.0);
    app->now = 20.0;
    app->updateRack();
    EXPECT_EQ(app->rackFileWrites, 2);
}

// While the self-test runs, updateRack neither saves nor advances the check time, so its temporary
// settings do not reach the file and a real change is saved at the first frame afterwards.
TEST_F(RackFileTest, NoAutosaveWhileTheSelfTestRuns) {
    app->loadRackPresets();
    app->autotest.running = true;
    rack().macro.exchange(0.6f);
    for (double t = 0.0; t < 10.0; t += 0.5) {
        app->now = t;
        app->updateRack();
    }
    EXPECT_EQ(app->rackFileWrites, 0);
    EXPECT_EQ(app->rackAutosaveAt, 0.0);  // the check time did not move
    app->autotest.running = false;
    app->updateRack();  // the first frame after the test checks
    EXPECT_EQ(app->rackFileWrites, 1);
    EXPECT_EQ(rackJson()["actual"]["estacion"]["macro"], double(0.6f));
}

// Shutdown is called twice on the same App: under the self-test it leaves no file, then without it
// the same macro value is written.
TEST_F(RackFileTest, ShutdownSavesTheRackExceptUnderTheSelfTest) {
    test::ImGuiHarness h;
    app->init(nullptr, true);
    rack().macro.exchange(0.45f);
    app->autotest.running = true;
    app->shutdown();
    EXPECT_FALSE(platform::fileExists(rackPath()));
    app->autotest.running = false;
    app->shutdown();
    EXPECT_EQ(rackJson()["actual"]["estacion"]["macro"], double(0.45f));
}

// Loading a file that cannot be parsed leaves the ten built-ins and takes the current state as the
// baseline, so the user's text stays on disk until something really changes.
TEST_F(RackFileTest, ADamagedFileIsNotReplacedBeforeAChange) {
    writeRack("{\"instrumentos\": {roto");
    app->loadRackPresets();
    EXPECT_EQ(app->rackPresets.size(), 10u);
    app->now = 5.0;
    app->updateRack();
    ASSERT_TRUE(app->saveRackPresets());  // as at shutdown: nothing changed, nothing written
    EXPECT_EQ(readRack(), "{\"instrumentos\": {roto");
    EXPECT_FALSE(platform::fileExists(rackPath() + L".bak"));
    app->instruments().drumVolume.exchange(0.5f);
    ASSERT_TRUE(app->saveRackPresets());
    EXPECT_EQ(rackJson()["instrumentos"]["ritmos"]["volumen"], double(0.5f));
}

TEST_F(RackFileTest, ADamagedFileIsKeptAsBakBeforeTheFirstWrite) {
    const std::string damaged = "{\"actual\": {\"estacion\": {\"macro\": 0.25}}, \"presets\": [1, 2";
    writeRack(damaged);
    app->loadRackPresets();
    // The cut-off text contains a macro of 0.25, but this change to 0.5 is what makes the state
    // differ and triggers the write.
    rack().macro.exchange(0.5f);
    app->now = 1.0;
    app->updateRack();
    EXPECT_EQ(app->rackFileWrites, 1);
    std::string bak;
    ASSERT_TRUE(platform::readWholeFile(rackPath() + L".bak", bak));
    EXPECT_EQ(bak, damaged);
    EXPECT_EQ(rackJson()["actual"]["estacion"]["macro"], 0.5);
    // Later writes leave the copy alone.
    rack().macro.exchange(0.75f);
    // By now "rack.json" is valid; copying it again would overwrite the one copy of the damaged
    // text.
    ASSERT_TRUE(app->saveRackPresets());
    ASSERT_TRUE(platform::readWholeFile(rackPath() + L".bak", bak));
    EXPECT_EQ(bak, damaged);
}

// An "actual" nested 300 000 deep once crashed every start in a copy or a dump; now the file is
// damaged: the built-in state stays, the file is left until a change and then kept as ".bak".
TEST_F(RackFileTest, ADeeplyNestedFileIsDamagedAndKeptAsBak) {
    // The brackets balance, so this is well-formed JSON and its depth alone makes the loader treat
    // it as damaged.
    const std::string deep = "{\"actual\": " + std::string(300000, '[') + std::string(300000, ']') + "}";
    writeRack(deep);
    app->loadRackPresets();
    EXPECT_TRUE(app->rackFileDamaged);
    EXPECT_EQ(app->rackPresets.size(), 10u);
    ASSERT_TRUE(app->saveRackPresets());
    EXPECT_EQ(readRack(), deep);
    rack().macro.exchange(0.5f);
    ASSERT_TRUE(app->saveRackPresets());
    std::string bak;
    ASSERT_TRUE(platform::readWholeFile(rackPath() + L".bak", bak));
    EXPECT_EQ(bak, deep);
    EXPECT_EQ(rackJson()["actual"]["estacion"]["macro"], 0.5);
}

// A named pipe as "rack.json": not waited on, and not replaced before a change.
TEST_F(RackFileTest, APipeUnderTheNameIsNotReplacedBeforeAChange) {
    // Opening a pipe for reading normally blocks until a writer appears, so a loader that opened
    // it that way would hang here. The path is converted because mkfifo takes bytes, not wide
    // characters.
    ASSERT_EQ(::mkfifo(platform::utf32ToUtf8(rackPath()).c_str(), 0644), 0);
    app->loadRackPresets();
    EXPECT_TRUE(app->rackFileDamaged);
    ASSERT_TRUE(app->saveRackPresets());
    // Writes may still be queued in the background; without waiting for them, the checks below
    // could run before a replacement happened.
    platform::flushBackgroundWrites();
    EXPECT_FALSE(platform::isRegularFile(rackPath()));
    EXPECT_TRUE(platform::fileExists(rackPath()));
}

// The copy must succeed before the damaged file may be replaced. The inner folder "x" keeps the
// blocking folder from being empty, so a plain remove or rename cannot clear it away.
TEST_F(RackFileTest, ADamagedFileIsNotWrittenWhenItsCopyCannotBeMade) {
    writeRack("no es json");
    app->loadRackPresets();
    // A folder in the way of the copy makes it fail.
    std::filesystem::create_directories(dataDir.file("rack.json.bak.tmp") + "/x");
    rack().macro.exchange(0.5f);
    // Saving reports failure and leaves both the damaged text and the write count as they were.
    EXPECT_FALSE(app->saveRackPresets());
    EXPECT_EQ(readRack(), "no es json");
    EXPECT_EQ(app->rackFileWrites, 0);
}

// The arguments are preset name, left panel, right panel, macro, loop bars and pad demo. Panels
// are clamped to 0 to 6, so 9 becomes 6 and -2 becomes 0, and a macro of 3 becomes 1.
TEST_F(RackFileTest, CommandLineSelectionAppliesEveryMatchAndClamps) {
    app->loadRackPresets();
    // Draining the ring first lets the later check for zero pending commands show that 0 bars
    // sends nothing to the looper.
    audioPeriod();  // the default pads' commands are taken
    app->selectRackPreset("Lo-fi", 9, -2, 3.0f, 0, false);
    EXPECT_EQ(app->rackPresetName, "Lo-fi");
    EXPECT_TRUE(app->settings.rackOpen);
    EXPECT_EQ(app->settings.rackLeft, 6);
    EXPECT_EQ(app->settings.rackRight, 0);
    EXPECT_EQ(rack().macro.load(), 1.0f);
    EXPECT_EQ(rack().slots[0].type.load(), fxTypeFromId("vinilo"));
    EXPECT_EQ(app->engine.commands.pending(), 0u);
    EXPECT_FALSE(rack().xyHold.load());

    // An unknown preset name is skipped, yet the remaining options still apply.
    app->selectRackPreset("ninguno", 1, 2, 0.5f, 3, true);
    EXPECT_EQ(app->rackPresetName, "Lo-fi");  // no preset of that name
    EXPECT_EQ(rack().loopBars.load(), 3);     // not limited to 1, 2, 4 and 8
    EXPECT_TRUE(rack().loopAutoPlay.load());
    EXPECT_TRUE(app->audioEngine().bus.looper.ready.load());
    AudioCommand c;
    ASSERT_TRUE(app->engine.commands.take(c));
    EXPECT_EQ(c.code, CmdLooper);
    EXPECT_EQ(c.arg, LooperRecord);
    // The bar count travels in the command's value, so the looper gets 3 even though the file
    // reader would not accept it.
    EXPECT_EQ(c.value, 3.0);
    // The pad option sets a fixed point and both flags: active presses the pad and hold keeps it
    // pressed.
    EXPECT_EQ(rack().xyX.load(), 0.27f);
    EXPECT_EQ(rack().xyY.load(), 0.68f);
    EXPECT_TRUE(rack().xyHold.load());
    EXPECT_TRUE(rack().xyActive.load());
    // Stored three bars read back as two.
    ASSERT_TRUE(app->saveRackPresets());
    App next;
    next.loadRackPresets();
    EXPECT_EQ(next.audioEngine().bus.rack.loopBars.load(), 2);
}

// Checks the fields of a looper command and what happens when the ring has no room for it.
TEST_F(RackFileTest, LooperCommandsGoStraightIntoTheRing) {
    app->sendLooperCommand(LooperPlayStop, 0);
    EXPECT_FALSE(app->audioEngine().bus.looper.ready.load());  // only a record allocates
    AudioCommand c;
    ASSERT_TRUE(app->engine.commands.take(c));
    EXPECT_EQ(c.code, CmdLooper);
    EXPECT_EQ(c.deck, 0);
    EXPECT_EQ(c.arg, LooperPlayStop);
    EXPECT_EQ(c.object, nullptr);
    EXPECT_EQ(c.seq, 0);
    // A full ring drops the command silently, but the capture buffers exist anyway.
    AudioCommand filler;
    filler.code = CmdPlay;
    // Pushes until the ring refuses, which leaves exactly kCapacity commands waiting.
    while (app->engine.commands.push(filler)) {}
    app->status.text = "antes";
    // The buffers are prepared whether or not the push succeeds. The status text stays "antes", so
    // the caller is not told that the record command was dropped.
    app->sendLooperCommand(LooperRecord, 2);
    EXPECT_TRUE(app->audioEngine().bus.looper.ready.load());
    EXPECT_EQ(app->engine.commands.pending(), CommandRing::kCapacity);
    EXPECT_EQ(app->status.text, "antes");
}

// The arguments are effect A, effect B, colour effect, filter and tab, all out of range. Effects
// clamp to 0 to 20, and type 0 also means switched off: -3 leaves deck A off, 25 gives deck B
// effect 20, switched on. Colour 9 becomes 3 and tab 12 becomes 7 on both decks, while the filter,
// -4 held at -1, goes to deck A alone.
TEST_F(RackFileTest, FxDemoOptionSetsBothDecks) {
    app->applyFxDemoOption(-3, 25, 9, -4.0f, 12);
    const DeckControls& a = app->engine.controls[0];
    const DeckControls& b = app->engine.controls[1];
    EXPECT_EQ(a.fxType.load(), 0);
    EXPECT_FALSE(a.fxOn.load());
    EXPECT_EQ(b.fxType.load(), 20);
    EXPECT_TRUE(b.fxOn.load());
    EXPECT_EQ(a.colorFxKind.load(), 3);
    EXPECT_EQ(b.colorFxKind.load(), 3);
    EXPECT_EQ(a.filter.load(), -1.0f);
    EXPECT_EQ(b.filter.load(), 0.0f);
    EXPECT_EQ(app->decks[0].deckTab, 7);
    EXPECT_EQ(app->decks[1].deckTab, 7);
}

} // namespace
} // namespace zol
