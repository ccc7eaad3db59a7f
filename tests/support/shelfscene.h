#pragma once

// The shelf of the real window with a stored shelf: the program signed in from a
// stored user, the product manager loading the shelf fixture from the user's store,
// the installation statuses from the status file.

#include "applicationsettings.h"
#include "install/downloadstatusfile.h"
#include "login/login.h"
#include "networkstatus.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "scene.h"

#include <QFile>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QtTest>

namespace ShelfScene {

// The user id of the scene's stored user.
inline QString userId() { return QStringLiteral("scene-user"); }

// Writes the store, the statuses and the per-product usage files. Call after the
// scene exists (its storage is in place) and before it is shown (the sign-in loads).
inline bool writeFixture(const QString &shelfFile, const VelmoApp::DownloadStatusFile::Table &statuses,
                         const QHash<QString, QDateTime> &lastClicked)
{
    const QString store = VelmoApp::DuaManager::storePath(userId());
    QDir().mkpath(QFileInfo(store).absolutePath());
    QFile::remove(store);
    if (!QFile::copy(shelfFile, store))
        return false;
    if (!VelmoApp::DownloadStatusFile::write(VelmoApp::DuaData::statusFilePath(), statuses))
        return false;
    for (auto it = lastClicked.cbegin(); it != lastClicked.cend(); ++it) {
        const QJsonObject usage{{QStringLiteral("clicks"), 1},
                                {QStringLiteral("lastClicked"), it.value().toString(Qt::ISODate)}};
        if (!ApplicationSettings::writeJsonFile(VelmoApp::DuaData::userFilePath(userId(), it.key()), usage, false))
            return false;
    }
    return true;
}

// Evaluates JavaScript in the root document's scope: its ids and functions.
inline QVariant eval(const VelmoTest::Scene &scene, const QString &script)
{
    QQmlExpression expression(qmlContext(scene.root()), scene.root(), script);
    const QVariant value = expression.evaluate();
    if (expression.hasError())
        qWarning().noquote() << "eval" << script << expression.error().toString();
    return value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
}

// The grid's cards in the order of the shelf (those the grid has made: the visible ones).
inline QList<QQuickItem *> cards(const VelmoTest::Scene &scene)
{
    QList<QQuickItem *> list;
    QQuickItem *grid = scene.item(QStringLiteral("duaGrid"));
    const int count = grid ? grid->property("count").toInt() : 0;
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        if (item)
            list.append(item);
    }
    return list;
}

// The grid's card of a product, by its id.
inline QQuickItem *card(const VelmoTest::Scene &scene, const QString &dienstId)
{
    for (QQuickItem *item : cards(scene)) {
        auto *dua = item->property("duaData").value<QObject *>();
        if (dua && dua->property("dienstId").toString() == dienstId)
            return item;
    }
    return nullptr;
}

// Turns every card that shows its back to the front again, and waits for the turn.
inline void flipAllBack(const VelmoTest::Scene &scene)
{
    for (QQuickItem *item : cards(scene)) {
        auto *dua = item->property("duaData").value<QObject *>();
        if (dua && dua->property("flipped").toBool())
            QMetaObject::invokeMethod(dua, "flip");
    }
    QTest::qWait(450);
}

// The first item below `parent` with that objectName.
inline QQuickItem *child(QQuickItem *parent, const QString &objectName)
{
    if (!parent)
        return nullptr;
    for (QQuickItem *item : parent->childItems()) {
        if (item->objectName() == objectName)
            return item;
        if (QQuickItem *found = child(item, objectName))
            return found;
    }
    return nullptr;
}

} // namespace ShelfScene
