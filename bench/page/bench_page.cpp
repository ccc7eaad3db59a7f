// Opening a product, as the program does it: from the root's openBrowserPage to the
// moment the product's getUserNumber callback runs (the runtime injected, the channel
// connected, the settings applied). Baseline: the same entry page loaded into a bare
// WebEngineView until its load ends. Both alternate in one run; the first round of each
// is a warm-up and not counted.
// With a media folder and its address on the local services: a video of the product
// sought to its middle (from setting currentTime to "seeked"), against the same video
// from the local services over http in a bare WebEngineView, alternately.
#include "applicationsettings.h"
#include "scene.h"
#include "webpageprobe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QString productId = QStringLiteral("bench");

// A product entry page of ordinary size: styles, a picture, a script and some text. Its
// first script asks for the user number and marks the title when the answer comes.
const QByteArray entryPage = R"(<!DOCTYPE html><html lang="de"><head><meta charset="utf-8">
<title>Produkt</title><link rel="stylesheet" href="app.css">
<script>
  if (window.VelmoRuntime)
    VelmoRuntime.getUserNumber(function (n) { document.title = 'bereit ' + n; });
</script></head>
<body><header><img src="tafel.svg" width="64" height="48"><h1>Mathematik entdecken 5</h1></header>
<main>%1</main><script src="app.js"></script></body></html>)";

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool writeProduct(const QString &folder)
{
    QDir().mkpath(folder);
    QByteArray sections;
    for (int i = 1; i <= 40; ++i)
        sections += "<section><h2>Aufgabe " + QByteArray::number(i) + "</h2><p>Berechne die Summe und "
                    "erkläre deinen Rechenweg in zwei Sätzen.</p><button>Lösung</button></section>\n";
    QByteArray script;
    for (int i = 0; i < 200; ++i)
        script += "function aufgabe" + QByteArray::number(i) + "(x) { return x * " + QByteArray::number(i) + " + 1; }\n";
    return writeFile(folder + QStringLiteral("/app.html"), QByteArray(entryPage).replace("%1", sections))
        && writeFile(folder + QStringLiteral("/app.css"),
                     "body { font-family: sans-serif; margin: 0; } header { background: #1d5c8c; color: white; "
                     "display: flex; gap: 16px; padding: 16px; } section { margin: 16px; padding: 16px; background: #fff; }")
        && writeFile(folder + QStringLiteral("/tafel.svg"),
                     "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'><rect width='64' height='48' "
                     "fill='#2e5e3e'/><text x='6' y='28' fill='white' font-size='10'>3 + 4 = 7</text></svg>")
        && writeFile(folder + QStringLiteral("/app.js"), script)
        && writeFile(folder + QStringLiteral("/produkt.xml"),
                     "<produkt><annotation_server><version>2.1</version></annotation_server></produkt>");
}

