/*
 * Parses the embedded text lists of pinned packages, dependencies and model digests, and works out
 * whether the packages can be installed completely on a given Python 3 minor. Package text is
 * first joined into logical lines, then parsed into requirements whose hashes and archives must
 * match one to one. The completeness check walks the dependency graph from the root packages over
 * that result, and walks the build list too when something reached has no wheel. Parsers report a
 * fault through an error string, which callers must look at before using the data. Nothing is
 * cached: each call parses its text again.
 */
#include "stems/engine_lists.h"

#include "stems/engine_lists_bytes.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace zol {

namespace {

// Only lower-case digits pass. Digests are later compared as plain strings, so one spelling per
// value is what makes equality reliable.
bool isHex(const std::string& s, size_t minLength, size_t maxLength) {
    if (s.size() < minLength || s.size() > maxLength) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
    return true;
}
bool isSha256Hex(const std::string& s) { return isHex(s, 64, 64); }

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// A name or version made only of the characters a package file name may hold.
bool plainToken(const std::string& s) {
    // The empty string is refused, so callers can use this test alone to catch a missing name or
    // an empty field between two dashes. Slashes, spaces, brackets and semicolons fail as well.
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != '+' && c != '!')
            return false;
    return true;
}

// "torch-2.5.1+cpu-cp311-cp311-linux_x86_64.whl" or "demucs-4.0.1.tar.gz" into its parts; the
// name comes back normalised. False for anything else.
bool parseArtifactFile(const std::string& file, std::string& name, std::string& version, EngineArtifact& a) {
    a.file = file;
    if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos) return false;
    if (endsWith(file, ".whl")) {
        std::vector<std::string> parts;
        std::stringstream in(file.substr(0, file.size() - 4));
        for (std::string p; std::getline(in, p, '-');) parts.push_back(p);
        // A wheel name has five fields, or six when an optional build tag follows the version. The
        // three compatibility tags are therefore counted from the end: in
        // "foo-1.0-1-py3-none-any.whl" the Python tag is parts[3], without the "1" it would be
        // parts[2].
        if (parts.size() != 5 && parts.size() != 6) return false;
        for (const std::string& p : parts)
            if (!plainToken(p)) return false;
        name = normalizePackageName(parts[0]);
        version = parts[1];
        a.source = false;
        a.python = parts[parts.size() - 3];
        a.abi = parts[parts.size() - 2];
        a.platform = parts[parts.size() - 1];
        return true;
    }
    std::string stem;
    if (endsWith(file, ".tar.gz")) stem = file.substr(0, file.size() - 7);
    else if (endsWith(file, ".zip")) stem = file.substr(0, file.size() - 4);
    else return false;
    // Source names may contain dashes themselves, so the last one separates the version:
    // "foo-bar-1.0" gives "foo-bar" and "1.0". A dash at either end leaves one half empty and is
    // refused.
    const size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= stem.size()) return false;
    if (!plainToken(stem.substr(0, dash)) || !plainToken(stem.substr(dash + 1))) return false;
    name = normalizePackageName(stem.substr(0, dash));
    version = stem.substr(dash + 1);
    a.source = true;
    return true;
}

struct LogicalLine {
    std::string text;
    int number = 0;  // first physical line, from 1
};

// The logical lines of a requirements file: continuations joined, comments cut; "#@" lines are
// kept whole (they are data), other comment lines dropped.
std::vector<LogicalLine> logicalLines(const std::string& text) {
    std::vector<LogicalLine> out;
    std::string current;
    int start = 0, number = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // An archive line counts as data only outside a continuation. After a trailing backslash,
        // a line starting with "#@" falls through and is cleared as a comment.
        if (current.empty() && line.rfind("#@", 0) == 0) {
            out.push_back({line, number});
            continue;
        }
        // Comments are cut before the backslash is looked for, so a backslash inside a comment
        // does not continue the line. A "#" within a word stays, since only one after a space
        // opens a comment.
        if (const size_t hash = line.find(" #"); hash != std::string::npos) line.resize(hash);
        if (!line.empty() && line[0] == '#') line.clear();
        const bool continued = !line.empty() && line.back() == '\\';
        if (continued) line.pop_back();
        if (current.empty()) start = number;
        // The added space keeps the words of joined lines apart. It also leaves current non-empty
        // after a line holding just a backslash, so the empty test above still tells whether a
        // continuation is open and start keeps the first line's number.
        current += line + " ";
        if (!continued) {
            out.push_back({current, start});
            current.clear();
        }
    }
    // Text that ends on a backslash never reaches the push inside the loop; its last logical line
    // is saved here.
    if (!trimmed(current).empty()) out.push_back({current, start});
    return out;
}

