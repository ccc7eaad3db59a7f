#pragma once

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class QTimer;

namespace Tuvo {
namespace MobileComponents {

// Sends the HEAD probe. Lives on the probe's own thread and is reached only through
// queued signals; the success flag is the one value the main thread reads.
class ApiNetworkStatusWorker : public QObject
{
    Q_OBJECT
public:
    explicit ApiNetworkStatusWorker(const QUrl &url);
    ~ApiNetworkStatusWorker() override;

    bool success() const { return m_success.load(); }
    QUrl url() const { return m_url; }

public slots:
    void init();
    void run();
    void reset();
    void abort();
    void setUrl(const QUrl &url);
    // Drops the reply and the manager at once; called on the worker's thread as it ends.
    void shutdown();

signals:
    void finished(bool success);

private:
    void onReplyFinished(QNetworkReply *reply);

    QUrl m_url;
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    std::atomic_bool m_success{false};
};

// Tells whether the portal answers, from a HEAD request on a worker thread. Results are
// reused for a while so frequent checks do not flood the server.
class ApiNetworkStatus : public QObject
{
    Q_OBJECT
public:
    enum Status { Unknown = 0, Online = 1, Offline = 2, OnCooldown = 4 };
    Q_ENUM(Status)

    using Clock = std::function<QDateTime()>;

    explicit ApiNetworkStatus(QObject *parent = nullptr);
    ~ApiNetworkStatus() override;

    Status status();
    Status forceCheck();
    bool isKnown() const { return m_status != Unknown; }

    bool isBusy() const { return m_busy; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    int timeout() const { return m_timeout; }
    void setTimeout(int seconds);

    int onlineHoldSeconds() const { return m_onlineHoldSeconds; }
    int cooldownSeconds() const { return m_cooldownSeconds; }
    QDateTime lastCheck() const { return m_lastCheck; }
    // The deadline of the running (or last) probe in milliseconds.
    int deadlineInterval() const;
    // The time source of the freshness rules; replaceable so they can be checked quickly.
    void setClock(Clock clock);

signals:
    void busyChanged(bool busy);
    void statusChanged();
    void enabledChanged();
    void urlChanged();
    void timeoutChanged();
    void isOnlineChanged();
    void finished();

    void initWorker();
    void runWorker();
    void resetWorker();
    void quitWorker();
    void workerUrlChanged(const QUrl &url);

private:
    bool startCheck();
    void start();
    void setBusy(bool busy);
    void setStatus(Status status);
    void onWorkerFinished(bool success);
    void onDeadline();
    bool isFresh() const;

    bool m_busy = false;
    bool m_enabled = false;
    QUrl m_url;
    Status m_status = Unknown;
    int m_onlineHoldSeconds = 30;
    int m_cooldownSeconds = 3;
    int m_timeout = 30;
    QTimer *m_deadline = nullptr;
    QThread *m_thread = nullptr;
    ApiNetworkStatusWorker *m_worker = nullptr;
    QDateTime m_lastCheck;
    Clock m_clock;
    bool m_threadQuitting = false;
};

} // namespace MobileComponents
} // namespace Tuvo
