// "midi.json" in a temporary data folder: its written form, the round trip, reading damaged and
// hand-edited files, the mapping choices and the built-in DDJ-WeGO preset.
#include "midi/midi_actions.h"
#include "midi/midi_mapping_file.h"
#include "tests/midi/midi_test_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zol {
namespace {

using test::FakeMidiRig;
using test::readFile;
using test::writeFile;

TEST(MidiMappingFile, WrittenFormHasThreeSortedMembersOneSpaceIndentAndLf) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    m.mappings["Caf\xC3\xA9 Mando"] = "ninguno";
    // The values stand in the order action, deck, type, channel, data1, relMode and three flags,
    // the last being hiRes. The file stores the action by its id and not by its index, so a saved
    // binding doesn't depend on row numbers.
    m.bindings.push_back({midiActionIndex("rackloprec"), 0, kMidiTypeNote, 2, 9, 0, false, false, false});
    m.save();
    const std::string text = readFile(rig.path("midi.json"));
    // rfind with position 0 can match only at the start, so this is a prefix test. It also fixes
    // the order of the members.
    EXPECT_EQ(text.rfind("{\n \"ajustes\": {\n  \"jogBendSens\": 1.0,\n  \"jogScratchSens\": 1.0,", 0), 0u) << text;
    EXPECT_NE(text.find("\n \"bindings\": [\n  {\n   \"action\": \"rackloprec\",\n   \"channel\": 2,\n   \"data1\": 9,\n"
                        "   \"deck\": 0,\n   \"hiRes\": false,\n   \"invert\": false,\n   \"relMode\": 0,\n"
                        "   \"shift\": false,\n   \"type\": 9\n  }\n ],\n \"mapeos\": {\n  \"Caf\xC3\xA9 Mando\": \"ninguno\"\n }\n}"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // No temporary file may be left beside the mapping once a save has finished.
    EXPECT_FALSE(std::filesystem::exists(rig.path("midi.json.tmp")));
    const auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j.size(), 3u);
}

TEST(MidiMappingFile, SaveThenLoadRoundTrips) {
    FakeMidiRig rig;
    MidiManager& a = rig.manager();
    // The rows vary deck, channel, type and each flag, so a field that is lost or swapped on the
    // way shows up as a difference.
    a.bindings = {{midiActionIndex("jog"), 1, kMidiTypeControl, 1, 0x21, 1, false, false, false},
                  {midiActionIndex("volume"), 0, kMidiTypeControl, 0, 0x13, 0, true, false, true},
                  {midiActionIndex("cue"), 0, kMidiTypeNote, 15, 127, 0, false, true, false},
                  {midiActionIndex("quantize"), 1, kMidiTypeNote, 3, 4, 0, false, false, false}};
    a.mappings = {{"DDJ-WeGO", "Pioneer-DDJ-WeGO.midi.xml"}, {"Otro", "ninguno"}};
    // The sensitivities must lie inside the limits that load enforces, or they would come back
    // clamped. 0.3 and 7.0 are just within the 0.25 and 8.0 seen in the table below.
    a.jogBendSens = 0.3f;
    a.jogScratchSens = 2.5f;
    a.jogSeekSens = 7.0f;
    a.touchScratch = false;
    a.softTakeover = false;
    a.leds = false;
    a.pitchInvert = true;
    a.save();
    // The second manager gets a back-end without ports and reads the file the first one wrote,
    // because both use the rig's data folder.
    MidiManager b(platform::makeNullMidiBackend());
    b.load();
    EXPECT_EQ(b.bindings, a.bindings);
    EXPECT_EQ(b.mappings, a.mappings);
    // Exact equality is meant: 0.3f has to survive being written as text and read back without
    // losing a bit.
    EXPECT_EQ(b.jogBendSens, 0.3f);
    EXPECT_EQ(b.jogScratchSens, 2.5f);
    EXPECT_EQ(b.jogSeekSens, 7.0f);
    EXPECT_FALSE(b.touchScratch);
    EXPECT_FALSE(b.softTakeover);
    EXPECT_FALSE(b.leds);
    EXPECT_TRUE(b.pitchInvert);
    // Writing the loaded state again must give the same text, so repeated saves don't drift.
    EXPECT_EQ(midiMappingText(b), midiMappingText(a));
}

// Settings as a manager holds them, for comparing after a load.
struct SettingsView {
    // The initialisers in the case table and in settingsOf are positional, so this order must
    // match both: bend, scratch, seek, touch, soft, leds, invert.
    float bend, scratch, seek;
    bool touch, soft, leds, invert;
    bool operator==(const SettingsView&) const = default;
};
SettingsView settingsOf(const MidiManager& m) {
    return {m.jogBendSens, m.jogScratchSens, m.jogSeekSens, m.touchScratch, m.softTakeover, m.leds, m.pitchInvert};
}

// Reading goes through bindings, mapeos and ajustes in that order, whatever their order in the
// file. A fault ends it there: what was read stays, and later sections keep their old values. That
// is why the text deck leaves one new binding, the old mapping and the old settings.
TEST(MidiMappingFile, ReadingEdgeCases) {
    struct Case {
        const char* name;
        const char* file;
        size_t bindings;
        size_t mappings;
        SettingsView settings;
    };
    // Before each load: one binding, one mapping and non-default settings, to see what is kept.
    const SettingsView before{2.0f, 2.0f, 2.0f, false, false, false, true};
    // A setting missing from a present ajustes object gets these values, while a missing ajustes
    // object leaves the manager's settings alone.
    const SettingsView defaults{1.0f, 1.0f, 1.0f, true, true, true, false};
    // The same rule holds inside ajustes. With touchScratch given as 1, the three sensitivities
    // are already read (2.0 and two defaults), but all four booleans keep their earlier values.
    // Out-of-range sensitivities are not faults: 100 becomes 4, 0.01 becomes 0.25 and 20 becomes
    // 8.
    const std::vector<Case> table = {
        {"ajustes with only leds", R"({"ajustes": {"leds": false}})", 0, 0,
         {1.0f, 1.0f, 1.0f, true, true, false, false}},
        {"no ajustes keeps the settings", R"({"bindings": [], "mapeos": {}})", 0, 0, before},
        {"a deck that is a text ends the reading",
         R"({"bindings": [{"action": "play"}, {"action": "cue", "deck": "1"}, {"action": "sync"}],
             "mapeos": {"X": "ninguno"}, "ajustes": {"leds": true}})",
         1, 1, before},
        {"a mapeos number is skipped", R"({"mapeos": {"A": 3, "B": "ninguno", "C": "x.midi.xml"}})", 0, 2, before},
        {"mapeos not an object is skipped", R"({"mapeos": [1], "ajustes": {}})", 0, 0, defaults},
        {"ajustes not an object ends the reading", R"({"mapeos": {"A": "x"}, "ajustes": 5})", 0, 1, before},
        {"a number where a boolean is expected ends the reading",
         R"({"ajustes": {"jogBendSens": 2.0, "touchScratch": 1, "leds": false}})", 0, 0,
         {2.0f, 1.0f, 1.0f, false, false, false, true}},
        {"top level not an object", R"([1, 2])", 1, 1, before},
        {"not JSON", R"({"bindings": [)", 1, 1, before},
        {"a binding that is not an object ends the reading", R"({"bindings": [{"action": "play"}, 7]})", 1, 1, before},
        {"bindings not a list ends the reading", R"({"bindings": {"action": "play"}})", 0, 1, before},
        {"unknown ids and a case-changed id are dropped",
         R"({"bindings": [{"action": "volar"}, {"action": "PLAY"}, {"action": "racklooprec"}, {"action": "rackloprec"}]})",
         1, 0, before},
        {"jog sensitivities are clamped",
         R"({"ajustes": {"jogBendSens": 100, "jogScratchSens": 0.01, "jogSeekSens": 20}})", 0, 0,
         {4.0f, 0.25f, 8.0f, true, true, true, false}},
        {"sensitivities beyond a float's range are clamped too",
         R"({"ajustes": {"jogBendSens": 1e300, "jogScratchSens": -1e300, "jogSeekSens": 3}})", 0, 0,
         {4.0f, 0.25f, 3.0f, true, true, true, false}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        FakeMidiRig rig;
        MidiManager& m = rig.manager();
        // Starting with one entry in each list gives the counts a meaning: 0 shows that the old
        // entry was cleared, while 1 can be either the kept entry or a newly read one.
        m.bindings = {MidiBinding{}};
        m.mappings = {{"antes", "ninguno"}};
        m.jogBendSens = m.jogScratchSens = m.jogSeekSens = 2.0f;
        m.touchScratch = m.softTakeover = m.leds = false;
        m.pitchInvert = true;
        writeFile(rig.path("midi.json"), c.file);
        m.load();
        EXPECT_EQ(m.bindings.size(), c.bindings);
        EXPECT_EQ(m.mappings.size(), c.mappings);
        EXPECT_EQ(settingsOf(m), c.settings);
    }
}

