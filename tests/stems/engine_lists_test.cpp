// The verified engine lists as the program reads them: the committed set parses and says what it
// still lacks, the completeness check fails on an empty or comment-only list and on every
// generated gap (a package, a dependency line, the archive for one Python, the build back-end),
// damaged lists are refused as a whole, wheel tags serve the right Pythons, and the models' list
// takes whole digests or the published prefix.
#include "tests/stems/engine_set_fixture.h"

#include "stems/engine_lists.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zol::stemtest {
namespace {

// Looks for a part of a message, so a test depends on the words that name the gap and not on the
// whole list or its order.
bool mentions(const std::vector<std::string>& problems, const std::string& part) {
    return std::any_of(problems.begin(), problems.end(),
                       [&](const std::string& p) { return p.find(part) != std::string::npos; });
}

// One problem per line, used only to print the list when a check fails.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST(EngineLists, TheCommittedSetIsWellFormedAndNamesWhatItStillLacks) {
    const std::string req = embeddedEngineRequirements();
    // An empty error means that the whole text was accepted; on any error the parser returns no
    // requirements at all.
    const EngineRequirementSet set = parseEngineRequirements(req);
    ASSERT_EQ(set.error, "");
    ASSERT_FALSE(set.requirements.empty());
    for (const EngineRequirement& r : set.requirements) {
        EXPECT_FALSE(r.hashes.empty()) << r.name;
        // Each accepted hash must come with its own "#@" line naming the archive it belongs to,
        // otherwise nobody could tell which Python that hash serves.
        EXPECT_EQ(r.artifacts.size(), r.hashes.size()) << r.name;
    }
    // The build list may be empty and still parse: being well formed and being complete are
    // separate questions.
    EXPECT_EQ(parseEngineRequirements(embeddedEngineBuildRequirements()).error, "");
    // Not complete for any Python yet: the installer refuses, naming the gaps.
    for (int minor = 10; minor <= 13; ++minor) {
        // The gaps are worked out per Python minor version, since an archive or a dependency may
        // apply to some versions only.
        const std::vector<std::string> problems =
            engineSetProblems(req, embeddedEngineBuildRequirements(), embeddedEngineDependencies(), minor);
        EXPECT_TRUE(mentions(problems, "falta torchaudio")) << joined(problems);
    }
    // Follows from the loop above: a Python is offered only when its problem list is empty.
    EXPECT_TRUE(engineSetPythons(req, embeddedEngineBuildRequirements(), embeddedEngineDependencies()).empty());
    // 3.11 is looked at in detail: packages missing outright, one missing only because torch
    // depends on it, and the empty build list.
    const std::vector<std::string> p311 =
        engineSetProblems(req, embeddedEngineBuildRequirements(), embeddedEngineDependencies(), 11);
    for (const char* gap : {"falta dora-search", "falta networkx (dependencia de torch)", "falta soundfile",
                            "falta numpy", "la lista de construcción está vacía"})
        EXPECT_TRUE(mentions(p311, gap)) << gap << "\n" << joined(p311);
    // torch's Python 3.13 wheel is not in the set: on 3.13 torch itself has no archive.
    EXPECT_TRUE(mentions(engineSetProblems(req, embeddedEngineBuildRequirements(), embeddedEngineDependencies(), 13),
                         "torch==2.5.1+cpu no tiene ningún archivo para Python 3.13"));
    // Every model the installer fetches has its line.
    EXPECT_TRUE(modelDigestsComplete(embeddedModelDigests(), {"htdemucs_6s", "htdemucs"}));
    // Every package of the set has its dependency line.
    for (const EngineRequirement& r : set.requirements)
        EXPECT_FALSE(mentions(engineSetProblems(req, "", embeddedEngineDependencies(), 11),
                              "faltan las dependencias de " + r.name))
            << r.name;
}

TEST(EngineLists, AnEmptyOrCommentOnlyListIsNeverComplete) {
    // Ordinary comments start with "#" alone, while "#@" lines carry data. A file with only the
    // former parses without error, so completeness has to be checked apart from syntax.
    const std::string oldEmpty = "# The stem engine's Python packages, installed with\n#   pip install ...\n#\n";
    for (const std::string& text : {std::string(), oldEmpty, std::string("\n\n")}) {
        EXPECT_FALSE(requirementsAreVerified(text));
        EXPECT_FALSE(engineSetProblems(text, "", standInDependencies(), 11).empty());
    }
}

