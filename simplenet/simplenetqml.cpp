/*
 * Makes the networking classes creatable from QML under one module URI at version 1.0, once this
 * function has run.
 */
#include "simplenetqml.h"

#include "filedownload.h"
#include "oauthreplyfactory.h"
#include "replyfactory.h"
#include "request.h"
#include "requestmanager.h"
#include "requestsettings.h"

#include <QAbstractOAuth>
#include <QAbstractOAuth2>
#include <QOAuth2AuthorizationCodeFlow>
#include <QtQml>

namespace SimpleNet {

void registerQmlTypes()
{
    const char* uri = "de.quandel.Mobile.SimpleNet";
    qmlRegisterType<Request>(uri, 1, 0, "Request");
    qmlRegisterType<FileDownload>(uri, 1, 0, "FileDownload");
    qmlRegisterType<RequestManager>(uri, 1, 0, "RequestManager");
    qmlRegisterType<RequestSettings>(uri, 1, 0, "RequestSettings");
    qmlRegisterType<ReplyFactory>(uri, 1, 0, "ReplyFactory");
    // The OAuth client types appear in QML only as property values.
    qmlRegisterAnonymousType<QAbstractOAuth>(uri, 1);
    // Each class in the OAuth hierarchy is registered, so a property typed as any of these three
    // can hold an object of that type.
    qmlRegisterAnonymousType<QAbstractOAuth2>(uri, 1);
    qmlRegisterAnonymousType<QOAuth2AuthorizationCodeFlow>(uri, 1);
    qmlRegisterType<OAuthReplyFactory>(uri, 1, 0, "OAuthReplyFactory");
    // Locks major version 1 of this URI, so no types can be added to the module after this call.
    qmlProtectModule(uri, 1);
}

} // namespace SimpleNet
