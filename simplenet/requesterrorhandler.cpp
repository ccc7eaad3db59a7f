/*
 * Gives request error handlers a default that claims no outcome, plus protected pass-throughs into
 * Request. Each pass-through ignores a null request: the void ones then do nothing and the bool
 * ones return false; otherwise they forward to the matching Request call. A subclass overrides
 * handle() to take over an outcome and uses these calls to drive the request.
 */
#include "requesterrorhandler.h"

#include "request.h"

namespace SimpleNet {

RequestErrorHandler::RequestErrorHandler(QObject* parent)
    : QObject(parent)
{
}

RequestErrorHandler::HandlerResult RequestErrorHandler::handle(Request*, bool, bool)
{
    // None claims no outcome. Both flags are ignored here.
    return None;
}

void RequestErrorHandler::setRequestBusy(Request* request, bool busy)
{
    if (request)
        request->setBusy(busy);
}

void RequestErrorHandler::deleteRequestReply(Request* request)
{
    if (request)
        request->deleteReply();
}

bool RequestErrorHandler::handleRequestOutcome(Request* request)
{
    return request ? request->handleOutcome() : false;
}

bool RequestErrorHandler::checkRequestForErrors(Request* request)
{
    return request ? request->checkForErrors() : false;
}

bool RequestErrorHandler::isRequestAbortRequested(Request* request)
{
    return request ? request->isAbortRequested() : false;
}

void RequestErrorHandler::releaseRequestReply(Request* request)
{
    if (request)
        request->releaseReply();
}

void RequestErrorHandler::setRequestFailed(Request* request)
{
    if (request)
        request->setFailed();
}

void RequestErrorHandler::clearRequestData(Request* request)
{
    if (request)
        request->clearData();
}

void RequestErrorHandler::failRequestNow(Request* request)
{
    if (request)
        request->failNow();
}

} // namespace SimpleNet