TEST(EngineLists, AStandInSetIsCompleteAndEveryGeneratedGapIsNamed) {
    const std::vector<ListedArchive> roots = standInRoots();
    const std::string deps = standInDependencies();
    // The untouched set must have no problems, or the gaps found below could have been there from
    // the start.
    ASSERT_TRUE(engineSetProblems(requirementsText(roots), "", deps, 11).empty());
    EXPECT_EQ(engineSetPythons(requirementsText(roots), "", deps), (std::vector<int>{10, 11, 12, 13}));
    // Each package left out in turn.
    for (size_t k = 0; k < roots.size(); ++k) {
        std::vector<ListedArchive> less = roots;
        // Work on a copy with a single package removed, so the message can only come from that
        // package.
        less.erase(less.begin() + long(k));
        EXPECT_TRUE(mentions(engineSetProblems(requirementsText(less), "", deps, 11), "falta " + roots[k].name))
            << roots[k].name;
    }
    // Each dependency line left out in turn.
    for (const ListedArchive& a : roots) {
        std::string d = deps;
        const size_t at = d.find(a.name + ":");
        // Erases from the name up to and including its line break; the + 1 takes the break along,
        // so no blank line stays behind.
        d.erase(at, d.find('\n', at) - at + 1);
        EXPECT_TRUE(mentions(engineSetProblems(requirementsText(roots), "", d, 11), "faltan las dependencias de " + a.name))
            << a.name;
    }
    // A dependency the metadata names but the set lacks, for every Python or from 3.12 on.
    const std::string more = deps + "extra:\n";
    // "extra" gets its own dependency line first. The only thing then missing is the package
    // itself, and the message must also say who needs it.
    std::string withDep = more;
    // 10 is the length of "soundfile:", so the dependency goes right after the colon and the rest
    // of the line is kept.
    withDep.replace(withDep.find("soundfile:"), 10, "soundfile: extra");
    EXPECT_TRUE(mentions(engineSetProblems(requirementsText(roots), "", withDep, 10), "falta extra (dependencia de soundfile)"));
    std::string later = more;
    // "@3.12+" limits the dependency to 3.12 and later: the same text is complete for 3.11 and has
    // a gap for 3.12.
    later.replace(later.find("soundfile:"), 10, "soundfile: extra@3.12+");
    EXPECT_TRUE(engineSetProblems(requirementsText(roots), "", later, 11).empty());
    EXPECT_TRUE(mentions(engineSetProblems(requirementsText(roots), "", later, 12), "falta extra"));
    // Wheels for one Python only serve that Python.
    std::vector<ListedArchive> cp = roots;
    // With torch tied to cp311, one package is enough to rule out the other three versions for the
    // whole set.
    cp[0].file = "torch-1.0-cp311-cp311-manylinux_2_17_x86_64.manylinux2014_x86_64.whl";
    EXPECT_EQ(engineSetPythons(requirementsText(cp), "", deps), (std::vector<int>{11}));
    // A source archive needs the build back-end, which must be complete and made of wheels.
    std::vector<ListedArchive> src = roots;
    // Turning demucs into a source archive makes the build list necessary; with wheels alone it
    // could stay empty.
    src[2].file = "demucs-1.0.tar.gz";
    EXPECT_TRUE(mentions(engineSetProblems(requirementsText(src), "", deps, 11), "la lista de construcción está vacía"));
    // The three steps that follow add what is needed in turn: no back-end at all, a back-end
    // without its dependency line, and then both, which is complete.
    const std::string backEnd = requirementsText({{"setuptools", "70.0", "setuptools-70.0-py3-none-any.whl",
                                                   platform::sha256Hex("s")}});
    EXPECT_TRUE(mentions(engineSetProblems(requirementsText(src), backEnd, deps, 11), "faltan las dependencias de setuptools"));
    EXPECT_TRUE(engineSetProblems(requirementsText(src), backEnd, deps + "setuptools:\n", 11).empty());
    // A back-end that is itself a source archive would need another back-end to build it, so only
    // wheels are accepted there.
    const std::string sourceBackEnd =
        requirementsText({{"setuptools", "70.0", "setuptools-70.0.tar.gz", platform::sha256Hex("s")}});
    EXPECT_TRUE(mentions(engineSetProblems(requirementsText(src), sourceBackEnd, deps + "setuptools:\n", 11), "ruedas"));
    EXPECT_EQ(sourceOnlyPackages(requirementsText(src), 11), (std::set<std::string>{"demucs"}));
    // A package with both a wheel for 3.12 and a source archive is built from source elsewhere.
    std::vector<ListedArchive> both = roots;
    // The new entry goes at the end, so index 4 is still the first numpy archive, which the next
    // line ties to 3.12.
    both.push_back({"numpy", "1.0", "numpy-1.0.tar.gz", platform::sha256Hex("numpy-src")});
    both[4].file = "numpy-1.0-cp312-cp312-manylinux_2_17_x86_64.whl";
    // Whether a package is built from source depends on the Python: 3.11 has only numpy's source
    // archive, while 3.12 has the wheel and builds nothing.
    EXPECT_EQ(sourceOnlyPackages(requirementsText(both), 11), (std::set<std::string>{"numpy"}));
    EXPECT_TRUE(sourceOnlyPackages(requirementsText(both), 12).empty());
}

