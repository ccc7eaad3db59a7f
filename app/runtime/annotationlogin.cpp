/*
 * Logs the user into the annotation service for one product in three steps, each needing the one
 * before. load parses the product's produkt.xml for service ids and for whether the connection is
 * allowed. startBridgeRequest fetches a session id from the bridge service, and login posts both
 * to the service's login endpoint. A login tried without a session starts the bridge request, and
 * onBridgeDone calls login again once the id arrives. Requests are owned children held by guarded
 * pointers, so a deleted request reads as null; outcomes leave through success and error.
 */
#include "annotationlogin.h"

#include "applicationsettings.h"
#include "networkstatus.h"
#include "runtimelogging.h"

#include <QDomDocument>
#include <QFile>
#include <QJsonObject>
#include <QQmlEngine>

namespace VelmoApp {

using Tuvo::MobileComponents::NetworkStatus;

// --- BridgeRequest -----------------------------------------------------------------------

BridgeRequest::BridgeRequest(const QUrl &bridgeUrl, QNetworkAccessManager *network, QObject *parent)
    : SimpleNet::JSONRequest(network, parent)
{
    setName(QStringLiteral("BridgeRequest"));
    setType(Get);
    setResponseRequired(true);
    setKeepResponse(false);
    setCookies(false);
    setHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
    // The bridge base path gets /session appended; for example, /api becomes /api/session.
    QUrl url = bridgeUrl;
    url.setPath(url.path() + QStringLiteral("/session"));
    setUrl(url);
    if (const ApplicationSettings *settings = ApplicationSettings::instance())
        setUseragent(settings->userAgent());
    registerWithGlobalHandler();
}

bool BridgeRequest::handleJson(const QJsonDocument &document)
{
    m_sessionId = document.object().value(QStringLiteral("sessionId")).toString();
    // A missing or non-text sessionId gives empty text. Marking NoResponse lets onBridgeDone tell
    // a reply without a session from a failed call.
    if (m_sessionId.isEmpty()) {
        setRequestError(NoResponse);
        return false;
    }
    return true;
}

// --- AnnotationLogin ---------------------------------------------------------------------

namespace {

QString childText(const QDomElement &parent, const QString &name)
{
    // Gives empty text when the child is missing, so an absent field clears the value read last
    // time.
    return parent.firstChildElement(name).text();
}

QDomElement firstBelow(const QDomElement &root, const QString &name)
{
    // Searches the whole subtree in document order and takes the first match, so the element may
    // sit at any depth.
    const QDomNodeList found = root.elementsByTagName(name);
    return found.isEmpty() ? QDomElement() : found.at(0).toElement();
}

} // namespace

AnnotationLogin::AnnotationLogin(QObject *parent)
    : QObject(parent)
{
    // Read once; without settings the url and credentials stay empty.
    if (const ApplicationSettings *settings = ApplicationSettings::instance()) {
        m_annotationUrl = settings->annotationUrl();
        m_basicAuthUser = settings->setting(QStringLiteral("annotationBasicAuthUser")).toString();
        m_basicAuthPassword = settings->setting(QStringLiteral("annotationBasicAuthPassword")).toString();
    }
}

AnnotationLogin::~AnnotationLogin() = default;

void AnnotationLogin::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    // The first switch on starts the bridge session early, when the product allows it.
    if (m_active && !m_autoStarted) {
        // Since m_active starts true, this block first runs on a change from false back to true.
        // m_active is checked again after load because load's change signals run listeners that
        // may switch the object off.
        m_autoStarted = true;
        if (load() && m_connectionPossible && m_active)
            startBridgeRequest();
    }
}

void AnnotationLogin::setDuaId(const QString &duaId)
{
    if (m_duaId == duaId)
        return;
    m_duaId = duaId;
    emit duaIdChanged();
}

QObject *AnnotationLogin::status() const
{
    return m_status.data();
}

void AnnotationLogin::setStatus(QObject *status)
{
    // Anything that isn't a NetworkStatus is stored as null, and isOnline then reports false.
    m_status = qobject_cast<NetworkStatus *>(status);
    emit statusChanged();
}

void AnnotationLogin::classBegin()
{
}

void AnnotationLogin::componentComplete()
{
    // A manager set before completion wins over the engine's.
    if (!m_network) {
        if (QQmlEngine *engine = qmlEngine(this))
            m_network = engine->networkAccessManager();
    }
    // This only loads; the login itself waits for an explicit call or a switch-on.
    if (m_active && isOnline())
        load();
}

