/*
 * Runs one HTTP exchange at a time: send() builds the QNetworkRequest from the properties or from
 * a RequestSettings object, gets the reply from a ReplyFactory or the manager, and takes ownership
 * of it. While the reply runs, a stall timer restarted by every sign of life, an optional overall
 * time limit and an optional size limit can cut it off through fail(). onReplyFinished() records
 * status, error and body; then evaluateOutcome() lets a RequestErrorHandler take over, or settles
 * the run as Failed, Aborted or Finished and emits done(). ready and useable are recomputed after
 * each change of the fields they read, and reset() clears one run's results.
 */
#include "request.h"

#include "globalrequesthandler.h"
#include "replyfactory.h"
#include "requesterrorhandler.h"
#include "requestsettings.h"
#include "simplenetlog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QScopedValueRollback>
#include <QTimer>

namespace SimpleNet {

namespace {
// A stalled server must not keep a request (and whoever waits for it) busy for ever.
int s_defaultStallTimeout = 60000;
}

// Takes the network of a parent request, so child requests share its manager, and announces itself
// to the global handler; the two-argument constructor does not announce itself.
Request::Request(QObject* parent)
    : QObject(parent)
{
    if (auto* parentRequest = qobject_cast<Request*>(parent))
        setNetwork(parentRequest->network());
    registerWithGlobalHandler();
}

Request::Request(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
{
    // setNetwork ignores null, so a request built with a null manager has none until
    // componentComplete or a later setNetwork.
    setNetwork(network);
}

Request::~Request()
{
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        disconnect(reply, nullptr, this, nullptr);
        m_reply = nullptr;
        // Never delete a reply from inside its own signal.
        if (m_inReplySignal)
            reply->deleteLater();
        else
            delete reply;
        // Called qualified: from a destructor only this class's version would run anyway, and with
        // m_reply already null it returns at once.
        Request::onReplyChanged();
    }
    // Every destroyed request is reported, including those made with the two-argument constructor.
    if (GlobalRequestHandler* global = GlobalRequestHandler::instance())
        global->requestDestroyed(this);
}

// --- properties -------------------------------------------------------------------------

QString Request::errorMessage() const
{
    // A message set through setErrorMessage wins; otherwise the text is derived from the current
    // error fields by error().
    if (!m_errorMessage.isEmpty())
        return m_errorMessage;
    return error();
}

void Request::setSettings(RequestSettings* settings)
{
    if (m_settings == settings)
        return;
    // Dropping the watch on the former object keeps its later destruction from clearing the new
    // one; setFactory and setHandler follow the same pattern.
    disconnect(m_settingsDestroyed);
    m_settings = settings;
    if (settings) {
        m_settingsDestroyed = connect(settings, &QObject::destroyed, this, [this]() {
            m_settings = nullptr;
            emit settingsChanged();
        });
    }
    emit settingsChanged();
}

void Request::setFactory(ReplyFactory* factory)
{
    if (m_factory == factory)
        return;
    disconnect(m_factoryDestroyed);
    m_factory = factory;
    if (factory) {
        m_factoryDestroyed = connect(factory, &QObject::destroyed, this, [this]() {
            m_factory = nullptr;
            emit factoryChanged();
        });
    }
    emit factoryChanged();
}

void Request::setHandler(RequestErrorHandler* handler)
{
    if (m_handler == handler)
        return;
    disconnect(m_handlerDestroyed);
    m_handler = handler;
    if (handler) {
        m_handlerDestroyed = connect(handler, &QObject::destroyed, this, [this]() {
            m_handler = nullptr;
            emit handlerChanged();
        });
    }
    emit handlerChanged();
}

void Request::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    // The object name follows the name: name feed gives SimpleNet::Request_feed.
    setObjectName(QStringLiteral("SimpleNet::Request_%1").arg(name));
    emit nameChanged();
}

void Request::setNetwork(QNetworkAccessManager* network)
{
    // Null is ignored, so a manager once set can be replaced but never removed.
    if (!network || m_network == network)
        return;
    m_network = network;
    emit networkChanged();
    updateReady();
}

void Request::setUrl(const QUrl& url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged();
    // The URL is part of readiness; an invalid or empty URL makes the request not ready.
    updateReady();
}

void Request::setType(RequestType type)
{
    // An unsupported type is dropped without notice and the old one stays.
    if (m_type == type || !isTypeSupported(type))
        return;
    m_type = type;
    emit typeChanged();
}

