#include "productpagehost.h"

#include "applicationsettings.h"
#include "appresources.h"
#include "runtimelogging.h"

#include <QCoreApplication>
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

QQuickWebEngineProfile *ProductPageHost::profile()
{
    static QQuickWebEngineProfile *shared = [] {
        auto *profile = new QQuickWebEngineProfile(QCoreApplication::instance());
        profile->setStorageName(QStringLiteral("produkte"));
        profile->setOffTheRecord(false);
        profile->setPersistentStoragePath(ApplicationSettings::dataPath(QStringLiteral("produktseiten")));
        profile->setCachePath(ApplicationSettings::cachePath(QStringLiteral("produktseiten")));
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

QString ProductPageHost::userScript(const QVariant &archives, const QString &customerNumber, bool isTeacher,
                                    const QString &userNumber, const QString &shareUrl,
                                    const QString &serviceId) const
{
    return staticScripts() + settingsScript(archives, customerNumber, isTeacher, userNumber, shareUrl, serviceId)
        + handOverScript();
}

QString ProductPageHost::accessTokenScript(const QString &token, const QString &status) const
{
    return QStringLiteral("if (window.VelmoRuntime) VelmoRuntime.setAccessToken(%1, %2);")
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

} // namespace VelmoApp
