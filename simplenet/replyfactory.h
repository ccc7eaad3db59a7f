#pragma once

#include <QByteArray>
#include <QObject>

class QNetworkReply;
class QNetworkRequest;

namespace SimpleNet {

class Request;

// Creates the reply of a request instead of its network access manager.
class ReplyFactory : public QObject
{
    Q_OBJECT

public:
    explicit ReplyFactory(QObject* parent = nullptr);

public slots:
    virtual QNetworkReply* createReply(SimpleNet::Request* request, const QNetworkRequest& networkRequest,
                                       const QByteArray& data);
    virtual QNetworkReply* get(SimpleNet::Request* request, const QNetworkRequest& networkRequest);
};

} // namespace SimpleNet