void Request::setPayload(const QByteArray& payload)
{
    if (m_payload == payload)
        return;
    m_payload = payload;
    emit payloadChanged();
}

void Request::setContentType(const QString& contentType)
{
    if (m_contentType == contentType)
        return;
    m_contentType = contentType;
    emit contentTypeChanged();
}

void Request::setCache(bool cache)
{
    if (m_cache == cache)
        return;
    m_cache = cache;
    emit cacheChanged();
}

void Request::setBackground(bool background)
{
    if (m_background == background)
        return;
    m_background = background;
    emit backgroundChanged();
}

void Request::setUseragent(const QString& useragent)
{
    if (m_useragent == useragent)
        return;
    m_useragent = useragent;
    emit useragentChanged();
}

void Request::setResponseRequired(bool responseRequired)
{
    if (m_responseRequired == responseRequired)
        return;
    m_responseRequired = responseRequired;
    emit responseRequiredChanged();
}

void Request::setRequired(bool required)
{
    if (m_required == required)
        return;
    m_required = required;
    emit requiredChanged();
}

void Request::setKeepResponse(bool keepResponse)
{
    if (m_keepResponse == keepResponse)
        return;
    m_keepResponse = keepResponse;
    emit keepResponseChanged();
}

void Request::setKeepReply(bool keepReply)
{
    if (m_keepReply == keepReply)
        return;
    m_keepReply = keepReply;
    emit keepReplyChanged();
}

void Request::setCookies(bool cookies)
{
    if (m_cookies == cookies)
        return;
    m_cookies = cookies;
    emit cookiesChanged();
}

void Request::setSource(Request* source)
{
    if (m_source == source)
        return;
    // A veto leaves the old source and its connections in place.
    if (!acceptSource(m_source, source))
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        // The source's outcome and progress are forwarded to hooks that do nothing here;
        // disconnecting the old source first stops its signals reaching them.
        connect(source, &Request::finished, this, &Request::onSourceFinished);
        connect(source, &Request::failed, this, &Request::onSourceFailed);
        connect(source, &Request::aborted, this, &Request::onSourceAborted);
        connect(source, &Request::progressChanged, this, &Request::onSourceProgressChanged);
    }
    emit sourceChanged();
}

bool Request::resetSettings()
{
    // Refused with false while a run is busy. Otherwise the request goes back to GET with no URL,
    // payload, content type, user agent or headers; cache, background and the two required flags
    // are turned off, while keepResponse, cookies and progress updates are turned on.
    if (m_busy)
        return false;
    if (!m_url.isEmpty()) {
        m_url = QUrl();
        emit urlChanged();
        updateReady();
    }
    if (m_type != Get) {
        m_type = Get;
        emit typeChanged();
    }
    setPayload(QByteArray());
    setContentType(QString());
    setUseragent(QString());
    setCache(false);
    setBackground(false);
    setResponseRequired(false);
    setRequired(false);
    clearHeaders();
    setKeepResponse(true);
    setCookies(true);
    if (!m_updateProgress) {
        m_updateProgress = true;
        emit updateProgressChanged();
    }
    return true;
}

void Request::componentComplete()
{
    // Only a request still without a manager takes the QML engine's, that of its own engine or,
    // failing that, its parent's; readiness is recomputed either way.
    if (m_network)
        return;
    QQmlEngine* engine = qmlEngine(this);
    if (!engine && parent())
        engine = qmlEngine(parent());
    if (engine)
        setNetwork(engine->networkAccessManager());
    updateReady();
}

// --- protected setters ------------------------------------------------------------------

void Request::setBusy(bool busy)
{
    // Busy is part of readiness, so ready follows each change.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
    updateReady();
}

// Status feeds useable: only Idle, with neither an abort nor a fail mark, makes the request
// useable.
void Request::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
    updateUseable();
}

void Request::setProgress(int progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged(progress);
}

void Request::setRequestError(RequestError error)
{
    if (m_requestError == error)
        return;
    m_requestError = error;
    emit requestErrorChanged();
}

void Request::setNetworkError(QNetworkReply::NetworkError error)
{
    if (m_networkError == error)
        return;
    m_networkError = error;
    emit networkErrorChanged();
}

void Request::setStatusCode(int statusCode)
{
    if (m_statusCode == statusCode)
        return;
    m_statusCode = statusCode;
    emit statusCodeChanged();
}

