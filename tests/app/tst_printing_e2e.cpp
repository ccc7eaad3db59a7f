/*
 * End-to-end printing test: it starts a local portal, shows the program's scene, waits for login,
 * installs the sample product under service id 900, opens that product's page and clicks its print
 * button at the button's on-screen centre. It then checks three things: the system handler was
 * given the print file's URL, the page reports the request, and the print file and its copied
 * image have the expected content. The order matters, because the product must be on disk before
 * its page is opened, and the web view must be ready and visible before the click.
 */
#include "applicationsettings.h"
#include "login/login.h"
#include "printmanagerbase.h"
#include "scene.h"
#include "systemhandler.h"
#include "webpageprobe.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QtTest>

using VelmoTest::LocalPortal;
using VelmoTest::Scene;
using VelmoTest::until;

namespace {

// Written over the copied produkt.xml; its service_id 900 matches the id passed to duaPath and
// openBrowserPage.
const QByteArray productInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<produkt><annotation_server><version>1.0</version><service_id>900</service_id>
<service_key>k</service_key><bookshelf_id>BS-900</bookshelf_id><mandant_id>velmo</mandant_id>
</annotation_server></produkt>)";

// Yields an empty array when the file cannot be opened, instead of failing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies every file below from into to, keeping relative paths and creating parent folders; stops
// and returns false at the first failure, including a target that already exists, since
// QFile::copy does not overwrite.
bool copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // For example, from /s and source /s/images/tafel.svg give to/images/tafel.svg.
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

} // namespace

// A person prints from the sample product: its page in the running program, a click on
// "Arbeitsblatt drucken", and the print file handed to the system.
class TestPrintingE2E : public QObject
{
    Q_OBJECT

private slots:
    void sampleProductPrintsWorksheet();
};

void TestPrintingE2E::sampleProductPrintsWorksheet()
{
    LocalPortal portal;
    QVERIFY(portal.start());
    Scene scene(portal.deploymentFile(), QStringLiteral("Erika Muster"));
    VelmoTest::SystemHandler system;
    QVERIFY(scene.show());
    QTRY_VERIFY_WITH_TIMEOUT(scene.globals().login->isLoggedIn(), 20000);
    // Created only after the scene is shown, so the view's engine exists.
    VelmoTest::WebPageProbe probe(scene.view()->engine());

    // The sample product, installed as the program unpacks it.
    const QString product = ApplicationSettings::duaPath(QStringLiteral("900"));
    QVERIFY(copyFolder(QStringLiteral(VELMO_SAMPLE_PRODUCT), product));
    QFile info(product + QStringLiteral("/produkt.xml"));
    QVERIFY(info.open(QIODevice::WriteOnly));
    info.write(productInfo);
    info.close();

    scene.call("openBrowserPage", {QVariantMap{{QStringLiteral("duaId"), QStringLiteral("900")}}});
    QObject *stack = scene.item(QStringLiteral("stackView"));
    // Depth 2 means the product page sits above the first page; waiting for busy to clear ensures
    // currentItem is that page, not one mid-transition.
    QVERIFY(until([&] { return stack->property("depth").toInt() == 2 && !stack->property("busy").toBool(); }));
    auto *page = stack->property("currentItem").value<QQuickItem *>();
    QVERIFY(page);
    auto *view = page->property("webView").value<QQuickItem *>();
    QVERIFY(view);
    QVERIFY(probe.waitFor(view, QStringLiteral("!!window.qWebChannel && !!document.getElementById('drucken')")));
    // A click on a hidden view would not reach the button.
    QVERIFY(until([&] { return scene.isShown(view); }));

    // Click the button where a person sees it.
    const QJsonObject box = QJsonDocument::fromJson(
                                probe.run(view, QStringLiteral("JSON.stringify(document.getElementById('drucken')"
                                                               ".getBoundingClientRect())"))
                                    .toString()
                                    .toUtf8())
                                .object();
    QVERIFY(!box.isEmpty());
    // Rect x=10, width=100, y=20, height=40 gives the point (60, 40) inside the view.
    const QPointF centre(box.value(QStringLiteral("x")).toDouble() + box.value(QStringLiteral("width")).toDouble() / 2,
                         box.value(QStringLiteral("y")).toDouble() + box.value(QStringLiteral("height")).toDouble() / 2);
    QVERIFY(scene.click(view, centre.toPoint()));

    const QString printFile = scene.globals().printManager->printFilePath();
    // The print counts as handed to the system once this file URL appears among the URLs the
    // handler received.
    QVERIFY(until([&] { return system.urls.contains(QUrl::fromLocalFile(printFile)); }));
    QVERIFY(probe.waitFor(view, QStringLiteral("document.getElementById('ergebnisse').textContent"
                                               ".indexOf('Druck angefordert.') >= 0")));
    // Give the page a moment to paint its answer before the picture is taken.
    until([] { return false; }, 800);
    scene.screenshot(QStringLiteral("01-printed"));

    // The worksheet asks to be printed and shows the product's picture from its copy.
    const QString printFolder = QFileInfo(printFile).path();
    const QString document = QString::fromUtf8(readFile(printFile));
    QVERIFY(document.startsWith(QLatin1String("<html><head><meta http-equiv=\"Content-Type\" "
                                              "content=\"text/html;charset=utf-8\"><body onload=\"window.print()\">")));
    QVERIFY(document.endsWith(QLatin1String("</body></html></body></head></html>")));
    QVERIFY(document.contains(QLatin1String("<h1>Arbeitsblatt: ")));
    QVERIFY2(document.contains(QStringLiteral("<img src=\"file://localhost/%1/tafel.svg\" width=\"320\"")
                                   .arg(printFolder.mid(1))),
             qPrintable(document));
    // The image beside the print file must be byte-identical to the product's own.
    QCOMPARE(readFile(printFolder + QStringLiteral("/tafel.svg")), readFile(product + QStringLiteral("/images/tafel.svg")));
    // In the user's own folders, not the machine's shared temporary folder.
    QVERIFY2(printFolder.startsWith(QDir::homePath() + QLatin1Char('/')), qPrintable(printFolder));
}

VELMO_SCENE_TEST_MAIN(TestPrintingE2E)
#include "tst_printing_e2e.moc"
