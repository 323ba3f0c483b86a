// The preset list and the automatic choice of a mapping for a MIDI port: tokens, scores and the
// choice on small lists, the list built from folders, and the real embedded collection.
#include "controllers/preset_files.h"
#include "controllers/preset_list.h"
#include "controllers/xml_reader.h"
#include "platform/midi_alsa.h"
#include "tests/controllers/preset_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zol {
namespace {

using test::PresetFolders;
using test::embeddedMappingCount;
using Tokens = std::vector<std::string>;

// An entry whose file name adds nothing, so that the score is the display name's.
PresetInfo named(const std::string& name) { return PresetInfo{"zzz.midi.xml", name, "", "", false}; }

TEST(PresetMatching, Tokens) {
    struct Case {
        const char* name;
        Tokens tokens;
    };
    const Case table[] = {
        {"DDJ-400", {"ddj", "400"}},
        {"2- DDJ-400", {"ddj", "400"}},
        {"  12-DDJ-400", {"ddj", "400"}},
        {"MIDIIN2 (DDJ-400)", {"ddj", "400"}},
        {"MIDIOUT12 (DDJ-400) midiin", {"ddj", "400"}},
        {"Mixtrack Pro MkII", {"mixtrack", "pro", "mk2"}},
        {"mixtrack pro mk 2", {"mixtrack", "pro", "mk2"}},
        {"Launchpad MKIII", {"launchpad", "mk3"}},
        {"iDJ Live II", {"idj", "live", "2"}},
        {"mk mk 3", {"mk", "mk3"}},
        {"mk x", {"mk", "x"}},
        {"Caf\xC3\xA9_X1.v2", {"caf", "x1", "v2"}},
        {"2 - DDJ", {"2", "ddj"}},
        {"", {}},
    };
    for (const Case& c : table) EXPECT_EQ(nameTokens(c.name), c.tokens) << c.name;
}

TEST(PresetMatching, StopWords) {
    EXPECT_EQ(matchStopWords.size(), 65u);
    EXPECT_EQ(matchStopWords.front(), "pioneer");
    EXPECT_EQ(std::count(matchStopWords.begin(), matchStopWords.end(), "djtechtools"), 1);
    for (const std::string& w : matchStopWords) EXPECT_EQ(nameTokens(w), Tokens{w}) << w;
}

TEST(PresetMatching, Scores) {
    struct Case {
        const char* device;
        const char* candidate;
        int score;
    };
    const Case table[] = {
        {"DDJ-FLX4", "Pioneer DDJ-FLX4", 19},
        {"DDJ-FLX4", "Pioneer DDJ-FLX6", 0},
        {"DDJ-400 1", "Pioneer DDJ-400", 3},
        {"DDJ-400", "Pioneer DDJ-400", 18},
        {"DDJ-SB2", "Pioneer DDJ-SB", 0},
        {"DDJ-SB2", "Pioneer DDJ-SB2", 18},
        {"MixTrackPro3", "Numark Mixtrack Pro 3", 24},
        {"USB MIDI Controller", "USB MIDI Controller", 0},
        {"DDJ-FLX4", "Pioneer", 0},
        {"DDJ-FLX4 MIDI 1", "Pioneer DDJ-FLX4", 4},
        {"Mixtrack Pro MkII", "Numark Mixtrack Pro mk 2", 26},
    };
    for (const Case& c : table) EXPECT_EQ(scorePresetMatch(c.device, named(c.candidate)), c.score) << c.device << " / " << c.candidate;
}

TEST(PresetMatching, TheFileNameIsASecondCandidate) {
    // The display name says nothing of the model; the file name without ".midi.xml" does.
    const PresetInfo p{"Pioneer-DDJ-FLX4.midi.xml", "Four channel thing", "", "", false};
    EXPECT_EQ(scorePresetMatch("DDJ-FLX4", p), 19);
    const PresetInfo shortName{"FLX4", "x", "", "", false};
    EXPECT_EQ(scorePresetMatch("DDJ-FLX4", shortName), 16);
}

TEST(PresetMatching, ChoiceOnASmallList) {
    const std::vector<PresetInfo> list = {
        {"a.midi.xml", "Pioneer DDJ-FLX4", "", "", true},   // would win, but never chosen by itself
        {"b.midi.xml", "Pioneer DDJ-FLX4", "", "", false},
        {"c.midi.xml", "DDJ FLX4", "", "", false},          // the same score, later in the list
        {"d.midi.xml", "Pioneer DDJ-400", "", "", false},
    };
    int score = -1;
    EXPECT_EQ(findPresetForDevice(list, "DDJ-FLX4", &score), "b.midi.xml");
    EXPECT_EQ(score, 19);
    EXPECT_EQ(findPresetForDevice(list, "DDJ-400", &score), "d.midi.xml");
    EXPECT_EQ(score, 18);
    EXPECT_EQ(findPresetForDevice(list, "DDJ-400 1", &score), "");
    EXPECT_EQ(score, 0);
    EXPECT_EQ(findPresetForDevice(list, "USB MIDI Controller", &score), "");
    EXPECT_EQ(score, 0);
    EXPECT_EQ(findPresetForDevice(list, "DDJ-FLX4"), "b.midi.xml");
    EXPECT_EQ(findPresetForDevice({}, "DDJ-FLX4", &score), "");
    EXPECT_EQ(score, 0);
}

TEST(PresetMatching, LessNoCaseAndJoin) {
    EXPECT_TRUE(lessNoCase(named("alpha"), named("Beta")));
    EXPECT_FALSE(lessNoCase(named("Beta"), named("alpha")));
    EXPECT_FALSE(lessNoCase(named("SAME"), named("same")));
    EXPECT_EQ(joinStrings({"ddj", "flx4"}), "ddjflx4");
    EXPECT_EQ(joinStrings({}), "");
}

TEST_F(PresetFolders, ListFromFoldersKeepsBrokenInfoAndFlagsGenericMappings) {
    const std::string info = "<MixxxControllerPreset><info><name> Shown </name><author> A </author>"
                             "<description>D</description></info><controller/></MixxxControllerPreset>";
    putUser("Good.midi.xml", info);
    putUser("Broken Info.midi.xml", "<r><info><name x=1>N</name></info><controller/></r>");
    putUser("No Info.midi.xml", "<r><controller/></r>");
    putUser("Empty Name.midi.xml", "<r><info><name>  </name></info></r>");
    putUser("Reversed.midi.xml", "</info><info><name>R</name>");
    putUser("My Dummy Pad.midi.xml", info);
    putUser("midi-KEYBOARD two.midi.xml", info);
    putUser("script.js", "// not a mapping");
    putUser("upper.MIDI.XML", info);
    test::writeBytes(userDir() + "/Too Big.midi.xml", std::string(kMaxPresetFileBytes + 1, ' '));

    const std::vector<PresetInfo> list = buildPresetList();
    auto find = [&](const std::string& file) -> const PresetInfo* {
        for (const PresetInfo& p : list)
            if (p.fileName == file) return &p;
        return nullptr;
    };
    const PresetInfo* good = find("Good.midi.xml");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->name, "Shown");
    EXPECT_EQ(good->author, "A");
    EXPECT_EQ(good->description, "D");
    EXPECT_FALSE(good->noAutoMatch);
    for (const char* file : {"Broken Info.midi.xml", "No Info.midi.xml", "Empty Name.midi.xml", "Reversed.midi.xml"}) {
        const PresetInfo* p = find(file);
        ASSERT_NE(p, nullptr) << file;
        EXPECT_EQ(p->name, std::string(file).substr(0, std::string(file).size() - 9)) << file;
        EXPECT_EQ(p->author, "") << file;
        EXPECT_EQ(p->description, "") << file;
    }
    ASSERT_NE(find("My Dummy Pad.midi.xml"), nullptr);
    EXPECT_TRUE(find("My Dummy Pad.midi.xml")->noAutoMatch);
    ASSERT_NE(find("midi-KEYBOARD two.midi.xml"), nullptr);
    EXPECT_TRUE(find("midi-KEYBOARD two.midi.xml")->noAutoMatch);
    EXPECT_EQ(find("script.js"), nullptr);
    EXPECT_EQ(find("upper.MIDI.XML"), nullptr);
    EXPECT_EQ(find("Too Big.midi.xml"), nullptr);
    EXPECT_NE(find("Pioneer-DDJ-FLX4.midi.xml"), nullptr);
    EXPECT_EQ(list.size(), embeddedMappingCount() + 7);
}

