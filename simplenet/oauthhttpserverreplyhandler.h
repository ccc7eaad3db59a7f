#pragma once

#include <QHostAddress>
#include <QOAuthHttpServerReplyHandler>
#include <QPointer>

#include <QAbstractOAuth2>
class QTcpServer;
class QTcpSocket;

namespace SimpleNet {

// The loopback listener of the sign-in. It keeps its own server on 127.0.0.1 so that it
// is open only while the login needs it, answers anything but the expected callback
// (right path and the client's current state) with an error page, and reports failed
// token replies instead of only logging them.
class OAuthHttpServerReplyHandler : public QOAuthHttpServerReplyHandler
{
    Q_OBJECT

public:
    explicit OAuthHttpServerReplyHandler(QObject* parent = nullptr);
    ~OAuthHttpServerReplyHandler() override;

    // The client whose state a callback must carry; without one every callback is refused.
    QAbstractOAuth2* client() const { return m_client; }
    void setClient(QAbstractOAuth2* client);

    QString callback() const override;

    // Hides the base class's server: only 127.0.0.1 is ever bound.
    bool listen(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    void close();
    bool isListening() const;
    quint16 port() const;

    void networkReplyFinished(QNetworkReply* reply) override;

    // Largest request head we read from the web view before giving up on it.
    static constexpr int maxRequestSize = 16 * 1024;

    // The HTTP status of the last token reply (0 when none came).
    int lastStatusCode() const { return m_lastStatusCode; }

signals:
    // A token request that brought nothing usable for a passing reason: the network
    // error of the reply (time-out, lost connection, a 5xx), or ProtocolFailure for an
    // answer that is no token answer (a redirect, a foreign page, an unknown type).
    void error(int errorCode);
    // The identity server refused a token request with an OAuth error.
    void tokenRequestRefused(const QString& error, const QString& description);
    // The sign-in page came back with the expected state but with an error or no code.
    void authorizationFailed(const QString& error, const QString& description);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& html);

    QTcpServer* m_server = nullptr;
    quint16 m_lastPort = 0;
    int m_lastStatusCode = 0;
    QPointer<QAbstractOAuth2> m_client;
};

} // namespace SimpleNet
