#pragma once

// A user's day with the program: the program started in this process as app/main.cpp
// starts it, on a home folder that outlives the process (VELMO_TEST_HOME: the next
// run of the same test is the program started again), against the local publisher
// services of a CTest fixture, driven through the window only.

#include "applicationsettings.h"
#include "devservices.h"
#include "install/downloadstatusfile.h"
#include "login/login.h"
#include "login/user.h"
#include "networkstatus.h"
#include "pagedriver.h"
#include "printmanagerbase.h"
#include "products/dua.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "products/duamodel.h"
#include "scene.h"
#include "shelfscene.h"
#include "systemhandler.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QtTest>

namespace Day {

using VelmoTest::until;

const QString teacher = QStringLiteral("lehrerin@velmo.test");
const QString teacherPassword = QStringLiteral("Tafel2024");
const QString pupil = QStringLiteral("schueler@velmo.test");
const QString pupilPassword = QStringLiteral("Heft2024");

inline QString home() { return qEnvironmentVariable("VELMO_TEST_HOME"); }
// Which run of the day this process is (VELMO_DAY_RUN).
inline QString run() { return qEnvironmentVariable("VELMO_DAY_RUN"); }

inline QString userFile() { return ApplicationSettings::dataPath(QStringLiteral("autologin.dat")); }
inline QJsonObject storedUser() { return ApplicationSettings::readJsonObjectFile(userFile(), true); }

// The window and its helpers; one per process.
class Program
{
public:
    // Starts the program with these deployment settings and shows its window at a
    // desktop size.
    bool start(const QString &deploymentFile)
    {
        scene.reset(new VelmoTest::Scene(deploymentFile));
        system.reset(new VelmoTest::SystemHandler);
        if (!scene->show())
            return false;
        scene->view()->setWindowState(Qt::WindowNoState);
        scene->view()->resize(1280, 800);
        pages.reset(new VelmoTest::PageDriver(*scene));
        return true;
    }

    VelmoApp::Login *login() const { return scene->globals().login; }
    VelmoApp::DuaManager *manager() const { return scene->globals().duaManager; }
    QString userId() const { return login()->user() ? login()->user()->userId() : QString(); }
    QVariant eval(const QString &script) const { return ShelfScene::eval(*scene, script); }

    // The shelf shows `count` products, all of them drawn, and nothing is loading.
    bool waitForShelf(int count)
    {
        return until([&] {
            if (eval(QStringLiteral("duaFilter.count")).toInt() != count || manager()->isBusy())
                return false;
            const QList<QQuickItem *> shown = ShelfScene::cards(*scene);
            return shown.size() == count && std::all_of(shown.begin(), shown.end(), [](QQuickItem *card) {
                       return card->property("ready").toBool();
                   });
        }, 30000);
    }

    // The products' ids in the order of the shelf's cards.
    QStringList shelfIds() const
    {
        QStringList ids;
        for (QQuickItem *card : ShelfScene::cards(*scene))
            ids << card->property("duaData").value<QObject *>()->property("dienstId").toString();
        return ids;
    }

    // A part of a product's card (the cards are made anew as the shelf changes).
    QQuickItem *cardPart(const QString &dienstId, const QString &objectName) const
    {
        return ShelfScene::child(ShelfScene::card(*scene, dienstId), objectName);
    }
    QObject *product(const QString &dienstId) const
    {
        QQuickItem *card = ShelfScene::card(*scene, dienstId);
        return card ? card->property("duaData").value<QObject *>() : nullptr;
    }
    int status(const QString &dienstId) const
    {
        QObject *dua = product(dienstId);
        return dua ? dua->property("status").toInt() : -1;
    }

    bool dialogOpen() const { return eval(QStringLiteral("duaDownload.opened")).toBool(); }
    QObject *errorPopup() const { return scene->find(QStringLiteral("errorPopup")); }
    bool errorShown() const { return errorPopup()->property("opened").toBool(); }
    int depth() const { return scene->item(QStringLiteral("stackView"))->property("depth").toInt(); }

    // The product's page on top of the stack, its web view loaded.
    QQuickItem *productView() const
    {
        QObject *stack = scene->item(QStringLiteral("stackView"));
        if (depth() < 2 || stack->property("busy").toBool())
            return nullptr;
        auto *page = stack->property("currentItem").value<QQuickItem *>();
        return page ? page->property("webView").value<QQuickItem *>() : nullptr;
    }

    // A click on the product's cover; its page once it shows the sample product.
    QQuickItem *openFromCover(const QString &dienstId)
    {
        if (!scene->click(cardPart(dienstId, QStringLiteral("coverButton"))))
            return nullptr;
        QQuickItem *view = nullptr;
        if (!until([&] { return (view = productView()) != nullptr; }, 10000) || !pages->waitForSampleProduct(view))
            return nullptr;
        return view;
    }

    // Alt+Left, the way back; true when the shelf is the page again.
    bool back()
    {
        scene->key(Qt::Key_Left, Qt::AltModifier);
        QObject *stack = scene->item(QStringLiteral("stackView"));
        return until([&] { return depth() == 1 && !stack->property("busy").toBool(); });
    }

    // What a person sees after a step: the window once the last change has painted.
    QImage shot(const QString &name)
    {
        until([] { return false; }, 300);
        return QImage(scene->screenshot(name));
    }

    QScopedPointer<VelmoTest::Scene> scene;
    QScopedPointer<VelmoTest::SystemHandler> system;
    QScopedPointer<VelmoTest::PageDriver> pages;
};

// Whether anything of the product is left in the product folders (its folder, a
// staging folder beside it) or as an archive in the cache.
inline QStringList leftovers(const QString &dienstId)
{
    QStringList found;
    const QFileInfo folder(ApplicationSettings::duaPath(dienstId));
    const QStringList beside = folder.dir().entryList({dienstId + QStringLiteral("*"), QLatin1Char('.') + dienstId + QStringLiteral("*")},
                                                      QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : beside)
        found << folder.dir().filePath(name);
    const QStringList archives = QDir(ApplicationSettings::cachePath())
                                     .entryList({dienstId + QStringLiteral("_*"), QStringLiteral("*.zip*")}, QDir::Files);
    for (const QString &name : archives)
        found << ApplicationSettings::cachePath(name);
    return found;
}

inline int installedStatus(const QString &dienstId)
{
    return VelmoApp::DownloadStatusFile::read(VelmoApp::DuaData::statusFilePath()).value(dienstId, -1);
}

// Counts the pixels of a colour in every fourth row and column.
inline int colourPixels(const QImage &image, const QColor &colour, const QRect &area = QRect())
{
    const QRect box = area.isNull() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); y += 4) {
        for (int x = box.left(); x <= box.right(); x += 4)
            count += VelmoTest::nearColor(image.pixelColor(x, y), colour, 6) ? 1 : 0;
    }
    return count;
}

// The process with its home: the first run starts from an empty one.
inline bool prepareHome(bool fresh)
{
    if (!VelmoTest::Scene::prepareOwnHome(home(), fresh))
        return false;
    VelmoTest::Scene::prepareProcess(home());
    return true;
}

} // namespace Day
