// The large package of the local services (--large-package) through the program's own
// download path: signed in through the identity server, the product's address refresh,
// the download manager, the unpacking and the status file. Three ways, alternately:
//   plain     no drop
//   resume    the connection dropped at 90 %; the download goes on with a range
//   restart   the same drop, the server without range support: the download starts again
// Prints per run the time from the click to the installed product and the bytes the
// server sent after the drop, then the ratios (medians) against the package size and
// against the plain download.
// Usage: bench_resume <services state folder> <runs>
#include "applicationsettings.h"
#include "devservices.h"
#include "install/packagecache.h"
#include "login/user.h"
#include "products/duadata.h"
#include "servicesshelf.h"
#include "signinbrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace VelmoApp;

namespace {

const QString productId = QStringLiteral("100105");

struct Run
{
    double seconds = 0;
    qint64 afterDrop = 0; // body bytes the server sent after the first answer
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n == 0 ? 0 : n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <services state folder> <runs>\n", argv[0]);
        return 2;
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Velmo"));
    QCoreApplication::setApplicationName(QStringLiteral("velmo_bench_resume"));
    const int runs = qMax(1, QString::fromLocal8Bit(argv[2]).toInt());
    ApplicationSettings::prepareStorage();

    VelmoTest::DevServices services;
    if (!services.open(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "no services in %s\n", argv[1]);
        return 1;
    }
    QNetworkAccessManager network;
    ServicesShelf shelf;
    shelf.setUp(&app, &network, ApplicationSettings::dataPath(QStringLiteral("autologin.dat")), services.deploymentFile());
    QSignalSpy browser(shelf.login, &LoginMethod::browser);
    if (!shelf.login->login() || browser.isEmpty()) {
        std::fprintf(stderr, "no sign-in page\n");
        return 1;
    }
    VelmoTest::SignInBrowser web(services.base());
    if (!web.signIn(browser.first().first().toUrl(), QStringLiteral("lehrerin@velmo.test"), QStringLiteral("Tafel2024"))
        || !waitFor([&] { return shelf.login->isLoggedIn(); }, 20000)
        || !waitFor([&] { return shelf.manager->dua(productId) && !shelf.manager->isBusy() && shelf.manager->outstandingCount() == 0; }, 60000)) {
        std::fprintf(stderr, "not signed in, or no large product (start the services with --large-package)\n");
        return 1;
    }
    DuaData *dua = shelf.manager->dua(productId);
    AdditionalInfo *package = dua->service().packages.front().get();
    const qint64 size = package->size;
    const qint64 dropAt = size * 9 / 10;
    std::printf("resume: package %.1f MiB, dropped after %lld bytes (90 %%), %d runs each\n", size / 1048576.0,
                static_cast<long long>(dropAt), runs);

    const auto once = [&](const QString &mode) -> Run {
        Run run;
        if (dua->status() != DuaData::NoPackage) {
            QSignalSpy removed(dua, &DuaData::removed);
            dua->remove();
            waitFor([&] { return removed.count() >= 2 && dua->isIdle(); }, 60000);
        }
        services.reset();
        if (mode != QLatin1String("plain")) {
            services.admin("/__admin/fault", QStringLiteral(R"({"endpoint":"download","kind":"drop","dropAfterBytes":%1,"times":1})")
                                                 .arg(dropAt).toUtf8());
        }
        if (mode == QLatin1String("restart"))
            services.admin("/__admin/settings", R"({"ranges":false})");
        QSignalSpy finished(dua, &DuaData::downloadFinished);
        QSignalSpy failed(dua, &DuaData::downloadFailed);
        QElapsedTimer clock;
        clock.start();
        dua->download(package);
        if (!waitFor([&] { return finished.count() + failed.count() > 0; }, 600000) || failed.count() > 0
            || dua->status() == DuaData::NoPackage) {
            std::fprintf(stderr, "%s: the download did not install the product\n", qPrintable(mode));
            run.seconds = -1;
            return run;
        }
        run.seconds = clock.nsecsElapsed() / 1e9;
        const QJsonArray downloads = services.state().value(QStringLiteral("downloads")).toArray();
        for (int i = 1; i < downloads.size(); ++i)
            run.afterDrop += qint64(downloads.at(i)[QStringLiteral("bytes")].toDouble());
        if (mode != QLatin1String("plain") && downloads.size() != 2)
            std::fprintf(stderr, "%s: %d package answers, not 2\n", qPrintable(mode), int(downloads.size()));
        return run;
    };

    const QStringList modes{QStringLiteral("plain"), QStringLiteral("resume"), QStringLiteral("restart")};
    QHash<QString, QList<double>> seconds;
    QHash<QString, QList<double>> shares;
    for (int i = 1; i <= runs; ++i) {
        // Each round in another order: no way always follows the same other.
        for (int k = 0; k < modes.size(); ++k) {
            const QString &mode = modes.at((i - 1 + k) % modes.size());
            const Run run = once(mode);
            if (run.seconds < 0)
                return 1;
            seconds[mode] << run.seconds;
            shares[mode] << double(run.afterDrop) / double(size);
            std::printf("  run %d %-8s %6.2f s  after the drop %6.1f MiB\n", i, qPrintable(mode), run.seconds,
                        run.afterDrop / 1048576.0);
            std::fflush(stdout);
        }
    }
    const double plain = median(seconds.value(QStringLiteral("plain")));
    std::printf("  bytes after the drop / package size: resume %.3f (goal <= 0.12), start again %.3f\n",
                median(shares.value(QStringLiteral("resume"))), median(shares.value(QStringLiteral("restart"))));
    std::printf("  time to the installed product / without a drop: resume %.2f (goal <= 1.2), start again %.2f  (without a drop %.2f s)\n",
                median(seconds.value(QStringLiteral("resume"))) / plain, median(seconds.value(QStringLiteral("restart"))) / plain,
                plain);
    return 0;
}
