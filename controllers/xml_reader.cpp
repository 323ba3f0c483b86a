/*
 * Turns XML text into a tree of nodes in one forward pass over a shared cursor, and converts the
 * strings found there to numbers. parseXml first walks the prolog, where a DOCTYPE may fill the
 * entity table, and then hands the root to parseXmlElement, which calls itself for nested
 * elements. The table has to be complete before the first element, since attribute values and text
 * are decoded as they are read. Decoded and CDATA bytes alike go through appendDecoded, which
 * charges them to one budget per document. A step that fails leaves a message in the parser and
 * returns false, and its callers stop at once.
 */
#include "controllers/xml_reader.h"

#include "platform/utf8.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace zol {

namespace {

constexpr const char* kInvalidXml = "XML no válido";

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool startsWith(const XmlParser& p, std::string_view literal) {
    // The unsigned subtraction needs p.pos to be no greater than the text size; the code that
    // moves the cursor keeps to that.
    return p.text.size() - p.pos >= literal.size() && p.text.compare(p.pos, literal.size(), literal) == 0;
}

void skipSpace(XmlParser& p) {
    while (p.pos < p.text.size() && isSpace(static_cast<unsigned char>(p.text[p.pos]))) ++p.pos;
}

bool fail(XmlParser& p, const char* message) {
    // The first message wins, so a more general failure reported later cannot hide the original
    // cause.
    if (p.error.empty()) p.error = message;
    return false;
}

// The code point of "#65" or "#x42" (the reference name without "&" and ";"). Zero, surrogates
// and values past U+10FFFF, including ones too long to hold, become U+FFFD so that the tree never
// holds ill-formed UTF-8.
char32_t characterReference(std::string_view name) {
    // Digits are read up to the first byte that is not one, so "#x42" gives 0x42 and a bare "#x"
    // gives zero and hence U+FFFD. Once tooLarge is set, value stops growing: the largest it can
    // reach is 0x10FFFF * 16 + 15, which fits in 32 bits, so a long digit run cannot wrap round to
    // a valid code point.
    uint32_t value = 0;
    bool tooLarge = false;
    size_t i = 1;
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    if (hex) {
        for (i = 2; i < name.size(); ++i) {
            const int d = hexValue(static_cast<unsigned char>(name[i]));
            if (d < 0) break;
            if (!tooLarge) value = value * 16 + static_cast<uint32_t>(d);
            if (value > 0x10FFFF) tooLarge = true;
        }
    } else {
        for (; i < name.size() && isDigit(static_cast<unsigned char>(name[i])); ++i) {
            if (!tooLarge) value = value * 10 + static_cast<uint32_t>(name[i] - '0');
            if (value > 0x10FFFF) tooLarge = true;
        }
    }
    if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    return value;
}

// Appends the decoded form of `raw` to `out`; false once `out` would pass `limit` bytes.
bool decodeInto(std::string& out, std::string_view raw, const std::map<std::string, std::string>& entities,
                size_t limit) {
    // Text without a reference, the common case, is checked and appended in one go.
    const size_t amp = raw.find('&');
    if (amp == std::string_view::npos) {
        if (out.size() + raw.size() > limit) return false;
        out.append(raw);
        return true;
    }
    out.reserve(out.size() + raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        const size_t next = raw.find('&', i);
        const size_t plainEnd = next == std::string_view::npos ? raw.size() : next;
        if (out.size() + (plainEnd - i) > limit) return false;
        out.append(raw.substr(i, plainEnd - i));
        i = plainEnd;
        if (i >= raw.size()) break;
        // At "&": a reference name holds at most 9 bytes before its ";".
        const size_t semi = raw.find(';', i + 1);
        // A "&" that starts no reference is kept as a plain character and scanning resumes right
        // behind it, so a real reference later in the same text is still found.
        if (semi == std::string_view::npos || semi - i > 10) {
            if (out.size() + 1 > limit) return false;
            out.push_back('&');
            ++i;
            continue;
        }
        const std::string_view name = raw.substr(i + 1, semi - i - 1);
        // This view may point into single or encoded, so both are declared beside it and live
        // until the append below. Declaring encoded inside its branch would leave the view
        // dangling.
        std::string_view replacement;
        char single = 0;
        std::string encoded;
        if (name == "lt") single = '<';
        else if (name == "gt") single = '>';
        else if (name == "amp") single = '&';
        else if (name == "quot") single = '"';
        else if (name == "apos") single = '\'';
        // The predefined names are tested before the table, so a DOCTYPE cannot redefine "lt" or
        // "amp". A declared value is inserted without being scanned again, which means references
        // inside it stay as text.
        if (single != 0) {
            replacement = std::string_view(&single, 1);
        } else if (auto it = entities.find(std::string(name)); it != entities.end()) {
            replacement = it->second;
        } else if (!name.empty() && name[0] == '#') {
            platform::appendUtf8(encoded, characterReference(name));
            replacement = encoded;
        } else {
            replacement = raw.substr(i, semi - i + 1);
        }
        if (out.size() + replacement.size() > limit) return false;
        out.append(replacement);
        i = semi + 1;
    }
    return true;
}

// Decodes into `out` against the parser's budget for the whole document.
bool appendDecoded(XmlParser& p, std::string& out, std::string_view raw, bool decode) {
    const size_t before = out.size();
    // decodedBytes never passes the maximum, because each append is held to the room left, so this
    // cannot wrap. decodeInto compares its limit with the whole length of out, hence before +
    // room: with 100 bytes already in out and 20 left in the budget, the limit is 120.
    const size_t room = kXmlMaxDecodedBytes - p.decodedBytes;
    bool ok;
    if (decode) {
        ok = decodeInto(out, raw, p.entities, before + room);
    } else {
        ok = raw.size() <= room;
        if (ok) out.append(raw);
    }
    if (!ok) {
        // decodeInto may have appended some pieces before it hit the limit; this takes them off
        // again.
        out.resize(before);
        p.error = kInvalidXml;
        return false;
    }
    p.decodedBytes += out.size() - before;
    return true;
}

// "<!DOCTYPE" at p.pos: only the internal subset's general entity declarations are kept.
bool parseDoctype(XmlParser& p) {
    const size_t d = p.pos;
    const size_t gt = p.text.find('>', d);
    const size_t open = p.text.find('[', d);
    // A "[" behind the first ">" belongs to the document and not to the DOCTYPE, as with
    // "<!DOCTYPE a><a>[1]</a>", so there is no subset to read and only the declaration is skipped.
    if (open == std::string_view::npos || (gt != std::string_view::npos && gt < open)) return xmlSkip(p, ">");
    const size_t close = p.text.find(']', open + 1);
    if (close == std::string_view::npos) return fail(p, "DOCTYPE sin cerrar");
    const std::string_view subset = p.text.substr(open + 1, close - open - 1);
    size_t scan = 0;
    for (;;) {
        const size_t decl = subset.find("<!ENTITY", scan);
        if (decl == std::string_view::npos) break;
        size_t i = decl + 8;
        while (i < subset.size() && isSpace(static_cast<unsigned char>(subset[i]))) ++i;
        const size_t nameStart = i;
        while (i < subset.size() && !isSpace(static_cast<unsigned char>(subset[i]))) ++i;
        const std::string name(subset.substr(nameStart, i - nameStart));
        const size_t q1 = subset.find_first_of("\"'", i);
        if (q1 == std::string_view::npos) break;
        // The value ends at the same kind of quote that opened it, so "it's" in double quotes
        // keeps its apostrophe.
        const size_t q2 = subset.find(subset[q1], q1 + 1);
        if (q2 == std::string_view::npos) break;
        p.entities[name] = std::string(subset.substr(q1 + 1, q2 - q1 - 1));
        // Continuing behind the closing quote keeps a "<!ENTITY" inside a value from being taken
        // for a declaration.
        scan = q2 + 1;
    }
    p.pos = close + 1;
    return xmlSkip(p, ">");
}

bool readAttributeValue(XmlParser& p, std::string& value) {
    skipSpace(p);
    if (p.pos >= p.text.size()) return fail(p, "atributo sin comillas");
    const char quote = p.text[p.pos];
    if (quote != '"' && quote != '\'') return fail(p, "atributo sin comillas");
    const size_t start = p.pos + 1;
    if (start >= p.text.size()) return fail(p, "atributo sin cerrar");
    // Only the matching quote ends the value, so "<", ">" and the other quote may appear in it.
    // The cursor moves behind the closing quote only after decoding has succeeded.
    const size_t end = p.text.find(quote, start);
    if (end == std::string_view::npos) return fail(p, "atributo sin cerrar");
    if (!appendDecoded(p, value, p.text.substr(start, end - start), true)) return false;
    p.pos = end + 1;
    return true;
}

// For a number too large or too small for a double: true when it is the small kind (a negative
// exponent, or no exponent and no non-zero digit before the point).
bool tinyMagnitude(const char* first, const char* last, bool hex) {
    // Tells underflow from overflow by the spelling alone: "1e-400" is tiny and "1e400" is not,
    // while "0.", four hundred zeros and a 1 is tiny because only zeros precede the point. In
    // hexadecimal "e" is a digit, so the exponent mark is "p" there.
    for (const char* c = first; c < last; ++c) {
        const bool exponent = hex ? (*c == 'p' || *c == 'P') : (*c == 'e' || *c == 'E');
        if (exponent) return c + 1 < last && c[1] == '-';
    }
    for (const char* c = first; c < last && *c != '.'; ++c)
        if (*c != '0') return false;
    return true;
}

} // namespace

