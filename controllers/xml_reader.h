// A small non-validating XML reader for controller mapping files, and the text helpers the preset
// readers use on its values. Everything here is reentrant and keeps no shared state: any thread
// may parse, several at once.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zol {

// One element; it owns its subtree by value.
struct XmlNode {
    std::string name;  // as written, case kept
    // Character data between the children (decoded) and CDATA sections (verbatim), joined in
    // document order with white space kept.
    std::string text;
    std::vector<std::pair<std::string, std::string>> attrs;  // document order, repeats kept
    std::vector<XmlNode> children;

    // First child with exactly this name, or null.
    const XmlNode* child(std::string_view childName) const;
    // The first such child's text, trimmed; empty without one.
    std::string childText(std::string_view childName) const;
    // The first such attribute's value, untrimmed; empty without one.
    std::string attrText(std::string_view attrName) const;
};

// Nesting limit: the root is at depth 0, an element at this depth fails.
constexpr int kXmlMaxDepth = 65;
// Decoded content (texts, CDATA and attribute values) beyond this fails the parse, so a few
// kilobytes of nested entity references cannot expand into gigabytes.
constexpr size_t kXmlMaxDecodedBytes = size_t(16) << 20;

// State of one parse; lives only inside parseXml.
struct XmlParser {
    std::string_view text;
    size_t pos = 0;
    std::string error;  // first failure; empty while there is none
    std::map<std::string, std::string> entities;  // from the DOCTYPE's internal subset
    size_t decodedBytes = 0;  // content produced so far, against kXmlMaxDecodedBytes
};

// Fills `root` (reset first). On failure the result is false and `*error` (when given) holds the
// message; the partly built tree must not be used.
bool parseXml(std::string_view text, XmlNode& root, std::string* error = nullptr);

// One element at `p.pos`, at `depth` (root 0).
bool parseXmlElement(XmlParser& p, XmlNode& node, int depth);

// The name at `p.pos`: the longest run of bytes that are not white space, "/", "=" or ">".
std::string xmlReadName(XmlParser& p);

// Moves behind the next `delimiter`; without one the error becomes "falta " + delimiter.
bool xmlSkip(XmlParser& p, std::string_view delimiter);

// The five predefined entities, the declared ones (inserted as they stand) and numeric
// references; anything else stays as written.
std::string xmlDecodeEntities(std::string_view raw, const std::map<std::string, std::string>& entities);

// White space (C-locale isspace) removed at both ends.
std::string trimCopy(std::string_view text);
// A to Z lowered, every other byte kept.
std::string toLowerCopy(std::string text);
// A trimmed C integer literal with automatic base (0x hexadecimal, leading 0 octal, optional
// sign); what follows the digits is ignored. No digit gives the fallback; beyond the int range
// the value saturates.
int textToInt(std::string_view text, int fallback);
// A trimmed decimal floating-point number read with the dot, whatever the process locale.
double textToDouble(std::string_view text, double fallback);

} // namespace zol