bool AnnotationLogin::isOnline() const
{
    // No status object counts as offline.
    return m_status && m_status->isOnline();
}

void AnnotationLogin::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

bool AnnotationLogin::load()
{
    if (m_duaId.isEmpty()) {
        qCWarning(lcRuntime) << "AnnotationLogin can't load without dua id";
        return false;
    }
    const QString path = QStringLiteral("%1/produkt.xml").arg(ApplicationSettings::duaPath(m_duaId));
    QFile file(path);
    if (!file.exists()) {
        qCWarning(lcRuntime) << "AnnotationLogin product info not found" << path;
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcRuntime) << "AnnotationLogin couldn't open file" << path;
        return false;
    }
    QDomDocument document;
    if (!document.setContent(&file)) {
        qCCritical(lcRuntime) << "AnnotationLogin couldn't load document" << path << m_duaId;
        return false;
    }
    const QDomElement root = document.documentElement();
    const QDomElement server = firstBelow(root, QStringLiteral("annotation_server"));
    if (server.isNull()) {
        qCWarning(lcRuntime) << "AnnotationLogin no server in product info" << m_duaId;
        return false;
    }
    // These come from direct children of annotation_server. Any failure above returns before this
    // point, leaving the previous values in place.
    m_version = childText(server, QStringLiteral("version"));
    m_serviceId = childText(server, QStringLiteral("service_id"));
    m_serviceKey = childText(server, QStringLiteral("service_key"));
    m_bookshelfId = childText(server, QStringLiteral("bookshelf_id"));
    m_mandantId = childText(server, QStringLiteral("mandant_id"));
    const QDomElement protect = firstBelow(root, QStringLiteral("protect_options"));
    // A missing protect_options, or any text other than exactly true, turns the connection off and
    // overrides the initial true.
    m_connectionPossible =
        !protect.isNull() && childText(protect, QStringLiteral("annoconnect_possible")) == QLatin1String("true");

    // loadedChanged fires once, while dataChanged fires on every successful load, even with
    // unchanged values.
    if (!m_loaded) {
        m_loaded = true;
        emit loadedChanged();
    }
    emit dataChanged();
    return true;
}

bool AnnotationLogin::login()
{
    // The guards run in order: running login, no status object, switched off, offline. Each
    // returns false without an error signal.
    if (m_busy || !m_status || !m_active)
        return false;
    if (!isOnline())
        return false;
    // Loads on demand instead of failing, so a caller may skip load.
    if (!m_loaded) {
        qCWarning(lcRuntime) << "AnnotationLogin load before login required";
        if (!load())
            return false;
    }
    if (m_loginToken.isEmpty()) {
        qCWarning(lcRuntime) << "AnnotationLogin can't login without login token";
        // A session already on its way continues this login when it arrives.
        if (!m_bridgeRequest && !startBridgeRequest())
            emit error(QStringLiteral("401"), QStringLiteral("Missing bridge token"));
        // Returns false even when a bridge request was started; the retry comes from onBridgeDone.
        return false;
    }

    // Not handed to the global handler: the user's bearer token never goes to this
    // service (it takes basic authentication), and its 401 is no reason to refresh it.
    auto *request = new SimpleNet::JSONRequest(m_network, this);
    request->setName(QStringLiteral("AnnotationLoginRequest"));
    request->setType(SimpleNet::Request::Post);
    request->setResponseRequired(true);
    request->setKeepResponse(true);
    request->setCookies(false);
    request->setCache(false);
    if (const ApplicationSettings *settings = ApplicationSettings::instance())
        request->setUseragent(settings->userAgent());
    request->setBasicAuthorization(m_basicAuthUser, m_basicAuthPassword);
    QUrl url = m_annotationUrl;
    url.setPath(url.path() + QStringLiteral("/annotation/rest/login"));
    request->setUrl(url);
    connect(request, &SimpleNet::Request::done, this, &AnnotationLogin::onLoginDone);

    // dienstId carries the dua id and dienstPassword the service_key read from produkt.xml.
    const QJsonObject body{
        {QStringLiteral("bookshelfId"), m_bookshelfId},   {QStringLiteral("dienstId"), m_duaId},
        {QStringLiteral("dienstPassword"), m_serviceKey}, {QStringLiteral("loginToken"), m_loginToken},
        {QStringLiteral("mandant"), m_mandantId},         {QStringLiteral("version"), m_version},
    };
    m_loginRequest = request;
    // busy is set only when the request went out, so a failed send leaves the object ready for
    // another attempt.
    if (request->request(body)) {
        setBusy(true);
        return true;
    }
    qCCritical(lcRuntime) << "AnnotationLogin couldn't request login";
    m_loginRequest = nullptr;
    delete request;
    // While offline a failed send stays silent and the caller only sees false.
    if (isOnline())
        emit error(QStringLiteral("AL/LR: 0"), QStringLiteral("Invalid Login Token"));
    return false;
}

