#pragma once

#include "requesterrorhandler.h"

namespace SimpleNet {

// Holds a request that the server refused with 401, if a subclass takes it into its queue.
class OAuthErrorHandler : public RequestErrorHandler
{
    Q_OBJECT

public:
    explicit OAuthErrorHandler(QObject* parent = nullptr);

public slots:
    SimpleNet::RequestErrorHandler::HandlerResult handle(SimpleNet::Request* request, bool failRequested,
                                                         bool abortRequested) override;
    virtual bool queueRequest(SimpleNet::Request* request);
};

} // namespace SimpleNet
