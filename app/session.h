// Session recovery: the decks and the mixer kept in "sesion.json" in the data folder, so every
// start resumes where the last run left off, and whether that run ended cleanly. The App methods
// (App::saveSession, App::restoreSession) are declared in app/app.h and defined in
// app/session.cpp. UI thread only.
#pragma once

#include <string>

namespace zol {

// Seconds of the App clock between the periodic (unclean) saves.
constexpr double kSessionSaveInterval = 5.0;

// The warning shown at start when the previous run did not end cleanly.
extern const char* const kSessionRecoveredText;

// zol::dataDir + "/sesion.json" (the data folder is created as dataDir does).
std::wstring sessionPath();

// The most bytes "sesion.json" can hold (two decks' state); a longer file is damaged.
constexpr size_t kSessionFileLimit = size_t(1) << 20;

// Where a session file that could not be read is kept before the next save replaces it.
std::wstring damagedSessionCopyPath();

// Limits a restored value is held within; a non-finite value gives `fallback`.
float clampSessionValue(double value, float lo, float hi, float fallback);

} // namespace zol