TEST_F(PresetFolders, ListOrderIsFixedWithTheFileNameAsTieBreak) {
    const std::string same = "<r><info><name>Same Name</name></info></r>";
    const std::string sameOtherCase = "<r><info><name>SAME name</name></info></r>";
    putUser("b.midi.xml", same);
    putUser("a.midi.xml", sameOtherCase);
    putUser("C.midi.xml", same);
    const std::vector<PresetInfo> first = buildPresetList();
    const std::vector<PresetInfo> second = buildPresetList();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].fileName, second[i].fileName);
    for (size_t i = 1; i < first.size(); ++i) EXPECT_FALSE(lessNoCase(first[i], first[i - 1])) << first[i].name;
    std::vector<std::string> tied;
    for (const PresetInfo& p : first)
        if (toLowerCopy(p.name) == "same name") tied.push_back(p.fileName);
    EXPECT_EQ(tied, (std::vector<std::string>{"C.midi.xml", "a.midi.xml", "b.midi.xml"}));
    // Equal best scores: the first of the sorted list wins.
    EXPECT_EQ(findPresetForDevice(first, "Same Name"), "C.midi.xml");
}

TEST_F(PresetFolders, MissingFoldersAddNothingToTheList) {
    setenv("ZOL_MANDOS_DIR", (extra.path + "/absent").c_str(), 1);
    const std::vector<PresetInfo> list = buildPresetList();
    EXPECT_EQ(list.size(), embeddedMappingCount());
}