TEST(MidiMappingFile, BindingDefaultsAndWideNumbers) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    // Numbers are limited, not wrapped: channel 300 becomes 255 and not 44, data1 265 becomes 255
    // and not 9, and relMode stops at the largest 32-bit value. A channel of -1 also ends as 255,
    // and 12.7 loses its fraction.
    writeFile(rig.path("midi.json"), R"({"bindings": [
        {"action": "play"},
        {"action": "cue", "type": 11, "channel": 300, "data1": 265, "deck": 1, "relMode": 5000000000},
        {"action": "sync", "channel": -1, "data1": 12.7, "hiRes": true}]})");
    m.load();
    ASSERT_EQ(m.bindings.size(), 3u);
    // A binding with only an action is a note on channel 0 with data1 0, for deck 0, with all
    // flags off.
    EXPECT_EQ(m.bindings[0], (MidiBinding{midiActionIndex("play"), 0, kMidiTypeNote, 0, 0, 0, false, false, false}));
    EXPECT_EQ(m.bindings[1].channel, 255);
    EXPECT_EQ(m.bindings[1].data1, 255);
    EXPECT_EQ(m.bindings[1].relMode, 2147483647);
    EXPECT_EQ(m.bindings[2].channel, 255);
    EXPECT_EQ(m.bindings[2].data1, 12);
    EXPECT_TRUE(m.bindings[2].hiRes);
    // Numbers no message carries never match: CC 9 (265 wrapped) and channel 0 (-1 wrapped) stay quiet.
    m.pushEvent(test::shortEvent(0, 0xB0, 9, 127));
    // Channel 15 is tried as well, because 255 cut down to four bits would be 15 and would match
    // here and in the note below.
    m.pushEvent(test::shortEvent(0, 0xBF, 9, 127));
    m.pushEvent(test::shortEvent(0, 0x90, 12, 127));
    m.pushEvent(test::shortEvent(0, 0x9F, 12, 127));
    EXPECT_TRUE(m.takeCommands().empty());
}