void Request::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void Request::setCustomError(int customError)
{
    if (m_customError == customError)
        return;
    m_customError = customError;
    emit customErrorChanged();
}

// Emits nothing, unlike the other setters.
void Request::setResponse(const QByteArray& response)
{
    m_response = response;
}

void Request::setFlags(RequestFlags flags)
{
    if (m_flags == flags)
        return;
    m_flags = flags;
    emit flagsChanged();
}

void Request::setKeepPayload(bool keepPayload)
{
    if (m_keepPayload == keepPayload)
        return;
    m_keepPayload = keepPayload;
    emit keepPayloadChanged();
}

void Request::setRedirects(int redirects)
{
    if (m_redirects == redirects)
        return;
    m_redirects = redirects;
    emit redirectsChanged();
}

void Request::setUpdateProgress(bool updateProgress)
{
    if (m_updateProgress == updateProgress)
        return;
    m_updateProgress = updateProgress;
    emit updateProgressChanged();
}

void Request::setTimeoutInterval(int milliseconds)
{
    if (m_timeoutInterval == milliseconds)
        return;
    m_timeoutInterval = milliseconds;
    emit timeoutIntervalChanged();
}

// Sets both marks before recomputing useable once.
void Request::setMarks(bool abortRequested, bool failRequested)
{
    m_abortRequested = abortRequested;
    m_failRequested = failRequested;
    updateUseable();
}

// --- headers ----------------------------------------------------------------------------

bool Request::isFinished() const
{
    return m_status == Finished;
}

bool Request::isFailed() const
{
    return m_status == Failed;
}

void Request::setHeader(const QString& name, const QString& value)
{
    setHeader(name.toUtf8(), value.toUtf8());
}

void Request::setHeader(const QByteArray& name, const QByteArray& value)
{
    m_headers.insert(name, value);
}

void Request::clearHeaders()
{
    m_headers.clear();
}

void Request::setBasicAuthorization(const QString& user, const QString& password)
{
    const QByteArray credentials = QStringLiteral("%1:%2").arg(user, password).toLocal8Bit();
    // The pair user:password is taken in the local 8-bit encoding and Base64-encoded; user a with
    // password b gives Basic YTpi.
    setHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic ") + credentials.toBase64());
}

void Request::setBearerAuthorization(const QString& token)
{
    setHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
}

// --- starting ---------------------------------------------------------------------------

bool Request::request()
{
    // Readiness is recomputed once before refusing, in case a change has not updated it yet; then
    // the stored type decides, and POST sends the stored payload and content type.
    if (!m_ready) {
        updateReady();
        if (!m_ready)
            return false;
    }
    switch (m_type) {
    case Get:
        return get();
    case Post:
        return post(m_payload, m_contentType);
    case Head:
        return head();
    default:
        return false;
    }
}

bool Request::get()
{
    return send(Get, QByteArray(), QString());
}

bool Request::post(const QByteArray& payload, const QString& contentType)
{
    return send(Post, payload, contentType);
}

// Only an object or an array is sent; any other JSON value is refused before anything starts.
bool Request::post(const QJsonValue& value)
{
    QByteArray bytes;
    if (value.isObject())
        bytes = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        bytes = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        return false;
    return post(bytes, QStringLiteral("application/json"));
}

bool Request::head()
{
    return send(Head, QByteArray(), QString());
}

