/*
 * Talks to the local fixture services over HTTP. First, open reads the base address from urls.json
 * in the state folder, and every later request is built on that base, so open must succeed before
 * anything else. Each call blocks in a nested event loop for up to 10 s; when nothing answers, it
 * reports status 0 or an empty object. writeClosedDeployment copies the deployment settings with
 * the base swapped for a loopback port that was free when checked.
 */
#include "devservices.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>

namespace VelmoTest {

namespace {

// The reply's status once it finished (0 when it did not within 10 s); its body into
// `body` when given.
int statusOf(QNetworkReply *reply, QByteArray *body = nullptr)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // A reply still running after the timeout gives 0. A finished reply without an HTTP status
    // also gives 0, because an invalid variant converts to 0.
    const int status = reply->isFinished() ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    if (body && status != 0)
        *body = reply->readAll();
    // Abort ends a reply that timed out; deleteLater removes the reply once control returns to the
    // event loop.
    reply->abort();
    reply->deleteLater();
    return status;
}

} // namespace

QString DevServices::fixtureState()
{
    return qEnvironmentVariable("VELMO_DEVSERVICES_STATE");
}

bool DevServices::open(const QString &stateFolder)
{
    m_state = stateFolder;
    QFile urls(m_state + QStringLiteral("/urls.json"));
    // m_state is kept even on failure, so deploymentFile still names the given folder.
    if (m_state.isEmpty() || !urls.open(QIODevice::ReadOnly))
        return false;
    m_base = QJsonDocument::fromJson(urls.readAll()).object().value(QStringLiteral("base")).toString();
    // A missing file, unparsable JSON or a missing base string all count as failure.
    return !m_base.isEmpty();
}

bool DevServices::admin(const QByteArray &path, const QByteArray &json)
{
    QNetworkRequest request(QUrl(m_base + QString::fromLatin1(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Any status other than 200, including 0 for no answer, counts as not taken.
    return statusOf(m_network.post(request, json)) == 200;
}

int DevServices::get(const QString &path, const QByteArray &bearerToken)
{
    QNetworkRequest request(QUrl(m_base + path));
    if (!bearerToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearerToken);
    return statusOf(m_network.get(request));
}

QJsonObject DevServices::state()
{
    QByteArray body;
    // The status is ignored: without an answer the body stays empty and parses to an empty object.
    statusOf(m_network.get(QNetworkRequest(QUrl(m_base + QStringLiteral("/__admin/state")))), &body);
    return QJsonDocument::fromJson(body).object();
}

bool DevServices::writeClosedDeployment(const QString &file) const
{
    QFile in(deploymentFile());
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // A port that was free a moment ago: nothing listens there.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return false;
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    // Closed again before use, so the port was free a moment ago and nothing listens on it now.
    probe.close();
    QByteArray settings = in.readAll();
    settings.replace(m_base.toUtf8(), closed.toUtf8());
    QFile out(file);
    // Fails when the base did not occur in the settings, since then nothing would point at the
    // closed port. It also fails when the file cannot be opened or is written short.
    return settings.contains(closed.toUtf8()) && out.open(QIODevice::WriteOnly) && out.write(settings) == settings.size();
}

} // namespace VelmoTest
