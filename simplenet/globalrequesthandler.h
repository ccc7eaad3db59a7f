#pragma once

#include <QObject>

namespace SimpleNet {

class Request;

// One process-wide observer told about every request created and destroyed.
class GlobalRequestHandler : public QObject
{
    Q_OBJECT

public:
    explicit GlobalRequestHandler(QObject* parent = nullptr);
    ~GlobalRequestHandler() override;

    static GlobalRequestHandler* instance();
    static void setInstance(GlobalRequestHandler* instance);

public slots:
    virtual void requestCreated(SimpleNet::Request* request);
    virtual void requestDestroyed(SimpleNet::Request* request);
};

} // namespace SimpleNet
