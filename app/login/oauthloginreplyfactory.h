#pragma once

#include "oauthreplyfactory.h"

#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantMap>

namespace SimpleNet {
class OAuthHttpServerReplyHandler;
}

namespace VelmoApp {

// Holds the identity server's addresses, the client identifier, the loopback listener
// and the tokens of the last answer, and passes them on to the OAuth client.
class OAuthLoginReplyFactory : public SimpleNet::OAuthReplyFactory, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool isGranted READ isGranted NOTIFY isGrantedChanged)
    Q_PROPERTY(QUrl authUrl READ authUrl WRITE setAuthUrl NOTIFY authUrlChanged)
    Q_PROPERTY(QUrl tokenUrl READ tokenUrl WRITE setTokenUrl NOTIFY tokenUrlChanged)
    Q_PROPERTY(QString clientId READ clientId WRITE setClientId NOTIFY clientIdChanged)
    Q_PROPERTY(QVariantMap tokens READ tokens NOTIFY tokensChanged)

public:
    // The page the web view shows once the listener has the code.
    static const QString waitingPage;
    static const QString callbackPath;

    explicit OAuthLoginReplyFactory(QObject* parent = nullptr);

    SimpleNet::OAuthHttpServerReplyHandler* listener() const { return m_listener; }
    bool isGranted() const;
    QUrl authUrl() const { return m_authUrl; }
    void setAuthUrl(const QUrl& url);
    QUrl tokenUrl() const { return m_tokenUrl; }
    void setTokenUrl(const QUrl& url);
    QString clientId() const { return m_clientId; }
    void setClientId(const QString& clientId);
    QVariantMap tokens() const { return m_tokens; }
    void setTokens(const QVariantMap& tokens);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void isGrantedChanged();
    void authUrlChanged();
    void tokenUrlChanged();
    void clientIdChanged();
    void tokensChanged();
    void error(int errorCode);
    // A token request that the identity server answered with an error.
    void refused(const QString& error, const QString& description);
    // The sign-in page came back with an error instead of a code.
    void authorizationFailed(const QString& error, const QString& description);

protected slots:
    void onAuthChanged() override;

private:
    void applyToClient();

    SimpleNet::OAuthHttpServerReplyHandler* m_listener = nullptr;
    QUrl m_authUrl;
    QUrl m_tokenUrl;
    QString m_clientId;
    QVariantMap m_tokens;
    QMetaObject::Connection m_statusConnection;
};

} // namespace VelmoApp
