// The shelf on screen: 1,000 product cards in the real shelf page, flicked from top to
// bottom and back, frame by frame; the same flick over a bare GridView of plain
// rectangles with the same cells is the baseline, measured in the same run. Also the
// time from the model's reset to the first frame that shows every visible card drawn.
#include "applicationsettings.h"
#include "appresources.h"
#include "benchshelf.h"
#include "incubationcontroller.h"
#include "products/duamanager.h"
#include "qmlregistration.h"
#include "startup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace VelmoApp;

namespace {

const int rounds = 2;
// Pixels per frame: a brisk flick, about 3,600 px/s at 60 frames a second.
const int step = 60;
const QSize windowSize(1280, 800);

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

double percentile(QVector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.at(std::min<int>(values.size() - 1, int(values.size() * p)));
}

// Covers on disk: the shelf shows real pictures, decoded as in the program.
QStringList writeCovers(const QString &folder)
{
    QStringList urls;
    for (int i = 0; i < 10; ++i) {
        QImage image(280, 380, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 36, 120, 200));
        QPainter painter(&image);
        painter.setPen(QPen(Qt::white, 8));
        painter.drawRect(30, 40, 220, 300);
        painter.drawText(QRect(0, 0, 280, 380), Qt::AlignCenter, QStringLiteral("Band %1").arg(i));
        painter.end();
        const QString path = folder + QStringLiteral("/cover%1.png").arg(i);
        image.save(path);
        urls.append(QUrl::fromLocalFile(path).toString());
    }
    return urls;
}

QString writeStore(const QString &folder)
{
    const QStringList covers = writeCovers(folder);
    QJsonArray shelf = BenchShelf::generateShelf();
    for (int i = 0; i < shelf.size(); ++i) {
        QJsonObject entry = shelf.at(i).toObject();
        entry.insert(QStringLiteral("cover_url"), covers.at(i % covers.size()));
        shelf.replace(i, entry);
    }
    const QString path = folder + QStringLiteral("/store.dat");
    ApplicationSettings::writeDataFile(path, QJsonDocument(shelf).toJson(QJsonDocument::Compact));
    return path;
}

// One window and engine for the whole run: the singletons belong to one engine.
class Stage
{
public:
    Stage()
    {
        view.engine()->setIncubationController(new IncubationController(&view));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(windowSize);
        view.setSource(QUrl(QStringLiteral("qrc:/qml/shelfbench.qml")));
        view.show();
        frame();
    }

    void show(const QString &subject, QObject *provider)
    {
        root()->setProperty("subject", subject);
        root()->setProperty("provider", QVariant::fromValue(provider));
        frame();
    }

    QQuickItem *root() const { return view.rootObject(); }
    QQuickItem *grid() const { return root()->property("grid").value<QQuickItem *>(); }

    // One frame: polish, synchronise and render, as the render loop does it.
    double frame()
    {
        bool swapped = false;
        const auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
        QElapsedTimer timer;
        timer.start();
        view.update();
        while (!swapped)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QObject::disconnect(connection);
        return ms(timer);
    }

    // The flick: every frame moves the content by one step, down to the end and back.
    QVector<double> flick()
    {
        QQuickItem *view = grid();
        const qreal top = view->property("originY").toReal();
        const qreal bottom = top + view->property("contentHeight").toReal() - view->height();
        QVector<double> times;
        for (qreal y = top; y <= bottom; y += step) {
            view->setProperty("contentY", y);
            times.append(frame());
        }
        for (qreal y = bottom; y >= top; y -= step) {
            view->setProperty("contentY", y);
            times.append(frame());
        }
        return times;
    }

    // Every card in the viewport exists, is ready and shows its decoded cover.
    bool visibleCardsDrawn() const
    {
        QQuickItem *view = grid();
        const int count = view->property("count").toInt();
        const int columns = int(view->width() / 300);
        const qreal top = view->property("contentY").toReal() - view->property("originY").toReal();
        const int firstRow = int(top / 400);
        const int lastRow = int((top + view->height() - 1) / 400);
        const int expected = std::min(count, (lastRow + 1) * columns) - firstRow * columns;
        if (count == 0 || expected <= 0)
            return false;
        int drawn = 0;
        const auto items = view->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *card : items) {
            if (!card->isVisible() || card->y() + card->height() <= view->property("contentY").toReal()
                || card->y() >= view->property("contentY").toReal() + view->height())
                continue;
            auto *cover = card->findChild<QQuickItem *>(QStringLiteral("coverButton"));
            if (!cover || !card->property("ready").toBool())
                continue;
            auto *image = cover->property("contentItem").value<QQuickItem *>();
            if (image && image->property("status").toInt() == 1)
                ++drawn;
        }
        return drawn >= expected;
    }

    QQuickView view;
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    VelmoApp::initResources();
    Q_INIT_RESOURCE(bench);
    QLoggingCategory::setFilterRules(QStringLiteral("velmo.*=false"));
    setApplicationIdentity();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadHouseFont();
    ApplicationSettings::prepareStorage();
    registerPlatformModules();
    GlobalObjects globals = createGlobalObjects();
    registerApplicationModules(globals);
    createPlatformTools(globals);
    registerSingletonModules(globals);

    QTemporaryDir folder;
    DuaManager *manager = globals.duaManager;
    manager->getOfflineDuas(writeStore(folder.path()));
    if (manager->duas().size() != BenchShelf::productCount) {
        std::fprintf(stderr, "the shelf did not load\n");
        return 1;
    }

    QVector<double> pageFrames, bareFrames, resets;
    int cards = 0;
    Stage stage;
    for (int round = 0; round < rounds; ++round) {
        // The model starts without its manager; handing it over resets it.
        stage.show(QStringLiteral("page"), nullptr);
        QElapsedTimer timer;
        timer.start();
        stage.root()->setProperty("provider", QVariant::fromValue<QObject *>(manager));
        while (!stage.visibleCardsDrawn() && timer.elapsed() < 20000)
            stage.frame();
        resets.append(ms(timer));
        cards = stage.grid()->property("count").toInt();
        pageFrames += stage.flick();
        stage.root()->setProperty("gridTop", stage.grid()->mapToItem(stage.root(), QPointF(0, 0)).y());

        stage.show(QStringLiteral("bare"), nullptr);
        bareFrames += stage.flick();
    }

    const double bareMedian = percentile(bareFrames, 0.5), bare95 = percentile(bareFrames, 0.95);
    const double pageMedian = percentile(pageFrames, 0.5), page95 = percentile(pageFrames, 0.95);
    std::printf("flick over %d cards, %dx%d window, %d px per frame, %d frames per grid\n", cards,
                windowSize.width(), windowSize.height(), step, int(pageFrames.size()));
    std::printf("  bare GridView of rectangles    median %6.2f ms   95th %6.2f ms\n", bareMedian, bare95);
    std::printf("  shelf page (DuaPage)           median %6.2f ms   95th %6.2f ms\n", pageMedian, page95);
    std::printf("  ratio                          median %6.2f x    95th %6.2f x   (goal < 1.5 and < 2)\n",
                pageMedian / bareMedian, page95 / bare95);
    std::printf("model reset to every visible card drawn: %.1f ms (median of %d)\n", percentile(resets, 0.5),
                int(resets.size()));
    return 0;
}
