#include "startupframelog.h"

#include "login/login.h"
#include "products/duamanager.h"
#include "startup.h"

#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickView>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>

namespace VelmoApp {

namespace {

struct FrameLog
{
    // Written on the main thread; read by the render thread while the main thread waits
    // for the scene to be synchronised, or after that.
    std::atomic<int> shelfSize{0};
    std::atomic<bool> shelfSynced{false};
    std::atomic<bool> firstFrameLogged{false};
    std::atomic<bool> shelfLogged{false};
    bool signedIn = false;
    bool storeLoaded = false;
    bool shelfFilled = false;
};

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Called from the render thread too: one write per line.
void writeMoment(const char *moment, double at)
{
    std::fprintf(stderr, "VelmoLernen %s at %.3f\n", moment, at);
    std::fflush(stderr);
}

} // namespace

bool startupLogEnabled()
{
    static const bool enabled = qEnvironmentVariableIntValue("VELMO_LOG_STARTUP_FRAMES") == 1;
    return enabled;
}

void logStartupPhase(const char *phase)
{
    if (startupLogEnabled())
        writeMoment(phase, monotonicMs());
}

void logStartupFrames(QQuickWindow *window, const GlobalObjects &globals)
{
    if (!startupLogEnabled() || !window)
        return;
    auto log = std::make_shared<FrameLog>();
    const QQmlIncubationController *incubation = nullptr;
    if (auto *view = qobject_cast<QQuickView *>(window))
        incubation = view->engine()->incubationController();

    if (Login *login = globals.login) {
        // Before the sign-in's own work (the store is read when it has signed in) ...
        QObject::connect(login, &Login::stateChanged, window, [log, login] {
            if (login->isLoggedIn() && !log->signedIn) {
                log->signedIn = true;
                logStartupPhase("signed in");
            }
        });
        // ... and after it: the store read and the shelf's models filled from it.
        QObject::connect(login, &Login::loggedIn, window, [log] {
            if (!log->shelfFilled) {
                log->shelfFilled = true;
                logStartupPhase("shelf models filled");
            }
        });
    }
    if (DuaManager *duaManager = globals.duaManager) {
        // The shelf may be filled already.
        const auto filled = [log, duaManager] {
            const int size = duaManager->duas().size();
            if (size > 0 && log->shelfSize == 0)
                log->shelfSize = size;
            if (size > 0 && !log->storeLoaded) {
                log->storeLoaded = true;
                logStartupPhase("store loaded");
            }
        };
        filled();
        QObject::connect(duaManager, &DuaManager::duaDataLoaded, window, filled);
    }
    // Both run on the render thread (or the main thread with the basic render loop).
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [log, incubation] {
        if (log->shelfSize > 0 && !log->shelfSynced && (!incubation || incubation->incubatingObjectCount() == 0)) {
            log->shelfSynced = true;
            logStartupPhase("cards created");
        }
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [log] {
        const double at = monotonicMs();
        if (!log->firstFrameLogged.exchange(true))
            writeMoment("first frame", at);
        if (log->shelfSynced && !log->shelfLogged.exchange(true)) {
            const QByteArray moment = "shelf drawn, " + QByteArray::number(log->shelfSize.load()) + " products";
            writeMoment(moment.constData(), at);
        }
    }, Qt::DirectConnection);
}

} // namespace VelmoApp
