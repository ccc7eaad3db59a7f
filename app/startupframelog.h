#pragma once

class QQuickWindow;

namespace VelmoApp {

class DuaManager;

// With VELMO_LOG_STARTUP_FRAMES=1 in the environment, writes two lines to standard error,
// once each: "VelmoLernen first frame" when the window's first frame is on screen, and
// "VelmoLernen shelf drawn, N products" when the first frame that was prepared after the
// shelf was filled (and with no QML object still being made) is on screen. The start-up
// benchmark (bench/startup) times them from outside. Off by default; nothing else uses it.
void logStartupFrames(QQuickWindow *window, DuaManager *duaManager);

} // namespace VelmoApp
