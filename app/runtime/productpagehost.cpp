#include "productpagehost.h"

#include "applicationsettings.h"
#include "appresources.h"
#include "productrequestinterceptor.h"
#include "runtimelogging.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace VelmoApp {

namespace {

QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcRuntime) << "ProductPageHost couldn't read" << path;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// The runtime and the channel client never change during a run: read them once.
const QString &staticScripts()
{
    initResources();
    static const QString text = resourceText(QStringLiteral(":/data/mergedRuntime.txt")) + QStringLiteral("\n;\n")
        + resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n;\n");
    return text;
}

} // namespace

ProductPageHost::ProductPageHost(QObject *parent)
    : QObject(parent)
{
}

ProductPageHost::~ProductPageHost()
{
    interceptor()->removeProduct(m_duaId);
}

void ProductPageHost::setDuaId(const QString &duaId)
{
    if (m_duaId == duaId)
        return;
    interceptor()->removeProduct(m_duaId);
    m_duaId = duaId;
    interceptor()->addProduct(m_duaId);
    emit duaIdChanged();
}

ProductRequestInterceptor *ProductPageHost::interceptor()
{
    static ProductRequestInterceptor *shared = new ProductRequestInterceptor(QCoreApplication::instance());
    return shared;
}

QQuickWebEngineProfile *ProductPageHost::profile()
{
    static QQuickWebEngineProfile *shared = [] {
        auto *profile = new QQuickWebEngineProfile(QCoreApplication::instance());
        profile->setStorageName(QStringLiteral("produkte"));
        profile->setOffTheRecord(false);
        profile->setPersistentStoragePath(ApplicationSettings::dataPath(QStringLiteral("produktseiten")));
        profile->setCachePath(ApplicationSettings::cachePath(QStringLiteral("produktseiten")));
        profile->setUrlRequestInterceptor(interceptor());
        return profile;
    }();
    return shared;
}

QString ProductPageHost::jsString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Control characters, the two line separators JavaScript treats as line
            // ends, and "<" (so "</script>" stays harmless in any HTML context).
            if (u < 0x20 || u == 0x2028 || u == 0x2029 || u == '<' || u == 0x7f)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString ProductPageHost::settingsScript(const QVariant &archives, const QString &customerNumber, bool isTeacher,
                                        const QString &userNumber, const QString &shareUrl,
                                        const QString &serviceId)
{
    QStringList ids;
    if (archives.canConvert<QVariantList>()) {
        const QSequentialIterable list = archives.value<QSequentialIterable>();
        for (const QVariant &id : list)
            ids << jsString(id.toString());
    }
    return QStringLiteral("(function () {\n"
                          "    setTimeout(function () {\n"
                          "        VelmoRuntime.__installedArchives = [%1];\n"
                          "        VelmoRuntime.__userId = %2;\n"
                          "        VelmoRuntime.setIsTeacher(%3);\n"
                          "        VelmoRuntime.setUserNumber(%4);\n"
                          "        VelmoRuntime.setShareUrl(%5);\n"
                          "        VelmoRuntime.setServiceID(%6);\n"
                          "        VelmoRuntime.setOnline(true);\n"
                          "    }, 10);\n"
                          "})();\n")
        .arg(ids.join(QLatin1Char(',')), jsString(customerNumber),
             isTeacher ? QStringLiteral("true") : QStringLiteral("false"), jsString(userNumber), jsString(shareUrl),
             jsString(serviceId));
}

QString ProductPageHost::handOverScript()
{
    // The engine gives the channel transport to the main frame only; a sub-frame of the
    // product uses the channel object of the top document once that one is connected.
    return QStringLiteral(
        "(function () {\n"
        "    function connect(host) {\n"
        "        console.log(\"DocumentReady. Injecting login handling\");\n"
        "        host.loginSuccess.connect(function (userSso, userId) {\n"
        "            VelmoRuntime.__loginSuccess(userSso, userId);\n"
        "        });\n"
        "        host.loginError.connect(function (code, message) {\n"
        "            VelmoRuntime.__loginError(code, message);\n"
        "        });\n"
        "        window.qWebChannel = host;\n"
        "        VelmoRuntime.__channelConnected();\n"
        "    }\n"
        "    function topChannel() {\n"
        "        try {\n"
        "            return window.top !== window ? window.top.qWebChannel : null;\n"
        "        } catch (e) {\n"
        "            return null;\n"
        "        }\n"
        "    }\n"
        "    var tries = 0;\n"
        "    function adopt() {\n"
        "        var host = topChannel();\n"
        "        if (host)\n"
        "            connect(host);\n"
        "        else if (++tries < 1000)\n"
        "            setTimeout(adopt, 10);\n"
        "        else\n"
        "            console.warn(\"No web channel in this frame\");\n"
        "    }\n"
        "    setTimeout(function () {\n"
        "        if (typeof qt !== \"undefined\" && qt.webChannelTransport) {\n"
        "            new QWebChannel(qt.webChannelTransport, function (channel) {\n"
        "                connect(channel.objects.qWebChannel);\n"
        "            });\n"
        "        } else if (window.top !== window) {\n"
        "            adopt();\n"
        "        } else {\n"
        "            console.warn(\"No web channel in this document\");\n"
        "        }\n"
        "    }, 1);\n"
        "})();\n");
}