bool Request::send(RequestType type, const QByteArray& payload, const QString& contentType)
{
    // Refused without readiness or a manager. A request that is not useable (not Idle, or still
    // marked) is reset first, so the last run's results do not carry into this one.
    if (!m_ready || !m_network)
        return false;
    if (!m_useable)
        reset();

    // Clears an earlier run's cut-off reason before the new reply can report finished.
    m_cutOff = QNetworkReply::NoError;
    setBusy(true);
    setStatus(Busy);
    if (m_type != type && isTypeSupported(type))
        setType(type);
    if (type == Post) {
        // Kept so that a later request() (e.g. a replay after a new token) sends the same body.
        setPayload(payload);
        setContentType(contentType);
    }

    QNetworkRequest networkRequest;
    // Settings may veto the request; cancelStart then returns the status to Idle.
    if (!prepareRequest(m_url, contentType, &networkRequest)) {
        qCDebug(lcSimpleNet) << "Request" << m_name << "refused by its settings";
        cancelStart();
        return false;
    }

    QNetworkReply* reply = nullptr;
    // A factory builds the reply: POST goes through createReply with the body, and every other
    // type through get() with an empty body, so a HEAD request through the base factory gets no
    // reply and the start is undone.
    if (m_factory) {
        if (type == Post)
            reply = m_factory->createReply(this, networkRequest, payload);
        else
            reply = m_factory->get(this, networkRequest);
    } else {
        switch (type) {
        case Get:
            reply = m_network->get(networkRequest);
            break;
        case Post:
            reply = m_network->post(networkRequest, payload);
            break;
        case Head:
            reply = m_network->head(networkRequest);
            break;
        default:
            break;
        }
    }
    // setReply takes ownership and connects the signals; a null reply leaves m_reply null.
    setReply(reply);
    if (!m_reply) {
        qCDebug(lcSimpleNet) << "Request" << m_name << "got no reply";
        cancelStart();
        return false;
    }
    // The overall limit runs from the start and, unlike the stall limit, is not restarted by
    // progress; 0 or less means no limit.
    if (m_timeLimit > 0) {
        if (!m_limitTimer) {
            m_limitTimer = new QTimer(this);
            m_limitTimer->setSingleShot(true);
            connect(m_limitTimer, &QTimer::timeout, this, &Request::onTimeLimit);
        }
        m_limitTimer->start(m_timeLimit);
    }
    return true;
}

void Request::cancelStart()
{
    setBusy(false);
    setStatus(Idle);
    updateReady();
}

// A content type given here becomes the header before the settings run; with a RequestSettings
// object, that object alone applies the rest and may refuse, otherwise applySettings uses the
// request's own properties.
bool Request::prepareRequest(const QUrl& url, const QString& contentType, QNetworkRequest* networkRequest)
{
    if (!networkRequest)
        return false;
    *networkRequest = QNetworkRequest(url);
    if (!contentType.isEmpty())
        networkRequest->setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!m_settings)
        return applySettings(networkRequest);
    return m_settings->apply(this, networkRequest, nullptr);
}

bool Request::applySettings(QNetworkRequest* networkRequest)
{
    if (!networkRequest)
        return false;
    // Cache off means AlwaysNetwork and nothing saved; cache on prefers the network but lets the
    // cache be read and written.
    networkRequest->setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                 m_cache ? QNetworkRequest::PreferNetwork : QNetworkRequest::AlwaysNetwork);
    networkRequest->setAttribute(QNetworkRequest::CacheSaveControlAttribute, m_cache);
    // Manual keeps the manager's cookie jar out of both loading and saving.
    const QNetworkRequest::LoadControl cookieControl = m_cookies ? QNetworkRequest::Automatic
                                                                 : QNetworkRequest::Manual;
    networkRequest->setAttribute(QNetworkRequest::CookieLoadControlAttribute, cookieControl);
    networkRequest->setAttribute(QNetworkRequest::CookieSaveControlAttribute, cookieControl);
    // m_redirects holds a QNetworkRequest::RedirectPolicy value; 0 leaves the manager's default
    // policy.
    if (m_redirects != 0) {
        networkRequest->setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                     QVariant::fromValue(QNetworkRequest::RedirectPolicy(m_redirects)));
    }
    networkRequest->setPriority(m_background ? QNetworkRequest::LowPriority : QNetworkRequest::HighPriority);
    networkRequest->setAttribute(QNetworkRequest::BackgroundRequestAttribute, m_background);
    if (!m_useragent.isEmpty())
        networkRequest->setHeader(QNetworkRequest::UserAgentHeader, m_useragent);
    // Raw headers come last, so one of the same name, such as User-Agent, can replace a value set
    // above.
    for (auto it = m_headers.constBegin(); it != m_headers.constEnd(); ++it)
        networkRequest->setRawHeader(it.key(), it.value());
    return true;
}

// --- readiness --------------------------------------------------------------------------

void Request::updateUseable()
{
    const bool useable = m_status == Idle && !m_abortRequested && !m_failRequested;
    if (m_useable == useable)
        return;
    m_useable = useable;
    emit useableChanged();
}

void Request::updateReady()
{
    // Ready needs no run in progress, no reply still held, a valid URL and a manager; a reply kept
    // by keepReply therefore blocks the next start until reset() removes it.
    setReady(!m_busy && !m_reply && m_url.isValid() && m_network);
}

void Request::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void Request::registerWithGlobalHandler()
{
    if (GlobalRequestHandler* global = GlobalRequestHandler::instance())
        global->requestCreated(this);
}

