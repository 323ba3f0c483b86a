// The small XML reader: tree building, the failure table with its exact messages, entities and
// character references, the entity expansion cap, and the number helpers.
#include "controllers/xml_reader.h"
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cmath>
#include <string>

namespace zol {
namespace {

std::string nested(int levels) {
    std::string doc;
    for (int i = 0; i < levels; ++i) doc += "<e>";
    for (int i = 0; i < levels; ++i) doc += "</e>";
    return doc;
}

TEST(XmlReader, FailureMessages) {
    struct Case {
        std::string doc;
        const char* message;  // null: the parse succeeds
    };
    const Case table[] = {
        {"", "se esperaba <"},
        {" \r\n\t ", "se esperaba <"},
        {"<?xml version='1.0'?>", "se esperaba <"},
        {"text", "se esperaba <"},
        {nested(65), nullptr},
        {nested(66), "demasiado anidado"},
        {"<a", "fin inesperado"},
        {"<a x='1' ", "fin inesperado"},
        {"<a / >", "/ suelto"},
        {"<a x=1/>", "atributo sin comillas"},
        {"<a x=", "atributo sin comillas"},
        {"<a x='1/>", "atributo sin cerrar"},
        {"<a x='", "atributo sin cerrar"},
        {"<a>text", "sin cerrar <a>"},
        {"<a><b></b>", "sin cerrar <a>"},
        {"<a><![CDATA[x</a>", "CDATA sin cerrar"},
        {"<!DOCTYPE a [ <!ENTITY v '1'> <a/>", "DOCTYPE sin cerrar"},
        {"<!-- never closed <a/>", "falta -->"},
        {"<?xml never closed <a/>", "falta ?>"},
        {"<!ELEMENT never closed", "falta >"},
        {"<a><!-- open", "falta -->"},
        {"<a><? open", "falta ?>"},
        {"<a></b>", nullptr},
        {"<a></a", nullptr},
        {"<a/><b/>", nullptr},
        {"\xEF\xBB\xBF<a/>", nullptr},
        {"<!-- c --><?pi?><!DOCTYPE a><a/>", nullptr},
    };
    for (const Case& c : table) {
        XmlNode root;
        std::string error = "untouched";
        const bool ok = parseXml(c.doc, root, &error);
        if (c.message) {
            EXPECT_FALSE(ok) << c.doc;
            EXPECT_EQ(error, c.message) << c.doc;
        } else {
            EXPECT_TRUE(ok) << c.doc << ": " << error;
            EXPECT_EQ(error, "untouched") << c.doc;
        }
    }
}

TEST(XmlReader, NullErrorTextIsAllowed) {
    XmlNode root;
    EXPECT_FALSE(parseXml("<a", root, nullptr));
    EXPECT_TRUE(parseXml("<a/>", root, nullptr));
}

TEST(XmlReader, TextPiecesJoinAroundChildrenAndCdataStaysVerbatim) {
    XmlNode root;
    ASSERT_TRUE(parseXml("<a>one <b/> two<![CDATA[ &lt;raw> ]]><!-- no --><?pi?>\n</a>", root));
    EXPECT_EQ(root.name, "a");
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name, "b");
    EXPECT_EQ(root.text, "one  two &lt;raw> \n");
}

TEST(XmlReader, ByteOrderMarkIsSkipped) {
    XmlNode withMark, without;
    ASSERT_TRUE(parseXml("\xEF\xBB\xBF<r k='v'>t</r>", withMark));
    ASSERT_TRUE(parseXml("<r k='v'>t</r>", without));
    EXPECT_EQ(withMark.name, without.name);
    EXPECT_EQ(withMark.text, without.text);
    EXPECT_EQ(withMark.attrs, without.attrs);
}

TEST(XmlReader, EndTagsAreNotComparedAndWhatFollowsTheRootIsIgnored) {
    XmlNode root;
    ASSERT_TRUE(parseXml("<a><c>x</b>y</a", root));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].text, "x");
    EXPECT_EQ(root.text, "y");
    ASSERT_TRUE(parseXml("<first/><second/>garbage <", root));
    EXPECT_EQ(root.name, "first");
    EXPECT_TRUE(root.children.empty());
}

