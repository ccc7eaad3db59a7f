// The floor of this stack: Qt with the web engine initialised and one QML rectangle in a
// window of the program's size, nothing of ours. Writes "floor first frame" to standard
// error when its first frame is on screen (the same moment VelmoLernen reports).
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QtWebEngine>

#include <atomic>
#include <cstdio>

int main(int argc, char *argv[])
{
    QtWebEngine::initialize();
    QGuiApplication app(argc, argv);

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/floor.qml")));
    std::atomic<bool> logged{false};
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&logged] {
        if (!logged.exchange(true)) {
            std::fprintf(stderr, "floor first frame\n");
            std::fflush(stderr);
        }
    }, Qt::DirectConnection);
    if (QScreen *screen = view.screen())
        view.setGeometry(screen->availableGeometry());
    view.showMaximized();
    return app.exec();
}
