#pragma once

#include "request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace SimpleNet {

// A request whose answer is JSON; subclasses read the document in handleJson() and
// return false when it is not what they expect.
class JSONRequest : public Request
{
    Q_OBJECT

public:
    JSONRequest(QNetworkAccessManager* network, QObject* parent);
    explicit JSONRequest(QObject* parent = nullptr);

    // The body of the last reply as JSON (null when it is not JSON).
    QJsonDocument json() const;

    using Request::request;

public slots:
    virtual bool request(const QJsonArray& array);
    virtual bool request(const QJsonObject& object);
    virtual bool handleJson(const QJsonDocument& document);

protected slots:
    void setFinished() override;

private:
    bool sendJson(const QByteArray& bytes);
};

} // namespace SimpleNet
