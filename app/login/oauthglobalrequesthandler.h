/*
 * Declares the global request handler that the request library calls when each request is created
 * and destroyed. It holds raw pointers to the settings, reply factory and error handler, each
 * paired with a connection that nulls the pointer when that object is destroyed.
 */
#pragma once

#include "globalrequesthandler.h"

#include <QMetaObject>

namespace SimpleNet {
class RequestErrorHandler;
}

namespace VelmoApp {

class OAuthLoginReplyFactory;
class OAuthRequestSettings;

// Equips every newly created request with the login's settings and error handler.
// Constructing one makes it the process-wide instance.
class OAuthGlobalRequestHandler : public SimpleNet::GlobalRequestHandler
{
    Q_OBJECT
    Q_PROPERTY(VelmoApp::OAuthRequestSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(VelmoApp::OAuthLoginReplyFactory* factory READ factory WRITE setFactory NOTIFY factoryChanged)

public:
    explicit OAuthGlobalRequestHandler(QObject* parent = nullptr);

    OAuthRequestSettings* settings() const { return m_settings; }
    void setSettings(OAuthRequestSettings* settings);
    OAuthLoginReplyFactory* factory() const { return m_factory; }
    void setFactory(OAuthLoginReplyFactory* factory);
    // Unlike settings and factory, the handler is not a property, so QML cannot bind it.
    SimpleNet::RequestErrorHandler* handler() const { return m_handler; }
    void setHandler(SimpleNet::RequestErrorHandler* handler);

signals:
    void settingsChanged();
    void factoryChanged();
    void handlerChanged();

public slots:
    void requestCreated(SimpleNet::Request* request) override;
    void requestDestroyed(SimpleNet::Request* request) override;

private:
    OAuthRequestSettings* m_settings = nullptr;
    OAuthLoginReplyFactory* m_factory = nullptr;
    SimpleNet::RequestErrorHandler* m_handler = nullptr;
    // The live destroyed connection of the current settings object, dropped when another is set.
    QMetaObject::Connection m_settingsDestroyed;
    QMetaObject::Connection m_factoryDestroyed;
    QMetaObject::Connection m_handlerDestroyed;
};

} // namespace VelmoApp
