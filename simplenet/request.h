/*
 * Declares SimpleNet::Request, a QObject that QML can create and configure through its properties,
 * and that carries one HTTP exchange on a QNetworkAccessManager at a time. Configuration lives in
 * plain fields set through setters: url, type, payload, headers, cache, useragent and the stall,
 * time and size limits. get(), post() and head() start a run that holds a QNetworkReply in m_reply
 * and reports status, progress and the error fields through change signals. Settings, factory,
 * handler, network and source are held through QPointer, so each reads back as null once its
 * object is deleted. Subclasses adjust behaviour through the many virtual slots and the protected
 * setters.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>

#include "replyfactory.h"
#include "requesterrorhandler.h"
#include "requestsettings.h"

#include <QNetworkAccessManager>

// The stall and limit timers are only held by pointer, so a forward declaration is enough and
// <QTimer> stays out of this header.
class QTimer;

namespace SimpleNet {

// One HTTP exchange as a long-lived, reusable object: configure, request(), observe the
// outcome (finished/failed/aborted, always followed by done()), start again.
class Request : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool useable READ useable NOTIFY useableChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(SimpleNet::Request::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(SimpleNet::RequestSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(SimpleNet::ReplyFactory* factory READ factory WRITE setFactory NOTIFY factoryChanged)
    Q_PROPERTY(SimpleNet::Request::RequestError requestError READ requestError NOTIFY requestErrorChanged)
    Q_PROPERTY(QNetworkReply::NetworkError networkError READ networkError NOTIFY networkErrorChanged)
    Q_PROPERTY(int statusCode READ statusCode NOTIFY statusCodeChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(int customError READ customError NOTIFY customErrorChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool cache READ cache WRITE setCache NOTIFY cacheChanged)
    Q_PROPERTY(bool background READ background WRITE setBackground NOTIFY backgroundChanged)
    Q_PROPERTY(QString useragent READ useragent WRITE setUseragent NOTIFY useragentChanged)
    Q_PROPERTY(bool responseRequired READ responseRequired WRITE setResponseRequired NOTIFY responseRequiredChanged)
    Q_PROPERTY(bool required READ required WRITE setRequired NOTIFY requiredChanged)
    Q_PROPERTY(SimpleNet::Request* source READ source WRITE setSource NOTIFY sourceChanged)

public:
    // Lifecycle stages of a run, kept in m_status, which starts at Idle, and reported through
    // statusChanged. Finished, Failed and Aborted each have a matching signal of the same name;
    // Unknown is the only negative value.
    enum Status {
        Unknown = -1,
        Idle = 0,
        Busy = 1,
        AboutToFinish = 2,
        WaitingForChildren = 3,
        Finished = 4,
        Failed = 5,
        Aborted = 6,
        CustomStatus = 7
    };
    // Registers the names with the meta-object system, so QML and the Status-typed property and
    // signal can use them.
    Q_ENUM(Status)

    enum RequestError {
        NoError = 0,
        UnknownError = 1,
        UnknownBehaviour = 2,
        NetworkOrStatusCode = 3,
        NoResponse = 4,
        CouldNotFollowRedirect = 5,
        CustomError = 6
    };
    Q_ENUM(RequestError)

    enum RequestType { Get = 0, Post = 1, Head = 2, CustomType = 3 };
    Q_ENUM(RequestType)

    enum RequestFlag { NoFlags = 0, DontGlobalHandle = 1 };
    Q_DECLARE_FLAGS(RequestFlags, RequestFlag)
    Q_FLAG(RequestFlags)

    explicit Request(QObject* parent = nullptr);
    // Takes the QNetworkAccessManager up front; setNetwork() can replace it later, and m_network
    // being a QPointer means a deleted manager reads as null.
    Request(QNetworkAccessManager* network, QObject* parent);
    ~Request() override;

    bool busy() const { return m_busy; }
    bool useable() const { return m_useable; }
    bool ready() const { return m_ready; }
    Status status() const { return m_status; }
    int progress() const { return m_progress; }

    RequestSettings* settings() const { return m_settings; }
    void setSettings(RequestSettings* settings);
    ReplyFactory* factory() const { return m_factory; }
    void setFactory(ReplyFactory* factory);
    RequestErrorHandler* handler() const { return m_handler; }
    void setHandler(RequestErrorHandler* handler);

    RequestError requestError() const { return m_requestError; }
    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    int statusCode() const { return m_statusCode; }
    QString errorMessage() const;
    int customError() const { return m_customError; }

    QString name() const { return m_name; }
    void setName(const QString& name);

    QNetworkAccessManager* network() const { return m_network; }
    void setNetwork(QNetworkAccessManager* network);

    QByteArray response() const { return m_response; }

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url);
    RequestType type() const { return m_type; }
    void setType(RequestType type);
    RequestFlags flags() const { return m_flags; }
    QByteArray payload() const { return m_payload; }
    void setPayload(const QByteArray& payload);
    QString contentType() const { return m_contentType; }
    void setContentType(const QString& contentType);

    bool cache() const { return m_cache; }
    void setCache(bool cache);
    bool background() const { return m_background; }
    void setBackground(bool background);
    QString useragent() const { return m_useragent; }
    void setUseragent(const QString& useragent);
    bool responseRequired() const { return m_responseRequired; }
    void setResponseRequired(bool responseRequired);
    // The keys are QByteArray, compared byte for byte, so "Content-Type" and "content-type" end up
    // as two separate entries.
    QHash<QByteArray, QByteArray> headers() const { return m_headers; }
    bool required() const { return m_required; }
    void setRequired(bool required);
    bool keepResponse() const { return m_keepResponse; }
    void setKeepResponse(bool keepResponse);
    bool keepPayload() const { return m_keepPayload; }
    bool keepReply() const { return m_keepReply; }
    void setKeepReply(bool keepReply);
    bool cookies() const { return m_cookies; }
    void setCookies(bool cookies);
    int redirects() const { return m_redirects; }
    bool updateProgress() const { return m_updateProgress; }
    int timeoutInterval() const { return m_timeoutInterval; }

    // A run that receives nothing (no header, no byte up or down) for this long fails
    // with QNetworkReply::TimeoutError. stallTimeout() < 0 uses the process-wide default
    // (60 s); 0 means no limit.
    int stallTimeout() const { return m_stallTimeout; }
    // Only stores the value: unlike most setters here it emits no signal. setTimeLimit() and
    // setMaxResponseSize() below behave the same way.
    void setStallTimeout(int milliseconds) { m_stallTimeout = milliseconds; }
    static int defaultStallTimeout();
    static void setDefaultStallTimeout(int milliseconds);

    // A limit on each run as a whole, however lively the server: a run still going after
    // this long fails with QNetworkReply::TimeoutError. 0: no limit.
    int timeLimit() const { return m_timeLimit; }
    void setTimeLimit(int milliseconds) { m_timeLimit = milliseconds; }
    // The most bytes an answer may have: a longer one fails as soon as it is announced or
    // has come that far (QNetworkReply::UnknownContentError), before it fills the memory.
    // 0: no limit.
    qint64 maxResponseSize() const { return m_maxResponseSize; }
    // Example: with 1000 here, an answer announced as 5000 bytes fails on that announcement, and
    // one with no announced size fails once 1000 bytes have come in.
    void setMaxResponseSize(qint64 bytes) { m_maxResponseSize = bytes; }

    Request* source() const { return m_source; }
    void setSource(Request* source);

    // Rest of the settings in their default state; refused while busy.
    Q_INVOKABLE bool resetSettings();

    // The reply currently held (null between runs unless keepReply is set).
    QNetworkReply* reply() const { return m_reply; }

    // Empty, because nothing needs doing before QML assigns the initial property values. Work that
    // needs those values belongs in componentComplete(), which runs after they are all set.
    void classBegin() override {}
    void componentComplete() override;

signals:
    // Carries the new value, as statusChanged and progressChanged do. Most other change signals
    // here carry none, so their slots must read the getter.
    void busyChanged(bool busy);
    void useableChanged();
    void readyChanged();
    void statusChanged(SimpleNet::Request::Status status);
    void progressChanged(int progress);
    void settingsChanged();
    void factoryChanged();
    void handlerChanged();
    void nameChanged();
    void urlChanged();
    void typeChanged();
    void flagsChanged();
    void networkChanged();
    void cacheChanged();
    void backgroundChanged();
    void useragentChanged();
    void responseRequiredChanged();
    void requiredChanged();
    void keepResponseChanged();
    void keepPayloadChanged();
    void keepReplyChanged();
    void cookiesChanged();
    void redirectsChanged();
    void updateProgressChanged();
    void readOnReadyChanged();
    void headerChanged();
    void timeoutIntervalChanged();
    void sourceChanged();
    void payloadChanged();
    void contentTypeChanged();
    void responseChanged();
    void requestErrorChanged();
    void networkErrorChanged();
    void statusCodeChanged();
    void errorMessageChanged();
    void customErrorChanged();
    void finished();
    void failed();
    void aborted();
    void done();

public slots:
    virtual bool isFinished() const;
    virtual bool isFailed() const;
    virtual void setHeader(const QString& name, const QString& value);
    virtual void setHeader(const QByteArray& name, const QByteArray& value);
    virtual void clearHeaders();
    virtual void setBasicAuthorization(const QString& user, const QString& password);
    virtual void setBearerAuthorization(const QString& token);
    virtual bool request();
    virtual bool fail();
    virtual bool abort();
    virtual bool reset();
    virtual bool resetAll();
    virtual bool allowRedirect();
    virtual QString statusMessage(SimpleNet::Request::Status status) const;
    virtual QString requestErrorMessage(SimpleNet::Request::RequestError error) const;
    virtual QString networkErrorMessage(QNetworkReply::NetworkError error) const;
    virtual QString statusCodeErrorMessage(int statuscode) const;
    virtual QString error() const;
    // Being const, this builds a message from the three given values without touching the stored
    // ones. A caller can therefore describe any combination, not only the current outcome.
    virtual QString error(SimpleNet::Request::RequestError requestError,
                          QNetworkReply::NetworkError networkError, int statusCode) const;
    // Fills a QNetworkRequest that the caller owns; the bool result tells the caller whether to go
    // on.
    virtual bool applySettings(QNetworkRequest* networkRequest);
    virtual bool prepareRequest(const QUrl& url, const QString& contentType,
                                QNetworkRequest* networkRequest);

protected slots:
    virtual void updateUseable();
    virtual void updateReady();
    virtual void registerWithGlobalHandler();

public slots:
    virtual bool get();
    virtual bool post(const QByteArray& payload, const QString& contentType);
    virtual bool post(const QJsonValue& value);
    virtual bool head();
    virtual bool hasErrorOutcome(QNetworkReply::NetworkError error, int statusCode) const;
    virtual bool isTypeSupported(SimpleNet::Request::RequestType type) const;

protected slots:
    virtual void onReplyChanged();
    virtual void onReplyFinished();
    virtual void onRedirected(const QUrl& url);
    virtual void deleteReply();
    virtual void onDownloadProgress(qint64 received, qint64 total);
    virtual bool handleOutcome();
    virtual bool checkForErrors();
    virtual bool isAbortRequested() const;
    virtual void releaseReply();
    virtual void failNow();
    virtual void clearData();
    virtual void evaluateOutcome();
    virtual void setFailed();
    virtual void setAborted();
    virtual void setFinished();
    virtual bool acceptSource(SimpleNet::Request* current, SimpleNet::Request* next);
    virtual void onSourceFinished();
    virtual void onSourceFailed();
    virtual void onSourceAborted();
    virtual void onSourceProgressChanged(int progress);

protected:
    // Setters for what subclasses and plug-ins decide; each emits only on a change.
    void setBusy(bool busy);
    void setReady(bool ready);
    void setStatus(Status status);
    void setProgress(int progress);
    void setRequestError(RequestError error);
    void setNetworkError(QNetworkReply::NetworkError error);
    void setStatusCode(int statusCode);
    void setErrorMessage(const QString& message);
    void setCustomError(int customError);
    void setResponse(const QByteArray& response);
    void setFlags(RequestFlags flags);
    void setKeepPayload(bool keepPayload);
    void setRedirects(int redirects);
    void setUpdateProgress(bool updateProgress);
    void setTimeoutInterval(int milliseconds);

    void setReply(QNetworkReply* reply);
    // Non-virtual, unlike isAbortRequested(), so subclasses read m_failRequested directly and
    // cannot change its meaning.
    bool isFailRequested() const { return m_failRequested; }

private:
    // Friendship gives the handler the private members as well, such as cutOff() and the request
    // marks.
    friend class RequestErrorHandler;

    // Common start of get(), post() and head().
    bool send(RequestType type, const QByteArray& payload, const QString& contentType);
    // A run that became busy but could not be sent goes back to Idle.
    void cancelStart();
    void setMarks(bool abortRequested, bool failRequested);
    // The stall limit: armed while a reply runs, re-armed by every sign of life.
    void armStallTimer();
    void onStalled();
    void onTimeLimit();
    // Takes the same pair as onDownloadProgress(). total covers the "announced" case of
    // maxResponseSize and received covers the "has come that far" case.
    void checkResponseSize(qint64 received, qint64 total);
    // Ends the run with `reason` as its network error.
    void cutOff(QNetworkReply::NetworkError reason);

    bool m_busy = false;
    bool m_useable = false;
    bool m_ready = false;
    bool m_abortRequested = false;
    bool m_failRequested = false;
    Status m_status = Idle;
    int m_progress = 0;
    // A QPointer clears itself when its object is destroyed, so settings(), factory() and
    // handler() never return a dangling pointer.
    QPointer<RequestSettings> m_settings;
    QPointer<ReplyFactory> m_factory;
    QPointer<RequestErrorHandler> m_handler;
    RequestError m_requestError = NoError;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    int m_statusCode = 0;
    QString m_errorMessage;
    int m_customError = 0;
    QString m_name;
    // A plain pointer, unlike the other held objects, so it does not clear itself if the reply is
    // deleted elsewhere. Subclasses set it through the protected setReply().
    QNetworkReply* m_reply = nullptr;
    QPointer<QNetworkAccessManager> m_network;
    QByteArray m_response;
    QUrl m_url;
    RequestType m_type = Get;
    RequestFlags m_flags = NoFlags;
    QByteArray m_payload;
    QString m_contentType;
    bool m_cache = false;
    bool m_background = false;
    QString m_useragent;
    bool m_responseRequired = false;
    QHash<QByteArray, QByteArray> m_headers;
    bool m_required = false;
    // The defaults keep the response and payload, do not keep the reply, and enable cookies.
    // resetSettings() is documented as returning the settings to their default state.
    bool m_keepResponse = true;
    bool m_keepPayload = true;
    bool m_keepReply = false;
    bool m_cookies = true;
    int m_redirects = 0;
    bool m_updateProgress = true;
    int m_timeoutInterval = 0;
    QPointer<Request> m_source;

    bool m_inReplySignal = false;
    // Null until a timer is created; with QTimer only forward-declared, a pointer is the only form
    // that fits here.
    QTimer* m_stallTimer = nullptr;
    // -1 by default, so a new Request follows defaultStallTimeout() until setStallTimeout() gives
    // it its own value.
    int m_stallTimeout = -1;
    QTimer* m_limitTimer = nullptr;
    int m_timeLimit = 0;
    // 0 for both the time limit and the size limit means no limit, so neither is active on a new
    // Request.
    qint64 m_maxResponseSize = 0;
    // Why this run was ended from here (stall, time or size limit); NoError otherwise.
    QNetworkReply::NetworkError m_cutOff = QNetworkReply::NoError;
    // Connection handles that QObject::disconnect() can take to drop one specific link, one each
    // for the settings, factory and handler objects.
    QMetaObject::Connection m_settingsDestroyed;
    QMetaObject::Connection m_factoryDestroyed;
    QMetaObject::Connection m_handlerDestroyed;
};

} // namespace SimpleNet

// Defines |, & and the related operators for RequestFlags; the macro must stand at global scope,
// which is why it sits after the namespace closes.
Q_DECLARE_OPERATORS_FOR_FLAGS(SimpleNet::Request::RequestFlags)