TEST(MidiMappingFile, UnknownIdsDisappearAtTheNextSave) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    writeFile(rig.path("midi.json"), R"({"bindings": [{"action": "volar"}, {"action": "play"}], "mapeos": {}, "ajustes": {}})");
    // Unknown ids are dropped while loading, and save writes the whole file from memory, so they
    // cannot survive a load followed by a save.
    m.load();
    m.save();
    const std::string text = readFile(rig.path("midi.json"));
    EXPECT_EQ(text.find("volar"), std::string::npos);
    EXPECT_NE(text.find("\"play\""), std::string::npos);
}

TEST(MidiMappingFile, DamagedFileIsKeptUntilSomethingChangesThenBackedUp) {
    // The first text is not valid JSON. The second parses, but its deck is a text, so the reading
    // stops halfway. Both count as damaged and get the same protection.
    for (const char* damaged : {"{\"bindings\": [", "{\"bindings\": [{\"action\": \"play\", \"deck\": \"0\"}]}"}) {
        SCOPED_TRACE(damaged);
        FakeMidiRig rig;
        MidiManager& m = rig.manager();
        writeFile(rig.path("midi.json"), damaged);
        m.load();
        m.save();  // the shutdown save of a run that changed nothing
        // Choosing "auto" for a device without an entry changes nothing, so it must not cause the
        // damaged file to be replaced either.
        m.setMapping("Mando", "auto");
        EXPECT_EQ(readFile(rig.path("midi.json")), damaged);
        EXPECT_FALSE(std::filesystem::exists(rig.path("midi.json.bak")));
        // The preset saves by itself. The damaged bytes must be in the .bak copy, unchanged, by
        // the time the new file is in place.
        m.loadWeGoPreset();  // a real change
        EXPECT_EQ(readFile(rig.path("midi.json.bak")), damaged);
        EXPECT_NE(readFile(rig.path("midi.json")).find("\"jogtouch\""), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(rig.path("midi.json.tmp")));
    }
}

TEST(MidiMappingFile, MissingFileLeavesDefaultsAndTheNextSaveWritesThem) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    // A missing file is not damage, so unlike a damaged one it doesn't hold back the next save,
    // even though nothing has changed.
    m.load();
    EXPECT_TRUE(m.bindings.empty());
    EXPECT_EQ(settingsOf(m), (SettingsView{1.0f, 1.0f, 1.0f, true, true, true, false}));
    m.save();
    const auto j = nlohmann::json::parse(readFile(rig.path("midi.json")));
    EXPECT_TRUE(j["bindings"].empty());
    EXPECT_TRUE(j["mapeos"].empty());
    EXPECT_EQ(j["ajustes"].size(), 7u);
}

TEST(MidiMappingFile, UnreadableFileIsNeverReplacedByDefaults) {
    FakeMidiRig rig;
    // A directory makes the read fail for any user, whereas permission bits would not stop a test
    // run as root.
    std::filesystem::create_directory(rig.path("midi.json"));  // exists, cannot be read as a file
    MidiManager& m = rig.manager();
    m.load();
    m.save();
    EXPECT_TRUE(std::filesystem::is_directory(rig.path("midi.json")));
}

