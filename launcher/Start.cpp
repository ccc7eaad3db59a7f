// Start: shows the start picture and starts the configured programs.
#include "main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Start"));
    // The window appears only when the configuration asks for it; the launcher ends
    // when its own logic says so, not when a window happens to close.
    app.setQuitOnLastWindowClosed(false);

    TMainForm form(QCoreApplication::applicationFilePath());
    if (form.Terminated())
        return 0;
    QObject::connect(&form, &TMainForm::ApplicationTerminate, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}
