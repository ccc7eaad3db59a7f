// Downloads one package archive with the download manager and unpacks it into the
// product folder, as the program does.
// Usage: bench_install <url> <product folder id> [folder to move the result to]
// Prints "seconds=<s> maxrss_kib=<k> files=<n>".
#include "applicationsettings.h"
#include "errorhandler.h"
#include "install/downloadowner.h"
#include "install/duadownloadmanager.h"
#include "products/additionalinfo.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QStandardPaths>

#include <cstdio>
#include <sys/resource.h>

namespace {
// A download owner that only records the folder id and install status, so the download manager
// runs with nothing else of the program attached.
class Owner : public QObject, public VelmoApp::DownloadOwner
{
public:
    void updateDownloading() override {}
    void updateExtracting() override {}
    QString dienstId() const override { return id; }
    int packageCount() const override { return 1; }
    int installStatus() const override { return status; }
    void setInstallStatus(int s) override { status = s; }
    void saveStatus() override {}
    void checkUpdateAvailable() override {}
    int status = 0;
    QString id;
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Without a URL and a folder id there is nothing to measure; exit code 2 keeps bad usage apart
    // from a failed download, which gives 1.
    if (argc < 3)
        return 2;
    // Test mode keeps the standard storage paths apart from the user's real data.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("velmo_bench_install"));
    VelmoApp::ErrorHandler errors;
    ApplicationSettings settings(QStringLiteral("/nonexistent/deployment.json"));
    ApplicationSettings::prepareStorage();

    const QString id = QString::fromLocal8Bit(argv[2]);
    // Removes any earlier unpacked copy, so the file count and the time cover only this run.
    QDir(ApplicationSettings::duaPath(id)).removeRecursively();

    QNetworkAccessManager network;
    Owner owner;
    owner.id = id;
    VelmoApp::AdditionalInfo package;
    package.url = QUrl(QString::fromLocal8Bit(argv[1]));
    package.id = id;
    package.kind = QStringLiteral("base");
    VelmoApp::DuaDownloadManager manager(&owner, &owner, &network, QString());

    int rc = 0;
    // The event loop runs until the manager finishes or fails; a failure sets the exit code to 1.
    QObject::connect(&manager, &VelmoApp::DuaDownloadManager::finished, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&manager, &VelmoApp::DuaDownloadManager::failed, &app, [&rc] { rc = 1; QCoreApplication::exit(1); });
    QElapsedTimer timer;
    timer.start();
    manager.download(&package);
    app.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;

    // Counts the files in every subfolder of the product folder after unpacking.
    int files = 0;
    QDirIterator it(ApplicationSettings::duaPath(id), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    // A third argument names a folder to move the result to; otherwise it is deleted, so a rerun
    // starts empty.
    if (argc > 3)
        QDir().rename(ApplicationSettings::duaPath(id), QString::fromLocal8Bit(argv[3]));
    else
        QDir(ApplicationSettings::duaPath(id)).removeRecursively();

    // ru_maxrss is the peak resident size of the whole process, reported in kibibytes on Linux,
    // which matches the printed label.
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f maxrss_kib=%ld files=%d\n", seconds, usage.ru_maxrss, files);
    return rc;
}
