// One streamed download with FileDownload (writeOnReceive), timed; reports the size,
// the time and the peak resident memory of this process.
// Usage: bench_filedownload <url> <destination>
// Output: "bytes=<n> seconds=<s> maxrss_kib=<k>"; exit code 0 only when Finished.

#include "filedownload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTextStream>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        QTextStream(stderr) << "usage: bench_filedownload <url> <destination>\n";
        return 2;
    }
    QNetworkAccessManager network;
    SimpleNet::FileDownload download(&network, nullptr);
    download.setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
    download.setDestination(QString::fromLocal8Bit(argv[2]));
    download.setWriteOnReceive(true);
    QObject::connect(&download, &SimpleNet::Request::done, &app, &QCoreApplication::quit);

    QElapsedTimer clock;
    clock.start();
    if (!download.request()) {
        QTextStream(stderr) << "download did not start\n";
        return 1;
    }
    app.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    QTextStream(stdout) << "bytes=" << QFileInfo(download.destination()).size() << " seconds=" << seconds
                        << " maxrss_kib=" << usage.ru_maxrss << Qt::endl;
    if (!download.isFinished()) {
        QTextStream(stderr) << "download failed: " << download.errorMessage() << "\n";
        return 1;
    }
    return 0;
}