// The result points into the children vector, so it is valid only until that vector changes or the
// node goes away.
const XmlNode* XmlNode::child(std::string_view childName) const {
    for (const XmlNode& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

std::string XmlNode::childText(std::string_view childName) const {
    const XmlNode* c = child(childName);
    return c ? trimCopy(c->text) : std::string();
}

// A missing attribute and an empty one look the same to the caller.
std::string XmlNode::attrText(std::string_view attrName) const {
    for (const auto& a : attrs)
        if (a.first == attrName) return a.second;
    return {};
}

// The result may be empty, with the cursor unmoved, when a stop byte comes first; callers must
// make progress some other way.
std::string xmlReadName(XmlParser& p) {
    const size_t start = p.pos;
    while (p.pos < p.text.size()) {
        const auto c = static_cast<unsigned char>(p.text[p.pos]);
        if (isSpace(c) || c == '/' || c == '=' || c == '>') break;
        ++p.pos;
    }
    return std::string(p.text.substr(start, p.pos - start));
}

bool xmlSkip(XmlParser& p, std::string_view delimiter) {
    const size_t at = p.text.find(delimiter, p.pos);
    if (at == std::string_view::npos) {
        if (p.error.empty()) p.error = "falta " + std::string(delimiter);
        return false;
    }
    p.pos = at + delimiter.size();
    return true;
}

std::string xmlDecodeEntities(std::string_view raw, const std::map<std::string, std::string>& entities) {
    std::string out;
    // With this limit the size checks cannot fail, so the result needs no test.
    decodeInto(out, raw, entities, SIZE_MAX);
    return out;
}

// For `<a x="1">hi<b/></a>` the first loop stores x, the second adds "hi" to the text and recurses
// for b, and the end tag returns with the cursor behind it. The depth test comes first because
// each level takes a stack frame: depth 64 is accepted and 65 fails.
bool parseXmlElement(XmlParser& p, XmlNode& node, int depth) {
    if (depth >= kXmlMaxDepth) return fail(p, "demasiado anidado");
    if (p.pos >= p.text.size() || p.text[p.pos] != '<') return fail(p, "se esperaba <");
    ++p.pos;
    node.name = xmlReadName(p);

    // Start tag.
    for (;;) {
        skipSpace(p);
        if (p.pos >= p.text.size()) return fail(p, "fin inesperado");
        const char c = p.text[p.pos];
        if (c == '/') {
            if (p.pos + 1 < p.text.size() && p.text[p.pos + 1] == '>') {
                p.pos += 2;
                return true;
            }
            return fail(p, "/ suelto");
        }
        if (c == '>') {
            ++p.pos;
            break;
        }
        // Each round moves the cursor or fails, so the loop ends: the name is empty only at "=",
        // which is then consumed below. A name without "=" is stored with an empty value.
        std::string attrName = xmlReadName(p);
        skipSpace(p);
        std::string value;
        if (p.pos < p.text.size() && p.text[p.pos] == '=') {
            ++p.pos;
            if (!readAttributeValue(p, value)) return false;
        }
        node.attrs.emplace_back(std::move(attrName), std::move(value));
    }

    // Content.
    while (p.pos < p.text.size()) {
        // Comments, CDATA, end tags and processing instructions must be tested before the last
        // branch, which takes any other "<" as the start of a child.
        if (startsWith(p, "<!--")) {
            if (!xmlSkip(p, "-->")) return false;
        } else if (startsWith(p, "<![CDATA[")) {
            p.pos += 9;
            const size_t end = p.text.find("]]>", p.pos);
            if (end == std::string_view::npos) return fail(p, "CDATA sin cerrar");
            if (!appendDecoded(p, node.text, p.text.substr(p.pos, end - p.pos), false)) return false;
            p.pos = end + 3;
        } else if (startsWith(p, "</")) {
            // End tags are not compared with their start tags, and a missing ">" is tolerated.
            p.pos += 2;
            xmlReadName(p);
            skipSpace(p);
            if (p.pos < p.text.size() && p.text[p.pos] == '>') ++p.pos;
            return true;
        } else if (startsWith(p, "<?")) {
            if (!xmlSkip(p, "?>")) return false;
        } else if (p.text[p.pos] != '<') {
            size_t end = p.text.find('<', p.pos);
            if (end == std::string_view::npos) end = p.text.size();
            if (!appendDecoded(p, node.text, p.text.substr(p.pos, end - p.pos), true)) return false;
            p.pos = end;
        } else {
            // The child is filled in place. The reference stays valid because the recursion adds
            // only to the child's own vector, not to this one.
            node.children.emplace_back();
            if (!parseXmlElement(p, node.children.back(), depth + 1)) return false;
        }
    }
    // Reached only when the text runs out before an end tag. The temporary string lives until fail
    // has copied it.
    return fail(p, ("sin cerrar <" + node.name + ">").c_str());
}

// The nodes hold copies, so text need not outlive the call. Reading stops at the end of the root
// element, and what follows it is not examined.
bool parseXml(std::string_view text, XmlNode& root, std::string* error) {
    root = XmlNode();
    XmlParser p;
    p.text = text;
    // Steps over a UTF-8 byte order mark, which would otherwise stand where the first "<" is
    // expected.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        p.pos = 3;
    bool ok = true;
    for (;;) {
        skipSpace(p);
        // The order matters: "<!" also matches comments and DOCTYPE, and a comment cut at its
        // first ">" would leave its remainder in front of the root.
        if (startsWith(p, "<?")) ok = xmlSkip(p, "?>");
        else if (startsWith(p, "<!--")) ok = xmlSkip(p, "-->");
        else if (startsWith(p, "<!DOCTYPE")) ok = parseDoctype(p);
        else if (startsWith(p, "<!")) ok = xmlSkip(p, ">");
        else break;
        if (!ok) break;
    }
    if (ok) ok = parseXmlElement(p, root, 0);
    if (!ok && error) *error = p.error.empty() ? std::string(kInvalidXml) : p.error;
    return ok;
}

std::string trimCopy(std::string_view text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && isSpace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && isSpace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

std::string toLowerCopy(std::string text) {
    // Works on ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8
    // characters pass through intact.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int textToInt(std::string_view text, int fallback) {
    const std::string t = trimCopy(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    int base = 10;
    // "0x" counts as a prefix only with a hexadecimal digit behind it. "0x1F" gives 31, whereas
    // "0xg" falls to the octal branch, reads the 0 and gives 0.
    if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') &&
        hexValue(static_cast<unsigned char>(i + 2 < t.size() ? t[i + 2] : 0)) >= 0) {
        base = 16;
        i += 2;
    } else if (i < t.size() && t[i] == '0') {
        // The leading zero is not skipped, so a lone "0" counts as a digit and does not give the
        // fallback. "010" gives 8.
        base = 8;
    }
    // Magnitudes are held up to one past INT_MAX, enough to saturate either way.
    constexpr int64_t kCap = int64_t(INT_MAX) + 1;
    int64_t value = 0;
    bool any = false;
    for (; i < t.size(); ++i) {
        const int d = hexValue(static_cast<unsigned char>(t[i]));
        if (d < 0 || d >= base) break;
        any = true;
        // Capping after every digit keeps this product in range: 2147483648 * 16 + 15 is far below
        // the 64-bit maximum.
        value = value * base + d;
        if (value > kCap) value = kCap;
    }
    if (!any) return fallback;
    if (negative) return static_cast<int>(-value);  // -(INT_MAX + 1) is INT_MIN
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

double textToDouble(std::string_view text, double fallback) {
    const std::string t = trimCopy(text);
    const char* first = t.data();
    const char* last = t.data() + t.size();
    bool negative = false;
    if (first < last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
        // from_chars takes a minus sign itself, so without this test "--5" would be read as 5.
        if (first < last && (*first == '+' || *first == '-')) return fallback;
    }
    std::chars_format format = std::chars_format::general;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X') &&
        (hexValue(static_cast<unsigned char>(first[2])) >= 0 || first[2] == '.')) {
        format = std::chars_format::hex;
        // from_chars does not accept a "0x" prefix, so it is removed here: "0x1.8p1" is read as
        // "1.8p1" and gives 3.
        first += 2;
    }
    double value = 0.0;
    const auto r = std::from_chars(first, last, value, format);
    // Only text that does not begin with a number gives the fallback; whatever follows a number is
    // ignored, so "1.5 dB" gives 1.5.
    if (r.ec == std::errc::invalid_argument) return fallback;
    // Out of range: from_chars leaves the value alone; a C reading gives infinity or zero.
    if (r.ec == std::errc::result_out_of_range) value = tinyMagnitude(first, r.ptr, format == std::chars_format::hex) ? 0.0 : HUGE_VAL;
    return negative ? -value : value;
}

} // namespace zol