TEST(EngineLists, DamagedListsAreRefusedAsAWhole) {
    const std::string good = requirementsText(standInRoots());
    // Well formed as a SHA-256 digest, so the cases that use it whole fail for the reason they
    // name and not for the digest's shape.
    const std::string h = std::string(64, 'a');
    struct Case {
        std::string text, error;
    };
    // Each text is the good set followed by one bad line, and each expects its own message. That
    // shows which rule refused it: an option, an unpinned version, a missing or malformed hash, a
    // wrong archive line or a repeated package.
    const std::vector<Case> cases = {
        {good + "--index-url http://x/simple\n", "opción no admitida"},
        {good + "-e .\n", "opción no admitida"},
        {good + "otro>=1 --hash=sha256:" + h + "\n", "no está fijado"},
        {good + "otro==1\n", "ninguna huella"},
        {good + "otro==1 --hash=md5:" + h + "\n", "no es una huella"},
        {good + "otro==1 --hash=sha256:" + h.substr(1) + "\n", "no es una huella"},
        {good + "otro==1 --hash=sha256:" + h + "\n", "no tiene su línea"},
        {good + "#@ otro-1-py3-none-any.whl " + h + "\n", "no corresponde"},
        {good + "#@ torch-2.0-py3-none-any.whl " + h + "\n", "no corresponde"},
        {good + "#@ torch-1.0-py3-none-any.whl " + h + "\n", "no está entre"},
        {good + "#@ ../torch-1.0-py3-none-any.whl " + h + "\n", "nombre de archivo"},
        {good + "#@ torch-1.0.exe " + h + "\n", "nombre de archivo"},
        {good + "#@ torch-1.0-py3-none-any.whl\n", "mal formada"},
        {good + "torch==1.0 --hash=sha256:" + platform::sha256Hex("torch") + "\n", "dos veces"},
    };
    for (const Case& c : cases) {
        const EngineRequirementSet set = parseEngineRequirements(c.text);
        EXPECT_NE(set.error.find(c.error), std::string::npos) << c.text << "\n-> " << set.error;
        // The valid lines before the bad one are dropped as well, so a caller that forgets to look
        // at the error cannot install half a list.
        EXPECT_TRUE(set.requirements.empty());
        EXPECT_FALSE(requirementsAreVerified(c.text));
        EXPECT_FALSE(engineSetProblems(c.text, "", standInDependencies(), 11).empty());
    }
    // Every single digit of every digest changed in the "#@" line alone breaks the match.
    for (size_t pos = good.find("#@ "); pos != std::string::npos; pos = good.find("#@ ", pos + 1)) {
        std::string bad = good;
        // The last character before the line break is the final digit of the digest.
        const size_t digit = bad.find('\n', pos) - 1;
        // The new digit always differs and is still valid hexadecimal, so the refusal comes from
        // the mismatch with the requirement's hash and not from the format.
        bad[digit] = bad[digit] == '0' ? '1' : '0';
        EXPECT_NE(parseEngineRequirements(bad).error, "") << bad.substr(pos, 80);
    }
    // A damaged dependency list is refused too.
    EXPECT_FALSE(engineSetProblems(good, "", standInDependencies() + "sin dos puntos\n", 11).empty());
    EXPECT_FALSE(engineSetProblems(good, "", standInDependencies() + "x: y@2.7+\n", 11).empty());
}