// Both conditions must hold: a network error with status 200 counts as success, and so does a
// status other than 200 without a network error.
bool Request::hasErrorOutcome(QNetworkReply::NetworkError error, int statusCode) const
{
    return error != QNetworkReply::NoError && statusCode != 200;
}

bool Request::isTypeSupported(RequestType type) const
{
    return type == Get || type == Post || type == Head;
}

// --- the reply --------------------------------------------------------------------------

void Request::setReply(QNetworkReply* reply)
{
    // The old reply is deleted only if this request owns it, and later, so it is never deleted
    // inside one of its own signals.
    if (reply == m_reply)
        return;
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        if (m_reply->parent() == this)
            m_reply->deleteLater();
    }
    m_reply = reply;
    if (m_reply) {
        // Parented to the request, so the reply is deleted with it.
        m_reply->setParent(this);
        connect(m_reply, &QNetworkReply::finished, this, &Request::onReplyFinished);
        // Any sign of life from the server restarts the stall limit.
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &Request::armStallTimer);
        connect(m_reply, &QNetworkReply::downloadProgress, this, &Request::armStallTimer);
        connect(m_reply, &QNetworkReply::uploadProgress, this, &Request::armStallTimer);
        // With a size limit, both the running count and an announced Content-Length are checked; a
        // limit of 1000 with Content-Length 5000 cuts the reply off at its headers.
        if (m_maxResponseSize > 0) {
            connect(m_reply, &QNetworkReply::downloadProgress, this, &Request::checkResponseSize);
            connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
                bool known = false;
                const qint64 announced =
                    m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known) : 0;
                if (known)
                    checkResponseSize(0, announced);
            });
        }
    }
    // Starts the stall timer for the new reply, or stops it when there is none.
    armStallTimer();
    onReplyChanged();
    updateReady();
}

// --- stall limit ------------------------------------------------------------------------

int Request::defaultStallTimeout()
{
    return s_defaultStallTimeout;
}

void Request::setDefaultStallTimeout(int milliseconds)
{
    s_defaultStallTimeout = milliseconds;
}

void Request::armStallTimer()
{
    // A per-request value of 0 or more wins over the process default, and 0 disables the timer;
    // m_stallTimeout -1 with the default 60000 gives 60 s.
    const int limit = m_stallTimeout >= 0 ? m_stallTimeout : s_defaultStallTimeout;
    if (!m_reply || limit <= 0) {
        if (m_stallTimer)
            m_stallTimer->stop();
        return;
    }
    if (!m_stallTimer) {
        m_stallTimer = new QTimer(this);
        m_stallTimer->setSingleShot(true);
        connect(m_stallTimer, &QTimer::timeout, this, &Request::onStalled);
    }
    m_stallTimer->start(limit);
}

void Request::onStalled()
{
    // Only a reply that still runs can stall; a held or finished run has nothing to wait for.
    if (!m_reply || !m_busy || !m_reply->isRunning())
        return;
    qCWarning(lcSimpleNet) << "Request" << m_name << "received nothing for" << m_stallTimer->interval() << "ms";
    cutOff(QNetworkReply::TimeoutError);
}

// The reason is stored before fail(), so onReplyFinished, which can run inside it, reports it as
// the network error; if fail() refuses, the reason is cleared again.
void Request::cutOff(QNetworkReply::NetworkError reason)
{
    m_cutOff = reason;
    if (!fail())
        m_cutOff = QNetworkReply::NoError;
}

// Same guard as onStalled: a finished reply or a run no longer busy is not cut off.
void Request::onTimeLimit()
{
    if (!m_reply || !m_busy || !m_reply->isRunning())
        return;
    qCWarning(lcSimpleNet) << "Request" << m_name << "took longer than" << m_timeLimit << "ms";
    cutOff(QNetworkReply::TimeoutError);
}

void Request::checkResponseSize(qint64 received, qint64 total)
{
    // Nothing happens without a limit, after a cut-off has begun, or while both counts stay within
    // the limit; an unknown total of -1 never trips it.
    if (m_maxResponseSize <= 0 || m_cutOff != QNetworkReply::NoError
        || (received <= m_maxResponseSize && total <= m_maxResponseSize))
        return;
    qCWarning(lcSimpleNet) << "Request" << m_name << "refuses an answer of more than" << m_maxResponseSize << "bytes";
    cutOff(QNetworkReply::UnknownContentError);
}

