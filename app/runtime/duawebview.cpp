/*
 * Stands in for a native web view in builds that have none. Properties are stored and their change
 * signals emitted, so QML bindings behave as usual. Navigation, page content, tokens and login
 * results reach nothing, and creating the view only logs. Asset addresses are built from a folder
 * fixed at build time.
 */
#include "duawebview.h"

#include "logging.h"

#include <QFile>

namespace VelmoApp {

namespace {
const QString runtimeFile = QStringLiteral(":/data/mergedRuntime.txt");

// The asset folder of builds for systems with a native view: a fixed folder of the
// build machine.
QString assetFolder()
{
    return QStringLiteral(VELMO_WEBVIEW_ASSETS);
}
} // namespace

// The merged runtime text is read once from the resources at construction and stays empty if the
// file can't be opened.
DuaWebView::DuaWebView(QQuickItem *parent)
    : QQuickItem(parent)
    , m_runtimeText(readRuntimeText(runtimeFile))
{
}

QString DuaWebView::readRuntimeText(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcApp).noquote() << "Webview couldn't read runtime file " + fileName;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

void DuaWebView::setBaseUrl(const QUrl &baseUrl)
{
    if (m_baseUrl == baseUrl)
        return;
    m_baseUrl = baseUrl;
    emit baseUrlChanged(m_baseUrl);
}

void DuaWebView::open(const QUrl &url)
{
    // setUrl keeps nothing in this build, so open only shows the item.
    setUrl(url);
    setVisible(true);
}

bool DuaWebView::canGoBack() const
{
    return m_canGoBack;
}

bool DuaWebView::canGoForward() const
{
    return m_canGoForward;
}

// Address and page text go to the native view; without one nothing is kept.
void DuaWebView::setUrl(const QUrl &) {}
void DuaWebView::setHtml(const QString &) {}

void DuaWebView::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    emit onlineChanged(m_online);
}

void DuaWebView::setApplicationList(const QList<int> &applicationList)
{
    if (m_applicationList == applicationList)
        return;
    m_applicationList = applicationList;
    emit applicationListChanged(m_applicationList);
}

void DuaWebView::setUserId(const QString &userId)
{
    if (m_userId == userId)
        return;
    m_userId = userId;
    emit userIdChanged(m_userId);
}

// The user's data goes to the runtime as one block: every write passes it on again.
void DuaWebView::setUserNumber(const QString &userNumber)
{
    // Unlike the setters above, these emit even when the value is unchanged.
    m_userNumber = userNumber;
    emit userDataChanged();
}

void DuaWebView::setIsTeacher(bool isTeacher)
{
    m_isTeacher = isTeacher;
    emit userDataChanged();
}

void DuaWebView::setShareUrl(const QString &shareUrl)
{
    m_shareUrl = shareUrl;
    emit userDataChanged();
}

void DuaWebView::setServiceID(const QString &serviceID)
{
    m_serviceID = serviceID;
    emit userDataChanged();
}

void DuaWebView::setUserAccessToken(const QString &, const QString &) {}

void DuaWebView::setDuaId(const QString &duaId)
{
    if (m_duaId == duaId)
        return;
    m_duaId = duaId;
    emit duaIdChanged(m_duaId);
}

// With a folder F, path img/a.png and path /img/a.png both give F/img/a.png, and an empty path
// gives F itself.
QUrl DuaWebView::assetUrl(const QString &path)
{
    const QString folder = assetFolder();
    if (path.isEmpty())
        return QUrl::fromLocalFile(folder);
    if (path.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(folder + path);
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + path);
}

// Returns the same address as assetUrl; no separate cache folder is consulted.
QUrl DuaWebView::getAssetChachePath(const QString &path)
{
    return assetUrl(path);
}

// No native view in this build: the operations below reach nothing.
void DuaWebView::updateGeometry() {}
void DuaWebView::reset() {}
void DuaWebView::close() {}
void DuaWebView::stop() {}
void DuaWebView::reload() {}
void DuaWebView::goBack() {}
void DuaWebView::goForward() {}
void DuaWebView::loginSuccess(const QString &, const QString &) {}
void DuaWebView::loginError(const QString &, const QString &) {}

void DuaWebView::requestClose()
{
    // Only announces the close; listeners of closed do the actual closing.
    emit closed();
}

void DuaWebView::createNativeView()
{
    // Logs on every call; no view is created.
    qCCritical(lcApp) << "Webview is not implemented for this plattform!";
}

void DuaWebView::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    // updateGeometry does nothing here; the base call keeps QQuickItem's own geometry handling.
    updateGeometry();
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
}

} // namespace VelmoApp
