/*
 * Declares RequestManager, a QML-usable object that runs its listed requests as one batch. It
 * exposes the batch as properties: busy, status, averaged progress and per-outcome counters. It
 * implements QQmlParserStatus so that componentComplete() can pick up the engine's network
 * manager. Public slots edit the list, and the protected virtual slots are the steps of a batch
 * (outcome hooks, finish, fail, abort, disposal) that a subclass can replace. The setters behind
 * read-only properties are protected, so only that batch logic changes them.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

#include <QNetworkAccessManager>
class QTimer;

namespace SimpleNet {

class Request;

// Runs a batch of requests together: starts them all, counts their outcomes, averages
// their progress and aborts the rest when a required one fails.
class RequestManager : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(SimpleNet::RequestManager::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool autoremove READ autoremove WRITE setAutoremove NOTIFY autoremoveChanged)
    Q_PROPERTY(bool autodestroy READ autodestroy WRITE setAutodestroy NOTIFY autodestroyChanged)
    Q_PROPERTY(int requestCount READ requestCount NOTIFY requestsChanged)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY doneCountChanged)
    Q_PROPERTY(int finishedCount READ finishedCount NOTIFY finishedCountChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY failedCountChanged)
    Q_PROPERTY(int abortedCount READ abortedCount NOTIFY abortedCountChanged)

public:
    // The code here sets only Idle, Running and Finished. Failure and abort show through the
    // failed() and aborted() signals and the counters.
    enum Status { Idle = 0, Running = 1, Finished = 2, Failed = 3, Aborted = 4 };
    Q_ENUM(Status)

    explicit RequestManager(QObject* parent = nullptr);
    ~RequestManager() override;

    QNetworkAccessManager* network() const { return m_network; }
    void setNetwork(QNetworkAccessManager* network);

    QList<Request*> requests() const;
    int requestCount() const { return m_requests.size(); }
    bool busy() const { return m_busy; }
    QString name() const { return m_name; }
    void setName(const QString& name);
    Status status() const { return m_status; }
    int progress() const { return m_progress; }
    bool autoremove() const { return m_autoremove; }
    void setAutoremove(bool autoremove);
    bool autodestroy() const { return m_autodestroy; }
    void setAutodestroy(bool autodestroy);
    int doneCount() const { return m_doneCount; }
    int finishedCount() const { return m_finishedCount; }
    int failedCount() const { return m_failedCount; }
    int abortedCount() const { return m_abortedCount; }

    // Returns false when the manager is busy, not Idle or empty, when a listed request is not
    // idle, or when no request starts.
    Q_INVOKABLE bool request();
    Q_INVOKABLE bool restart();
    Q_INVOKABLE void abort();
    Q_INVOKABLE void reset();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void networkChanged();
    void busyChanged(bool busy);
    void nameChanged();
    void statusChanged(SimpleNet::RequestManager::Status status);
    void progressChanged(int progress);
    void autoremoveChanged();
    void autodestroyChanged();
    // Emitted for every counted request, after its outcome-specific signal.
    void requestDone(SimpleNet::Request* request);
    void requestFinished(SimpleNet::Request* request);
    void requestFailed(SimpleNet::Request* request);
    void requestAborted(SimpleNet::Request* request);
    void requestsChanged();
    void done();
    // Emitted only when every request of the batch has finished. failed() and aborted() can fire
    // while the batch is still running, once per required request that ends that way.
    void finished();
    void failed();
    void aborted();
    void doneCountChanged(int doneCount);
    void finishedCountChanged(int finishedCount);
    void failedCountChanged(int failedCount);
    void abortedCountChanged(int abortedCount);

public slots:
    virtual bool addRequest(SimpleNet::Request* request);
    virtual int indexOfRequest(SimpleNet::Request* request) const;
    virtual bool removeRequest(int index);
    virtual bool removeRequest(SimpleNet::Request* request);
    virtual bool removeAllRequests();

protected slots:
    virtual void onRequestFinished(SimpleNet::Request* request);
    virtual void onRequestFailed(SimpleNet::Request* request);
    virtual void onRequestAborted(SimpleNet::Request* request);
    virtual void onRequestDone(SimpleNet::Request* request);
    virtual void requestAdded(SimpleNet::Request* request);
    // Receives each removed request. The default deletes it, deferred, only if the manager is its
    // parent.
    virtual void disposeRequest(SimpleNet::Request* request);
    virtual void allDone();
    virtual void finishManager();
    virtual void failManager();
    virtual void abortManager();
    virtual void abortAllRequests();
    virtual void clearRequests();
    virtual void updateProgress();

protected:
    void setBusy(bool busy);
    void setStatus(Status status);
    void setProgress(int progress);
    void setDoneCount(int count);
    void setFinishedCount(int count);
    void setFailedCount(int count);
    void setAbortedCount(int count);

private:
    // Counts one request as done; `outcome` is the request status it is counted under.
    void countDone(Request* request, int outcome, bool refused);
    void zeroCounters();
    void dropTimer(Request* request);
    void forget(Request* request);

    // A QPointer, so a network deleted elsewhere reads as null.
    QPointer<QNetworkAccessManager> m_network;
    // Requests in the order they were added. They are not owned unless parented to the manager.
    QList<Request*> m_requests;
    bool m_busy = false;
    QString m_name;
    Status m_status = Idle;
    int m_progress = 0;
    bool m_autoremove = false;
    bool m_autodestroy = false;
    int m_doneCount = 0;
    int m_finishedCount = 0;
    int m_failedCount = 0;
    int m_abortedCount = 0;
    // Requests started in this batch and not done yet, and how many were listed at the start.
    QList<Request*> m_pending;
    int m_batchSize = 0;
    // Refused requests not yet counted. The batch cannot end while this is above zero.
    int m_refusedLeft = 0;
    // Time-limit timers keyed by request. They are held as QPointer because each timer dies with
    // its request.
    QHash<Request*, QPointer<QTimer>> m_timers;
};

} // namespace SimpleNet
