/*
 * Sends JSON bodies as compact text with the application/json type and, when a reply finishes,
 * parses the body before the run may end as Finished. A body that is required but is neither
 * object nor array fails the run with NoResponse, and a handleJson() that returns false fails it
 * too.
 */
#include "jsonrequest.h"

namespace SimpleNet {

JSONRequest::JSONRequest(QNetworkAccessManager* network, QObject* parent)
    : Request(network, parent)
{
}

JSONRequest::JSONRequest(QObject* parent)
    : Request(nullptr, parent)
{
    registerWithGlobalHandler();
}

QJsonDocument JSONRequest::json() const
{
    return QJsonDocument::fromJson(response());
}

bool JSONRequest::request(const QJsonArray& array)
{
    return sendJson(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool JSONRequest::request(const QJsonObject& object)
{
    return sendJson(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool JSONRequest::sendJson(const QByteArray& bytes)
{
    setPayload(bytes);
    setContentType(QStringLiteral("application/json"));
    return request();
}

bool JSONRequest::handleJson(const QJsonDocument&)
{
    return true;
}

void JSONRequest::setFinished()
{
    const QJsonDocument document = QJsonDocument::fromJson(response());
    // Neither object nor array: also an empty body or one that is not JSON.
    if (!document.isObject() && !document.isArray() && responseRequired()) {
        setRequestError(NoResponse);
        setFailed();
        return;
    }
    if (handleJson(document)) {
        Request::setFinished();
        return;
    }
    // Keeps an error a subclass already set in handleJson(); only an unset one becomes
    // UnknownError.
    if (requestError() == NoError)
        setRequestError(UnknownError);
    setFailed();
}

} // namespace SimpleNet
