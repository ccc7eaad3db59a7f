#include "signinbrowser.h"

#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>

namespace VelmoTest {

SignInBrowser::SignInBrowser(const QString &servicesBase, QObject *parent)
    : QObject(parent)
    , m_base(servicesBase)
{
}

QByteArray SignInBrowser::wait(QNetworkReply *reply, int *status, QUrl *location)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(15000);
    const QByteArray body = reply->readAll();
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (location)
        *location = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    reply->deleteLater();
    return body;
}

QUrl SignInBrowser::follow(QUrl url, const QByteArray &body, QByteArray *page)
{
    bool post = !body.isNull();
    for (int hop = 0; hop < 12; ++hop) {
        QNetworkRequest request(url);
        QNetworkReply *reply;
        if (post) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            reply = m_network.post(request, body);
        } else {
            reply = m_network.get(request);
        }
        int status = 0;
        QUrl location;
        const QByteArray content = wait(reply, &status, &location);
        if (page)
            *page = content;
        if (status < 300 || status >= 400)
            return QUrl();
        if (!location.toString().startsWith(m_base)) {
            wait(m_network.get(QNetworkRequest(location)));
            return location;
        }
        url = location;
        post = false;
    }
    return QUrl();
}

bool SignInBrowser::signIn(const QUrl &address, const QString &email, const QString &password)
{
    QByteArray form;
    follow(address, QByteArray(), &form);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("<form[^>]*action=\"([^\"]+)\"")).match(QString::fromUtf8(form));
    if (!match.hasMatch())
        return false;
    QString action = match.captured(1);
    action.replace(QLatin1String("&amp;"), QLatin1String("&"));
    QUrlQuery fields;
    fields.addQueryItem(QStringLiteral("email"), QString::fromUtf8(QUrl::toPercentEncoding(email)));
    fields.addQueryItem(QStringLiteral("password"), QString::fromUtf8(QUrl::toPercentEncoding(password)));
    return !follow(QUrl(m_base).resolved(QUrl(action)), fields.toString(QUrl::FullyEncoded).toUtf8()).isEmpty();
}

} // namespace VelmoTest
