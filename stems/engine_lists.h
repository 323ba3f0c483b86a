// The verified lists the engine install goes by, carried inside the program:
// - the package set (engine_requirements.txt): every Python package of the engine pinned with
//   "==" and followed by the SHA-256 of each archive allowed for it, each archive also named on a
//   "#@ <file name> <sha256>" line so that the set says which Pythons it serves;
// - the build back-end (engine_build_requirements.txt), the same form, installed first so that
//   the packages published only as source archives build without fetching anything else;
// - the packages' dependencies as their metadata names them (engine_dependencies.txt);
// - the published SHA-256 of each model's weight files (engine_models.txt).
// Pure functions: any thread.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace zol {

struct ModelFileDigest {
    std::string model;   // "htdemucs"
    std::string file;    // name inside the model cache's hub/checkpoints folder
    std::string sha256;  // the whole SHA-256 (64 digits) or the publisher's prefix of it (8 to 63)
};

// One archive of a requirement: what the "#@" line names.
struct EngineArtifact {
    std::string file;     // "torch-2.5.1+cpu-cp311-cp311-linux_x86_64.whl"
    std::string sha256;
    bool source = false;  // a source archive (.tar.gz, .zip), built on install
    std::string python;   // wheels: the Python tag ("cp311", "py3", "py2.py3"); empty for sources
    std::string abi;      // wheels: "cp311", "abi3", "none"
    std::string platform; // wheels: "linux_x86_64", "manylinux_2_17_x86_64.manylinux2014_x86_64", "any"
};

struct EngineRequirement {
    std::string name;     // normalised: lower case, runs of "-", "_", "." as one "-"
    std::string version;
    std::vector<std::string> hashes;
    std::vector<EngineArtifact> artifacts;
};

// A parsed package list; `error` (Spanish, for the log) is set when the text is not a list the
// installer may hand to pip: any line other than comments, "#@" lines and "name==version" with
// "--hash=sha256:" hashes (continuation lines joined), a hash without its "#@" line or the other
// way round, an archive whose file name does not match its requirement, a name twice.
struct EngineRequirementSet {
    std::vector<EngineRequirement> requirements;
    std::string error;
};

std::string embeddedEngineRequirements();
std::string embeddedEngineBuildRequirements();
std::string embeddedEngineDependencies();
std::string embeddedModelDigests();

std::string normalizePackageName(const std::string& name);
EngineRequirementSet parseEngineRequirements(const std::string& text);

// Whether `text` is a well-formed package list with at least one requirement.
bool requirementsAreVerified(const std::string& text);

// Whether an archive can be installed on CPython 3.`minor` for Linux x86_64.
bool artifactServesPython(const EngineArtifact& artifact, int minor);

// The packages the engine imports itself: every other one must be reached through dependencies.
inline const std::vector<std::string>& enginePackageRoots() {
    static const std::vector<std::string> roots = {"torch", "torchaudio", "demucs", "soundfile", "numpy"};
    return roots;
}

// What keeps the lists from installing the engine on CPython 3.`minor`, one Spanish line per
// fault (empty: complete). Every package reached from the roots through `dependencies` (lines
// "name: dep dep@3.12+ …", a dependency marked "@3.N+" only from Python 3.N) must have its own
// dependency line and a requirement with an archive for that Python; a package with only source
// archives needs the build back-end list, which must itself be complete and made of wheels.
std::vector<std::string> engineSetProblems(const std::string& requirements, const std::string& buildRequirements,
                                           const std::string& dependencies, int minor);

// The Python minors 10 to 13 the lists install on completely.
std::vector<int> engineSetPythons(const std::string& requirements, const std::string& buildRequirements,
                                  const std::string& dependencies);

// The requirements that have no wheel for CPython 3.`minor`: pip must build exactly these.
std::set<std::string> sourceOnlyPackages(const std::string& requirements, int minor);

// The lines "<model> <file> <hex>" of `text` (comments and malformed lines skipped).
std::vector<ModelFileDigest> parseModelDigests(const std::string& text);
// Whether `text` holds at least one well-formed line for each model and no malformed line.
bool modelDigestsComplete(const std::string& text, const std::vector<std::string>& models);

} // namespace zol
