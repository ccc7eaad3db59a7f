/*
 * Groups request managers and runs them together, the way a manager runs requests. addManager()
 * connects each manager's finished, failed and aborted signals to counters and relay signals. It
 * also connects the manager's progress to an average and its status to onManagerStatus().
 * request() starts every listed manager when all are idle and keeps the ones that started in
 * m_pending. Each pending manager that reaches Finished is taken off. When none are left, the
 * collection stops being busy and, if still Running, becomes Finished, emitting finished() only
 * when no manager failed or aborted.
 */
#include "requestmanagercollection.h"

namespace SimpleNet {

RequestManagerCollection::RequestManagerCollection(QObject* parent)
    : QObject(parent)
{
}

void RequestManagerCollection::setNetwork(QNetworkAccessManager* network)
{
    if (m_network == network)
        return;
    m_network = network;
    emit networkChanged();
}

void RequestManagerCollection::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void RequestManagerCollection::setAutoremove(bool autoremove)
{
    if (m_autoremove == autoremove)
        return;
    m_autoremove = autoremove;
    emit autoremoveChanged();
}

void RequestManagerCollection::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void RequestManagerCollection::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void RequestManagerCollection::setProgress(int progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged(progress);
}

// The counters here are plain fields, so their changes are signalled by hand. Status returns to
// Idle, which request() needs.
void RequestManagerCollection::zeroCounters()
{
    setStatus(Idle);
    setProgress(0);
    if (m_finishedCount != 0) {
        m_finishedCount = 0;
        emit finishedCountChanged(0);
    }
    if (m_failedCount != 0) {
        m_failedCount = 0;
        emit failedCountChanged(0);
    }
    if (m_abortedCount != 0) {
        m_abortedCount = 0;
        emit abortedCountChanged(0);
    }
}

bool RequestManagerCollection::addManager(RequestManager* manager)
{
    // Refuses null, duplicates, busy managers and any add while the collection runs.
    if (!manager || m_busy || m_managers.contains(manager) || manager->busy())
        return false;
    // These count signals, not managers. A manager emits failed() or aborted() once per required
    // request ending that way, so one manager can raise several counts.
    connect(manager, &RequestManager::finished, this, [this, manager]() {
        ++m_finishedCount;
        emit finishedCountChanged(m_finishedCount);
        emit managerFinished(manager);
    });
    connect(manager, &RequestManager::failed, this, [this, manager]() {
        ++m_failedCount;
        emit failedCountChanged(m_failedCount);
        emit managerFailed(manager);
    });
    connect(manager, &RequestManager::aborted, this, [this, manager]() {
        ++m_abortedCount;
        emit abortedCountChanged(m_abortedCount);
        emit managerAborted(manager);
    });
    connect(manager, &RequestManager::statusChanged, this,
            [this, manager](RequestManager::Status status) { onManagerStatus(manager, status); });
    connect(manager, &RequestManager::progressChanged, this, &RequestManagerCollection::updateProgress);
    // Destruction only unlists the manager. Nothing is disconnected or deleted, since the manager
    // is already going away.
    connect(manager, &QObject::destroyed, this, [this, manager]() {
        m_managers.removeAll(manager);
        m_pending.removeAll(manager);
        emit managersChanged();
    });
    m_managers.append(manager);
    emit managersChanged();
    return true;
}

int RequestManagerCollection::indexOfManager(RequestManager* manager) const
{
    return manager ? m_managers.indexOf(manager) : -1;
}

bool RequestManagerCollection::removeManager(RequestManager* manager)
{
    if (!manager)
        return false;
    // Disconnected before the membership check. Only managers parented here are deleted, deferred.
    disconnect(manager, nullptr, this, nullptr);
    if (!m_managers.removeAll(manager))
        return false;
    m_pending.removeAll(manager);
    if (manager->parent() == this)
        manager->deleteLater();
    emit managersChanged();
    return true;
}

bool RequestManagerCollection::removeManager(int index)
{
    if (index < 0 || index >= m_managers.size())
        return false;
    return removeManager(m_managers.at(index));
}

bool RequestManagerCollection::request()
{
    if (m_busy || m_status != Idle || m_managers.isEmpty())
        return false;
    for (RequestManager* manager : qAsConst(m_managers)) {
        if (manager->busy() || manager->status() != RequestManager::Idle) {
            // abort() leaves the status Aborted, so later request() calls fail until restart() or
            // reset() zero the counters.
            abort();
            return false;
        }
    }
    setBusy(true);
    m_pending.clear();
    const QList<RequestManager*> listed = m_managers;
    for (RequestManager* manager : listed) {
        // A manager that refuses to start, for example an empty one, is left out of m_pending.
        if (manager->request())
            m_pending.append(manager);
    }
    if (m_pending.isEmpty()) {
        setBusy(false);
        return false;
    }
    setStatus(Running);
    return true;
}

bool RequestManagerCollection::restart()
{
    if (m_busy)
        return false;
    zeroCounters();
    for (RequestManager* manager : qAsConst(m_managers))
        manager->restart();
    // restart() already started the managers; nothing is left idle to start here.
    m_pending.clear();
    // A manager counts as started only if it is still busy after its restart().
    for (RequestManager* manager : qAsConst(m_managers)) {
        if (manager->busy())
            m_pending.append(manager);
    }
    if (m_pending.isEmpty())
        return false;
    setBusy(true);
    setStatus(Running);
    return true;
}

void RequestManagerCollection::abort()
{
    // Set first, so that onManagerStatus() neither marks the collection Finished nor emits
    // finished() afterwards.
    setStatus(Aborted);
    const QList<RequestManager*> listed = m_managers;
    for (RequestManager* manager : listed)
        manager->abort();
    emit aborted();
}

void RequestManagerCollection::reset()
{
    if (m_busy)
        return;
    zeroCounters();
    const QList<RequestManager*> listed = m_managers;
    m_managers.clear();
    m_pending.clear();
    for (RequestManager* manager : listed) {
        disconnect(manager, nullptr, this, nullptr);
        if (manager->parent() == this)
            manager->deleteLater();
    }
    emit managersChanged();
}

void RequestManagerCollection::onManagerStatus(RequestManager* manager, RequestManager::Status status)
{
    // Only a pending manager moving to Finished counts. removeAll() returning 0 filters out
    // repeats and unlisted managers.
    if (status != RequestManager::Finished || !m_pending.removeAll(manager))
        return;
    if (m_autoremove)
        removeManager(manager);
    if (!m_pending.isEmpty())
        return;
    // Busy clears whenever the last pending manager finishes, even after abort(). Status moves to
    // Finished only from Running.
    setBusy(false);
    if (m_status == Running) {
        setStatus(Finished);
        // Needs a clean run. A single failed() or aborted() from any manager (failed count 1, for
        // example) withholds finished(), though the status still becomes Finished.
        if (m_failedCount == 0 && m_abortedCount == 0)
            emit finished();
    }
}

void RequestManagerCollection::updateProgress()
{
    if (m_managers.isEmpty())
        return;
    int sum = 0;
    for (RequestManager* manager : qAsConst(m_managers))
        sum += manager->progress();
    // Integer average over every listed manager, started or not. Example: 100, 50 and 0 gives 50.
    setProgress(sum / m_managers.size());
}

} // namespace SimpleNet
