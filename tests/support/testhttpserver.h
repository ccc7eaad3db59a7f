#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QUrl>

#include <functional>

class QTcpServer;

namespace VelmoTest {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// What the server answers to one request. Build it with the helpers and adjust fields.
struct HttpReply
{
    enum Framing {
        ContentLength,  // "Content-Length" with the full body size
        Chunked,        // "Transfer-Encoding: chunked", no length
        CloseDelimited  // no length at all; the end of the body is the closed connection
    };

    int status = 200;
    QByteArray reason;          // empty: a standard phrase for the status
    HeaderList headers;         // sent as given, after the server's own
    QByteArray body;
    qint64 generatedSize = -1;  // >= 0: the body is this many bytes of generatedBytes(),
                                // produced while sending, never held whole
    Framing framing = ContentLength;
    int delayMs = 0;            // wait before sending anything
    int chunkSize = 0;          // > 0: send the body in pieces of this size...
    int chunkDelayMs = 0;       // ...with this pause between pieces (slow drip)
    qint64 dropAfter = -1;      // >= 0: close the connection after this many body bytes

    static HttpReply text(int status, const QByteArray& body,
                          const QByteArray& contentType = QByteArrayLiteral("text/plain"));
    static HttpReply json(const QByteArray& body, int status = 200);
    static HttpReply redirect(const QByteArray& location, int status = 302);
    static HttpReply generated(qint64 size);
    HttpReply& withHeader(const QByteArray& name, const QByteArray& value);

    qint64 bodySize() const { return generatedSize >= 0 ? generatedSize : body.size(); }
};

// One request as the server received it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray path;  // with the query, as sent
    HeaderList headers;
    QByteArray body;

    // Case-insensitive; the first value, or empty.
    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const { return headerCount(name) > 0; }
};

// A small real HTTP/1.1 server on 127.0.0.1 for tests. Every answer closes its
// connection afterwards. Unknown paths get the default reply (404).
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // http://127.0.0.1:<port><path>
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // Standing answer for a path (matched without the query).
    void route(const QByteArray& path, const HttpReply& reply);
    // Answers given once each, in order, before the standing answer
    // (e.g. 401 once, then the route's 200).
    void routeOnce(const QByteArray& path, const HttpReply& reply);
    void setDefaultReply(const HttpReply& reply);
    // An answer made for each request to the path from what it asks (its headers, say
    // a Range); comes before the answers above.
    using Answer = std::function<HttpReply(const RecordedRequest& request)>;
    void answer(const QByteArray& path, const Answer& answer);

    QList<RecordedRequest> requests() const { return m_requests; }
    RecordedRequest lastRequest() const;
    int requestCount() const { return m_requests.size(); }
    int requestCount(const QByteArray& path) const;
    void clearRequests() { m_requests.clear(); }
    // Connections not yet closed: a request still waits for its answer, or an answer is
    // still on its way.
    int openConnections() const { return m_open; }

    // The generated body: byte i is (i XOR i/256) mod 256.
    static QByteArray generatedBytes(qint64 offset, qint64 length);

signals:
    void requestReceived(const VelmoTest::RecordedRequest& request);

private:
    friend class TestHttpConnection;
    HttpReply replyFor(const RecordedRequest& request);
    void record(const RecordedRequest& request);
    void onNewConnection();

    QTcpServer* m_server = nullptr;
    QHash<QByteArray, HttpReply> m_routes;
    QHash<QByteArray, QQueue<HttpReply>> m_once;
    QHash<QByteArray, Answer> m_answers;
    HttpReply m_default;
    QList<RecordedRequest> m_requests;
    int m_open = 0;
};

} // namespace VelmoTest

Q_DECLARE_METATYPE(VelmoTest::RecordedRequest)
Q_DECLARE_METATYPE(VelmoTest::HttpReply)
