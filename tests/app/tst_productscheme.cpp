// Which local files the product pages' profile lets a page load, decided on real
// folders with real symbolic links: two products with open pages, one without.

#include "applicationsettings.h"
#include "runtime/productrequestinterceptor.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

using VelmoApp::ProductRequestInterceptor;

class TestProductRequestInterceptor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void allows_data();
    void allows();
    void productsCountTheirPages();
    void resolvedPath_data();
    void resolvedPath();

private:
    QString product(const QString &id, const QString &file = QString()) const
    {
        return ApplicationSettings::duaPath(id) + (file.isEmpty() ? QString() : QLatin1Char('/') + file);
    }

    ProductRequestInterceptor m_interceptor;
};

namespace {

bool writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

QUrl file(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

void TestProductRequestInterceptor::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmo"));
    QCoreApplication::setApplicationName(QStringLiteral("velmo_lernen_interceptor"));
    QDir(ApplicationSettings::dataPath(QString())).removeRecursively();
    for (const QString &id : {QStringLiteral("100"), QStringLiteral("101"), QStringLiteral("102")}) {
        QVERIFY(writeFile(product(id, QStringLiteral("app.html"))));
        QVERIFY(writeFile(product(id, QStringLiteral("bilder/karte.svg"))));
    }
    QVERIFY(writeFile(ApplicationSettings::dataPath(QStringLiteral("PrivateKey.txt"))));
    QVERIFY(QFile::link(product(QStringLiteral("101"), QStringLiteral("bilder/karte.svg")),
                        product(QStringLiteral("100"), QStringLiteral("nachbar.svg"))));
    QVERIFY(QFile::link(product(QStringLiteral("100"), QStringLiteral("bilder")), product(QStringLiteral("100"), QStringLiteral("abbildungen"))));
    QVERIFY(QFile::link(product(QStringLiteral("100"), QStringLiteral("gibtsnicht.txt")),
                        product(QStringLiteral("100"), QStringLiteral("ins-leere.txt"))));
    // Products 100 and 101 have a page open, 102 does not.
    m_interceptor.addProduct(QStringLiteral("100"));
    m_interceptor.addProduct(QStringLiteral("101"));
}

void TestProductRequestInterceptor::allows_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QUrl>("firstParty");  // the top document of the page that asks
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<bool>("allowed");

    const QUrl entry = file(product(QStringLiteral("100"), QStringLiteral("app.html")));
    const QUrl web(QStringLiteral("https://example.org/seite"));
    const auto own = [this](const QString &name) { return file(product(QStringLiteral("100"), name)); };

    QTest::newRow("own picture") << own(QStringLiteral("bilder/karte.svg")) << entry << false << true;
    QTest::newRow("own picture through a link inside") << own(QStringLiteral("abbildungen/karte.svg")) << entry << false << true;
    QTest::newRow("own file that is missing") << own(QStringLiteral("daten/fehlt.json")) << entry << false << true;
    QTest::newRow("first load of the entry page") << entry << entry << true << true;
    QTest::newRow("back from a web page") << entry << web << true << true;
    QTest::newRow("another open product's file") << file(product(QStringLiteral("101"), QStringLiteral("bilder/karte.svg")))
                                                 << entry << false << false;
    QTest::newRow("another open product's page, whole page")
        << file(product(QStringLiteral("101"), QStringLiteral("app.html"))) << entry << true << false;
    QTest::newRow("a product without an open page") << file(product(QStringLiteral("102"), QStringLiteral("app.html")))
                                                    << file(product(QStringLiteral("102"), QStringLiteral("app.html")))
                                                    << true << false;
    QTest::newRow("link into another product") << own(QStringLiteral("nachbar.svg")) << entry << false << false;
    QTest::newRow("dangling link") << own(QStringLiteral("ins-leere.txt")) << entry << false << false;
    QTest::newRow("climbing out") << own(QStringLiteral("../../PrivateKey.txt")) << entry << false << false;
    QTest::newRow("the key") << file(ApplicationSettings::dataPath(QStringLiteral("PrivateKey.txt"))) << entry << false << false;
    QTest::newRow("system file") << QUrl(QStringLiteral("file:///etc/passwd")) << entry << false << false;
    QTest::newRow("network share") << QUrl(QStringLiteral("file://server") + product(QStringLiteral("100"), QStringLiteral("app.html")))
                                   << entry << false << false;
    QTest::newRow("asked by a web page") << own(QStringLiteral("bilder/karte.svg")) << web << false << false;
    QTest::newRow("asked by nobody known") << own(QStringLiteral("bilder/karte.svg")) << QUrl() << false << false;
    QTest::newRow("not a file") << web << entry << false << false;
}

void TestProductRequestInterceptor::allows()
{
    QFETCH(QUrl, url);
    QFETCH(QUrl, firstParty);
    QFETCH(bool, mainFrame);
    QFETCH(bool, allowed);
    QCOMPARE(m_interceptor.allows(url, firstParty, mainFrame), allowed);
}

void TestProductRequestInterceptor::productsCountTheirPages()
{
    ProductRequestInterceptor interceptor;
    const QUrl entry = file(product(QStringLiteral("102"), QStringLiteral("app.html")));
    // A product page and its pop-up page: closing the pop-up keeps the product's files.
    interceptor.addProduct(QStringLiteral("102"));
    interceptor.addProduct(QStringLiteral("102"));
    interceptor.removeProduct(QStringLiteral("102"));
    QVERIFY(interceptor.allows(entry, entry, true));
    interceptor.removeProduct(QStringLiteral("102"));
    QVERIFY(!interceptor.allows(entry, entry, true));
    // Removing more than was added opens nothing later.
    interceptor.removeProduct(QStringLiteral("102"));
    interceptor.addProduct(QStringLiteral("102"));
    interceptor.removeProduct(QStringLiteral("102"));
    QVERIFY(!interceptor.allows(entry, entry, true));
}

void TestProductRequestInterceptor::resolvedPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("resolved");  // relative to the resolved folder of product 100

    QTest::newRow("existing file") << product(QStringLiteral("100"), QStringLiteral("app.html")) << "app.html";
    QTest::newRow("dots") << product(QStringLiteral("100"), QStringLiteral("bilder/./../app.html")) << "app.html";
    QTest::newRow("link to a folder, missing file")
        << product(QStringLiteral("100"), QStringLiteral("abbildungen/neu/bild.png")) << "bilder/neu/bild.png";
    QTest::newRow("link to another product") << product(QStringLiteral("100"), QStringLiteral("nachbar.svg"))
                                             << "../101/bilder/karte.svg";
    QTest::newRow("dangling link") << product(QStringLiteral("100"), QStringLiteral("ins-leere.txt")) << "";
}

void TestProductRequestInterceptor::resolvedPath()
{
    QFETCH(QString, path);
    QFETCH(QString, resolved);
    const QString folder = QFileInfo(product(QStringLiteral("100"))).canonicalFilePath();
    QVERIFY(!folder.isEmpty());
    QCOMPARE(ProductRequestInterceptor::resolvedPath(path),
             resolved.isEmpty() ? QString() : QDir::cleanPath(folder + QLatin1Char('/') + resolved));
}

QTEST_GUILESS_MAIN(TestProductRequestInterceptor)
#include "tst_productrequestinterceptor.moc"
