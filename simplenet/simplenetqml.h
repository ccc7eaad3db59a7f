#pragma once

namespace SimpleNet {

// Registers the library's QML module "de.quandel.Mobile.SimpleNet" 1.0. Called once at
// start-up from the application's one place of QML registration.
void registerQmlTypes();

} // namespace SimpleNet
