#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace SimpleNet {

// Declared for users of the library that want to see every finished reply; the
// program itself creates none.
class OAuthNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit OAuthNetworkAccessManager(QObject* parent = nullptr);

signals:
    void requestFinished(QNetworkReply* reply);
};

} // namespace SimpleNet
