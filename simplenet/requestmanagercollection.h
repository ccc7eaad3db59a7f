/*
 * Declares a QObject that groups RequestManager objects and publishes the batch's name, busy flag,
 * status, progress and per-outcome counters as notifying properties that QML can read and bind to.
 * Invokable methods add, look up and remove managers, and start, restart, abort or reset the
 * batch. The collection keeps two pointer lists, all managers and pending ones, and a private
 * handler takes a member's RequestManager::Status. Outcomes are reported per manager
 * (managerFinished, managerFailed, managerAborted) and for the batch as a whole (finished, failed,
 * aborted).
 */
#pragma once

#include "requestmanager.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <QNetworkAccessManager>

namespace SimpleNet {

// A batch of request managers, run together like the requests of one manager.
class RequestManagerCollection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(SimpleNet::RequestManagerCollection::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool autoremove READ autoremove WRITE setAutoremove NOTIFY autoremoveChanged)
    Q_PROPERTY(int finishedCount READ finishedCount NOTIFY finishedCountChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY failedCountChanged)
    Q_PROPERTY(int abortedCount READ abortedCount NOTIFY abortedCountChanged)

public:
    // Q_ENUM makes these names readable from QML and in debug output; Idle is the initial value of
    // m_status.
    enum Status { Idle = 0, Running = 1, Finished = 2, Failed = 3, Aborted = 4 };
    Q_ENUM(Status)

    explicit RequestManagerCollection(QObject* parent = nullptr);

    QNetworkAccessManager* network() const { return m_network; }
    void setNetwork(QNetworkAccessManager* network);
    bool busy() const { return m_busy; }
    QString name() const { return m_name; }
    void setName(const QString& name);
    Status status() const { return m_status; }
    int progress() const { return m_progress; }
    bool autoremove() const { return m_autoremove; }
    void setAutoremove(bool autoremove);
    int finishedCount() const { return m_finishedCount; }
    int failedCount() const { return m_failedCount; }
    int abortedCount() const { return m_abortedCount; }
    // Returned by value: a caller that edits the returned list leaves the collection's own list
    // untouched.
    QList<RequestManager*> managers() const { return m_managers; }

    // The parameter type is written with its namespace so that the meta-object system and QML
    // match it to the registered RequestManager type.
    Q_INVOKABLE bool addManager(SimpleNet::RequestManager* manager);
    Q_INVOKABLE int indexOfManager(SimpleNet::RequestManager* manager) const;
    Q_INVOKABLE bool removeManager(SimpleNet::RequestManager* manager);
    Q_INVOKABLE bool removeManager(int index);
    Q_INVOKABLE bool request();
    Q_INVOKABLE bool restart();
    Q_INVOKABLE void abort();
    Q_INVOKABLE void reset();

signals:
    void networkChanged();
    void busyChanged(bool busy);
    void nameChanged();
    // The fully qualified enum type in the signature lets queued connections and QML handlers
    // recognise the argument type.
    void statusChanged(SimpleNet::RequestManagerCollection::Status status);
    void progressChanged(int progress);
    void autoremoveChanged();
    void managerFinished(SimpleNet::RequestManager* manager);
    void managerFailed(SimpleNet::RequestManager* manager);
    void managerAborted(SimpleNet::RequestManager* manager);
    void managersChanged();
    void finished();
    void failed();
    void aborted();
    void finishedCountChanged(int finishedCount);
    void failedCountChanged(int failedCount);
    void abortedCountChanged(int abortedCount);

private:
    void setBusy(bool busy);
    void setStatus(Status status);
    void setProgress(int progress);
    void zeroCounters();
    void onManagerStatus(RequestManager* manager, RequestManager::Status status);
    void updateProgress();

    // QPointer resets itself to null when the network access manager is destroyed, so network()
    // never returns a dangling pointer.
    QPointer<QNetworkAccessManager> m_network;
    QList<RequestManager*> m_managers;
    QList<RequestManager*> m_pending;
    bool m_busy = false;
    QString m_name;
    Status m_status = Idle;
    int m_progress = 0;
    bool m_autoremove = false;
    // The three counters start at zero and are tallied separately for each outcome; zeroCounters
    // is the private step that resets them.
    int m_finishedCount = 0;
    int m_failedCount = 0;
    int m_abortedCount = 0;
};

} // namespace SimpleNet
