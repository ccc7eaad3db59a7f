#pragma once

namespace VelmoApp {

// Makes "qrc:/data/", "qrc:/qml/", "qrc:/img/" and ":/fonts/" available; the files live in the
// static library, whose resource initialisers the linker would otherwise drop. Safe to
// call more than once.
void initResources();

} // namespace VelmoApp
