#include "simplenetqml.h"

#include "filedownload.h"
#include "replyfactory.h"
#include "request.h"
#include "requestmanager.h"
#include "requestsettings.h"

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
    // The OAuth types of this module (OAuthReplyFactory) are registered here, after the
    // ones above, once the login side of the library exists. The module is protected
    // (qmlProtectModule) only after those.
}

} // namespace SimpleNet
