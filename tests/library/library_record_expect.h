// Field-by-field comparison of two library records, for tests that read a record back from a
// real database file.
#pragma once

#include "app/text.h"
#include "library/library_types.h"

#include <gtest/gtest.h>

namespace zol::test {

// Every stored field of two records.
inline void expectSameRecord(const LibraryTrack& a, const LibraryTrack& b) {
    SCOPED_TRACE(wideToUtf8(a.path));
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.artist, b.artist);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.mtime, b.mtime);
    EXPECT_EQ(a.tagBpm, b.tagBpm);
    EXPECT_EQ(a.bpm, b.bpm);
    EXPECT_EQ(a.anchor, b.anchor);
    EXPECT_EQ(a.analyzed, b.analyzed);
    EXPECT_EQ(a.analysisVersion, b.analysisVersion);
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(a.cue, b.cue);
    EXPECT_EQ(a.hotCues, b.hotCues);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.keyAnalyzed, b.keyAnalyzed);
    EXPECT_EQ(a.keySource, b.keySource);
    EXPECT_EQ(a.cueMark, b.cueMark);
    EXPECT_EQ(a.cueNames, b.cueNames);
    EXPECT_EQ(a.genre, b.genre);
    EXPECT_EQ(a.rating, b.rating);
    EXPECT_EQ(a.tagsRead, b.tagsRead);
    EXPECT_EQ(a.playCount, b.playCount);
    EXPECT_EQ(a.lastPlayed, b.lastPlayed);
    EXPECT_EQ(a.firstSeen, b.firstSeen);
    EXPECT_EQ(a.fingerprint, b.fingerprint);
    EXPECT_EQ(a.review, b.review);
}

} // namespace zol::test
