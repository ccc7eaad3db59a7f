#include "tuvoresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initMobileComponents()
{
    Q_INIT_RESOURCE(mobilecomponents);
}

namespace Tuvo {

void initResources()
{
    initMobileComponents();
}

} // namespace Tuvo
