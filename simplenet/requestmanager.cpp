/*
 * Drives a batch of requests as one unit. addRequest() lists an idle request and wires its
 * progress, done() and destruction back to the manager; it may also give the request a single-shot
 * time limit. request() starts every listed request, keeps the ones that began in m_pending, and
 * counts refusals as failures. Each done() goes through countDone(), which updates the counters
 * and lets a required failure or abort stop the rest. It calls allDone() once m_pending is empty
 * and no refusal is left uncounted. Requests leave the list through removal, reset() or
 * autoremove, and only those the manager parents are deleted.
 */
#include "requestmanager.h"

#include "request.h"
#include "simplenetlog.h"

#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QTimer>

namespace SimpleNet {

RequestManager::RequestManager(QObject* parent)
    : QObject(parent)
{
}

RequestManager::~RequestManager()
{
    // Time limits of requests we do not own must not outlive the manager.
    for (Request* request : qAsConst(m_requests)) {
        // Each timer is a child of its request. Requests parented by the manager are deleted after
        // this destructor and take their timers with them, so only the others need dropping here.
        if (request->parent() != this)
            dropTimer(request);
    }
}

void RequestManager::componentComplete()
{
    // An explicitly set network wins. Otherwise the QML engine's manager is used, and outside QML
    // nothing is set.
    if (m_network)
        return;
    if (QQmlEngine* engine = qmlEngine(this))
        setNetwork(engine->networkAccessManager());
}

// --- properties -------------------------------------------------------------------------

void RequestManager::setNetwork(QNetworkAccessManager* network)
{
    if (m_network == network)
        return;
    m_network = network;
    emit networkChanged();
}

QList<Request*> RequestManager::requests() const
{
    return m_requests;
}

void RequestManager::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void RequestManager::setAutoremove(bool autoremove)
{
    if (m_autoremove == autoremove)
        return;
    m_autoremove = autoremove;
    emit autoremoveChanged();
}

void RequestManager::setAutodestroy(bool autodestroy)
{
    if (m_autodestroy == autodestroy)
        return;
    m_autodestroy = autodestroy;
    emit autodestroyChanged();
}

void RequestManager::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void RequestManager::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void RequestManager::setProgress(int progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged(progress);
}

void RequestManager::setDoneCount(int count)
{
    if (m_doneCount == count)
        return;
    m_doneCount = count;
    emit doneCountChanged(count);
}

void RequestManager::setFinishedCount(int count)
{
    if (m_finishedCount == count)
        return;
    m_finishedCount = count;
    emit finishedCountChanged(count);
}

void RequestManager::setFailedCount(int count)
{
    if (m_failedCount == count)
        return;
    m_failedCount = count;
    emit failedCountChanged(count);
}

void RequestManager::setAbortedCount(int count)
{
    if (m_abortedCount == count)
        return;
    m_abortedCount = count;
    emit abortedCountChanged(count);
}

void RequestManager::zeroCounters()
{
    setStatus(Idle);
    setProgress(0);
    setDoneCount(0);
    setFinishedCount(0);
    setFailedCount(0);
    setAbortedCount(0);
}

// --- the list ---------------------------------------------------------------------------

bool RequestManager::addRequest(Request* request)
{
    // Refused for null, for duplicates and while a batch runs, so each request is listed at most
    // once.
    if (!request || m_busy || m_requests.contains(request))
        return false;
    // This is the same idle test request() makes later. A request failing it would make the next
    // batch abort before anything starts.
    if (!request->ready() || request->busy() || request->status() != Request::Idle)
        return false;

    // A non-positive interval means no limit. Example: 5000 gives a 5 s single-shot timer,
    // parented by the request, that calls abort() when it fires.
    if (request->timeoutInterval() > 0) {
        // Armed when the batch starts the request, so the limit counts from the start.
        auto* timer = new QTimer(request);
        timer->setSingleShot(true);
        timer->setInterval(request->timeoutInterval());
        connect(timer, &QTimer::timeout, request, [request]() {
            qCDebug(lcSimpleNet) << "RequestManager time limit reached for" << request->name();
            request->abort();
        });
        m_timers.insert(request, timer);
    }

    connect(request, &Request::progressChanged, this, &RequestManager::updateProgress);
    connect(request, &Request::done, this, [this, request]() { onRequestDone(request); });
    // A request deleted by its owner must not stay listed as a dangling pointer.
    connect(request, &QObject::destroyed, this, [this, request]() { forget(request); });

    m_requests.append(request);
    requestAdded(request);
    emit requestsChanged();
    return true;
}

int RequestManager::indexOfRequest(Request* request) const
{
    if (!request)
        return -1;
    return m_requests.indexOf(request);
}

bool RequestManager::removeRequest(int index)
{
    if (index < 0 || index >= m_requests.size())
        return false;
    return removeRequest(m_requests.at(index));
}

bool RequestManager::removeRequest(Request* request)
{
    if (!request)
        return false;
    // Disconnected before the membership check, so even an unlisted request loses every connection
    // to this manager.
    disconnect(request, nullptr, this, nullptr);
    if (!m_requests.contains(request))
        return false;
    m_requests.removeAll(request);
    dropTimer(request);
    const bool wasPending = m_pending.removeAll(request) > 0;
    disposeRequest(request);
    emit requestsChanged();
    // Taking out the last running request of a batch ends the batch.
    if (wasPending && m_pending.isEmpty() && m_refusedLeft == 0 && m_busy && m_status == Running)
        allDone();
    return true;
}

bool RequestManager::removeAllRequests()
{
    return false;
}

// Runs from destroyed(), while the request is already going away. So there is no disconnect and no
// deleteLater, and the timer entry is only dropped because the timer is the request's child. A
// pending request still counts toward the batch end.
void RequestManager::forget(Request* request)
{
    m_requests.removeAll(request);
    m_timers.remove(request);
    const bool wasPending = m_pending.removeAll(request) > 0;
    emit requestsChanged();
    if (wasPending && m_pending.isEmpty() && m_refusedLeft == 0 && m_busy && m_status == Running)
        allDone();
}

void RequestManager::dropTimer(Request* request)
{
    // take() removes the entry. The QPointer reads null if the timer already died with its
    // request, and then nothing is stopped.
    if (QPointer<QTimer> timer = m_timers.take(request)) {
        timer->stop();
        timer->deleteLater();
    }
}

void RequestManager::requestAdded(Request*)
{
}

void RequestManager::disposeRequest(Request* request)
{
    // Deferred: removal often happens inside the request's own done().
    if (request && request->parent() == this)
        request->deleteLater();
}

void RequestManager::clearRequests()
{
    const QList<Request*> listed = m_requests;
    m_requests.clear();
    m_pending.clear();
    for (Request* request : listed) {
        // Cut before deletion, so the destroyed() handler never runs forget() for these requests.
        disconnect(request, nullptr, this, nullptr);
        dropTimer(request);
        if (request->parent() == this)
            request->deleteLater();
    }
}

// --- running ----------------------------------------------------------------------------

bool RequestManager::request()
{
    // One batch at a time and only from Idle. A manager left Finished must go through restart() or
    // reset() first.
    if (m_busy || m_status != Idle || m_requests.isEmpty())
        return false;
    setBusy(true);

    // A listed request that is running elsewhere or has not been reset spoils the batch;
    // found before anything starts, so no request of ours is left running unobserved.
    for (Request* request : qAsConst(m_requests)) {
        if (request->busy() || request->status() != Request::Idle) {
            qCDebug(lcSimpleNet) << "RequestManager" << m_name << "listed request not idle:" << request->name();
            // Emits aborted() and aborts every listed request. The manager then returns to not
            // busy with its status still Idle.
            abortManager();
            setBusy(false);
            return false;
        }
    }

    const QList<Request*> listed = m_requests;
    // m_batchSize counts refused requests too, and onRequestFinished() compares finishes against
    // it. Example: 3 listed, 1 non-required refusal and 2 finishes gives a finished count of 2 of
    // 3, so finished() is never emitted.
    m_batchSize = listed.size();
    m_pending.clear();
    m_refusedLeft = 0;
    QList<Request*> refused;
    for (Request* request : listed) {
        if (request->request()) {
            m_pending.append(request);
            if (QTimer* timer = m_timers.value(request))
                timer->start();
        } else {
            refused.append(request);
        }
    }

    // Nothing started, so the manager stays Idle and not busy, and no refusal is counted.
    if (m_pending.isEmpty()) {
        setBusy(false);
        return false;
    }
    setStatus(Running);
    // The tally stays above zero until the last refusal is counted, so a started request that ends
    // in between cannot end the batch early. Example: 1 started and 2 refused gives a tally of 2,
    // then 1, then 0, and allDone() runs once the started one is done too.
    m_refusedLeft = refused.size();
    // A request that refuses to start will never report done(): it counts as failed so
    // that the batch still reaches its end.
    for (Request* request : qAsConst(refused)) {
        // A refusal that left the list meanwhile, for instance through a requestFailed handler,
        // autoremove or destruction, is only taken off the tally.
        if (m_requests.contains(request))
            countDone(request, Request::Failed, true);
        else
            --m_refusedLeft;
    }
    return true;
}

bool RequestManager::restart()
{
    if (m_busy)
        return false;
    zeroCounters();
    // Requests that ended in the last batch start again from Idle.
    for (Request* request : qAsConst(m_requests)) {
        // Busy requests are left as they are. request() then finds them not idle and aborts the
        // batch.
        if (!request->busy())
            request->reset();
    }
    return request();
}

void RequestManager::abort()
{
    abortManager();
}

void RequestManager::reset()
{
    if (m_busy)
        return;
    zeroCounters();
    clearRequests();
}

// --- outcomes ---------------------------------------------------------------------------

void RequestManager::onRequestDone(Request* request)
{
    // The request's status at done() picks the counter. Any other status still counts as done,
    // without an outcome hook.
    countDone(request, request->status(), false);
}

void RequestManager::countDone(Request* request, int outcome, bool refused)
{
    if (refused)
        --m_refusedLeft;
    // Stopped once done, so a late time limit cannot abort a request that has already been
    // counted.
    if (QTimer* timer = m_timers.value(request))
        timer->stop();

    switch (outcome) {
    case Request::Finished:
        onRequestFinished(request);
        break;
    case Request::Failed:
        onRequestFailed(request);
        break;
    case Request::Aborted:
        onRequestAborted(request);
        break;
    default:
        break;
    }

    setDoneCount(m_doneCount + 1);
    emit requestDone(request);
    // Taken off only now: requests aborted from the hooks above report back first, and
    // the batch ends after this request has been fully counted.
    const bool wasPending = m_pending.removeAll(request) > 0;
    if ((wasPending || refused) && m_pending.isEmpty() && m_refusedLeft == 0 && m_busy
        && m_status == Running) {
        allDone();
    }
    // Removal comes last, after allDone() may have run. Aborted requests stay listed.
    if (m_autoremove && outcome != Request::Aborted)
        removeRequest(request);
}

void RequestManager::onRequestFinished(Request* request)
{
    setFinishedCount(m_finishedCount + 1);
    emit requestFinished(request);
    // Fires only when every request listed at the start has finished, for example 4 of 4. One
    // failure or refusal in the batch means it never fires.
    if (m_finishedCount == m_batchSize)
        finishManager();
}

void RequestManager::onRequestFailed(Request* request)
{
    setFailedCount(m_failedCount + 1);
    emit requestFailed(request);
    // The Running check keeps a required failure reported after allDone() from aborting anything.
    if (request->required() && m_status == Running)
        failManager();
}

void RequestManager::onRequestAborted(Request* request)
{
    setAbortedCount(m_abortedCount + 1);
    emit requestAborted(request);
    if (request->required() && m_status == Running)
        abortManager();
}

void RequestManager::allDone()
{
    // Status becomes Finished whatever the outcomes were; the failed() and aborted() signals and
    // the counters tell them apart. With autodestroy, deletion is deferred until the call chain
    // that ended the batch unwinds.
    setBusy(false);
    setStatus(Finished);
    if (m_autodestroy)
        deleteLater();
}

void RequestManager::finishManager()
{
    emit finished();
}

void RequestManager::failManager()
{
    // Announced before the others are aborted: their done() may come back at once, and
    // the end of the batch must follow the failure, not precede it.
    emit failed();
    abortAllRequests();
}

void RequestManager::abortManager()
{
    emit aborted();
    abortAllRequests();
}

void RequestManager::abortAllRequests()
{
    // Uses a copy and rechecks membership, because an abort can come straight back through done()
    // and change the list.
    const QList<Request*> listed = m_requests;
    for (Request* request : listed) {
        if (m_requests.contains(request))
            request->abort();
    }
}

void RequestManager::updateProgress()
{
    if (m_requests.isEmpty())
        return;
    int sum = 0;
    for (Request* request : qAsConst(m_requests))
        sum += request->progress();
    // Integer average over every listed request, running or not. Example: 100, 0 and 0 gives 33.
    setProgress(sum / m_requests.size());
}

} // namespace SimpleNet
