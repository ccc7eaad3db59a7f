// The QML module of the library: the registered types can be created from QML and take
// the engine's network access manager when their component is complete.

#include "filedownload.h"
#include "request.h"
#include "requestmanager.h"
#include "simplenetqml.h"
#include "testhttpserver.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

using namespace SimpleNet;

class TestSimpleNetQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void typesAreCreatableAndUseTheEnginesNetwork();
    void requestWithoutEngineTakesItsParentsEngine();

private:
    QObject* create(const QByteArray& qml);

    QQmlEngine* m_engine = nullptr;
    VelmoTest::TestHttpServer* m_server = nullptr;
};

void TestSimpleNetQml::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    SimpleNet::registerQmlTypes();
    m_engine = new QQmlEngine(this);
    m_server = new VelmoTest::TestHttpServer(this);
    QVERIFY(m_server->listen());
    m_server->route("/ok", VelmoTest::HttpReply::text(200, "ok"));
}

QObject* TestSimpleNetQml::create(const QByteArray& qml)
{
    QQmlComponent component(m_engine);
    component.setData("import QtQml 2.15\nimport de.quandel.Mobile.SimpleNet 1.0\n" + qml, QUrl());
    QObject* object = component.create();
    if (!object)
        qWarning() << component.errors();
    return object;
}

void TestSimpleNetQml::typesAreCreatableAndUseTheEnginesNetwork()
{
    const QByteArray url = m_server->url(QStringLiteral("/ok")).toString().toUtf8();
    QScopedPointer<QObject> object(create("Request { url: \"" + url + "\"; name: \"Qml\"\n"
                                          "  settings: RequestSettings { ready: true }\n"
                                          "  factory: ReplyFactory {} }"));
    auto* request = qobject_cast<Request*>(object.data());
    QVERIFY(request);
    QCOMPARE(request->network(), m_engine->networkAccessManager());
    QVERIFY(request->ready());
    QVERIFY(request->settings());
    QVERIFY(request->factory());
    QCOMPARE(request->objectName(), QStringLiteral("SimpleNet::Request_Qml"));
    QVERIFY(request->request());
    QTRY_COMPARE(request->status(), Request::Finished);

    const QByteArray destination = QFile::encodeName(QDir::temp().filePath(QStringLiteral("x")));
    QScopedPointer<QObject> download(create("FileDownload { destination: \"" + destination + "\"; url: \"" + url + "\" }"));
    QVERIFY(qobject_cast<FileDownload*>(download.data()));
    QVERIFY(qobject_cast<FileDownload*>(download.data())->ready());

    QScopedPointer<QObject> manager(create("RequestManager { name: \"batch\" }"));
    QVERIFY(qobject_cast<RequestManager*>(manager.data()));
    QCOMPARE(qobject_cast<RequestManager*>(manager.data())->network(), m_engine->networkAccessManager());
}

void TestSimpleNetQml::requestWithoutEngineTakesItsParentsEngine()
{
    QScopedPointer<QObject> holder(create("QtObject {}"));
    QVERIFY(holder);
    auto* request = new Request(holder.data());
    QVERIFY(!request->network());
    request->componentComplete();
    QCOMPARE(request->network(), m_engine->networkAccessManager());
}

QTEST_MAIN(TestSimpleNetQml)
#include "tst_simplenetqml.moc"