std::string lineError(int number, const std::string& what) {
    return "línea " + std::to_string(number) + ": " + what;
}

// "name: dep dep@3.12+" lines: each package's dependencies with the first Python minor they
// apply from (0: every Python).
struct Dependency {
    std::string name;
    int fromMinor = 0;
};
struct DependencyMap {
    std::map<std::string, std::vector<Dependency>> of;
    std::string error;
};

// Stops at the first fault and returns what was read so far along with the error, so the map is
// usable only when error is empty. A package listed twice, even in different spellings, is a
// fault.
DependencyMap parseDependencies(const std::string& text) {
    DependencyMap map;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        line = trimmed(line);
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        // A line without a colon gets an empty name, which plainToken refuses below; the substr
        // after the colon therefore never runs with npos.
        const std::string name = colon == std::string::npos ? "" : trimmed(line.substr(0, colon));
        if (!plainToken(name) || map.of.count(normalizePackageName(name))) {
            map.error = "lista de dependencias, " + lineError(number, "no se entiende «" + line + "»");
            return map;
        }
        std::vector<Dependency>& deps = map.of[normalizePackageName(name)];
        std::istringstream words(line.substr(colon + 1));
        for (std::string w; words >> w;) {
            Dependency d;
            if (const size_t at = w.find('@'); at != std::string::npos) {
                int major = 0, minor = 0;
                char plus = 0, extra = 0;
                // Exactly three conversions must succeed. "3.12+" yields 3, 12 and "+"; "3.12"
                // stops at two, and "3.12+x" also fills extra and gives four, so both are refused.
                if (std::sscanf(w.c_str() + at + 1, "%d.%d%c%c", &major, &minor, &plus, &extra) != 3 || major != 3 ||
                    plus != '+') {
                    map.error = "lista de dependencias, " + lineError(number, "marca de Python no válida «" + w + "»");
                    return map;
                }
                d.fromMinor = minor;
                w.resize(at);
            }
            if (!plainToken(w)) {
                map.error = "lista de dependencias, " + lineError(number, "nombre no válido «" + w + "»");
                return map;
            }
            d.name = normalizePackageName(w);
            deps.push_back(d);
        }
    }
    return map;
}

// Compares names as they are, so the caller passes a normalised one. The pointer refers into
// set.requirements and holds only while that vector is neither changed nor destroyed.
const EngineRequirement* findRequirement(const EngineRequirementSet& set, const std::string& name) {
    for (const EngineRequirement& r : set.requirements)
        if (r.name == name) return &r;
    return nullptr;
}

bool hasWheelFor(const EngineRequirement& r, int minor) {
    return std::any_of(r.artifacts.begin(), r.artifacts.end(),
                       [&](const EngineArtifact& a) { return !a.source && artifactServesPython(a, minor); });
}
// Source archives count for any Python here but not in hasWheelFor. A package that passes this
// test and fails that one has to be built.
bool hasArtifactFor(const EngineRequirement& r, int minor) {
    return std::any_of(r.artifacts.begin(), r.artifacts.end(),
                       [&](const EngineArtifact& a) { return artifactServesPython(a, minor); });
}

