#pragma once

namespace PlatformTools {
class Keyboard;
class StatusBar;
class SystemProxy;
} // namespace PlatformTools

namespace VelmoApp {

struct GlobalObjects;

// The one place where native types and QML components are made known to QML.
// The three functions run at their own points of the start-up sequence.

// The platform library's modules; creates the platform singleton if needed.
void registerPlatformModules();

// "de.quandel.Mobile.VelmoApp" and "de.quandel.Mobile.PlatformTools".
void registerApplicationModules(const GlobalObjects &globals);

// The "de.quandel.Mobile.PlatformTools" singletons, made on first call.
PlatformTools::Keyboard *platformKeyboard();
PlatformTools::SystemProxy *platformSystemProxy();
PlatformTools::StatusBar *platformStatusBar();

// One module per global object, then SimpleNet and SimpleView.
void registerSingletonModules(const GlobalObjects &globals);

} // namespace VelmoApp
