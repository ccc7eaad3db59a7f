#pragma once

#include <QObject>
#include <QPointer>

class QNetworkRequest;

namespace SimpleNet {

class Request;

// Last step that fills in an outgoing network request. Settings objects can be chained
// through `next`; one that is not ready stops every request that uses it.
class RequestSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready WRITE setReady NOTIFY readyChanged)

public:
    explicit RequestSettings(QObject* parent = nullptr);

    bool ready() const { return m_ready; }
    void setReady(bool ready);

    RequestSettings* next() const { return m_next; }
    void setNext(RequestSettings* next);

signals:
    void readyChanged();
    void settingsChanged();

public slots:
    virtual bool apply(SimpleNet::Request* request, QNetworkRequest* networkRequest,
                       SimpleNet::RequestSettings* caller);

private:
    bool m_ready = false;
    QPointer<RequestSettings> m_next;
};

} // namespace SimpleNet
