// Loopback HTTP server for the download benchmark, in its own process so that the
// measured client does not share an event loop or CPU time accounting with it.
// Usage: bench_httpserver <body bytes>; prints the port on the first line of stdout.

#include "testhttpserver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 size = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512LL * 1024 * 1024;
    VelmoTest::TestHttpServer server;
    server.route("/big", VelmoTest::HttpReply::generated(size));
    if (!server.listen())
        return 1;
    QTextStream(stdout) << server.port() << Qt::endl;
    return app.exec();
}
