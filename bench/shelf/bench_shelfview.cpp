// The shelf on screen: 1,000 product cards in the real shelf page, flicked from top to
// bottom and back, frame by frame; the same flick over a bare GridView of plain
// rectangles with the same cells is the baseline, measured in the same run. Also the
// time from the model's reset to the first frame that shows every visible card drawn,
// and the search: re-filtering the shelf per typed character, against Qt's own
// fixed-string filter on the titles, and from the keystroke to the next frame.
#include "applicationsettings.h"
#include "appresources.h"
#include "benchshelf.h"
#include "incubationcontroller.h"
#include "products/duamanager.h"
#include "products/duamodel.h"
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
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace VelmoApp;

namespace {

const int rounds = 2;
// Pixels per frame: a brisk flick, about 3,600 px/s at 60 frames a second.
const int step = 60;
const QSize windowSize(1280, 800);
// Typed one character at a time, then taken back the same way.
const QString query = QStringLiteral("übungsheft 8");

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

    // What a person types: each prefix of the query, then back to nothing.
    static QStringList keystrokes()
    {
        QStringList texts;
        for (int i = 1; i <= query.size(); ++i)
            texts.append(query.left(i));
        for (int i = query.size() - 1; i >= 0; --i)
            texts.append(query.left(i));
        return texts;
    }

    // Every keystroke into the page's search field, until the frame that shows its result.
    QVector<double> type()
    {
        QQuickItem *field = grid()->parentItem()->findChild<QQuickItem *>(QStringLiteral("searchField"));
        QVector<double> times;
        for (const QString &text : keystrokes()) {
            QElapsedTimer timer;
            timer.start();
            field->setProperty("text", text);
            const double set = ms(timer);
            frame();
            times.append(ms(timer));
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::printf("    \"%s\" %.1f ms (set %.1f, next %.1f), %d cards\n", qPrintable(text), times.last(), set, frame(),
                            grid()->property("count").toInt());
        }
        return times;
    }

    QQuickView view;
};

// The filter's own work per keystroke, and the same with Qt's fixed-string filter on the
// titles (sorted by title, too), over the same model.
void refilter(DuaManager *manager, QVector<double> &ours, QVector<double> &plain)
{
    DuaModel model;
    model.setDataProvider(manager);
    DuaFilter filter;
    filter.setModel(&model);
    filter.setSortRole(DuaModel::TitelRole);
    QSortFilterProxyModel baseline;
    baseline.setSourceModel(&model);
    baseline.setFilterRole(DuaModel::TitelRole);
    baseline.setFilterCaseSensitivity(Qt::CaseInsensitive);
    baseline.setSortRole(DuaModel::TitelRole);
    baseline.sort(0);
    if (filter.rowCount() == 0 || baseline.rowCount() == 0)
        return;
    for (const QString &text : Stage::keystrokes()) {
        QElapsedTimer timer;
        timer.start();
        filter.setSearchText(text);
        filter.rowCount();
        ours.append(ms(timer));
        timer.restart();
        baseline.setFilterFixedString(text);
        baseline.rowCount();
        plain.append(ms(timer));
    }
}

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

    QVector<double> pageFrames, bareFrames, resets, typing, filterOnly, qtFilter;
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

        typing += stage.type();
        stage.root()->setProperty("gridTop", stage.grid()->mapToItem(stage.root(), QPointF(0, 0)).y());

        stage.show(QStringLiteral("bare"), nullptr);
        bareFrames += stage.flick();
        refilter(manager, filterOnly, qtFilter);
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
    std::printf("search \"%s\" typed and taken back, %d keystrokes per round\n", qPrintable(query),
                int(Stage::keystrokes().size()));
    const double qtMedian = percentile(qtFilter, 0.5), filterMedian = percentile(filterOnly, 0.5);
    std::printf("  Qt fixed-string title filter   median %6.2f ms   max %6.2f ms\n", qtMedian,
                percentile(qtFilter, 1.0));
    std::printf("  shelf search (DuaFilter)       median %6.2f ms   max %6.2f ms   (%.2f x)\n", filterMedian,
                percentile(filterOnly, 1.0), filterMedian / qtMedian);
    std::printf("  keystroke to frame, DuaPage    median %6.2f ms   max %6.2f ms   (goal < 16)\n",
                percentile(typing, 0.5), percentile(typing, 1.0));
    return 0;
}
