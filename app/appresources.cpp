#include "appresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initDataResources()
{
    Q_INIT_RESOURCE(data);
    Q_INIT_RESOURCE(qml);
    Q_INIT_RESOURCE(img);
    Q_INIT_RESOURCE(fonts);
}

namespace VelmoApp {

void initResources()
{
    static std::once_flag once;
    std::call_once(once, initDataResources);
}

} // namespace VelmoApp