// A video sought to its middle once its length is known; `ergebnis` holds the
// milliseconds from setting currentTime to "seeked".
const QByteArray mediaPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Film</title></head><body>
<video id="film" preload="metadata" muted src="film.webm" width="320" height="240"></video>
<script>
window.ergebnis = null;
var m = document.getElementById('film');
m.addEventListener('loadedmetadata', function () {
  var start = performance.now();
  m.addEventListener('seeked', function () { window.ergebnis = performance.now() - start; }, { once: true });
  m.currentTime = m.duration / 2;
}, { once: true });
</script></body></html>)";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Short polls: the wait must not add to what is timed.
bool waitUntil(const std::function<bool()> &condition)
{
    return VelmoTest::until(condition, 20000, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    VelmoTest::Scene::prepareProcess();
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(2, atoi(argv[1])) : 15;

    VelmoTest::LocalPortal portal;
    if (!portal.start()) {
        fprintf(stderr, "page: no local portal\n");
        return 1;
    }
    VelmoTest::Scene scene(portal.deploymentFile(), QStringLiteral("Erika Muster"));
    if (!scene.show())
        return 1;
    const QString folder = ApplicationSettings::duaPath(productId);
    if (!writeProduct(folder)) {
        fprintf(stderr, "page: cannot write the product\n");
        return 1;
    }
    const QUrl entry = QUrl::fromLocalFile(folder + QStringLiteral("/app.html"));
    QObject *stack = scene.find(QStringLiteral("stackView"));

    QQmlComponent bareComponent(scene.view()->engine());
    bareComponent.setData("import QtQuick 2.15\nimport QtWebEngine 1.10\n"
                          "WebEngineView { anchors.fill: parent; property bool done: false\n"
                          "  onLoadingChanged: if (loadRequest.status === WebEngineView.LoadSucceededStatus) done = true }",
                          QUrl());

    std::vector<double> bare;
    std::vector<double> product;
    for (int round = 0; round < rounds; ++round) {
        // Bare page: created and pointed at the entry page, until its load ends.
        QElapsedTimer timer;
        timer.start();
        QObject *view = bareComponent.beginCreate(qmlContext(scene.root()));
        view->setParent(scene.root());
        qobject_cast<QQuickItem *>(view)->setParentItem(scene.root());
        bareComponent.completeCreate();
        view->setProperty("url", entry);
        if (!waitUntil([&] { return view->property("done").toBool(); })) {
            fprintf(stderr, "page: the bare page did not load\n");
            return 1;
        }
        const double bareMs = timer.nsecsElapsed() / 1e6;
        delete view;

        // The product page: from openBrowserPage to the product's callback.
        timer.restart();
        scene.call("openBrowserPage", {QVariantMap{{"duaId", productId}}});
        QObject *pageView = nullptr;
        if (!waitUntil([&] {
                auto *page = stack->property("currentItem").value<QObject *>();
                pageView = page ? page->property("webView").value<QObject *>() : nullptr;
                return pageView && pageView->property("title").toString().startsWith(QLatin1String("bereit"));
            })) {
            fprintf(stderr, "page: the product never got its user number\n");
            return 1;
        }
        const double productMs = timer.nsecsElapsed() / 1e6;
        scene.call("closeBrowserPage");
        waitUntil([&] { return stack->property("depth").toInt() == 1 && !stack->property("busy").toBool(); });

        if (round == 0)
            continue;
        bare.push_back(bareMs);
        product.push_back(productMs);
        printf("  round %2d: bare page %7.1f ms  product page %7.1f ms  ratio %.2f\n", round, bareMs, productMs,
               productMs / bareMs);
        fflush(stdout);
    }
    const double b = median(bare);
    const double p = median(product);
    printf("  median of %d rounds: bare page load %.1f ms, product page to getUserNumber %.1f ms, ratio %.2f (goal <= 1.0)\n",
           int(bare.size()), b, p, p / b);
    fflush(stdout);
    if (argc < 4)
        return 0;

    // The video: the same file in the product and on the local services.
    const QUrl served(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/medien/seite.html"));
    const QString mediaFolder = QString::fromLocal8Bit(argv[3]);
    QFile::remove(folder + QStringLiteral("/film.webm"));
    if (!QFile::copy(mediaFolder + QStringLiteral("/film.webm"), folder + QStringLiteral("/film.webm"))
        || !writeFile(folder + QStringLiteral("/seite.html"), mediaPage)
        || !writeFile(mediaFolder + QStringLiteral("/seite.html"), mediaPage)) {
        fprintf(stderr, "page: cannot write the video pages\n");
        return 1;
    }
    const QString productMedia = QStringLiteral("velmo-produkt://dua-bench/seite.html");
    VelmoTest::WebPageProbe probe(scene.view()->engine());
    const auto sought = [&](QObject *view) {
        double ms = -1;
        waitUntil([&] {
            const QVariant value = probe.run(view, QStringLiteral("window.ergebnis"), 2000);
            ms = value.isValid() && !value.isNull() ? value.toDouble() : -1;
            return ms >= 0;
        });
        return ms;
    };
    std::vector<double> overHttp;
    std::vector<double> inProduct;
    for (int round = 0; round < rounds; ++round) {
        QObject *view = bareComponent.beginCreate(qmlContext(scene.root()));
        view->setParent(scene.root());
        qobject_cast<QQuickItem *>(view)->setParentItem(scene.root());
        bareComponent.completeCreate();
        view->setProperty("url", served);
        const double httpMs = sought(view);
        delete view;

        scene.call("openBrowserPage", {QVariantMap{{"duaId", productId}, {"url", productMedia}}});
        QObject *pageView = nullptr;
        waitUntil([&] {
            auto *page = stack->property("currentItem").value<QObject *>();
            pageView = page ? page->property("webView").value<QObject *>() : nullptr;
            return pageView && page->property("initialPageLoaded").toBool();
        });
        const double productMs = pageView ? sought(pageView) : -1;
        scene.call("closeBrowserPage");
        waitUntil([&] { return stack->property("depth").toInt() == 1 && !stack->property("busy").toBool(); });
        if (httpMs < 0 || productMs < 0) {
            fprintf(stderr, "page: a video was not sought (http %.1f, product %.1f)\n", httpMs, productMs);
            return 1;
        }
        if (round == 0)
            continue;
        overHttp.push_back(httpMs);
        inProduct.push_back(productMs);
        printf("  round %2d: video sought over http %7.1f ms  in the product %7.1f ms  ratio %.2f\n", round, httpMs,
               productMs, productMs / httpMs);
        fflush(stdout);
    }
    const double h = median(overHttp);
    const double v = median(inProduct);
    printf("  median of %d rounds: %lld MiB video sought to the middle over http %.1f ms, in the product %.1f ms, "
           "ratio %.2f (goal <= 1.5)\n",
           int(overHttp.size()), QFileInfo(folder + QStringLiteral("/film.webm")).size() >> 20, h, v, v / h);
    return 0;
}