// Every package reached from `roots` on that Python; faults go to `problems`.
void walkClosure(const EngineRequirementSet& set, const DependencyMap& deps, const std::vector<std::string>& roots,
                 int minor, const std::string& listName, std::vector<std::string>& problems, bool& needsBuild) {
    std::vector<std::pair<std::string, std::string>> pending;  // package, who needs it
    for (const std::string& r : roots) pending.push_back({normalizePackageName(r), ""});
    std::set<std::string> seen;
    while (!pending.empty()) {
        const auto [name, parent] = pending.back();
        pending.pop_back();
        // Visiting each package once lets dependency cycles end and reports a fault once, naming
        // just the parent through which it was first popped.
        if (!seen.insert(name).second) continue;
        const std::string who = parent.empty() ? "" : " (dependencia de " + parent + ")";
        const EngineRequirement* r = findRequirement(set, name);
        if (!r) {
            problems.push_back("falta " + name + who + " en " + listName);
            continue;
        }
        // A package with a fault is not expanded, so problems among its own dependencies may stay
        // unreported until this one is solved.
        if (!hasArtifactFor(*r, minor)) {
            problems.push_back(name + "==" + r->version + " no tiene ningún archivo para Python 3." +
                               std::to_string(minor) + " en Linux x86_64");
            continue;
        }
        // The flag is only ever raised, never lowered; the caller must start it at false.
        if (!hasWheelFor(*r, minor)) needsBuild = true;
        const auto d = deps.of.find(name);
        if (d == deps.of.end()) {
            problems.push_back("faltan las dependencias de " + name + " en la lista de dependencias");
            continue;
        }
        for (const Dependency& dep : d->second)
            if (minor >= dep.fromMinor) pending.push_back({dep.name, name});
    }
}

} // namespace

// The byte count is passed explicitly, so the text needs no terminating zero. The same holds for
// the three functions below.
std::string embeddedEngineRequirements() {
    return std::string(reinterpret_cast<const char*>(kEngineRequirementsBytes), kEngineRequirementsBytesSize);
}
std::string embeddedEngineBuildRequirements() {
    return std::string(reinterpret_cast<const char*>(kEngineBuildRequirementsBytes), kEngineBuildRequirementsBytesSize);
}
std::string embeddedEngineDependencies() {
    return std::string(reinterpret_cast<const char*>(kEngineDependenciesBytes), kEngineDependenciesBytesSize);
}
std::string embeddedModelDigests() {
    return std::string(reinterpret_cast<const char*>(kEngineModelsBytes), kEngineModelsBytesSize);
}

// A separator is only remembered, and written as one dash when an ordinary character follows. Runs
// thus collapse and those at the ends vanish: "_Foo.-Bar_" becomes "foo-bar".
std::string normalizePackageName(const std::string& name) {
    std::string out;
    bool separator = false;
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.') {
            separator = true;
            continue;
        }
        if (separator && !out.empty()) out += '-';
        separator = false;
        out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Archive lines are set aside while reading and matched once all requirements are known, so a "#@"
