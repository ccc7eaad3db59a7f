// The program's product manager and download manager in a process of their own, so that
// a test can kill it (SIGKILL) or end it in the middle of an installation.
//
//   tst_install_recovery_helper <mode> <dienstId> <deployment settings file>
//
// It runs on the data folder of $HOME, signed in from the user file the test left there
// (offline: the stored sign-in is used as it is, no token refresh), fetches the product's
// packages and installs its base package. Modes:
//   install   exits 0 once installed, 1 when it failed
//   download  the test kills it while the archive arrives
//   unpack    stops inside the unpacking: "$HOME/paused" appears, then nothing happens
//   move      stops half-way through the move into the product folder, the same way
//             (an update: its version set aside, the new one not yet in place)
//   moved     stops once the move is done, before the new status is saved
//   quit      unpacks slowly and ends the program early on: "$HOME/quitting" appears
//   quit-download  ends the program once 100 kB of the archive (and its record) are in

#include "applicationsettings.h"
#include "install/packagearchive.h"
#include "install/packagecache.h"
#include "products/duadata.h"
#include "servicesshelf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QThread>
#include <QTimer>

#include <cstdio>

using namespace VelmoApp;

namespace {

void mark(const QString &name)
{
    QFile file(QDir::home().filePath(name));
    file.open(QIODevice::WriteOnly);
}

[[noreturn]] void stopHere(const QString &name)
{
    mark(name);
    for (;;)
        QThread::sleep(1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmo"));
    QCoreApplication::setApplicationName(QStringLiteral("velmo_lernen"));
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: %s install|download|unpack|move|moved|quit|quit-download <dienstId> <deployment.json>\n", argv[0]);
        return 2;
    }
    const QString mode = args.at(1);
    const QString dienstId = args.at(2);
    ApplicationSettings::prepareStorage();

    if (mode == QLatin1String("unpack") || mode == QLatin1String("move") || mode == QLatin1String("moved")) {
        const auto step = mode == QLatin1String("unpack") ? PackageArchive::Step::Unpacking : PackageArchive::Step::Moving;
        const bool atTheEnd = mode == QLatin1String("moved");
        PackageArchive::setStepHook([step, atTheEnd](PackageArchive::Step reached, int done, int total) {
            if (reached == step && (atTheEnd ? done == total : done >= total / 2 && done < total))
                stopHere(QStringLiteral("paused"));
        });
    } else if (mode == QLatin1String("quit")) {
        PackageArchive::setStepHook([](PackageArchive::Step reached, int done, int) {
            if (reached != PackageArchive::Step::Unpacking)
                return;
            if (done == 50) {
                mark(QStringLiteral("quitting"));
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            }
            QThread::msleep(5); // thousands of entries: long, unless stopped
        });
    }

    QNetworkAccessManager network;
    ServicesShelf shelf;
    shelf.setUp(&app, &network, ApplicationSettings::dataPath(QStringLiteral("autologin.dat")), args.at(3));
    shelf.status->change(false);
    if (!shelf.login->login()) {
        std::fprintf(stderr, "not signed in\n");
        return 2;
    }
    DuaData *dua = shelf.manager->dua(dienstId);
    if (!dua) {
        std::fprintf(stderr, "product %s is not on the shelf\n", qPrintable(dienstId));
        return 2;
    }
    QObject::connect(dua, &DuaData::downloadFinished, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(dua, &DuaData::downloadFailed, &app, [] { QCoreApplication::exit(1); });
    // The current packages (an update shows only in a fresh service reply), then the base.
    QObject::connect(dua, &DuaData::serviceRequestDone, &app, [dua] {
        if (dua->service().packages.empty()) {
            QCoreApplication::exit(2);
            return;
        }
        dua->checkUpdateAvailable();
        dua->download(dua->service().packages.front().get());
        if (!dua->downloading())
            QCoreApplication::exit(3); // not allowed: nothing to install
    });
    if (mode == QLatin1String("quit-download")) {
        auto *poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [dua] {
            if (dua->service().packages.empty())
                return;
            const QString archive = PackageCache::archivePath(dua->dienstId(), dua->service().packages.front()->aid);
            if (QFileInfo(archive).size() > 100000 && QFileInfo::exists(PackageCache::recordPath(archive))) {
                mark(QStringLiteral("quitting"));
                QCoreApplication::quit();
            }
        });
        poll->start(20);
    }
    dua->requestService();
    return app.exec();
}
