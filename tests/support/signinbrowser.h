#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

class QNetworkReply;

namespace VelmoTest {

// Plays the login web view against the local identity server: follows the sign-in
// address with cookies, fills in the German form and lands on the program's loopback
// listener, as the embedded browser would.
class SignInBrowser : public QObject
{
    Q_OBJECT
public:
    struct Visit
    {
        QUrl leftTo;     // the first address outside the services (the loopback listener)
        int status = 0;  // else: the last page
        QByteArray page;
        QUrl url;
    };

    // servicesBase: the base URL of the local services; redirects that leave it go to
    // the program's own listener.
    explicit SignInBrowser(const QString &servicesBase, QObject *parent = nullptr);

    // Follows redirects while they stay on the services (GET, or POST of a form body).
    Visit follow(QUrl url, const QByteArray &body = QByteArray());
    // Opens the sign-in address and sends the form; does not load the listener's page.
    Visit submit(const QUrl &address, const QString &email, const QString &password);
    // submit(), then loads the listener's page; true when the sign-in got that far.
    bool signIn(const QUrl &address, const QString &email, const QString &password);

    QByteArray get(const QUrl &url, int *status = nullptr);
    // Waits for a reply and takes its body, status and resolved Location.
    static QByteArray wait(QNetworkReply *reply, int *status = nullptr, QUrl *location = nullptr);

private:
    QString m_base;
    QNetworkAccessManager m_network;
};

} // namespace VelmoTest
