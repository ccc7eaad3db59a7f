/*
 * Serves the OAuth redirect itself on a loopback QTcpServer. The bytes of each connection are
 * gathered until the blank line that ends the request head; then the request line and path are
 * checked, and the state must equal the client's current state before callbackReceived carries the
 * query items on. A socket gets at most one answer, after which further bytes are drained and the
 * connection closes, and a timer aborts any socket still open after ten seconds. Token replies
 * pass through networkReplyFinished(), which turns OAuth errors, network errors and non-token
 * answers into signals and hands only a JSON answer with an access token to the base class.
 */
#include "oauthhttpserverreplyhandler.h"

#include "simplenetlog.h"

#include <QAbstractOAuth2>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace SimpleNet {

namespace {

const QByteArray errorPage = QByteArrayLiteral(
    "<html><head><meta charset=\"utf-8\"><title>Anmeldung</title></head>"
    "<body><h1>Ung\xc3\xbcltige Anfrage</h1></body></html>");

const QByteArray failedPage = QByteArrayLiteral(
    "<html><head><meta charset=\"utf-8\"><title>Anmeldung fehlgeschlagen</title></head>"
    "<body><h1>Anmeldung fehlgeschlagen</h1></body></html>");

// Matches by prefix, so a type with parameters such as application/json; charset=utf-8 still
// counts.
bool isJsonType(const QString& contentType)
{
    return contentType.startsWith(QLatin1String("application/json"))
        || contentType.startsWith(QLatin1String("text/javascript"));
}

// A web view that never finishes its request must not keep the socket for ever.
constexpr int socketTimeoutMs = 10000;

} // namespace

// Port 0 lets the system choose a free port for the base class's own server, which is closed right
// away.
OAuthHttpServerReplyHandler::OAuthHttpServerReplyHandler(QObject* parent)
    : QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, parent)
{
    // The base class opens its own server at once; we serve callbacks ourselves and only
    // while a sign-in needs it.
    QOAuthHttpServerReplyHandler::close();
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &OAuthHttpServerReplyHandler::onNewConnection);
}

OAuthHttpServerReplyHandler::~OAuthHttpServerReplyHandler() = default;

void OAuthHttpServerReplyHandler::setClient(QAbstractOAuth2* client)
{
    m_client = client;
}

QString OAuthHttpServerReplyHandler::callback() const
{
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/%2").arg(port()).arg(callbackPath()));
    return url.toString(QUrl::EncodeDelimiters);
}

// A second call while listening returns true without rebinding, so its port is ignored. Any
// non-loopback address is refused, and a loopback one such as ::1 is replaced by 127.0.0.1.
bool OAuthHttpServerReplyHandler::listen(const QHostAddress& address, quint16 port)
{
    if (m_server->isListening())
        return true;
    if (!address.isLoopback()) {
        qCWarning(lcSimpleNet) << "OAuthHttpServerReplyHandler refuses to listen on" << address;
        return false;
    }
    const bool ok = m_server->listen(QHostAddress(QHostAddress::LocalHost), port);
    // Remembers the port actually bound, which differs from the argument when that was 0.
    if (ok)
        m_lastPort = m_server->serverPort();
    else
        qCWarning(lcSimpleNet) << "OAuthHttpServerReplyHandler could not listen:" << m_server->errorString();
    return ok;
}

void OAuthHttpServerReplyHandler::close()
{
    m_server->close();
}

bool OAuthHttpServerReplyHandler::isListening() const
{
    return m_server->isListening();
}

quint16 OAuthHttpServerReplyHandler::port() const
{
    return m_server->isListening() ? m_server->serverPort() : m_lastPort;
}

void OAuthHttpServerReplyHandler::onNewConnection()
{
    // Takes every pending connection in one go, since one newConnection signal can stand for
    // several.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The socket is the timer's context, so the timer is dropped if the socket is deleted
        // first; otherwise it aborts a socket still open after socketTimeoutMs.
        QTimer::singleShot(socketTimeoutMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
    }
}

