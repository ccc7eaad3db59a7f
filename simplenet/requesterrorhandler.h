#pragma once

#include <QObject>

namespace SimpleNet {

class Request;

// May take over the outcome of a finished reply (e.g. hold a request until a new token
// arrives and send it again). The protected pass-throughs let a handler drive a request.
class RequestErrorHandler : public QObject
{
    Q_OBJECT

public:
    enum HandlerResult { None = 0, Failed = 1, Aborted = 2, Finished = 3, Handled = 4 };
    Q_ENUM(HandlerResult)

    explicit RequestErrorHandler(QObject* parent = nullptr);

public slots:
    virtual SimpleNet::RequestErrorHandler::HandlerResult handle(SimpleNet::Request* request,
                                                                 bool failRequested, bool abortRequested);

protected slots:
    virtual void setRequestBusy(SimpleNet::Request* request, bool busy);
    virtual void deleteRequestReply(SimpleNet::Request* request);
    virtual bool handleRequestOutcome(SimpleNet::Request* request);
    virtual bool checkRequestForErrors(SimpleNet::Request* request);
    virtual bool isRequestAbortRequested(SimpleNet::Request* request);
    virtual void releaseRequestReply(SimpleNet::Request* request);
    virtual void setRequestFailed(SimpleNet::Request* request);
    virtual void clearRequestData(SimpleNet::Request* request);
    // Ends a held request for good: Failed, then done(), so owners and batches never
    // wait forever on a request that will not be sent again.
    virtual void failRequestNow(SimpleNet::Request* request);
};

} // namespace SimpleNet
