// The window "Programador de eventos": the scheduler's events as an editable table with a button
// that adds one five minutes ahead. App::drawScheduler (declared in app/app.h) draws it while
// App::showScheduler is set; every edit is saved at once. UI thread only, inside a Dear ImGui frame.
#pragma once

namespace zol {

extern const char* const kSchedulerWindowTitle;

// The window's size at an interface scale of 1, in pixels.
constexpr float kSchedulerWindowWidth = 620.0f;
constexpr float kSchedulerWindowHeight = 420.0f;

} // namespace zol
