#pragma once

namespace VelmoApp {

// Makes "qrc:/data/" available; the files live in the static library, whose resource
// initialiser the linker would otherwise drop. Safe to call more than once.
void initResources();

} // namespace VelmoApp
