// Shared set-up of the library tests: a temporary data folder in ZOL_DATA_DIR (so the data
// folder and the temp-folder exclusion behave as in a portable install) and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sqlite3.h>

#include "tests/fixtures/audio_fixtures.h"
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

// Every row of `sql` run on the database file at `path` (UTF-8), each column followed by "|" and
// each row by a line feed; NULL columns read "NULL". "open failed" when the file cannot be opened.
inline std::string queryDatabase(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return "open failed";
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const unsigned char* t = sqlite3_column_text(s, c);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
                out += "|";
            }
            out += "\n";
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}