// line may stand before or after its package. Hashes and archives are then checked in both
// directions.
EngineRequirementSet parseEngineRequirements(const std::string& text) {
    EngineRequirementSet set;
    std::vector<std::pair<EngineArtifact, std::pair<std::string, std::string>>> artifacts;  // with name, version
    std::vector<int> artifactLines;
    // Clearing the requirements means a faulty list yields none at all, so a caller that ignores
    // error cannot go on with half a list.
    auto fail = [&](int number, const std::string& what) {
        set.error = lineError(number, what);
        set.requirements.clear();
        return set;
    };
    for (const LogicalLine& line : logicalLines(text)) {
        std::istringstream words(line.text);
        std::string first;
        if (!(words >> first)) continue;
        if (first == "#@") {
            std::string file, sha, extra;
            if (!(words >> file >> sha) || (words >> extra) || !isSha256Hex(sha))
                return fail(line.number, "línea «#@» mal formada");
            EngineArtifact a;
            std::string name, version;
            if (!parseArtifactFile(file, name, version, a))
                return fail(line.number, "nombre de archivo no válido «" + file + "»");
            a.sha256 = sha;
            artifacts.push_back({a, {name, version}});
            artifactLines.push_back(line.number);
            continue;
        }
        if (first[0] == '-') return fail(line.number, "opción no admitida «" + first + "»");
        const size_t pin = first.find("==");
        // For "numpy==1.26.4" pin is 5, leaving "numpy" and "1.26.4". A third "=", extras in
        // brackets or a semicolon would end up in one of the halves and fail plainToken.
        if (pin == std::string::npos || pin == 0 || pin + 2 >= first.size() || !plainToken(first.substr(0, pin)) ||
            !plainToken(first.substr(pin + 2)))
            return fail(line.number, "«" + first + "» no está fijado con «==»");
        EngineRequirement r;
        r.name = normalizePackageName(first.substr(0, pin));
        r.version = first.substr(pin + 2);
        for (std::string w; words >> w;) {
            // The prefix "--hash=sha256:" is 14 characters long, hence the offset of the digest.
            // Any other word after the pin, such as an environment marker, makes the list invalid.
            if (w.rfind("--hash=sha256:", 0) != 0 || !isSha256Hex(w.substr(14)))
                return fail(line.number, "«" + w + "» no es una huella SHA-256");
            r.hashes.push_back(w.substr(14));
        }
        if (r.hashes.empty()) return fail(line.number, r.name + " no tiene ninguna huella");
        // Names are normalised by now, so "Foo_Bar" and "foo-bar" count as the same package.
        if (findRequirement(set, r.name)) return fail(line.number, r.name + " aparece dos veces");
        set.requirements.push_back(std::move(r));
    }
    for (size_t k = 0; k < artifacts.size(); ++k) {
        const auto& [a, nv] = artifacts[k];
        // Pointing into the vector is fine at this stage because no requirement is added any more.
        EngineRequirement* r = nullptr;
        for (EngineRequirement& q : set.requirements)
            if (q.name == nv.first) r = &q;
        // Versions are compared as text: an archive of "1.0" does not match a pin of "1.0.0", and
        // a suffix like "+cpu" must appear in both.
        if (!r || r->version != nv.second)
            return fail(artifactLines[k], "«" + a.file + "» no corresponde a ningún paquete de la lista");
        if (std::find(r->hashes.begin(), r->hashes.end(), a.sha256) == r->hashes.end())
            return fail(artifactLines[k], "la huella de «" + a.file + "» no está entre las de " + r->name);
        r->artifacts.push_back(a);
    }
    // The other direction: a hash without an archive line would allow a file whose Python and
    // platform are unknown to the completeness check.
    for (const EngineRequirement& r : set.requirements)
        for (const std::string& h : r.hashes)
            if (std::none_of(r.artifacts.begin(), r.artifacts.end(),
                             [&](const EngineArtifact& a) { return a.sha256 == h; })) {
                set.error = "la huella " + h + " de " + r.name + " no tiene su línea «#@»";
                set.requirements.clear();
                return set;
            }
    return set;
}

bool requirementsAreVerified(const std::string& text) {
    const EngineRequirementSet set = parseEngineRequirements(text);
    // Blank text parses without error, so the second condition is what refuses it.
    return set.error.empty() && !set.requirements.empty();
}

// All three wheel tags must fit. Python and platform may each hold several values joined by dots,
// of which one match is enough, while the ABI is compared whole. With "abi3" the tag is a minimum:
// "cp38" serves minor 11 because 8 <= 11, but "cp312" does not.
bool artifactServesPython(const EngineArtifact& a, int minor) {
    if (a.source) return true;
    const std::string cp = "cp3" + std::to_string(minor);
    bool python = false;
    std::stringstream tags(a.python);
    for (std::string t; std::getline(tags, t, '.');) {
        if (t == "py3" || t == "py3" + std::to_string(minor) || t == cp) python = true;
        // A stable-ABI wheel serves its own Python and every later one.
        if (a.abi == "abi3" && t.rfind("cp3", 0) == 0 && t.size() > 3 && std::atoi(t.c_str() + 3) <= minor)
            python = true;
    }
    if (!python) return false;
    if (a.abi != "none" && a.abi != "abi3" && a.abi != cp) return false;
    if (a.platform == "any") return true;
    std::stringstream plats(a.platform);
    // Other Linux families, such as musllinux, match neither form and are refused.
    for (std::string p; std::getline(plats, p, '.');)
        if (p == "linux_x86_64" || (p.rfind("manylinux", 0) == 0 && endsWith(p, "_x86_64"))) return true;
    return false;
}