QString ProductPageHost::productDocumentOnly(const QString &folder, const QString &body)
{
    // The folder as the page's address spells it and as the file system resolves it;
    // the interceptor has made sure that no file elsewhere got into the page.
    QStringList prefixes;
    for (const QString &path : {QDir::cleanPath(folder), ProductRequestInterceptor::resolvedPath(folder)}) {
        if (path.isEmpty())
            continue;
        const QString prefix = jsString(QUrl::fromLocalFile(path + QLatin1Char('/')).path(QUrl::FullyDecoded));
        if (!prefixes.contains(prefix))
            prefixes << prefix;
    }
    // Runs before anything of the document itself: what it leaves is all the document
    // gets.
    return QStringLiteral("if ((function (folders) {\n"
                          "    try {\n"
                          "        if (window.location.protocol !== \"file:\" || window.location.host !== \"\")\n"
                          "            return false;\n"
                          "        var path = decodeURIComponent(window.location.pathname);\n"
                          "        for (var i = 0; i < folders.length; ++i) {\n"
                          "            if (path.indexOf(folders[i]) === 0)\n"
                          "                return true;\n"
                          "        }\n"
                          "    } catch (e) {\n"
                          "    }\n"
                          "    return false;\n"
                          "})([%1])) {\n"
                          "%2\n"
                          "} else {\n"
                          "    try {\n"
                          "        if (window.qt)\n"
                          "            delete window.qt.webChannelTransport;\n"
                          "        delete window.qt;\n"
                          "    } catch (e) {\n"
                          "    }\n"
                          "}\n")
        .arg(prefixes.join(QLatin1Char(',')), body);
}

QString ProductPageHost::userScript(const QVariant &archives, const QString &customerNumber, bool isTeacher,
                                    const QString &userNumber, const QString &shareUrl,
                                    const QString &serviceId) const
{
    return productDocumentOnly(
        ApplicationSettings::duaPath(serviceId),
        staticScripts() + settingsScript(archives, customerNumber, isTeacher, userNumber, shareUrl, serviceId)
            + handOverScript());
}

QString ProductPageHost::accessTokenScript(const QString &token, const QString &status) const
{
    return QStringLiteral("if (window.location.protocol === \"file:\" && window.VelmoRuntime)"
                          " VelmoRuntime.setAccessToken(%1, %2);")
        .arg(jsString(token), jsString(status));
}

bool ProductPageHost::isProductFile(const QString &duaId, const QString &url) const
{
    const QUrl parsed(url);
    if (duaId.isEmpty() || !parsed.isLocalFile())
        return false;
    const QString folder = QFileInfo(ApplicationSettings::duaPath(duaId)).canonicalFilePath();
    const QString file = QFileInfo(parsed.toLocalFile()).canonicalFilePath();
    return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

QString ProductPageHost::displayAddress(const QString &url) const
{
    const QUrl parsed(url);
    if (!parsed.host().isEmpty())
        return parsed.host();
    return parsed.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString();
}

int ProductPageHost::productBackOffset(QObject *backItems, const QString &duaId) const
{
    const auto *model = qobject_cast<const QAbstractItemModel *>(backItems);
    if (!model)
        return 0;
    const QHash<int, QByteArray> roles = model->roleNames();
    const int urlRole = roles.key("url", -1);
    const int offsetRole = roles.key("offset", -1);
    if (urlRole < 0 || offsetRole < 0)
        return 0;
    int latest = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const int offset = model->data(index, offsetRole).toInt();
        if (offset < 0 && (latest == 0 || offset > latest)
            && isProductFile(duaId, model->data(index, urlRole).toUrl().toString()))
            latest = offset;
    }
    return latest;
}

} // namespace VelmoApp
