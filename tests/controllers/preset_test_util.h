// Shared set-up of the controller preset tests: a fresh data folder (its "mandos" folder is the
// user preset folder), an optional extra folder named by ZOL_MANDOS_DIR, and file helpers.
#pragma once

#include "controllers/preset_files.h"
#include "tests/fixtures/audio_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace zol::test {

inline std::string collectionDir() { return std::string(ZOL_SOURCE_DIR) + "/.deps/controllers"; }

// Mappings of the embedded collection (its index also holds the scripts).
inline size_t embeddedMappingCount() {
    size_t n = 0;
    for (const auto& e : embeddedPresetIndex())
        if (e.first.ends_with(".midi.xml")) ++n;
    return n;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class PresetFolders : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZOL_DATA_DIR", data.path.c_str(), 1);
        unsetenv("ZOL_MANDOS_DIR");
    }
    void TearDown() override {
        unsetenv("ZOL_DATA_DIR");
        unsetenv("ZOL_MANDOS_DIR");
    }
    // The user preset folder, created on demand (the program never creates it).
    std::string userDir() {
        const std::string dir = data.path + "/mandos";
        ::mkdir(dir.c_str(), 0755);
        return dir;
    }
    void useExtraDir() { setenv("ZOL_MANDOS_DIR", extra.path.c_str(), 1); }
    void putUser(const std::string& name, const std::string& bytes) { writeBytes(userDir() + "/" + name, bytes); }
    void putExtra(const std::string& name, const std::string& bytes) { writeBytes(extra.path + "/" + name, bytes); }

    fixtures::TempDir data;
    fixtures::TempDir extra;
};

} // namespace zol::test
