// Shared set-up of the stem tests: every separator gets its own XDG data folder (the engine root)
// and data folder (the stems folder), stand-in programs are written as executable scripts, and
// waits poll a condition with a generous limit instead of trusting the machine's speed.
// Test threads only.
#pragma once

#include "stems/stem_separator.h"
#include "tests/fixtures/audio_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zol::stemtest {

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
public:
    ~ScopedEnv() {
        for (const auto& [name, old] : saved) {
            if (old) setenv(name.c_str(), old->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name) {
        if (saved.count(name)) return;
        const char* v = std::getenv(name.c_str());
        saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved;
};

inline void writeScript(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool waitFor(const std::function<bool()>& condition, double seconds = 60.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

class StemTest : public ::testing::Test {
protected:
    fixtures::TempDir xdg;     // engine root's parent
    fixtures::TempDir data;    // ZOL_DATA_DIR: the stems folder's parent
    fixtures::TempDir work;    // sources, stand-in programs
    ScopedEnv env;
    std::unique_ptr<StemSeparator> sep;

    void SetUp() override {
        env.set("XDG_DATA_HOME", xdg.path);
        env.set("ZOL_DATA_DIR", data.path);
        for (const char* v : {"TORCH_HOME", "HF_HOME", "PYTHONIOENCODING", "PYTHONUTF8"}) env.unset(v);
    }
    void TearDown() override { sep.reset(); }

    std::string engineDir() const { return xdg.path + "/TaveloDJ/separador"; }
    std::string stemsDir() const { return data.path + "/stems"; }
    StemSeparator& make() {
        sep = std::make_unique<StemSeparator>();
        return *sep;
    }
};

} // namespace zol::stemtest