TEST(XmlReader, Attributes) {
    XmlNode root;
    ASSERT_TRUE(parseXml("<a flag x='1'y=\"2\" x = ' spaced ' q='&amp;&#x41;'/>", root));
    using Attr = std::pair<std::string, std::string>;
    const std::vector<Attr> expected = {{"flag", ""}, {"x", "1"}, {"y", "2"}, {"x", " spaced "}, {"q", "&A"}};
    EXPECT_EQ(root.attrs, expected);
    EXPECT_EQ(root.attrText("x"), "1");
    EXPECT_EQ(root.attrText("flag"), "");
    EXPECT_EQ(root.attrText("missing"), "");
}

TEST(XmlReader, ChildLookUpsTakeTheFirstMatchAndTrimOnlyChildText) {
    XmlNode root;
    ASSERT_TRUE(parseXml("<r><Name>upper</Name><name>\n  first \t\r\n</name><name>second</name>"
                         "<v k='  kept  '/></r>",
                         root));
    EXPECT_EQ(root.childText("name"), "first");
    EXPECT_EQ(root.childText("Name"), "upper");
    EXPECT_EQ(root.childText("NAME"), "");
    EXPECT_EQ(root.child("nothing"), nullptr);
    ASSERT_NE(root.child("v"), nullptr);
    EXPECT_EQ(root.child("v")->attrText("k"), "  kept  ");
}

TEST(XmlReader, EntityDecoding) {
    const std::map<std::string, std::string> declared = {{"v", "1.0"}, {"raw", "&lt;"}};
    struct Case {
        const char* in;
        const char* out;
    };
    const Case table[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#233;&#x20AC;&#x1F600;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"&nope;", "&nope;"},
        {"a & b", "a & b"},
        {"&", "&"},
        {"&LT;", "&LT;"},
        {"&abcdefghi;", "&abcdefghi;"},     // 9-byte name: looked up, unknown, kept
        {"&abcdefghij;", "&abcdefghij;"},   // 10-byte name: never a reference
        {"&v;", "1.0"},
        {"&raw;", "&lt;"},                  // a replacement is not decoded again
        {"&amp;lt;", "&lt;"},
        {"x&#65", "x&#65"},
        {"plain", "plain"},
    };
    for (const Case& c : table) EXPECT_EQ(xmlDecodeEntities(c.in, declared), c.out) << c.in;
}

TEST(XmlReader, BadCharacterReferencesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const char* refs[] = {"&#0;", "&#x0;", "&#;", "&#x;", "&#xD800;", "&#57343;", "&#x110000;",
                          "&#1114112;", "&#xFFFFFFF;", "&#99999999;"};
    for (const char* r : refs) {
        const std::string out = xmlDecodeEntities(r, {});
        EXPECT_EQ(out, fffd) << r;
        EXPECT_TRUE(platform::isValidUtf8(out)) << r;
    }
    EXPECT_EQ(xmlDecodeEntities("&#x10FFFF;", {}), "\xF4\x8F\xBF\xBF");
}

TEST(XmlReader, DoctypeEntities) {
    XmlNode root;
    ASSERT_TRUE(parseXml("<?xml version='1.0'?>\n<!DOCTYPE r [\n <!ENTITY v \"0.9\">\n <!ENTITY w 'x'>\n"
                         " <!ENTITY v '1.0'>\n <!ENTITY % p 'param'>\n]>\n<r a='&w;'>&v;|&w;|&u;</r>",
                         root));
    EXPECT_EQ(root.text, "1.0|x|&u;");
    EXPECT_EQ(root.attrText("a"), "x");
    // A DOCTYPE without an internal subset is skipped whole.
    ASSERT_TRUE(parseXml("<!DOCTYPE r SYSTEM 'r.dtd'><r>&v;</r>", root));
    EXPECT_EQ(root.text, "&v;");
}

