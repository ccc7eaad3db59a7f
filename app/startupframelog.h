#pragma once

class QQuickWindow;

namespace VelmoApp {

struct GlobalObjects;

// With VELMO_LOG_STARTUP_FRAMES=1 in the environment, the program writes the moments of
// its start-up to standard error, each as "VelmoLernen <moment> at <ms>", where <ms> is
// the system's monotonic clock (CLOCK_MONOTONIC) in milliseconds: the start-up benchmark
// (bench/startup) reads its own clock when it starts the process and takes the
// difference. Off by default; nothing else uses it.
bool startupLogEnabled();

// One moment, written when it is reached (no-op unless enabled).
void logStartupPhase(const char *phase);

// The moments the window and the global objects reach, once each: "signed in" (the
// stored user taken from the user file), "store loaded" (the shelf's products read),
// "shelf models filled" (everything the sign-in set off is done), "cards created" (the
// first scene synchronised after the shelf was filled, with no QML object still being
// made), "first frame" (the window's first frame on screen) and "shelf drawn, N
// products" (the first frame on screen of those prepared after the shelf was filled).
// The sign-in writes "reading the user file" and "user file read" itself. Call before
// the root document is loaded.
void logStartupFrames(QQuickWindow *window, const GlobalObjects &globals);

} // namespace VelmoApp
