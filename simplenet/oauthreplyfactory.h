/*
 * Declares a factory that hands a request's reply to an OAuth client while its active property is
 * true. setActive and setAuth call their virtual hook before emitting the change signal, so a
 * subclass sees the new value first.
 */
#pragma once

#include "replyfactory.h"

#include <QMetaObject>
#include <QPointer>

#include <QAbstractOAuth2>

namespace SimpleNet {

// Lets the OAuth client create a request's reply, so the client adds its token itself.
class OAuthReplyFactory : public ReplyFactory
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QAbstractOAuth2* auth READ auth WRITE setAuth NOTIFY authChanged)

public:
    explicit OAuthReplyFactory(QObject* parent = nullptr);

    bool ready() const { return m_ready; }
    bool active() const { return m_active; }
    void setActive(bool active);
    QAbstractOAuth2* auth() const { return m_auth; }
    void setAuth(QAbstractOAuth2* auth);

signals:
    void readyChanged();
    void activeChanged();
    void authChanged();

public slots:
    QNetworkReply* createReply(SimpleNet::Request* request, const QNetworkRequest& networkRequest,
                               const QByteArray& data) override;

protected slots:
    // The hooks run inside the setters, before the change signal reaches observers.
    virtual void onReadyChanged() {}
    virtual void onActiveChanged() {}
    virtual void onAuthChanged() {}

private:
    bool m_ready = false;
    // Starts true, so a new factory sends through the client at once and makes no replies until a
    // client is set.
    bool m_active = true;
    // QPointer, so the client reads as null once it is gone.
    QPointer<QAbstractOAuth2> m_auth;
    QMetaObject::Connection m_authDestroyed;
};

} // namespace SimpleNet