std::vector<std::string> engineSetProblems(const std::string& requirements, const std::string& buildRequirements,
                                           const std::string& dependencies, int minor) {
    std::vector<std::string> problems;
    const EngineRequirementSet set = parseEngineRequirements(requirements);
    const EngineRequirementSet build = parseEngineRequirements(buildRequirements);
    const DependencyMap deps = parseDependencies(dependencies);
    if (!set.error.empty()) problems.push_back("lista de paquetes, " + set.error);
    if (!build.error.empty()) problems.push_back("lista de construcción, " + build.error);
    if (!deps.error.empty()) problems.push_back(deps.error);
    // Faulty lists come back empty, so walking them would bury the real cause under a
    // missing-package message for each root.
    if (!problems.empty()) return problems;
    if (set.requirements.empty()) {
        problems.push_back("la lista de paquetes está vacía");
        return problems;
    }
    bool needsBuild = false;
    walkClosure(set, deps, enginePackageRoots(), minor, "la lista de paquetes", problems, needsBuild);
    // The build list's contents matter only when some reached package lacks a wheel, though a
    // syntax error in it has already been reported above.
    if (needsBuild) {
        if (build.requirements.empty()) problems.push_back("la lista de construcción está vacía");
        // Every package of the build list serves as a root, so each one is checked, and its
        // dependencies must be found in that same list.
        std::vector<std::string> backEnd;
        for (const EngineRequirement& r : build.requirements) backEnd.push_back(r.name);
        bool buildNeedsBuild = false;
        walkClosure(build, deps, backEnd, minor, "la lista de construcción", problems, buildNeedsBuild);
        // A back-end available only as source would itself need a back-end first, so wheels are
        // required here.
        if (buildNeedsBuild) problems.push_back("la lista de construcción debe tener ruedas para todos sus paquetes");
        // A package may be in both lists, but only at one version.
        for (const EngineRequirement& b : build.requirements)
            if (const EngineRequirement* r = findRequirement(set, b.name); r && r->version != b.version)
                problems.push_back(b.name + " está en las dos listas con versiones distintas");
    }
    return problems;
}

std::vector<int> engineSetPythons(const std::string& requirements, const std::string& buildRequirements,
                                  const std::string& dependencies) {
    std::vector<int> out;
    // Every minor gets the full check, parsing included, and the result comes out in ascending
    // order.
    for (int minor = 10; minor <= 13; ++minor)
        if (engineSetProblems(requirements, buildRequirements, dependencies, minor).empty()) out.push_back(minor);
    return out;
}

std::set<std::string> sourceOnlyPackages(const std::string& requirements, int minor) {
    std::set<std::string> out;
    // A list that fails to parse has no requirements, so the result is empty, just as when every
    // package has a wheel; check the list beforehand to tell them apart.
    for (const EngineRequirement& r : parseEngineRequirements(requirements).requirements)
        if (!hasWheelFor(r, minor)) out.insert(r.name);
    return out;
}

std::vector<ModelFileDigest> parseModelDigests(const std::string& text) {
    std::vector<ModelFileDigest> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
        std::istringstream words(line);
        ModelFileDigest d;
        std::string extra;
        if (!(words >> d.model >> d.file >> d.sha256) || (words >> extra)) continue;
        // The file must be a bare name: slashes fail plainToken, and ".." is refused separately
        // because dots are allowed there.
        if (!isHex(d.sha256, 8, 64) || !plainToken(d.file) || d.file.find("..") != std::string::npos) continue;
        out.push_back(std::move(d));
    }
    return out;
}

bool modelDigestsComplete(const std::string& text, const std::vector<std::string>& models) {
    std::istringstream in(text);
    std::string line;
    int wellFormed = 0;
    while (std::getline(in, line)) {
        if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
        // The parser silently skips bad lines, so each line is parsed alone: an empty result for a
        // line that is neither blank nor a comment marks it as malformed.
        if (parseModelDigests(line).empty()) return false;  // a damaged line: nothing is trusted
        ++wellFormed;
    }
    const std::vector<ModelFileDigest> digests = parseModelDigests(text);
    for (const std::string& m : models)
        if (std::none_of(digests.begin(), digests.end(), [&](const ModelFileDigest& d) { return d.model == m; }))
            return false;
    // With no models asked for, the loop above accepts anything; the count still refuses a text
    // without entries.
    return wellFormed > 0;
}

} // namespace zol
