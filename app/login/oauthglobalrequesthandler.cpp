/*
 * Hands every new request the login's settings, reply factory and error handler. Each setter keeps
 * one connection to the object's destroyed signal, so the stored raw pointer is cleared, and the
 * change announced, when that object goes.
 */
#include "oauthglobalrequesthandler.h"

#include "oauthloginreplyfactory.h"
#include "oauthrequestsettings.h"
#include "request.h"
#include "requesterrorhandler.h"

namespace VelmoApp {

OAuthGlobalRequestHandler::OAuthGlobalRequestHandler(QObject* parent)
    : SimpleNet::GlobalRequestHandler(parent)
{
    setInstance(this);
}

void OAuthGlobalRequestHandler::setSettings(OAuthRequestSettings* settings)
{
    // The old object's connection is dropped first, so its later destruction cannot clear the
    // pointer to the new one.
    disconnect(m_settingsDestroyed);
    m_settings = settings;
    if (settings) {
        m_settingsDestroyed = connect(settings, &QObject::destroyed, this, [this] {
            m_settings = nullptr;
            emit settingsChanged();
        });
    }
    emit settingsChanged();
}

void OAuthGlobalRequestHandler::setFactory(OAuthLoginReplyFactory* factory)
{
    disconnect(m_factoryDestroyed);
    m_factory = factory;
    if (factory) {
        m_factoryDestroyed = connect(factory, &QObject::destroyed, this, [this] {
            m_factory = nullptr;
            emit factoryChanged();
        });
    }
    emit factoryChanged();
}

void OAuthGlobalRequestHandler::setHandler(SimpleNet::RequestErrorHandler* handler)
{
    disconnect(m_handlerDestroyed);
    m_handler = handler;
    if (handler) {
        m_handlerDestroyed = connect(handler, &QObject::destroyed, this, [this] {
            m_handler = nullptr;
            emit handlerChanged();
        });
    }
    emit handlerChanged();
}

void OAuthGlobalRequestHandler::requestCreated(SimpleNet::Request* request)
{
    // Requests flagged DontGlobalHandle keep whatever they were given.
    if (!request || request->flags().testFlag(SimpleNet::Request::DontGlobalHandle))
        return;
    // Only what is set is applied; a null member leaves the request's own value unchanged.
    if (m_settings)
        request->setSettings(m_settings);
    if (m_factory)
        request->setFactory(m_factory);
    if (m_handler)
        request->setHandler(m_handler);
}

void OAuthGlobalRequestHandler::requestDestroyed(SimpleNet::Request*)
{
}

} // namespace VelmoApp
