#pragma once

// The program's sign-in and shelf objects wired as start-up wires them, pointed at the
// local publisher services of the CTest fixture (VELMO_DEVSERVICES_STATE).

#include "applicationsettings.h"
#include "errorhandler.h"
#include "login/oauthlogin.h"
#include "networkstatus.h"
#include "products/duamanager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QOAuth2AuthorizationCodeFlow>

struct ServicesShelf
{
    QString base;
    VelmoApp::ErrorHandler *errors = nullptr;
    ApplicationSettings *settings = nullptr;
    Tuvo::MobileComponents::NetworkStatus *status = nullptr;
    VelmoApp::OAuthLogin *login = nullptr;
    VelmoApp::DuaManager *manager = nullptr;

    static QString stateFolder() { return qEnvironmentVariable("VELMO_DEVSERVICES_STATE"); }

    // False when the services' addresses cannot be read.
    bool setUp(QObject *parent, QNetworkAccessManager *network, const QString &userFile)
    {
        QFile urls(stateFolder() + QStringLiteral("/urls.json"));
        if (!urls.open(QIODevice::ReadOnly))
            return false;
        base = QJsonDocument::fromJson(urls.readAll()).object().value(QStringLiteral("base")).toString();
        errors = new VelmoApp::ErrorHandler(parent);
        settings = new ApplicationSettings(stateFolder() + QStringLiteral("/deployment.json"), parent);
        status = new Tuvo::MobileComponents::NetworkStatus(parent);
        status->change(true);

        login = new VelmoApp::OAuthLogin(parent);
        login->setPath(userFile);
        login->setNetwork(network);
        login->setNetworkStatus(status);

        manager = new VelmoApp::DuaManager(settings, status, parent);
        manager->setNetwork(network);
        manager->setLogin(login, login->user(), login->preferences());
        return !base.isEmpty();
    }

    // One of the services' switches ("/__admin/fault", "/__admin/settings", "/__admin/reset").
    static bool admin(QNetworkAccessManager *network, const QString &base, const QByteArray &path, const QByteArray &json)
    {
        QNetworkRequest request(QUrl(base + QString::fromLatin1(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = network->post(request, json);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = reply->isFinished() && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        reply->deleteLater();
        return ok;
    }
};