bool AnnotationLogin::startBridgeRequest()
{
    // setActive and login both call this, so the guards here keep either path from sending while
    // offline or switched off.
    if (!isOnline() || !m_active)
        return false;
    const ApplicationSettings *settings = ApplicationSettings::instance();
    if (!settings)
        return false;
    auto *request = new BridgeRequest(settings->bridgeUrl(), m_network, this);
    connect(request, &SimpleNet::Request::done, this, &AnnotationLogin::onBridgeDone);
    // A request that couldn't be sent is deleted at once; m_bridgeRequest stays null, so the next
    // login may try again.
    if (!request->request()) {
        delete request;
        return false;
    }
    m_bridgeRequest = request;
    return true;
}

void AnnotationLogin::onBridgeDone()
{
    // sender() identifies the finished bridge request; any other sender is ignored.
    auto *request = qobject_cast<BridgeRequest *>(sender());
    if (!request)
        return;
    // Only the tracked request clears the slot, so an older reply doesn't drop a newer pending
    // one.
    if (request == m_bridgeRequest)
        m_bridgeRequest = nullptr;
    // Deletion waits for the event loop, so the reads below still reach the request.
    request->deleteLater();

    // A reply that came but named no session fails as NoResponse: that is a missing
    // token, not a failure of the bridge service.
    const bool answeredWithoutSession = request->requestError() == SimpleNet::Request::NoResponse
        && request->statusCode() >= 200 && request->statusCode() < 300;
    // For example, status 503 logs and emits error AL/B: 503, and status 0 only logs. Status 200
    // without a sessionId passes on and ends in the 401 error below.
    if (!request->isFinished() && !answeredWithoutSession) {
        qCWarning(lcRuntime) << "AnnotationLogin bridge request failed" << request->statusCode()
                             << request->errorMessage();
        if (request->statusCode() != 0)
            emit error(QStringLiteral("AL/B: %1").arg(request->statusCode()), request->errorMessage());
        return;
    }
    m_loginToken = request->sessionId();
    if (m_loginToken.isEmpty()) {
        emit error(QStringLiteral("401"), QStringLiteral("Missing bridge token"));
        return;
    }
    // login now finds the token and posts; its own guards may still refuse if the state changed
    // meanwhile.
    login();
}

void AnnotationLogin::onLoginDone()
{
    // busy ends before the sender check, so even an unexpected reply clears it.
    setBusy(false);
    auto *request = qobject_cast<SimpleNet::JSONRequest *>(sender());
    // Accepts only the pending login request; any other sender is logged and ignored.
    if (!m_loginRequest || request != m_loginRequest) {
        qCCritical(lcRuntime) << "Annologin Invalid Request on RequestDone!";
        return;
    }
    if (!request->isFinished()) {
        qCCritical(lcRuntime) << "AnnotationLogin request failed:" << request->statusCode() << request->errorMessage();
        if (isOnline())
            emit error(QStringLiteral("AL/LR: %1").arg(request->statusCode()), request->errorMessage());
    } else {
        const QJsonObject reply = request->json().object();
        // Success needs responseMessage to be exactly success. userSSO and userId go through
        // QVariant, so a numeric id such as 42 arrives as the text 42.
        if (reply.value(QStringLiteral("responseMessage")).toString() == QLatin1String("success")) {
            emit success(reply.value(QStringLiteral("userSSO")).toVariant().toString(),
                         reply.value(QStringLiteral("userId")).toVariant().toString());
        } else {
            // The service sends its code as text or as a number.
            const QString code = reply.value(QStringLiteral("messageCode")).toVariant().toString();
            const QString message = reply.value(QStringLiteral("errorMessage")).toString();
            qCCritical(lcRuntime) << "AnnotationLogin login failed:" << code << message;
            // A numeric messageCode 17 gives the code AL/L: 17; offline, the failure is only
            // logged.
            if (isOnline())
                emit error(QStringLiteral("AL/L: %1").arg(code), message);
        }
    }
    // Cleared before deferred deletion so the slot never points at a request on its way out.
    m_loginRequest = nullptr;
    request->deleteLater();
}

} // namespace VelmoApp
