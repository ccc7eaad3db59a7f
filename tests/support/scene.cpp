/*
 * Brings the program up inside the test process and gives tests a person's view of it.
 * prepareProcess must run before the application object exists. The Scene constructor then runs
 * the program's start-up steps, and show() builds the QQuickView and loads the root document;
 * find, item, click, key and grab all work on that view. Object lookup walks QObject children,
 * Quick child items and each pop-up's content item, sharing one seen-set across both searches.
 * LocalPortal serves fixed answers from a TestHttpServer and writes a deployment file that points
 * the program at it, handing out identity tokens built the same way as the stored user's.
 */
#include "scene.h"

#include "applicationsettings.h"
#include "appresources.h"
#include "qmlregistration.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWebEngine>

namespace VelmoTest {

namespace {

// One temporary folder per process, made on the first call and removed when static objects are
// destroyed at exit; it is the default home that prepareProcess puts in HOME.
QTemporaryDir *privateHome()
{
    static QTemporaryDir home;
    return &home;
}

// Depth-first through the object tree and the item tree: pop-ups live in the window's
// overlay, their content is reached through the pop-up's properties.
QObject *findIn(QObject *object, const QString &name, QSet<QObject *> &seen)
{
    // The seen set stops cycles and repeated visits: an item can be both a QObject child and a
    // child item, and a pop-up's content is also reachable through the overlay.
    if (!object || seen.contains(object))
        return nullptr;
    seen.insert(object);
    if (object->objectName() == name)
        return object;
    // QObject children are visited before child items, so on equal footing a match among the
    // children is found first.
    QList<QObject *> next = object->children();
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        for (QQuickItem *child : item->childItems())
            next.append(child);
    }
    // A pop-up's content lives in the window's overlay, not below the pop-up.
    if (object->inherits("QQuickPopup")) {
        if (auto *content = object->property("contentItem").value<QObject *>())
            next.append(content);
    }
    // Depth-first: the first match in visiting order is returned, which need not be the shallowest
    // one.
    for (QObject *child : qAsConst(next)) {
        if (QObject *found = findIn(child, name, seen))
            return found;
    }
    return nullptr;
}

// An identity token as the identity server signs it (the program does not check the
// signature).
QString idToken(const QString &displayName)
{
    // Base64url without padding, as token segments are written; for example two bytes give three
    // characters and no trailing '='.
    const auto base64url = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // The subject matches ShelfScene::userId() and the portal's userinfo answer; the display name
    // goes under both name and displayName.
    const QJsonObject claims{{"sub", "scene-user"},
                             {"email", "scene@schule.example"},
                             {"name", displayName},
                             {"displayName", displayName},
                             {"customerNumber", "K-100"},
                             {"realm_access", QJsonObject{{"roles", QJsonArray{"lehrer"}}}}};
    // Header, claims and a fixed third segment joined by dots give the three-part token form.
    return base64url(R"({"alg":"RS256","typ":"JWT"})") + QLatin1Char('.')
        + base64url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + QStringLiteral(".c2lnbmF0dXJl");
}

} // namespace

void Scene::prepareProcess(const QString &home)
{
    // HOME is set before anything reads it, so per-user folders resolve below the given folder or
    // the private one; the XDG overrides are unset because they would take precedence over HOME.
    qputenv("HOME", QFile::encodeName(home.isEmpty() ? privateHome()->path() : home));
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qunsetenv(name);
    // The shelf's background check with the server comes at a random moment after the
    // first frame: off, unless a scene asks for it (and says how soon).
    if (!qEnvironmentVariableIsSet("VELMO_SHELF_CHECK_DELAY_MS"))
        qputenv("VELMO_SHELF_CHECK_DELAY_MS", "-1");
    VelmoApp::prepareProcess();
    // QtWebEngine::initialize has to run before the QGuiApplication is constructed, which is why
    // it is here and not in the Scene constructor.
    QtWebEngine::initialize();
}

