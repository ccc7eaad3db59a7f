#pragma once

namespace Tuvo {

// Makes "qrc:/mobilecomponents/" available. The files live in this static library, whose
// resource initialiser the linker would otherwise drop.
void initResources();

} // namespace Tuvo
