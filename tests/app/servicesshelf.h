#pragma once

// The program's sign-in and shelf objects wired as start-up wires them, pointed at the
// local publisher services of the CTest fixture.

#include "applicationsettings.h"
#include "errorhandler.h"
#include "login/oauthlogin.h"
#include "networkstatus.h"
#include "products/duamanager.h"

#include <QNetworkAccessManager>
#include <QOAuth2AuthorizationCodeFlow>

struct ServicesShelf
{
    VelmoApp::ErrorHandler *errors = nullptr;
    ApplicationSettings *settings = nullptr;
    Tuvo::MobileComponents::NetworkStatus *status = nullptr;
    VelmoApp::OAuthLogin *login = nullptr;
    VelmoApp::DuaManager *manager = nullptr;

    // deploymentFile: the services' deployment settings (VelmoTest::DevServices).
    void setUp(QObject *parent, QNetworkAccessManager *network, const QString &userFile, const QString &deploymentFile)
    {
        errors = new VelmoApp::ErrorHandler(parent);
        settings = new ApplicationSettings(deploymentFile, parent);
        status = new Tuvo::MobileComponents::NetworkStatus(parent);
        status->change(true);

        login = new VelmoApp::OAuthLogin(parent);
        login->setPath(userFile);
        login->setNetwork(network);
        login->setNetworkStatus(status);

        manager = new VelmoApp::DuaManager(settings, status, parent);
        manager->setNetwork(network);
        manager->setLogin(login, login->user(), login->preferences());
    }
};