void Request::onReplyChanged()
{
    if (!m_reply)
        return;
    // UniqueConnection keeps a repeated call for the same reply from connecting twice.
    connect(m_reply, &QNetworkReply::redirected, this, &Request::onRedirected, Qt::UniqueConnection);
    if (m_updateProgress) {
        connect(m_reply, &QNetworkReply::downloadProgress, this, &Request::onDownloadProgress,
                Qt::UniqueConnection);
    }
}

void Request::onReplyFinished()
{
    // A late signal of a reply we no longer hold must not end the current run.
    if (!m_reply || (sender() && sender() != m_reply))
        return;
    // While set, deleteReply and the destructor defer deleting the reply, since this slot runs
    // inside its finished signal; the old value returns on exit.
    QScopedValueRollback<bool> inSignal(m_inReplySignal, true);
    if (m_stallTimer)
        m_stallTimer->stop();

    // From AboutToFinish on, abort() refuses.
    setStatus(AboutToFinish);
    setProgress(100);
    setStatusCode(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    if (m_limitTimer)
        m_limitTimer->stop();
    // A cut-off reason wins over the reply's own error, which after abort() would only say the
    // operation was canceled.
    setNetworkError(m_cutOff != QNetworkReply::NoError ? m_cutOff : m_reply->error());
    if (m_cutOff != QNetworkReply::NoError)
        setRequestError(NetworkOrStatusCode);
    // Of an answer refused as too large nothing is kept (a busy machine may have
    // buffered megabytes of it before the refusal).
    const bool tooLarge = m_cutOff == QNetworkReply::UnknownContentError;
    // The body is read only while the reply still holds bytes; otherwise the response is empty.
    m_response = !tooLarge && m_reply->isOpen() && m_reply->bytesAvailable() > 0 ? m_reply->readAll() : QByteArray();
    evaluateOutcome();
}

void Request::onRedirected(const QUrl& url)
{
    // Only with UserVerifiedRedirectPolicy does the reply wait for a decision; under any other
    // policy this slot does nothing.
    if (m_redirects != QNetworkRequest::UserVerifiedRedirectPolicy || !url.isValid())
        return;
    if (!allowRedirect()) {
        setRequestError(CouldNotFollowRedirect);
        fail();
    }
}

// Allows the redirect by emitting redirectAllowed on the reply; false, which fails the run with
// CouldNotFollowRedirect, comes here only without a reply.
bool Request::allowRedirect()
{
    if (!m_reply)
        return false;
    emit m_reply->redirectAllowed();
    return true;
}

// Unlike releaseReply, it deletes at once unless inside a reply signal, and a reply owned by
// another object is let go without being deleted.
void Request::deleteReply()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    disconnect(reply, nullptr, this, nullptr);
    m_reply = nullptr;
    if (reply->parent() == this) {
        if (m_inReplySignal)
            reply->deleteLater();
        else
            delete reply;
    }
    onReplyChanged();
    updateReady();
}

void Request::onDownloadProgress(qint64 received, qint64 total)
{
    // Unknown (-1) or zero totals leave progress as it is; 250 of 1000 bytes gives 25.
    if (total <= 0)
        return;
    const double percent = double(received) / double(total) * 100.0;
    setProgress(qBound(0, int(percent), 100));
}

// --- outcome ----------------------------------------------------------------------------

void Request::evaluateOutcome()
{
    // A handler that takes the outcome settles or holds the run itself, and evaluation stops here.
    if (handleOutcome())
        return;
    // Released before the status signals, so their receivers see busy false and, unless keepReply,
    // no reply.
    releaseReply();
    if (checkForErrors())
        setFailed();
    else if (m_abortRequested)
        setAborted();
    else
        setFinished();
    // Runs after the signals, so receivers of finished or failed can still read the response and
    // payload.
    clearData();
    emit done();
}

bool Request::handleOutcome()
{
    if (!m_handler)
        return false;
    // The handler sees both marks; Handled keeps the run open with no status change and no done(),
    // as OAuthErrorHandler does when it queues a 401.
    switch (m_handler->handle(this, m_failRequested, m_abortRequested)) {
    case RequestErrorHandler::None:
        return false;
    case RequestErrorHandler::Handled:
        return true;
    case RequestErrorHandler::Failed:
        releaseReply();
        setFailed();
        break;
    case RequestErrorHandler::Aborted:
        releaseReply();
        setAborted();
        break;
    case RequestErrorHandler::Finished:
        releaseReply();
        setFinished();
        break;
    // Any other result only releases the reply: the status stays AboutToFinish, but done() is
    // still emitted.
    default:
        releaseReply();
        break;
    }
    emit done();
    return true;
}

