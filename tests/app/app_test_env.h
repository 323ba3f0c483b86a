// Helpers of the shell's tests: temporary folders and environment variables restored afterwards.
#pragma once

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/background_writer.h"

namespace zol::test {

inline std::string makeTempDir(const char* prefix = "zol_app") {
    std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
    const char* d = mkdtemp(tmpl.data());
    return d ? std::string(d) : std::string();
}

struct EnvGuard {
    std::string name;
    std::optional<std::string> old;
    explicit EnvGuard(const char* n) : name(n) {
        if (const char* v = std::getenv(n)) old = v;
    }
    ~EnvGuard() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
    void set(const std::string& v) const { setenv(name.c_str(), v.c_str(), 1); }
    void unset() const { unsetenv(name.c_str()); }
};

// Both helpers first wait for the program's background file writes, so a test reads what the
// code under test saved.
inline std::string readFile(const std::string& path) {
    platform::flushBackgroundWrites();
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    platform::flushBackgroundWrites();
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace zol::test
