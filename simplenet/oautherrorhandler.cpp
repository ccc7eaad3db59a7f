#include "oautherrorhandler.h"

#include "request.h"

namespace SimpleNet {

OAuthErrorHandler::OAuthErrorHandler(QObject* parent)
    : RequestErrorHandler(parent)
{
}

RequestErrorHandler::HandlerResult OAuthErrorHandler::handle(Request* request, bool, bool)
{
    if (!request || request->statusCode() != 401 || !queueRequest(request))
        return None;
    // The request waits, not busy and without a reply, until it is sent again.
    setRequestBusy(request, false);
    deleteRequestReply(request);
    return Handled;
}

bool OAuthErrorHandler::queueRequest(Request*)
{
    return false;
}

} // namespace SimpleNet
