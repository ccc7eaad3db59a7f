/*
 * Walks the sign-in over plain HTTP with one QNetworkAccessManager, so cookies set by one answer
 * go with the next request. follow() steps through redirects while they stay on the services.
 * submit() fetches the form page and posts the credentials to its action. signIn() then loads the
 * address outside the services where the chain stopped. Every request passes through wait(), which
 * blocks until the reply finishes and frees it.
 */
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
    // The spy exists before the finished check, so a finish in between is not lost; after 15
    // seconds the reply is read as it stands.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(15000);
    const QByteArray body = reply->readAll();
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A relative Location is resolved against the reply's own URL.
    if (location)
        *location = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    // The body is already copied out; deleteLater frees the reply once control returns to the
    // event loop.
    reply->deleteLater();
    return body;
}

QByteArray SignInBrowser::get(const QUrl &url, int *status)
{
    return wait(m_network.get(QNetworkRequest(url)), status);
}

SignInBrowser::Visit SignInBrowser::follow(QUrl url, const QByteArray &body)
{
    Visit visit;
    // A null body means GET; QByteArray() is null, while an empty but non-null body still posts.
    bool post = !body.isNull();
    // At most twelve requests; after that the last redirect visit is returned as it stands.
    for (int hop = 0; hop < 12; ++hop) {
        QNetworkRequest request(url);
        QNetworkReply *reply;
        if (post) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            reply = m_network.post(request, body);
        } else {
            reply = m_network.get(request);
        }
        QUrl location;
        visit.page = wait(reply, &visit.status, &location);
        visit.url = url;
        // Any status outside 300–399, including 0 when no answer came, ends the walk on that page.
        if (visit.status < 300 || visit.status >= 400)
            return visit;
        // A plain text prefix test: a redirect away from the services base is stored in leftTo and
        // not requested.
        if (!location.toString().startsWith(m_base)) {
            visit.leftTo = location;
            return visit;
        }
        url = location;
        // After the first redirect every further request is a GET, even when the walk began with a
        // form post.
        post = false;
    }
    return visit;
}

SignInBrowser::Visit SignInBrowser::submit(const QUrl &address, const QString &email, const QString &password)
{
    const Visit form = follow(address);
    // The first form's action is taken from the page text; a page without a form is returned as
    // the result.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("<form[^>]*action=\"([^\"]+)\"")).match(QString::fromUtf8(form.page));
    if (!match.hasMatch())
        return form;
    // HTML-escaped ampersands in the action are turned back before it is resolved against the
    // page's URL.
    const QUrl action = form.url.resolved(QUrl(match.captured(1).replace(QLatin1String("&amp;"), QLatin1String("&"))));
    QUrlQuery fields;
    fields.addQueryItem(QStringLiteral("email"), QString::fromUtf8(QUrl::toPercentEncoding(email)));
    fields.addQueryItem(QStringLiteral("password"), QString::fromUtf8(QUrl::toPercentEncoding(password)));
    return follow(action, fields.toString(QUrl::FullyEncoded).toUtf8());
}

bool SignInBrowser::signIn(const QUrl &address, const QString &email, const QString &password)
{
    const Visit done = submit(address, email, password);
    // Without an address outside the services the sign-in did not reach the listener; the
    // listener's answer itself is not checked.
    if (!done.leftTo.isValid())
        return false;
    get(done.leftTo);
    return true;
}

} // namespace VelmoTest
