#include "startupframelog.h"

#include "products/duamanager.h"

#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickView>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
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
};

} // namespace

void logStartupFrames(QQuickWindow *window, DuaManager *duaManager)
{
    if (qEnvironmentVariableIntValue("VELMO_LOG_STARTUP_FRAMES") != 1 || !window)
        return;
    auto log = std::make_shared<FrameLog>();
    const QQmlIncubationController *incubation = nullptr;
    if (auto *view = qobject_cast<QQuickView *>(window))
        incubation = view->engine()->incubationController();

    if (duaManager) {
        // The shelf may be filled already: a stored user signs in while the root document loads.
        const auto filled = [log, duaManager] {
            const int size = duaManager->duas().size();
            if (size > 0 && log->shelfSize == 0)
                log->shelfSize = size;
        };
        filled();
        QObject::connect(duaManager, &DuaManager::duaDataLoaded, window, filled);
    }
    // Both run on the render thread (or the main thread with the basic render loop).
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [log, incubation] {
        if (log->shelfSize > 0 && (!incubation || incubation->incubatingObjectCount() == 0))
            log->shelfSynced = true;
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [log] {
        if (!log->firstFrameLogged.exchange(true))
            std::fprintf(stderr, "VelmoLernen first frame\n");
        if (log->shelfSynced && !log->shelfLogged.exchange(true))
            std::fprintf(stderr, "VelmoLernen shelf drawn, %d products\n", log->shelfSize.load());
        std::fflush(stderr);
    }, Qt::DirectConnection);
}

} // namespace VelmoApp
