/*
 * Holds one process-wide handler pointer that setInstance() sets and that a destroyed registered
 * instance clears; Request calls the two hooks, which do nothing here.
 */
#include "globalrequesthandler.h"

namespace SimpleNet {

namespace {
GlobalRequestHandler* s_instance = nullptr;
}

GlobalRequestHandler::GlobalRequestHandler(QObject* parent)
    : QObject(parent)
{
}

GlobalRequestHandler::~GlobalRequestHandler()
{
    // Only the registered instance clears the pointer, so destroying any other handler leaves it
    // in place.
    if (s_instance == this)
        s_instance = nullptr;
}

GlobalRequestHandler* GlobalRequestHandler::instance()
{
    return s_instance;
}

void GlobalRequestHandler::setInstance(GlobalRequestHandler* instance)
{
    s_instance = instance;
}

void GlobalRequestHandler::requestCreated(Request*)
{
}

void GlobalRequestHandler::requestDestroyed(Request*)
{
}

} // namespace SimpleNet
