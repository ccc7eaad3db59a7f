#include "apinetworkstatus.h"

#include "tuvologging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

namespace Tuvo {
namespace MobileComponents {

ApiNetworkStatusWorker::ApiNetworkStatusWorker(const QUrl &url)
    : m_url(url)
{
}

ApiNetworkStatusWorker::~ApiNetworkStatusWorker()
{
    if (m_reply && m_reply->isRunning()) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void ApiNetworkStatusWorker::init()
{
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
}

void ApiNetworkStatusWorker::run()
{
    init();
    if (m_reply) {
        // A superseded probe must not report: its answer belongs to an older question.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_success = false;
    QNetworkReply *reply = m_manager->head(QNetworkRequest(m_url));
    reply->setParent(this);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

void ApiNetworkStatusWorker::reset()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }
    m_reply = nullptr;
    m_success = false;
}

void ApiNetworkStatusWorker::abort()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void ApiNetworkStatusWorker::setUrl(const QUrl &url)
{
    m_url = url;
}

void ApiNetworkStatusWorker::shutdown()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
        m_reply = nullptr;
    }
    delete m_manager;
    m_manager = nullptr;
}

void ApiNetworkStatusWorker::onReplyFinished(QNetworkReply *reply)
{
    if (reply != m_reply || reply->error() == QNetworkReply::OperationCanceledError)
        return;
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    m_success = ok;
    emit finished(ok);
}

ApiNetworkStatus::ApiNetworkStatus(QObject *parent)
    : QObject(parent)
    , m_deadline(new QTimer(this))
    , m_thread(new QThread(this))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &ApiNetworkStatus::onDeadline);
}

ApiNetworkStatus::~ApiNetworkStatus()
{
    // QThread::finished is emitted on the ending thread itself, so the worker drops its
    // reply and manager on the thread they belong to.
    if (m_worker)
        connect(m_thread, &QThread::finished, m_worker, &ApiNetworkStatusWorker::shutdown, Qt::DirectConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

bool ApiNetworkStatus::isFresh() const
{
    if (!m_lastCheck.isValid())
        return false;
    const int hold = m_status == Online ? m_onlineHoldSeconds : m_cooldownSeconds;
    return m_clock() < m_lastCheck.addSecs(hold);
}

ApiNetworkStatus::Status ApiNetworkStatus::status()
{
    if (m_status == Unknown || m_busy)
        return m_status;
    if (isFresh())
        return m_status;
    if (m_enabled && startCheck())
        start();
    return m_status;
}

ApiNetworkStatus::Status ApiNetworkStatus::forceCheck()
{
    if (m_enabled && startCheck())
        start();
    return m_status;
}

void ApiNetworkStatus::start()
{
    setBusy(true);
    m_deadline->setInterval(deadlineInterval());
    m_deadline->start();
}

int ApiNetworkStatus::deadlineInterval() const
{
    return m_timeout * 1050;
}

void ApiNetworkStatus::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); });
}

bool ApiNetworkStatus::startCheck()
{
    if (m_busy) {
        if (!m_worker)
            return false;
        emit quitWorker();
    }
    if (!m_url.isValid() || m_url.isEmpty())
        return false;
    if (m_threadQuitting) {
        // The last result asked the thread to end; a restart before it has ended would be
        // lost, so let it finish first (it is idle, this takes no time).
        m_thread->wait();
        m_threadQuitting = false;
    }
    if (!m_thread->isRunning()) {
        m_thread->start();
        m_thread->setPriority(QThread::HighPriority);
    }
    if (!m_worker) {
        m_worker = new ApiNetworkStatusWorker(m_url);
        m_worker->moveToThread(m_thread);
        connect(this, &ApiNetworkStatus::initWorker, m_worker, &ApiNetworkStatusWorker::init, Qt::QueuedConnection);
        connect(this, &ApiNetworkStatus::runWorker, m_worker, &ApiNetworkStatusWorker::run, Qt::QueuedConnection);
        connect(this, &ApiNetworkStatus::resetWorker, m_worker, &ApiNetworkStatusWorker::reset, Qt::QueuedConnection);
        connect(this, &ApiNetworkStatus::quitWorker, m_worker, &ApiNetworkStatusWorker::abort, Qt::QueuedConnection);
        connect(this, &ApiNetworkStatus::workerUrlChanged, m_worker, &ApiNetworkStatusWorker::setUrl,
                Qt::QueuedConnection);
        connect(m_worker, &ApiNetworkStatusWorker::finished, this, &ApiNetworkStatus::onWorkerFinished,
                Qt::QueuedConnection);
        emit initWorker();
    }
    emit runWorker();
    return true;
}

void ApiNetworkStatus::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void ApiNetworkStatus::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
    emit isOnlineChanged();
}

void ApiNetworkStatus::onWorkerFinished(bool success)
{
    const bool ended = m_deadline->isActive();
    if (ended) {
        m_deadline->stop();
        m_lastCheck = m_clock();
    }
    // The thread is told to end and marked so before anyone hears of the result: a
    // listener that probes again from one of the signals below must find a probe that
    // can really start, not a thread that is about to stop under it.
    m_thread->quit();
    m_threadQuitting = true;
    if (ended)
        setBusy(false);
    setStatus(success ? Online : Offline);
    emit finished();
}

void ApiNetworkStatus::onDeadline()
{
    setBusy(false);
    const bool success = m_worker && m_worker->success();
    if (!success)
        emit quitWorker();
    emit resetWorker();
    m_lastCheck = m_clock();
    setStatus(success ? Online : Offline);
    emit finished();
}

void ApiNetworkStatus::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

void ApiNetworkStatus::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged();
    // The worker keeps its own copy; keep it in step so a later probe asks the new address.
    if (m_worker)
        emit workerUrlChanged(url);
    if (m_enabled && startCheck())
        start();
}

void ApiNetworkStatus::setTimeout(int seconds)
{
    if (m_timeout == seconds)
        return;
    m_timeout = seconds;
    emit timeoutChanged();
}

} // namespace MobileComponents
} // namespace Tuvo
