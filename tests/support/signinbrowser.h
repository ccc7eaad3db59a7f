#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

namespace VelmoTest {

// Plays the login web view against the local identity server: follows the sign-in
// address with cookies, fills in the German form and lands on the program's loopback
// listener, as the embedded browser would.
class SignInBrowser : public QObject
{
    Q_OBJECT
public:
    // servicesBase: the base URL of the local services; redirects that leave it are the
    // program's own listener.
    explicit SignInBrowser(const QString &servicesBase, QObject *parent = nullptr);

    // True when the sign-in ended on the loopback listener.
    bool signIn(const QUrl &address, const QString &email, const QString &password);

    // Follows redirects while they stay on the services (GET, or POST of a form body).
    // Returns the first address outside them (after loading it), or an empty URL.
    QUrl follow(QUrl url, const QByteArray &body = QByteArray(), QByteArray *page = nullptr);

private:
    QByteArray wait(class QNetworkReply *reply, int *status = nullptr, QUrl *location = nullptr);

    QString m_base;
    QNetworkAccessManager m_network;
};

} // namespace VelmoTest
