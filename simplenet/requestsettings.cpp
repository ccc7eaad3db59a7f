/*
 * Implements the settings' ready flag, their link to a next settings object and the apply step
 * that walks that chain.
 */
#include "requestsettings.h"

#include "request.h"

namespace SimpleNet {

RequestSettings::RequestSettings(QObject* parent)
    : QObject(parent)
{
}

void RequestSettings::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void RequestSettings::setNext(RequestSettings* next)
{
    if (m_next == next)
        return;
    m_next = next;
    emit settingsChanged();
}

// Without a caller it hands the work to the request's own applySettings; with one it passes itself
// on to next, and returns true when the chain ends.
bool RequestSettings::apply(Request* request, QNetworkRequest* networkRequest, RequestSettings* caller)
{
    if (!m_ready || !request || !networkRequest)
        return false;
    if (!caller)
        return request->applySettings(networkRequest);
    if (m_next)
        return m_next->apply(request, networkRequest, this);
    return true;
}

} // namespace SimpleNet