bool Scene::prepareOwnHome(const QString &folder, bool fresh)
{
    const QFileInfo info(folder);
    // Only an absolute path that is not a symbolic link, and is either missing or a folder, is
    // accepted, so a relative name or a link cannot steer the removal elsewhere.
    if (folder.isEmpty() || !info.isAbsolute() || info.isSymLink() || (info.exists() && !info.isDir())) {
        qWarning() << "Not a folder a test can make its home:" << folder;
        return false;
    }
    const QDir dir(folder);
    const QString mark = dir.filePath(QStringLiteral(".velmo-test-home"));
    // Hidden and system entries count, so a folder holding only dotfiles is not empty.
    const bool empty = !info.exists() || dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Cases: a missing or empty folder may be made fresh; a non-empty one needs the mark; reuse
    // with fresh false needs the mark even when the folder is missing, so that case fails.
    if (!empty && !QFileInfo(mark).isFile()) {
        qWarning() << folder << "was not made by a test; it is left alone";
        return false;
    }
    if (!fresh && !QFileInfo(mark).isFile()) {
        qWarning() << folder << "was not made by an earlier run of this test";
        return false;
    }
    // removeRecursively also deletes the mark; it is written again below.
    if (fresh && info.exists() && !QDir(folder).removeRecursively())
        return false;
    QFile marker(mark);
    // mkpath recreates the folder after removal; the mark is made as an empty file only when
    // missing, and closed when marker goes out of scope.
    return QDir().mkpath(folder) && (marker.exists() || marker.open(QIODevice::WriteOnly));
}

Scene::Scene(const QString &deploymentFile, const QString &storedUser)
{
    VelmoApp::initResources();
    VelmoApp::setApplicationIdentity();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    VelmoApp::loadHouseFont();
    ApplicationSettings::prepareStorage();
    // A failed write only warns; construction continues.
    if (!storedUser.isEmpty() && !writeStoredUser(storedUser))
        qWarning() << "Scene could not write the stored user";

    VelmoApp::registerPlatformModules();
    // The global objects are kept in m_globals, handed to module registration and the platform
    // tools here, and to setupView in show().
    m_globals = VelmoApp::createGlobalObjects(deploymentFile);
    VelmoApp::registerApplicationModules(m_globals);
    VelmoApp::createPlatformTools(m_globals);
    VelmoApp::registerSingletonModules(m_globals);
}

Scene::~Scene() = default;

bool Scene::show()
{
    // Each call makes a new view; reset deletes any earlier one, and the items found in it go with
    // it.
    m_view.reset(new QQuickView());
    VelmoApp::setupView(*m_view, m_globals);
    // A view that failed to load prints its QML errors, and show() fails before waiting for the
    // window.
    if (m_view->status() != QQuickView::Ready || !m_view->rootObject()) {
        for (const QQmlError &error : m_view->errors())
            qWarning().noquote() << error.toString();
        return false;
    }
    // Input and grabs need an exposed window; a window not exposed within the default wait makes
    // show() fail.
    if (!QTest::qWaitForWindowExposed(m_view.data()))
        return false;
    // The drawer and the pop-ups are made when first needed; the tests reach them
    // directly, so they ask for them as the program does before it uses one.
    return QMetaObject::invokeMethod(root(), "needParts");
}

QQuickItem *Scene::root() const
{
    return m_view ? m_view->rootObject() : nullptr;
}

QObject *Scene::find(const QString &objectName) const
{
    if (!m_view)
        return nullptr;
    // Both searches share one seen set, so parts already walked from the root are skipped. The
    // root goes first, then the window's content item, which also holds the overlay with the
    // pop-ups.
    QSet<QObject *> seen;
    if (QObject *found = findIn(root(), objectName, seen))
        return found;
    return findIn(m_view->contentItem(), objectName, seen);
}

QQuickItem *Scene::item(const QString &objectName) const
{
    // Null when nothing matches or when the match is not a visual item.
    return qobject_cast<QQuickItem *>(find(objectName));
}

bool Scene::isShown(const QQuickItem *item) const
{
    // Zero-sized items count as hidden even when visible.
    if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    // A transparent ancestor hides the item while its own opacity stays 1, so the whole parent
    // chain is checked; opacities are not multiplied, so 0.5 under 0.5 still counts as shown.
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->opacity() <= 0)
            return false;
    }
    // Any overlap with the window is enough, so an item half outside the view still counts;
    // clipping by parents is not considered.
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return area.intersects(QRectF(0, 0, m_view->width(), m_view->height()));
}

QVariant Scene::call(const char *function, const QVariantList &arguments) const
{
    QVariant result;
    // Unused slots stay empty QGenericArguments, which invokeMethod treats as absent; arguments
    // past the fourth are dropped.
    QGenericArgument args[4];
    for (int i = 0; i < arguments.size() && i < 4; ++i)
        args[i] = Q_ARG(QVariant, arguments.at(i));
    // A call that cannot be made leaves result as an invalid QVariant.
    QMetaObject::invokeMethod(root(), function, Q_RETURN_ARG(QVariant, result), args[0], args[1], args[2],
                              args[3]);
    return result;
}

