// Shared set-up of the library tests: a temporary data folder in ZOL_DATA_DIR (so the data
// folder and the temp-folder exclusion behave as in a portable install) and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/fixtures/audio_fixtures.h"
#include "tests/fixtures/database_query.h"
#include "tests/fixtures/library_fixtures.h"

namespace zol::testing {

class LibraryTestBase : public ::testing::Test {
protected:
    void SetUp() override { setenv("ZOL_DATA_DIR", data.path.c_str(), 1); }
    void TearDown() override { unsetenv("ZOL_DATA_DIR"); }
    std::wstring put(const std::string& name, const fixtures::Bytes& bytes) {
        EXPECT_TRUE(fixtures::writeBytes(music.file(name), bytes));
        return music.wfile(name);
    }
    fixtures::TempDir data;
    fixtures::TempDir music;
};

} // namespace zol::testing