bool Request::checkForErrors()
{
    // The order decides the error kind: a requested fail keeps whatever error was set, then comes
    // a network error, then an empty body when a response is required.
    if (m_failRequested)
        return true;
    if (hasErrorOutcome(m_networkError, m_statusCode)) {
        setRequestError(NetworkOrStatusCode);
        return true;
    }
    if (m_responseRequired && m_response.isEmpty()) {
        setRequestError(NoResponse);
        return true;
    }
    return false;
}

bool Request::isAbortRequested() const
{
    return m_abortRequested;
}

void Request::releaseReply()
{
    setBusy(false);
    // The run is no longer busy in every case; with keepReply the reply stays for inspection,
    // which also keeps ready false.
    if (m_keepReply || !m_reply)
        return;
    disconnect(m_reply, nullptr, this, nullptr);
    if (m_reply->parent() == this)
        m_reply->deleteLater();
    m_reply = nullptr;
    onReplyChanged();
    updateReady();
}

// Settles the run as Failed without waiting for the reply, in the same order as evaluateOutcome.
void Request::failNow()
{
    releaseReply();
    setFailed();
    clearData();
    emit done();
}

void Request::clearData()
{
    if (!m_keepResponse)
        m_response.clear();
    if (!m_keepPayload)
        setPayload(QByteArray());
}

void Request::setFailed()
{
    setStatus(Failed);
    emit failed();
}

void Request::setAborted()
{
    setStatus(Aborted);
    emit aborted();
}

void Request::setFinished()
{
    setStatus(Finished);
    emit finished();
}

// --- abort and fail ---------------------------------------------------------------------

bool Request::abort()
{
    // Refused when not busy, already finishing, already asked or without a reply; at AboutToFinish
    // the outcome is already being evaluated.
    if (!m_busy || m_status == AboutToFinish || m_abortRequested || !m_reply)
        return false;
    setMarks(true, m_failRequested);
    // The reply may report finished() from inside abort(), so the marks are set first.
    m_reply->abort();
    return true;
}

bool Request::fail()
{
    const bool wasFailRequested = m_failRequested;
    // Marked before aborting: the reply can finish synchronously inside abort() and the
    // outcome must already read as a failure then.
    m_failRequested = true;
    if (!abort()) {
        // Restored, so a refused fail leaves no mark that would turn a later outcome into a
        // failure.
        m_failRequested = wasFailRequested;
        return false;
    }
    updateUseable();
    return true;
}

bool Request::reset()
{
    // Refused while busy. It clears the last run's results and reply but not the settings, which
    // resetSettings handles.
    if (m_busy)
        return false;
    setMarks(false, false);
    setStatus(Idle);
    setProgress(0);
    setRequestError(NoError);
    setNetworkError(QNetworkReply::NoError);
    setStatusCode(0);
    setCustomError(0);
    setErrorMessage(QString());
    m_response.clear();
    deleteReply();
    updateUseable();
    return true;
}

bool Request::resetAll()
{
    if (!reset())
        return false;
    return resetSettings();
}

// --- source -----------------------------------------------------------------------------

bool Request::acceptSource(Request*, Request*)
{
    // Accepts every change of source.
    return true;
}

// The source hooks do nothing here.
void Request::onSourceFinished()
{
}

void Request::onSourceFailed()
{
}

void Request::onSourceAborted()
{
}

void Request::onSourceProgressChanged(int)
{
}

// --- texts ------------------------------------------------------------------------------

QString Request::statusMessage(Status status) const
{
    // WaitingForChildren shares Busy's text, and unknown values get the default.
    switch (status) {
    case Idle:
        return Request::tr("Inaktiv");
    case Busy:
    case WaitingForChildren:
        return Request::tr("Daten werden geladen…");
    case AboutToFinish:
        return Request::tr("Daten werden verarbeitet…");
    case Finished:
        return Request::tr("Abgeschlossen");
    case Failed:
        return Request::tr("Fehlgeschlagen");
    case Aborted:
        return Request::tr("Abgebrochen");
    default:
        return Request::tr("Unbekannt");
    }
}