bool Scene::click(QQuickItem *item, QPoint offset)
{
    // Only an item a person could see is clicked; otherwise no event is sent and false is
    // returned.
    if (!item || !isShown(item))
        return false;
    // A negative x selects the centre; for example a 100 × 40 item is clicked at (50, 20) in its
    // own coordinates, then mapped to the scene and rounded.
    const QPointF local = offset.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : QPointF(offset);
    const QPoint point = item->mapToScene(local).toPoint();
    // Moving first gives hover-sensitive items their enter event before the press and release.
    QTest::mouseMove(m_view.data(), point);
    QTest::mouseClick(m_view.data(), Qt::LeftButton, Qt::NoModifier, point);
    return true;
}

void Scene::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_view.data(), key, modifiers);
}

QQuickItem *Scene::focusItem() const
{
    return m_view ? m_view->activeFocusItem() : nullptr;
}

QImage Scene::grab() const
{
    // The grab shows the last frame: let the scene render what changed.
    QSignalSpy swapped(m_view.data(), &QQuickWindow::frameSwapped);
    // update() asks for a new frame even when nothing changed, so the spy can see a swap; after
    // one second the grab goes ahead anyway.
    m_view->update();
    swapped.wait(1000);
    return m_view->screen()->grabWindow(m_view->winId()).toImage();
}

QString Scene::screenshot(const QString &name) const
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString test = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // For example, a test executable named tst_shelf and the name start give
    // screenshots/tst_shelf-start.png beside the executable; an existing file of that name is
    // overwritten.
    const QString path = QStringLiteral("%1/%2-%3.png").arg(folder, test, name);
    grab().save(path);
    return path;
}

bool Scene::writeStoredUser(const QString &displayName)
{
    // An access token, a refresh token and an identity token for the given name, the same values
    // LocalPortal hands out.
    const QJsonObject stored{{"token", "scene-access"}, {"refreshtoken", "scene-refresh"}, {"usertoken", idToken(displayName)}};
    return ApplicationSettings::writeJsonFile(ApplicationSettings::dataPath(QStringLiteral("autologin.dat")), stored,
                                              true);
}

bool LocalPortal::start(const QString &displayName)
{
    // Both the temporary folder and the listening socket must be ready before routes or the
    // deployment file are set up; listen() picks a free port.
    if (!m_dir.isValid() || !m_server.listen())
        return false;
    // One empty list answers both holdings and catalog, so the shelf starts with no products.
    const QByteArray emptyList = R"({"count":0,"items":[]})";
    m_server.route("/", HttpReply::text(200, "portal"));
    m_server.route("/auth/realms/zmr/protocol/openid-connect/userinfo", HttpReply::json(R"({"sub":"scene-user"})"));
    const QJsonObject tokens{{"access_token", "scene-access"},
                             {"refresh_token", "scene-refresh"},
                             {"id_token", idToken(displayName)},
                             {"token_type", "Bearer"},
                             {"expires_in", 300}};
    m_server.route("/auth/realms/zmr/protocol/openid-connect/token",
                   HttpReply::json(QJsonDocument(tokens).toJson(QJsonDocument::Compact)));
    m_server.route("/auth/realms/zmr/protocol/openid-connect/logout", HttpReply::text(204, ""));
    m_server.route("/drm/api/1.0/holdings", HttpReply::json(emptyList));
    m_server.route("/catalog/api/1.0/public/produkt", HttpReply::json(emptyList));
    // An empty update notice routes the path from the start; setRemoteSettings replaces it later.
    setRemoteSettings(QJsonObject());

    // The base is the server root without the trailing slash, so every host setting points at this
    // one server, holdingsUrl stays a path, and the remote settings base ends in /static, matching
    // the route below.
    const QString base = m_server.url(QStringLiteral("/")).toString(QUrl::StripTrailingSlash);
    const QJsonObject deployment{{"ssoHost", base},
                                 {"keycloakHost", base},
                                 {"bridgeHost", base},
                                 {"annotationHost", base},
                                 {"holdingsUrl", "/drm/api/1.0/holdings"},
                                 {"remoteSettingsBase", base + QStringLiteral("/static")}};
    // False when the file cannot be opened or nothing was written; the server keeps listening
    // either way.
    QFile file(deploymentFile());
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(deployment).toJson()) > 0;
}

void LocalPortal::setRemoteSettings(const QJsonObject &settings)
{
    // route replaces the standing answer for this path, so only the latest settings are served.
    m_server.route("/static/software/velmolernen/update_config_macos.json",
                   HttpReply::json(QJsonDocument(settings).toJson(QJsonDocument::Compact)));
}

} // namespace VelmoTest