TEST(MidiMappingFile, MappingChoices) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    // "auto" is what a device gets when it has no entry. Setting it erases the entry, so the
    // stored map holds only other choices. The lookup compares case, unlike the port name search.
    EXPECT_EQ(m.mappingFor("DDJ-WeGO"), "auto");
    m.setMapping("DDJ-WeGO", "Pioneer-DDJ-WeGO.midi.xml");
    EXPECT_EQ(m.mappingFor("DDJ-WeGO"), "Pioneer-DDJ-WeGO.midi.xml");
    EXPECT_EQ(m.mappingFor("ddj-wego"), "auto");
    m.setMapping("DDJ-WeGO", "ninguno");
    EXPECT_EQ(m.mappingFor("DDJ-WeGO"), "ninguno");
    m.setMapping("DDJ-WeGO", "auto");
    EXPECT_EQ(m.mappingFor("DDJ-WeGO"), "auto");
    EXPECT_TRUE(m.mappings.empty());
    // The file is removed first so that the parse below can only succeed if this call wrote it
    // again.
    std::filesystem::remove(rig.path("midi.json"));
    m.setMapping("Sin entrada", "auto");  // nothing to remove: the file is still written
    const auto j = nlohmann::json::parse(readFile(rig.path("midi.json")));
    EXPECT_TRUE(j["mapeos"].empty());
}

TEST(MidiMappingFile, IllFormedTextNeverStopsTheWriter) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    // A lone E9 is invalid UTF-8, and nlohmann's dump throws on such text by default, so one badly
    // named device could otherwise stop every save.
    m.mappings["Caf\xE9"] = "x";
    m.save();
    // With exceptions switched off, parse returns a discarded value for bad text, so this checks
    // that a complete, valid document was written.
    EXPECT_FALSE(nlohmann::json::parse(readFile(rig.path("midi.json")), nullptr, false).is_discarded());
}

TEST(MidiWeGoPreset, FortySixRowsWithoutConflicts) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    // The binding already present must be replaced and not added to; otherwise the count would be
    // 47.
    m.bindings = {MidiBinding{}};
    m.loadWeGoPreset();
    ASSERT_EQ(m.bindings.size(), 46u);
    EXPECT_TRUE(m.findConflicts().empty());
    // The whole binding is compared, so each row also checks that relMode is 0 and that the two
    // flags before hiRes are off.
    const auto is = [&](size_t i, const char* id, int32_t deck, uint8_t type, uint8_t ch, uint8_t d1, bool hiRes) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.bindings[i], (MidiBinding{midiActionIndex(id), deck, type, ch, d1, 0, false, false, hiRes}));
    };
    is(0, "play", 0, kMidiTypeNote, 0, 0x0B, false);
    is(6, "pitch", 0, kMidiTypeControl, 0, 0x00, true);
    is(11, "gain", 0, kMidiTypeControl, 6, 0x17, true);
    is(20, "loop4", 0, kMidiTypeNote, 0, 0x14, false);
    // Deck B's rows begin here and repeat deck A's notes on channel 1. Controls on the shared
    // channel 6 are told apart by data1 instead, as with gain at 0x17 and 0x18.
    is(21, "play", 1, kMidiTypeNote, 1, 0x0B, false);
    is(32, "gain", 1, kMidiTypeControl, 6, 0x18, true);
    is(33, "load", 1, kMidiTypeNote, 6, 0x47, false);
    is(34, "pfl", 1, kMidiTypeNote, 6, 0x55, false);
    is(42, "crossfader", 0, kMidiTypeControl, 6, 0x1F, true);
    is(43, "browse", 0, kMidiTypeControl, 6, 0x40, false);
    is(44, "browseload", 0, kMidiTypeNote, 6, 0x41, false);
    is(45, "shift", 0, kMidiTypeNote, 6, 0x4F, false);
    // The test never calls save, so finding the id in the file shows that loading the preset
    // writes it.
    EXPECT_NE(readFile(rig.path("midi.json")).find("\"browseload\""), std::string::npos);

    // CC 0x21 on channel 0 is deck A's jog, not the LSB of a pair with CC 1.
    m.pushEvent(test::shortEvent(0, 0xB0, 0x21, 65));
    const auto got = m.takeCommands();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].action, midiActionIndex("jog"));
    EXPECT_EQ(got[0].deck, 0);
    EXPECT_EQ(got[0].delta, 1);
    // The crossfader's LSB pairs with it.
    m.pushEvent(test::shortEvent(0, 0xB6, 0x1F, 64));
    m.pushEvent(test::shortEvent(0, 0xB6, 0x3F, 0));
    const auto xf = m.takeCommands();
    ASSERT_EQ(xf.size(), 2u);
    EXPECT_FLOAT_EQ(xf[1].value, 64.0f * 128.0f / 16383.0f);
}

} // namespace
} // namespace zol
