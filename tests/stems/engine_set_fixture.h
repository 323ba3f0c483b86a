// Verified engine lists for tests, in the program's own form: a package list with one "#@" line
// per archive, a build back-end list and the dependencies, made from a table of archives (real
// files' digests, or stand-in digests for the stand-in interpreter). Test threads only.
#pragma once

#include "platform/sha256.h"
#include "stems/engine_lists.h"

#include <map>
#include <string>
#include <vector>

namespace zol::stemtest {

struct ListedArchive {
    std::string name;     // as in the requirement: "demucs"
    std::string version;
    std::string file;     // "demucs-1.0.tar.gz"
    std::string sha256;
};

// One requirement per name, in the order first seen, with every archive of that name.
inline std::string requirementsText(const std::vector<ListedArchive>& archives) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<ListedArchive>> by;
    for (const ListedArchive& a : archives) {
        if (!by.count(a.name)) order.push_back(a.name);
        by[a.name].push_back(a);
    }
    std::string out = "# lista de prueba\n";
    for (const std::string& n : order) {
        for (const ListedArchive& a : by[n]) out += "#@ " + a.file + " " + a.sha256 + "\n";
        out += n + "==" + by[n].front().version;
        for (const ListedArchive& a : by[n]) out += " \\\n    --hash=sha256:" + a.sha256;
        out += "\n";
    }
    return out;
}

// The engine's five root packages as pure wheels with stand-in digests, without dependencies:
// the smallest complete set.
inline std::vector<ListedArchive> standInRoots() {
    std::vector<ListedArchive> out;
    for (const char* n : {"torch", "torchaudio", "demucs", "soundfile", "numpy"})
        out.push_back({n, "1.0", std::string(n) + "-1.0-py3-none-any.whl", platform::sha256Hex(n)});
    return out;
}
inline std::string standInDependencies() {
    return "torch:\ntorchaudio: torch\ndemucs: torch torchaudio\nsoundfile:\nnumpy:\n";
}

} // namespace zol::stemtest