TEST_F(PresetFolders, RealListAndDeviceChoice) {
    const std::vector<PresetInfo>& list = presetList();
    EXPECT_EQ(&list, &presetList());
    EXPECT_EQ(list.size(), embeddedMappingCount());
    for (size_t i = 1; i < list.size(); ++i) EXPECT_FALSE(lessNoCase(list[i], list[i - 1])) << list[i].name;

    struct Case {
        const char* device;
        const char* file;  // empty: nothing chosen
    };
    const Case table[] = {
        {"DDJ-FLX4", "Pioneer-DDJ-FLX4.midi.xml"},
        {"DDJ-SB2", "Pioneer-DDJ-SB2.midi.xml"},
        {"MixTrackPro3", "Numark-Mixtrack-3.midi.xml"},
        {"2- DDJ-400", "Pioneer-DDJ-400.midi.xml"},
        {"DDJ-FLX4 MIDI 1", ""},
        {"USB MIDI Controller", ""},
        {"", ""},
    };
    for (const Case& c : table) {
        int score = -1;
        EXPECT_EQ(findPresetForDevice(c.device, &score), c.file) << c.device;
        if (*c.file) EXPECT_GE(score, kPresetMatchThreshold) << c.device;
        else EXPECT_EQ(score, 0) << c.device;
    }
    // The raw ALSA port name scores 4 and misses; the port as the MIDI layer names it matches.
    const auto flx4 = std::find_if(list.begin(), list.end(),
                                   [](const PresetInfo& p) { return p.fileName == "Pioneer-DDJ-FLX4.midi.xml"; });
    ASSERT_NE(flx4, list.end());
    EXPECT_EQ(scorePresetMatch("DDJ-FLX4 MIDI 1", *flx4), 4);
    EXPECT_EQ(findPresetForDevice(platform::alsaPortName("DDJ-FLX4", "DDJ-FLX4 MIDI 1")), "Pioneer-DDJ-FLX4.midi.xml");

    // The generic keyboard mapping is listed but never chosen, even for its own name.
    const auto keyboard = std::find_if(list.begin(), list.end(),
                                       [](const PresetInfo& p) { return p.fileName == "Midi-Keyboard.midi.xml"; });
    ASSERT_NE(keyboard, list.end());
    EXPECT_TRUE(keyboard->noAutoMatch);
    for (const PresetInfo& p : list) {
        for (const std::string& device : {p.name, p.fileName.substr(0, p.fileName.size() - 9)}) {
            int score = 0, uncachedScore = 0;
            const std::string chosen = findPresetForDevice(device, &score);
            // The process-wide list keeps its entries' tokens; a walk over a copy recomputes them.
            EXPECT_EQ(findPresetForDevice(list, device, &uncachedScore), chosen) << device;
            EXPECT_EQ(uncachedScore, score) << device;
            EXPECT_NE(chosen, "Midi-Keyboard.midi.xml") << device;
            if (!chosen.empty()) {
                const auto it = std::find_if(list.begin(), list.end(),
                                             [&](const PresetInfo& q) { return q.fileName == chosen; });
                ASSERT_NE(it, list.end());
                EXPECT_FALSE(it->noAutoMatch) << device;
            }
        }
    }
}

TEST_F(PresetFolders, ListIsBuiltOnceButNewFilesAreReadable) {
    const std::vector<PresetInfo>& before = presetList();
    const size_t count = before.size();
    putUser("Added Later.midi.xml", "<r><info><name>Added</name></info></r>");
    EXPECT_EQ(presetList().size(), count);
    EXPECT_EQ(std::count_if(presetList().begin(), presetList().end(),
                            [](const PresetInfo& p) { return p.fileName == "Added Later.midi.xml"; }),
              0);
    std::string text;
    EXPECT_TRUE(readPresetFile("Added Later.midi.xml", text));
}

} // namespace
} // namespace zol