void OAuthHttpServerReplyHandler::onReadyRead(QTcpSocket* socket)
{
    // After the answer, further bytes are read and thrown away so they do not pile up while the
    // disconnect completes.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // The partial head is kept in a dynamic property of the socket between readyRead calls, so no
    // separate per-socket state is needed.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const int end = head.indexOf("\r\n\r\n");
    // A head still lacking its blank line beyond maxRequestSize (16 KiB) gets a 400; a shorter one
    // waits for more bytes.
    if (end < 0) {
        if (head.size() > maxRequestSize)
            answer(socket, 400, "Bad Request", errorPage);
        else
            socket->setProperty("head", head);
        return;
    }
    socket->setProperty("head", QVariant());

    // Only the first line is checked: three space-separated parts, GET, and an HTTP/1.x version,
    // as in GET /callback?code=a&state=b HTTP/1.1.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || requestLine.at(0) != "GET" || !requestLine.at(2).startsWith("HTTP/1.")) {
        qCWarning(lcSimpleNet) << "OAuthHttpServerReplyHandler refused a malformed request";
        answer(socket, 400, "Bad Request", errorPage);
        return;
    }
    // StrictMode makes a target with characters not allowed in a URL invalid, and the next check
    // answers that with 404 like a wrong path.
    const QUrl url(QString::fromLatin1(requestLine.at(1)), QUrl::StrictMode);
    if (!url.isValid() || url.path() != QLatin1Char('/') + callbackPath()) {
        qCWarning(lcSimpleNet) << "OAuthHttpServerReplyHandler refused a request for another path";
        answer(socket, 404, "Not Found", errorPage);
        return;
    }
    // Query items are fully decoded; a key given twice keeps its last value, since insert
    // replaces.
    QVariantMap received;
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (const auto& item : items)
        received.insert(item.first, item.second);
    const QString state = received.value(QStringLiteral("state")).toString();
    // No client, an empty state and a different state all get the same 400 and emit nothing, so a
    // request without the current state cannot end the sign-in.
    if (!m_client || state.isEmpty() || state != m_client->state()) {
        qCWarning(lcSimpleNet) << "OAuthHttpServerReplyHandler refused a callback without the expected state";
        answer(socket, 400, "Bad Request", errorPage);
        return;
    }
    const QString error = received.value(QStringLiteral("error")).toString();
    // With the right state, an error parameter or a missing code ends the sign-in; the error falls
    // back to invalid_response when only the code is missing.
    if (!error.isEmpty() || received.value(QStringLiteral("code")).toString().isEmpty()) {
        // The client would only log this and keep the web view waiting.
        qCWarning(lcSimpleNet) << "OAuthHttpServerReplyHandler sign-in ended without a code:" << error;
        answer(socket, 400, "Bad Request", failedPage);
        emit authorizationFailed(error.isEmpty() ? QStringLiteral("invalid_response") : error,
                                 received.value(QStringLiteral("error_description")).toString());
        return;
    }
    // Answer first: the client may close this listener while handling the callback.
    answer(socket, 200, "OK", callbackText().toUtf8());
    emit callbackReceived(received);
}

void OAuthHttpServerReplyHandler::answer(QTcpSocket* socket, int status, const QByteArray& reason,
                                         const QByteArray& html)
{
    // Marked first, so readyRead drains instead of parsing again; the reply always carries an
    // exact Content-Length and Connection: close, and disconnectFromHost closes once the bytes are
    // written.
    socket->setProperty("answered", true);
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    reply += "Content-Type: text/html; charset=utf-8\r\n";
    reply += "Content-Length: " + QByteArray::number(html.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    reply += html;
    socket->write(reply);
    socket->disconnectFromHost();
}

void OAuthHttpServerReplyHandler::networkReplyFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    // Qt only logs an answer it cannot use and leaves its client waiting for ever; every
    // such answer is reported here instead, and only a real token answer reaches Qt.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Recorded before any check, so lastStatusCode() also reflects refused and failed replies.
    m_lastStatusCode = status;
    // Peek so that the base handling still reads the body.
    const QByteArray body = reply->isOpen() ? reply->peek(reply->bytesAvailable()) : QByteArray();
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QString oauthError = object.value(QLatin1String("error")).toString();
    // An OAuth error in the body takes precedence over the network error a 4xx reply also carries;
    // status 0 (no HTTP answer) and 5xx go on to the later checks.
    if (!oauthError.isEmpty() && status > 0 && status < 500) {
        qCWarning(lcSimpleNet) << "OAuthHttpServerReplyHandler token request refused:" << status << oauthError;
        emit tokenRequestRefused(oauthError, object.value(QLatin1String("error_description")).toString());
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcSimpleNet) << "OAuthHttpServerReplyHandler token reply error:" << reply->error() << status;
        emit error(int(reply->error()));
        return;
    }
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // Even an error-free reply must be 2xx, have a JSON type and carry a non-empty access_token; a
    // 200 text/html page, for example, ends as ProtocolFailure.
    if (status < 200 || status > 299 || !isJsonType(contentType)
        || object.value(QLatin1String("access_token")).toString().isEmpty()) {
        qCWarning(lcSimpleNet) << "OAuthHttpServerReplyHandler token reply is no token answer:" << status
                               << contentType;
        emit error(int(QNetworkReply::ProtocolFailure));
        return;
    }
    // Only here does the base class see the reply and parse the token, reading the body the peek
    // left in place.
    QOAuthHttpServerReplyHandler::networkReplyFinished(reply);
}

} // namespace SimpleNet
