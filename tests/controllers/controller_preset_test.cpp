// The mapping format: options, numbers, outputs, script files, settings and the failures, on
// small mappings in a user folder, and every mapping of the embedded collection.
#include "controllers/controller_preset.h"
#include "controllers/preset_files.h"
#include "controllers/xml_reader.h"
#include "tests/controllers/preset_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zol {
namespace {

using test::PresetFolders;

// Checks how mapping XML turns into a ControllerPreset. The tests write a small mapping into the
// user folder with putUser, read it back by file name through ControllerPreset::parse and compare
// the fields; mapping() and control() supply the XML around the part under test. The same
// t.midi.xml is used again and again, so each parse has to read the file as it is at that moment.
// The later tests parse the embedded collection and try script names that point outside the preset
// folders.
std::string mapping(const std::string& controls, const std::string& outputs = "",
                    const std::string& extra = "") {
    return "<?xml version='1.0' encoding='utf-8'?>\n<MixxxControllerPreset schemaVersion='1'>\n" + extra +
           "<controller id='T'><controls>" + controls + "</controls><outputs>" + outputs +
           "</outputs></controller></MixxxControllerPreset>\n";
}

// The status goes in as raw text, so a case can use hexadecimal, octal or plain letters. Group,
// key and note number stay fixed, and the loop over the cases checks that they come through
// unchanged.
std::string control(const std::string& status, const std::string& options) {
    return "<control><group>[Channel1]</group><key>play</key><status>" + status +
           "</status><midino>0x0B</midino>" + options + "</control>";
}

TEST_F(PresetFolders, ControlOptionsAndNumbers) {
    struct Case {
        const char* what;
        std::string status;
        std::string options;
        uint8_t expectedStatus;
        uint32_t expectedOptions;
    };
    // Options add up as bits: invert 0x01 and button 0x20 give 0x21. A status of 0xF0 sets 0x800
    // without any option being written, so with a button it becomes 0x820. Numbers follow C
    // prefixes, so 0220 is octal for 144, or 0x90; 0x190 keeps its low byte and letters read as 0.
    // The fifteen known names fill the fifteen bits of 0x7FFF whatever their letter case, and the
    // unknown one adds nothing.
    const Case table[] = {
        {"normal", "0x90", "<options><Normal/></options>", 0x90, 0},
        {"spread64", "0x90", "<options><Spread64/></options>", 0x90, 0x100},
        {"invert and button", "0x90", "<options><invert/><button/></options>", 0x90, 0x21},
        {"sysex", "0xF0", "", 0xF0, 0x800},
        {"sysex with an option", "0xF0", "<options><button/></options>", 0xF0, 0x820},
        {"high bits dropped", "0x190", "", 0x90, 0},
        {"letters", "abc", "", 0, 0},
        {"decimal", "144", "", 0x90, 0},
        {"octal", "0220", "", 0x90, 0},
        {"hercjogfast", "0xB0", "<options><HercJogFast/></options>", 0xB0, 0x4000},
        {"every bit",
         "0xB0",
         "<options><invert/><rot64/><rot64inv/><rot64fast/><diff/><button/><switch/><hercjog/>"
         "<spread64/><selectknob/><Soft-Takeover/><script-binding/><fourteen-bit-msb/>"
         "<fourteen-bit-lsb/><hercjogfast/><unknown/></options>",
         0xB0, 0x7FFF},
    };
    for (const Case& c : table) {
        putUser("t.midi.xml", mapping(control(c.status, c.options)));
        // A fresh preset for each case, so no control left from the case before can satisfy the
        // checks.
        ControllerPreset p;
        std::string error;
        ASSERT_TRUE(ControllerPreset::parse("t.midi.xml", p, &error)) << c.what << ": " << error;
        ASSERT_EQ(p.controls.size(), 1u) << c.what;
        EXPECT_EQ(p.controls[0].status, c.expectedStatus) << c.what;
        EXPECT_EQ(p.controls[0].midino, 0x0B) << c.what;
        EXPECT_EQ(p.controls[0].options, c.expectedOptions) << c.what;
        EXPECT_EQ(p.controls[0].group, "[Channel1]") << c.what;
        EXPECT_EQ(p.controls[0].key, "play") << c.what;
    }
}

TEST_F(PresetFolders, OutputsTakeTheirDefaults) {
    putUser("t.midi.xml",
            mapping("", "<output><group>[Channel1]</group><key>play_indicator</key><status>0x90</status>"
                        "<midino>0x0B</midino></output>"
                        "<output><group>[Channel2]</group><key>pfl</key><status>0x91</status><midino>0x54</midino>"
                        "<on>0x10</on><off> 2 </off><minimum>0.5</minimum><maximum>1e1</maximum></output>"
                        "<Output><group>ignored</group></Output>"));
    ControllerPreset p;
    ASSERT_TRUE(ControllerPreset::parse("t.midi.xml", p));
    // Three elements are written but two are read: element names are case sensitive, so the one
    // with a capital is skipped.
    ASSERT_EQ(p.outputs.size(), 2u);
    const PresetOutput& d = p.outputs[0];
    EXPECT_EQ(d.group, "[Channel1]");
    EXPECT_EQ(d.key, "play_indicator");
    EXPECT_EQ(d.status, 0x90);
    EXPECT_EQ(d.midino, 0x0B);
    // The first output leaves out the last four values and gets on 0x7F, off 0 and the range 0 to
    // 1.
    EXPECT_EQ(d.on, 0x7F);
    EXPECT_EQ(d.off, 0);
    EXPECT_EQ(d.minimum, 0.0);
    EXPECT_EQ(d.maximum, 1.0);
    const PresetOutput& o = p.outputs[1];
    EXPECT_EQ(o.on, 0x10);
    // Spaces around a number are ignored, and the range limits accept an exponent: 1e1 is 10.
    EXPECT_EQ(o.off, 2);
    EXPECT_EQ(o.minimum, 0.5);
    EXPECT_EQ(o.maximum, 10.0);
}

TEST_F(PresetFolders, InfoScriptFilesAndRepeatedControls) {
    const std::string info =
        "<info><name> My Mapping </name><author>Someone</author><description>Two decks</description>"
        "<forums></forums><forum>https://example.org/f</forum></info>";
    putUser("t.midi.xml",
            "<MixxxControllerPreset>" + info +
                "<controller id=' ID '><scriptfiles><file filename='common-controller-scripts.js'/>"
                "<file filename='t.js' functionprefix='T'/><file filename=''/><file functionprefix='X'/>"
                "<other filename='o.js'/></scriptfiles><controls>" +
                control("0x90", "") + control("0x90", "<options><button/></options>") +
                "<Control><status>0x80</status></Control></controls></controller>"
                "<controller id='second'/></MixxxControllerPreset>");
    ControllerPreset p;
    ASSERT_TRUE(ControllerPreset::parse("t.midi.xml", p));
    EXPECT_EQ(p.fileName, "t.midi.xml");
    EXPECT_EQ(p.name, "My Mapping");
    EXPECT_EQ(p.author, "Someone");
    EXPECT_EQ(p.description, "Two decks");
    // The empty <forums> does not count as an answer, so the address is taken from <forum>.
    EXPECT_EQ(p.forums, "https://example.org/f");
    // The identifier keeps its spaces, unlike the name, which is trimmed. It also shows that the
    // first <controller> is used and the second ignored.
    EXPECT_EQ(p.controllerId, " ID ");
    ASSERT_EQ(p.scriptFiles.size(), 2u);
    EXPECT_EQ(p.scriptFiles[0].fileName, "common-controller-scripts.js");
    EXPECT_EQ(p.scriptFiles[0].functionPrefix, "");
    EXPECT_EQ(p.scriptFiles[1].fileName, "t.js");
    EXPECT_EQ(p.scriptFiles[1].functionPrefix, "T");
    // Two controls on the same status and number are both kept, in file order, and are not merged.
    // The capitalised <Control> is ignored.
    ASSERT_EQ(p.controls.size(), 2u);
    EXPECT_EQ(p.controls[0].options, 0u);
    EXPECT_EQ(p.controls[1].options, 0x20u);
    EXPECT_EQ(p.controls[0].status, p.controls[1].status);
    EXPECT_EQ(p.controls[0].midino, p.controls[1].midino);
}

TEST_F(PresetFolders, SettingsAtAnyDepthWithEnumDefaults) {
    // Options are collected in document order from any depth of grouping. For an enum a marked
    // value beats the default attribute, so "chosen" gives b; with no mark the first value that is
    // not blank is taken, and with several marks the last one. An option without a variable is
    // dropped, but options nested inside it are still read, whereas one nested in a named enum is
    // not.
    const std::string settings =
        "<settings>"
        "<option variable='top' type='Boolean' default='true'/>"
        "<group label='g'><row><option variable='deep' type='integer' default='3'/></row>"
        "<option type='real' default='9'/></group>"
        "<option variable='chosen' type='ENUM' default='a'><value>a</value><value default='TRUE'> b </value>"
        "<option variable='inner'/></option>"
        "<option variable='first' type='enum'><value>  </value><value>x</value><value>y</value></option>"
        "<option variable='last' type='enum'><value default='true'>p</value><value default='True'>q</value>"
        "</option>"
        "<option variable='' type='enum'><option variable='under-empty' type='boolean'/></option>"
        "<Option variable='capital'/>"
        "</settings>";
    putUser("t.midi.xml", mapping("", "", settings));
    ControllerPreset p;
    ASSERT_TRUE(ControllerPreset::parse("t.midi.xml", p));
    struct Expected {
        const char* variable;
        const char* type;
        const char* defaultValue;
    };
    const Expected expected[] = {
        {"top", "boolean", "true"}, {"deep", "integer", "3"}, {"chosen", "enum", "b"},
        {"first", "enum", "x"},     {"last", "enum", "q"},    {"under-empty", "boolean", ""},
    };
    // An assertion that stops the test, because the loop below indexes the settings by the
    // expected count.
    ASSERT_EQ(p.settings.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(p.settings[i].variable, expected[i].variable) << i;
        EXPECT_EQ(p.settings[i].type, expected[i].type) << i;
        EXPECT_EQ(p.settings[i].defaultValue, expected[i].defaultValue) << i;
    }
}

TEST_F(PresetFolders, FailuresLeaveThePresetAsItWasOrSayWhatIsMissing) {
    ControllerPreset p;
    // A marker in a preset used for all the failures, which shows which of them write to it.
    p.name = "before";
    std::string error;
    EXPECT_FALSE(ControllerPreset::parse("absent.midi.xml", p, &error));
    EXPECT_EQ(error, "No se encuentra absent.midi.xml");
    EXPECT_EQ(p.name, "before");

    EXPECT_FALSE(ControllerPreset::parse("../escape.midi.xml", p, &error));
    // A name with path parts gets the same answer as a file that does not exist.
    EXPECT_EQ(error, "No se encuentra ../escape.midi.xml");

    putUser("damaged.midi.xml", "<MixxxControllerPreset><info><name>x</name></info><controller id='a'>");
    // Emptied so that the text checked next must come from this call.
    error.clear();
    EXPECT_FALSE(ControllerPreset::parse("damaged.midi.xml", p, &error));
    EXPECT_EQ(error, "sin cerrar <controller>");
    // The damaged file does contain a complete name, x, before the point where it breaks. The
    // preset still says "before", so nothing is stored until the whole document has been read.
    EXPECT_EQ(p.name, "before");

    putUser("empty.midi.xml", "");
    EXPECT_FALSE(ControllerPreset::parse("empty.midi.xml", p, &error));
    // An empty file is found and then fails in the XML reader, so its message differs from that of
    // a missing file.
    EXPECT_EQ(error, "se esperaba <");

    putUser("nocontroller.midi.xml", "<MixxxControllerPreset><info><name>N</name></info>"
                                     "<Controller id='a'/></MixxxControllerPreset>");
    EXPECT_FALSE(ControllerPreset::parse("nocontroller.midi.xml", p, &error));
    EXPECT_EQ(error, "Sin <controller>");
    // This failure comes after the document has been read, so the file name and the information
    // are already in the preset. A caller must go by the return value, not by whether the preset
    // was filled.
    EXPECT_EQ(p.fileName, "nocontroller.midi.xml");
    EXPECT_EQ(p.name, "N");

    // No error text wanted: the same outcomes without one.
    EXPECT_FALSE(ControllerPreset::parse("absent.midi.xml", p));
    // The preset that went through the failures above can be used again, and success needs no
    // error pointer either.
    EXPECT_TRUE(ControllerPreset::parse("Pioneer-DDJ-FLX4.midi.xml", p));
}

TEST_F(PresetFolders, EveryEmbeddedMappingParses) {
    // Counted from the folder on disk, to compare with the index built into the program.
    long inCollection = 0;
    for (const auto& e : std::filesystem::directory_iterator(test::collectionDir()))
        if (e.path().filename().string().ends_with(".midi.xml")) ++inCollection;
    long mappings = 0;
    for (const auto& entry : embeddedPresetIndex()) {
        const std::string& name = entry.first;
        // The index also holds files that are not mappings, such as scripts.
        if (!name.ends_with(".midi.xml")) continue;
        ++mappings;
        ControllerPreset p;
        std::string error;
        EXPECT_TRUE(ControllerPreset::parse(name, p, &error)) << name << ": " << error;
        EXPECT_EQ(p.fileName, name);
        // A mapping may have no controls if it has scripts, or the reverse; one with neither would
        // do nothing.
        EXPECT_FALSE(p.controls.empty() && p.scriptFiles.empty()) << name;
    }
    // A mapping added to the folder but not embedded, or the other way round, shows up here. The
    // fixed minimum below also fails if both counts shrink together.
    EXPECT_EQ(mappings, inCollection);
    EXPECT_GE(mappings, 132);
}

TEST_F(PresetFolders, DoctypeEntitiesOfTheCmdMm1Expand) {
    ControllerPreset p;
    std::string error;
    ASSERT_TRUE(ControllerPreset::parse("Behringer CMD MM1.midi.xml", p, &error)) << error;
    EXPECT_EQ(p.name, "Behringer CMD MM-1");
    EXPECT_EQ(p.forums, "https://www.mixxx.org/forums/viewtopic.php?f=7&t=9276");
    ASSERT_FALSE(p.controls.empty());
    // &CC; is 0xB4 and &noteOn; 0x94: every control's status is one of the declared values.
    int cc = 0, noteOn = 0;
    for (const PresetControl& c : p.controls) {
        if (c.status == 0xB4) ++cc;
        if (c.status == 0x94) ++noteOn;
        // An entity left unexpanded would read as letters, which give 0, and would fail here. The
        // value 0x84 is the third one allowed.
        EXPECT_TRUE(c.status == 0xB4 || c.status == 0x94 || c.status == 0x84) << c.key << " " << int(c.status);
    }
    // Both entities must really occur, otherwise the check in the loop could pass on one of them
    // alone.
    EXPECT_GT(cc, 0);
    EXPECT_GT(noteOn, 0);
    EXPECT_EQ(p.controls[0].status, 0xB4);
    EXPECT_EQ(p.controls[0].midino, 0x0F);
    EXPECT_EQ(p.controls[0].options, ControlOption::ScriptBinding);
    ASSERT_EQ(p.scriptFiles.size(), 4u);
    EXPECT_EQ(p.scriptFiles[3].functionPrefix, "CMDMM");
}

TEST_F(PresetFolders, ScriptNamesWithPathPartsReachNothing) {
    // A mapping in the user folder naming scripts outside the three sources: the names are kept
    // as written, and reading them fails as for a missing script.
    test::writeBytes(data.path + "/outside.js", "var escaped = 1;");
    // The root element has another name here and the mapping still reads, so parse does not insist
    // on MixxxControllerPreset.
    putUser("t.midi.xml", "<r><controller><scriptfiles><file filename='../outside.js'/>"
                          "<file filename='/etc/passwd'/></scriptfiles></controller></r>");
    ControllerPreset p;
    ASSERT_TRUE(ControllerPreset::parse("t.midi.xml", p));
    // Parsing keeps both names and does not complain; the refusal comes only when the script is
    // read.
    ASSERT_EQ(p.scriptFiles.size(), 2u);
    for (const PresetScriptFile& f : p.scriptFiles) {
        std::string text;
        EXPECT_FALSE(readPresetFile(f.fileName, text)) << f.fileName;
    }
}

} // namespace
} // namespace zol