TEST(XmlReader, EntitiesOfOneDocumentNeverReachAnother) {
    XmlNode root;
    ASSERT_TRUE(parseXml("<!DOCTYPE r [<!ENTITY v '1'>]><r>&v;</r>", root));
    EXPECT_EQ(root.text, "1");
    ASSERT_TRUE(parseXml("<r>&v;</r>", root));
    EXPECT_EQ(root.text, "&v;");
}

TEST(XmlReader, EntityExpansionIsCapped) {
    // 64 KiB entity referenced 512 times in one text and once per attribute: 32 MiB decoded.
    const std::string big(64 * 1024, 'x');
    std::string refs;
    for (int i = 0; i < 512; ++i) refs += "&b;";
    const std::string prolog = "<!DOCTYPE r [<!ENTITY b '" + big + "'>]>";
    const std::string docs[] = {
        prolog + "<r>" + refs + "</r>",
        prolog + "<r a='" + refs + "'/>",
        prolog + "<r>" + refs.substr(0, 3 * 200) + "<c>" + refs.substr(0, 3 * 200) + "</c></r>",
    };
    for (const std::string& doc : docs) {
        XmlNode root;
        std::string error;
        EXPECT_FALSE(parseXml(doc, root, &error));
        EXPECT_EQ(error, "XML no válido");
    }
    // Below the cap the same construction parses.
    XmlNode root;
    ASSERT_TRUE(parseXml(prolog + "<r>" + refs.substr(0, 3 * 100) + "</r>", root));
    EXPECT_EQ(root.text.size(), 100 * big.size());
}

TEST(XmlReader, TrimAndLowerCase) {
    EXPECT_EQ(trimCopy(" \t\r\n\v\fa b\n "), "a b");
    EXPECT_EQ(trimCopy("   "), "");
    EXPECT_EQ(toLowerCopy("AbC-\xC3\x89Z"), "abc-\xC3\x89z");
}

TEST(XmlReader, TextToInt) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case table[] = {
        {"0x90", 144}, {"144", 144}, {"0220", 144}, {" 0X90 \n", 144}, {"+144", 144}, {"-0x10", -16},
        {"12abc", 12}, {"0x", 0},   {"09", 0},      {"0", 0},          {"abc", -7},   {"", -7},
        {"  ", -7},    {"-", -7},   {"0xzz", 0},    {"99999999999", INT_MAX},          {"-99999999999", INT_MIN},
        {"0xFFFFFFFFFF", INT_MAX},  {"2147483647", INT_MAX},            {"-2147483648", INT_MIN},
    };
    for (const Case& c : table) EXPECT_EQ(textToInt(c.text, -7), c.expected) << c.text;
}

TEST(XmlReader, TextToDoubleIgnoresTheProcessLocale) {
    // A locale with a decimal comma, when the machine has one; the reading must not change.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "es_ES.UTF-8");
    struct Case {
        const char* text;
        double expected;
    };
    const Case table[] = {
        {" 0.5 ", 0.5}, {"1", 1.0},     {"-2.25x", -2.25}, {"+3", 3.0}, {"1e3", 1000.0}, {".5", 0.5},
        {"0x10", 16.0}, {"a", -1.0},    {"", -1.0},        {"0,5", 0.0}, {"--1", -1.0},
    };
    for (const Case& c : table) EXPECT_DOUBLE_EQ(textToDouble(c.text, -1.0), c.expected) << c.text;
    EXPECT_TRUE(std::isinf(textToDouble("1e999", 0.0)));
    EXPECT_EQ(textToDouble("1e-999", 5.0), 0.0);
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) GTEST_LOG_(INFO) << "no decimal-comma locale installed; read in the C locale only";
}

} // namespace
} // namespace zol