TEST(EngineLists, WheelTagsServeTheirPythons) {
    struct Case {
        std::string file;
        std::vector<int> minors;
    };
    // Expected results for Linux on x86_64. A cp311 wheel serves 3.11 alone, but with abi3 it
    // serves 3.11 and later. Wheels for Windows, macOS or aarch64 serve none, and a source archive
    // serves all four versions.
    const std::vector<Case> cases = {
        {"a-1-py3-none-any.whl", {10, 11, 12, 13}},
        {"a-1-py2.py3-none-any.whl", {10, 11, 12, 13}},
        {"a-1-py2.py3-none-manylinux_2_31_x86_64.whl", {10, 11, 12, 13}},
        {"a-1-cp311-cp311-linux_x86_64.whl", {11}},
        {"a-1-cp312-cp312-manylinux_2_17_x86_64.manylinux2014_x86_64.whl", {12}},
        {"a-1-cp311-abi3-manylinux_2_17_x86_64.whl", {11, 12, 13}},
        {"a-1-cp311-cp311-win_amd64.whl", {}},
        {"a-1-cp311-cp311-manylinux_2_17_aarch64.whl", {}},
        {"a-1-cp311-cp311-macosx_11_0_arm64.whl", {}},
        {"a-1-py3-none-win_amd64.whl", {}},
        {"a-1.tar.gz", {10, 11, 12, 13}},
    };
    for (const Case& c : cases) {
        // A minimal list for the file under test: its "#@" line and the requirement with the same
        // digest, without which the parser would refuse the text.
        const std::string text = "#@ " + c.file + " " + std::string(64, 'a') + "\na==1 --hash=sha256:" + std::string(64, 'a') + "\n";
        const EngineRequirementSet set = parseEngineRequirements(text);
        ASSERT_EQ(set.error, "") << c.file;
        std::vector<int> served;
        // An archive that serves no Python still parses; it is only left out when versions are
        // matched.
        for (int m = 10; m <= 13; ++m)
            if (artifactServesPython(set.requirements.at(0).artifacts.at(0), m)) served.push_back(m);
        EXPECT_EQ(served, c.minors) << c.file;
    }
    // Names are compared in lower case with any run of "-", "_" or "." turned into a single dash,
    // so "Dora_Search" and "dora-search" are the same package and "__" does not leave two dashes.
    EXPECT_EQ(normalizePackageName("Dora_Search"), "dora-search");
    EXPECT_EQ(normalizePackageName("antlr4.python3__runtime"), "antlr4-python3-runtime");
}

TEST(EngineLists, ModelDigestsTakeWholeDigestsOrThePublishedPrefix) {
    const std::string whole = std::string(64, 'a');
    // The second model carries only eight digits, the same ones that end its file name; the first
    // carries all 64.
    const std::string text = "# c\nhtdemucs 955717e8-8726e21a.th " + whole + "\nhtdemucs_6s 5c90dfd2-34c22ccb.th 34c22ccb\n";
    const std::vector<ModelFileDigest> d = parseModelDigests(text);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].sha256, whole);
    // The prefix is kept as given, not padded, so whoever compares it has to compare only that
    // many digits.
    EXPECT_EQ(d[1].sha256, "34c22ccb");
    EXPECT_TRUE(modelDigestsComplete(text, {"htdemucs", "htdemucs_6s"}));
    // Every requested model must have a line; one unknown name makes the list incomplete.
    EXPECT_FALSE(modelDigestsComplete(text, {"htdemucs", "htdemucs_6s", "otro"}));
    // In order: a prefix one digit short, upper-case digits, a file name that leaves its folder,
    // no digest, and a surplus word.
    for (const std::string& bad : {std::string("htdemucs a.th 1234567\n"), std::string("htdemucs a.th ABCDEF12\n"),
                                   std::string("htdemucs ../a.th " + whole + "\n"), std::string("htdemucs a.th\n"),
                                   std::string("htdemucs a.th " + whole + " sobra\n")}) {
        EXPECT_TRUE(parseModelDigests(bad).empty()) << bad;
        // A bad line spoils the good ones around it, so a damaged file cannot pass on the models
        // that still read well.
        EXPECT_FALSE(modelDigestsComplete(text + bad, {"htdemucs", "htdemucs_6s"})) << bad;
    }
    // With no models listed the answer is no, the same as for a file that holds only comments.
    EXPECT_FALSE(modelDigestsComplete("", {"htdemucs"}));
    EXPECT_FALSE(modelDigestsComplete("# solo comentarios\n", {"htdemucs"}));
}

} // namespace
} // namespace zol::stemtest
