// The floor of this stack: Qt with the web engine initialised and one QML rectangle in a
// window of the program's size, nothing of ours. Writes its moments to standard error as
// VelmoLernen does ("floor <moment> at <monotonic ms>"), the last one "first frame" when
// its first frame is on screen.
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QtWebEngine>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

void logMoment(const char *moment)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "floor %s at %.3f\n", moment, double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    QtWebEngine::initialize();
    logMoment("web engine");
    QGuiApplication app(argc, argv);
    logMoment("application object");

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/floor.qml")));
    logMoment("root document created");
    std::atomic<bool> logged{false};
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&logged] {
        if (!logged.exchange(true))
            logMoment("first frame");
    }, Qt::DirectConnection);
    if (QScreen *screen = view.screen())
        view.setGeometry(screen->availableGeometry());
    view.showMaximized();
    logMoment("window shown");
    return app.exec();
}
