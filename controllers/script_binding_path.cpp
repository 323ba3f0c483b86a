// Script bindings name their function by a key such as "MyController.play" or
// "XoneK2.controllers[0xE].columns[3].encoderPress.input". The key is never spliced into
// JavaScript: it is read as a member path and walked from the global object.
#include "controllers/script_controller.h"

#include <cctype>
#include <cstdlib>

namespace zol {

namespace {

// ASCII ranges are tested directly, so the result doesn't depend on the locale and bytes of
// accented letters are refused; such a name can only be written in quoted brackets.
bool identStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool identPart(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

// Reads an identifier at `pos`; false when there is none.
bool readIdentifier(const std::string& s, size_t& pos, std::string& out) {
    if (pos >= s.size() || !identStart(s[pos])) return false;
    const size_t start = pos;
    while (pos < s.size() && identPart(s[pos])) ++pos;
    out.assign(s, start, pos - start);
    return true;
}

// Reads "[123]", "[0x1F]", "['text']" or "[\"text\"]" at `pos` (which holds '[').
bool readBracket(const std::string& s, size_t& pos, std::string& out) {
    // On success `pos` ends just after the ']' and `out` holds the property name. On failure `pos`
    // stays put, but `out` may already be overwritten, so callers must ignore it.
    size_t p = pos + 1;
    if (p >= s.size()) return false;
    if (s[p] == '\'' || s[p] == '"') {
        const char q = s[p];
        const size_t close = s.find(q, p + 1);
        if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ']') return false;
        out.assign(s, p + 1, close - p - 1);
        // Escapes aren't decoded, so a backslash rejects the key instead of naming the wrong
        // property. Empty quotes are accepted and give an empty name.
        if (out.find('\\') != std::string::npos) return false;
        pos = close + 2;
        return true;
    }
    const size_t close = s.find(']', p);
    if (close == std::string::npos || close == p) return false;
    const std::string digits = s.substr(p, close - p);
    unsigned long long v = 0;
    // A bare "0x" is too short for this branch and fails the decimal check on its 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        for (size_t i = 2; i < digits.size(); ++i)
            if (!std::isxdigit(static_cast<unsigned char>(digits[i]))) return false;
        // At most eight hex digits, or nine decimal ones below, so the conversion can't overflow.
        if (digits.size() > 10) return false;
        v = std::strtoull(digits.c_str() + 2, nullptr, 16);
    } else {
        for (char c : digits)
            if (c < '0' || c > '9') return false;
        if (digits.size() > 9) return false;
        v = std::strtoull(digits.c_str(), nullptr, 10);
    }
    // Rewriting the number in decimal gives the name JavaScript itself uses for an index: "[0xE]"
    // becomes "14", the same property as "[14]".
    out = std::to_string(v);
    pos = close + 1;
    return true;
}

} // namespace

// load() relies on this before splicing a prefix into source text. For "a.b" the reader stops at
// position 1 of 3, so the text is refused.
bool isPlainIdentifier(const std::string& text) {
    size_t pos = 0;
    std::string id;
    return readIdentifier(text, pos, id) && pos == text.size();
}

// Splits "a.b[0x1F]" into the members a, b and 31. An error midway returns a fresh path, dropping
// the members read so far.
BindingPath parseBindingPath(const std::string& key) {
    BindingPath path;
    size_t pos = 0;
    std::string member;
    if (!readIdentifier(key, pos, member)) return path;
    path.members.push_back(member);
    while (pos < key.size()) {
        if (key[pos] == '.') {
            ++pos;
            if (!readIdentifier(key, pos, member)) return BindingPath{};
        } else if (key[pos] == '[') {
            if (!readBracket(key, pos, member)) return BindingPath{};
        } else {
            return BindingPath{};
        }
        path.members.push_back(member);
    }
    path.valid = true;
    return path;
}

// On success the caller owns `function` and `self` and must free both; on failure neither is
// written. `self` is the object the function was found on, or the global object for a one-member
// key.
bool ScriptController::resolveBinding(const std::string& name, JSValue& function, JSValue& self) {
    if (!context) return false;
    auto it = handlerWrappers.find(name);
    // Malformed keys are cached too, so a bad binding is parsed once and then refused quickly.
    if (it == handlerWrappers.end()) it = handlerWrappers.emplace(name, parseBindingPath(name)).first;
    BindingPath& path = it->second;
    if (!path.valid) return false;
    if (path.atoms.empty()) {
        for (const std::string& m : path.members) {
            const JSAtom a = JS_NewAtomLen(context, m.data(), m.size());
            if (a == JS_ATOM_NULL) {  // out of memory: try again on the next message
                JS_FreeValue(context, JS_GetException(context));
                for (JSAtom made : path.atoms) JS_FreeAtom(context, made);
                path.atoms.clear();
                return false;
            }
            path.atoms.push_back(a);
        }
    }

    // Getters and proxies on the way run script code: the walk has a budget of its own, which
    // does not count towards the budget-overrun streak.
    const bool outermost = callDepth == 0;
    if (outermost) {
        deadline = guardNow() + kCallBudget;
        interrupted = false;
    }
    // The interrupt handler ignores script code while the depth is zero, so without this a getter
    // could run past the deadline.
    ++callDepth;
    JSValue holder = JS_GetGlobalObject(context);
    JSValue value = JS_UNDEFINED;
    bool ok = true;
    for (size_t i = 0; i < path.members.size(); ++i) {
        if (i > 0) {
            JS_FreeValue(context, holder);
            // The reference moves from `value` to `holder`; resetting `value` keeps the cleanup at
            // the end from freeing it twice.
            holder = value;
            value = JS_UNDEFINED;
            if (!JS_IsObject(holder)) {
                ok = false;
                break;
            }
        }
        value = JS_GetProperty(context, holder, path.atoms[i]);
        if (JS_IsException(value)) {
            JS_FreeValue(context, JS_GetException(context));
            value = JS_UNDEFINED;
            ok = false;
            break;
        }
    }
    --callDepth;
    // Only the outermost walk clears the flag. Inside a running call it belongs to that call's
    // leaveGuard().
    if (outermost) interrupted = false;
    if (ok && JS_IsFunction(context, value)) {
        function = value;
        self = holder;
        return true;
    }
    JS_FreeValue(context, value);
    JS_FreeValue(context, holder);
    return false;
}

} // namespace zol
