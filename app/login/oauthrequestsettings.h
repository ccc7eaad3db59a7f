/*
 * Declares the request settings that carry the OAuth client and show it to QML as a property.
 */
#pragma once

#include "requestsettings.h"

#include <QMetaObject>
#include <QPointer>

#include <QAbstractOAuth2>

namespace VelmoApp {

// Adds the login's current access token as bearer authorization to every request.
class OAuthRequestSettings : public SimpleNet::RequestSettings
{
    Q_OBJECT
    Q_PROPERTY(QAbstractOAuth2* auth READ auth WRITE setAuth NOTIFY authChanged)

public:
    explicit OAuthRequestSettings(QAbstractOAuth2* auth = nullptr, QObject* parent = nullptr);

    QAbstractOAuth2* auth() const { return m_auth; }
    void setAuth(QAbstractOAuth2* auth);

signals:
    void authChanged();

public slots:
    bool apply(SimpleNet::Request* request, QNetworkRequest* networkRequest,
               SimpleNet::RequestSettings* caller) override;

private:
    // QPointer turns null when the client is deleted, and apply then returns false.
    QPointer<QAbstractOAuth2> m_auth;
};

} // namespace VelmoApp