QString Request::requestErrorMessage(RequestError error) const
{
    switch (error) {
    case NoError:
        return Request::tr("Kein Fehler aufgetreten");
    case UnknownBehaviour:
        return Request::tr("Unbekanntes Verhalten");
    case NetworkOrStatusCode:
        return Request::tr("Netzwerkfehler");
    case NoResponse:
        return Request::tr("Keine Antwort erhalten");
    default:
        return Request::tr("Unbekannter Fehler");
    }
}

QString Request::networkErrorMessage(QNetworkReply::NetworkError error) const
{
    if (error == QNetworkReply::NoError)
        return Request::tr("Kein Fehler aufgetreten");

    QString text;
    // Switches on the enum's numeric value; values not listed get the default text, and the number
    // is appended in parentheses either way.
    switch (int(error)) {
    case 1: text = Request::tr("Verbindung verweigert"); break;
    case 2: text = Request::tr("Verbindung geschlossen"); break;
    case 3: text = Request::tr("Host nicht gefunden"); break;
    case 4: text = Request::tr("Timeout"); break;
    case 5: text = Request::tr("Operation abgebrochen"); break;
    case 6: text = Request::tr("SSL-Austausch fehlgeschlagen"); break;
    case 7: text = Request::tr("Temporärer Netzwerkfehler"); break;
    case 8: text = Request::tr("Netzwerksitzung fehlgeschlagen"); break;
    case 9: text = Request::tr("Hintergrundanfrage nicht zulässig"); break;
    case 10: text = Request::tr("Zu viele Weiterleitungen"); break;
    case 11: text = Request::tr("Unsichere Weiterleitung"); break;
    case 99: text = Request::tr("Unbekannter Netzwerkfehler"); break;
    case 101: text = Request::tr("Proxy-Verbindung abgelehnt"); break;
    case 102: text = Request::tr("Proxy-Verbindung geschlossen"); break;
    case 103: text = Request::tr("Proxy nicht gefunden"); break;
    case 104: text = Request::tr("Proxy-Timeout"); break;
    case 105: text = Request::tr("Proxy-Authentifizierung erforderlich"); break;
    case 199: text = Request::tr("Unbekannter Proxyfehler"); break;
    case 201: text = Request::tr("Inhaltszugriff verweigert"); break;
    case 202: text = Request::tr("Inhalt Operation nicht erlaubt"); break;
    case 203: text = Request::tr("Inhalt nicht gefunden"); break;
    case 204: text = Request::tr("Authentifizierung erforderlich"); break;
    case 205: text = Request::tr("Inhalt erneut gesendet"); break;
    case 206: text = Request::tr("Inhaltskonflikt"); break;
    case 207: text = Request::tr("Inhaltsfehler"); break;
    case 299: text = Request::tr("Unbekannter Inhaltsfehler"); break;
    case 301: text = Request::tr("Unbekanntes Protokoll"); break;
    case 302: text = Request::tr("Protokoll unzulässige Operation"); break;
    case 399: text = Request::tr("Protokollfehler"); break;
    case 401: text = Request::tr("Interner Serverfehler"); break;
    case 402: text = Request::tr("Operation nicht implementiert"); break;
    case 403: text = Request::tr("Service nicht verfügbar"); break;
    default: text = Request::tr("Unbekannter Serverfehler"); break;
    }
    return QStringLiteral("%1 (%2)").arg(text).arg(int(error));
}

QString Request::statusCodeErrorMessage(int statuscode) const
{
    // Only 200 has its own text; every other code gets the generic one.
    if (statuscode == 200)
        return Request::tr("Kein Fehler aufgetreten");
    return Request::tr("Unbekannter Fehler");
}

QString Request::error() const
{
    return error(m_requestError, m_networkError, m_statusCode);
}

// Precedence: a request error other than NetworkOrStatusCode, then the network error, then a
// status other than 0 and 200. NoResponse with status 404 reads as NoResponse's text, and
// NetworkOrStatusCode with TimeoutError as networkErrorMessage(TimeoutError).
QString Request::error(RequestError requestError, QNetworkReply::NetworkError networkError, int statusCode) const
{
    if (requestError != NoError && requestError != NetworkOrStatusCode)
        return requestErrorMessage(requestError);
    if (networkError != QNetworkReply::NoError)
        return networkErrorMessage(networkError);
    if (statusCode != 0 && statusCode != 200)
        return statusCodeErrorMessage(statusCode);
    return Request::tr("Kein Fehler");
}

} // namespace SimpleNet
