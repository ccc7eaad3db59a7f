/*
 * Connects the login settings to an authorization-code OAuth client through a loopback HTTP
 * listener that this object creates and owns. The listener's error, refusal and failure signals
 * are passed straight on as this object's own signals, and the tokens it receives are kept in the
 * tokens property. The setters store their values and push them to the client whenever one is set,
 * so they may run before or after the client arrives: onAuthChanged installs the listener as the
 * client's reply handler and applies the stored values again. QML calls componentComplete after
 * the properties are set; it hands the client the QML engine's network access manager.
 */
#include "oauthloginreplyfactory.h"

#include "logging.h"
#include "oauthhttpserverreplyhandler.h"

#include <QOAuth2AuthorizationCodeFlow>
#include <QQmlEngine>

namespace VelmoApp {

const QString OAuthLoginReplyFactory::waitingPage = QStringLiteral(
    "<script type=\"text/javascript\">document.title=\"Anmeldung \u2013 Bitte warten...\"</script>"
    "<div style=\"margin-top: 30%;font-family: HarboWeb,sans-serif\"><center><h1>Bitte warten...</h1>"
    "</center></div>");
const QString OAuthLoginReplyFactory::callbackPath = QStringLiteral("velmolernen");

OAuthLoginReplyFactory::OAuthLoginReplyFactory(QObject* parent)
    : SimpleNet::OAuthReplyFactory(parent)
{
    m_listener = new SimpleNet::OAuthHttpServerReplyHandler(this);
    m_listener->setCallbackPath(callbackPath);
    m_listener->setCallbackText(waitingPage);
    connect(m_listener, &SimpleNet::OAuthHttpServerReplyHandler::error, this, &OAuthLoginReplyFactory::error);
    connect(m_listener, &SimpleNet::OAuthHttpServerReplyHandler::tokenRequestRefused, this,
            &OAuthLoginReplyFactory::refused);
    connect(m_listener, &SimpleNet::OAuthHttpServerReplyHandler::authorizationFailed, this,
            &OAuthLoginReplyFactory::authorizationFailed);
    // Connected before the client connects itself, so the tokens are here when it grants.
    connect(m_listener, &QAbstractOAuthReplyHandler::tokensReceived, this, &OAuthLoginReplyFactory::setTokens);
}

bool OAuthLoginReplyFactory::isGranted() const
{
    // Any status past NotAuthenticated counts, so a client that is refreshing its token still
    // reads as granted; with no client the result is false.
    return auth() && auth()->status() != QAbstractOAuth::Status::NotAuthenticated;
}

void OAuthLoginReplyFactory::setAuthUrl(const QUrl& url)
{
    if (m_authUrl == url)
        return;
    m_authUrl = url;
    // Pushes all three stored values together, so any that are not yet set reach the client empty.
    applyToClient();
    emit authUrlChanged();
}

void OAuthLoginReplyFactory::setTokenUrl(const QUrl& url)
{
    if (m_tokenUrl == url)
        return;
    m_tokenUrl = url;
    applyToClient();
    emit tokenUrlChanged();
}

void OAuthLoginReplyFactory::setClientId(const QString& clientId)
{
    if (m_clientId == clientId)
        return;
    m_clientId = clientId;
    applyToClient();
    emit clientIdChanged();
}

void OAuthLoginReplyFactory::setTokens(const QVariantMap& tokens)
{
    if (m_tokens == tokens)
        return;
    m_tokens = tokens;
    emit tokensChanged();
}

void OAuthLoginReplyFactory::applyToClient()
{
    auto* flow = qobject_cast<QOAuth2AuthorizationCodeFlow*>(auth());
    if (!flow)
        return;
    flow->setAuthorizationUrl(m_authUrl);
    flow->setAccessTokenUrl(m_tokenUrl);
    flow->setClientIdentifier(m_clientId);
}

void OAuthLoginReplyFactory::onAuthChanged()
{
    // Drops the old client's status link first, so its changes no longer raise isGrantedChanged.
    disconnect(m_statusConnection);
    m_listener->setClient(auth());
    if (!auth())
        return;
    auto* flow = qobject_cast<QOAuth2AuthorizationCodeFlow*>(auth());
    // qFatal ends the process: only the authorization-code flow is supported.
    if (!flow)
        qFatal("OAuthLoginReplyFactory using unsupported oauth2 client");
    flow->setReplyHandler(m_listener);
    applyToClient();
    m_statusConnection = connect(flow, &QAbstractOAuth::statusChanged, this, &OAuthLoginReplyFactory::isGrantedChanged);
}

void OAuthLoginReplyFactory::componentComplete()
{
    if (QQmlEngine* engine = qmlEngine(this)) {
        if (auth())
            auth()->setNetworkAccessManager(engine->networkAccessManager());
    }
}

} // namespace VelmoApp
