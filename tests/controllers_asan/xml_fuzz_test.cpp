// Bounded fuzz-style run of the XML reader and the mapping reader over damaged copies of real
// mappings, built under AddressSanitizer: a read past the text or a broken tree fails the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "controllers/controller_preset.h"
#include "controllers/preset_files.h"
#include "controllers/xml_reader.h"
#include "platform/utf8.h"
#include "tests/fixtures/audio_fixtures.h"

namespace zol {
namespace {

// Damages XML in repeatable ways and checks that a failed parse reports one of the reader's own
// messages. checkParse compares each failure with this fixed set, except for the message that
// carries a tag name. The first test cuts and edits a synthetic document and three real mappings,
// then also passes each edited copy to ControllerPreset::parse through a temporary user folder.
// The second joins fragments of character references and checks that the decoded text is valid
// UTF-8.
const std::set<std::string>& knownMessages() {
    static const std::set<std::string> m = {
        "se esperaba <", "demasiado anidado", "fin inesperado", "/ suelto", "atributo sin comillas",
        "atributo sin cerrar", "CDATA sin cerrar", "DOCTYPE sin cerrar", "falta -->", "falta ?>", "falta >",
        "XML no válido"};
    return m;
}

// Success is accepted whatever the tree holds; only the message of a failure is judged.
void checkParse(const std::string& doc, const std::string& what) {
    XmlNode root;
    std::string error;
    if (parseXml(doc, root, &error)) return;
    // This message includes the element's name, as in "sin cerrar <r>", so it is matched by its
    // two ends.
    const bool known = knownMessages().count(error) || (error.starts_with("sin cerrar <") && error.ends_with(">"));
    EXPECT_TRUE(known) << what << ": " << error;
}

TEST(XmlFuzz, DamagedMappingsGiveAReaderMessageOrATree) {
    fixtures::TempDir dir;
    setenv("ZOL_DATA_DIR", dir.path.c_str(), 1);
    // The seeds are to be read without a user folder left over in the environment.
    unsetenv("ZOL_MANDOS_DIR");
    const std::string synthetic =
        "\xEF\xBB\xBF<?xml version='1.0'?><!-- c --><!DOCTYPE r [<!ENTITY e \"&#x41;x\"><!ENTITY f 'y'>]>"
        "<r a='1' b=\"&e;&lt;\" c><x>t&f;&#65;&#xD800;&#0;<![CDATA[<raw>]]><?p?><y/></x></r>";
    std::vector<std::string> seeds = {synthetic};
    for (const char* name : {"Behringer CMD MM1.midi.xml", "Midi-Keyboard.midi.xml", "Akai MPD24.midi.xml"}) {
        std::string text;
        ASSERT_TRUE(readPresetFile(name, text)) << name;
        seeds.push_back(text);
    }
    // Every prefix of the small document: each cut lands in another construct.
    for (size_t n = 0; n <= synthetic.size(); ++n) checkParse(synthetic.substr(0, n), "prefix " + std::to_string(n));

    // A char array rather than a string, so sizeof counts the NUL as a choice and adds no
    // terminator.
    const char specials[] = {'<', '>', '/', '&', ';', '"', '\'', '=', '[', ']', '!', '?', '-', '#', 'x', 0, '\xFF'};
    uint32_t rng = 12345;
    // The state carries over between rounds and seeds, so adding or removing one changes every
    // later document.
    auto next = [&] { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
    for (size_t s = 0; s < seeds.size(); ++s) {
        for (int round = 0; round < 150; ++round) {
            std::string doc = seeds[s];
            const int edits = 1 + static_cast<int>(next() % 8);
            // An erase or a cut at 0 can empty the text, and the modulo below needs a nonzero
            // size. The empty text is still parsed.
            for (int e = 0; e < edits && !doc.empty(); ++e) {
                const size_t at = next() % doc.size();
                switch (next() % 4) {
                case 0: doc[at] = specials[next() % sizeof specials]; break;
                case 1: doc.insert(at, 1, specials[next() % sizeof specials]); break;
                // erase stops at the end of the text, so a count reaching past it is fine.
                case 2: doc.erase(at, 1 + next() % 16); break;
                default: doc.resize(at); break;
                }
            }
            checkParse(doc, "seed " + std::to_string(s) + " round " + std::to_string(round));
            // Through the mapping reader as a user file: a message or a preset, never more.
            fixtures::TempDir user;
            setenv("ZOL_MANDOS_DIR", user.path.c_str(), 1);
            {
                FILE* f = std::fopen(user.file("damaged.midi.xml").c_str(), "wb");
                ASSERT_NE(f, nullptr);
                // Written by length, since the edits may have put NUL bytes inside.
                std::fwrite(doc.data(), 1, doc.size(), f);
                std::fclose(f);
            }
            ControllerPreset preset;
            std::string error;
            if (!ControllerPreset::parse("damaged.midi.xml", preset, &error)) EXPECT_FALSE(error.empty());
            // Unset before the round ends and its folder is removed.
            unsetenv("ZOL_MANDOS_DIR");
        }
    }
}

TEST(XmlFuzz, DecodedTextsAreValidUtf8WhenTheInputIs) {
    uint32_t rng = 99;
    auto next = [&] { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
    // The pieces are plain ASCII, so the input is valid UTF-8 however they are joined. They can
    // form references to code points that UTF-8 cannot encode: "&#x", "D8", "00", ";" gives the
    // surrogate D800, and "&#x", "11", "00", "00", ";" gives 110000, just past the last code
    // point.
    const char* pieces[] = {"&#", "&#x", ";", "0", "9", "F", "D8", "00", "11", "&amp;", "&lt;", "a", "&"};
    for (int round = 0; round < 3000; ++round) {
        std::string raw;
        const int n = 1 + static_cast<int>(next() % 12);
        for (int i = 0; i < n; ++i) raw += pieces[next() % std::size(pieces)];
        const std::string out = xmlDecodeEntities(raw, {});
        EXPECT_TRUE(platform::isValidUtf8(out)) << raw;
    }
}

} // namespace
} // namespace zol
