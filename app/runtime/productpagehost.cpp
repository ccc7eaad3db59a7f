/*
 * Builds what a product page needs from the native side: per-user browser profiles, the single
 * script injected into product documents and the token line, the move of older shared-storage
 * notes, and conversions between product, file and display addresses. Long-lived objects are
 * function-local statics created on first use and parented to the application: the interceptor,
 * the scheme handler, one profile per user id, the legacy profile, the merged static scripts and
 * the set of users moved this run. userScript wraps staticScripts, settingsScript and
 * handOverScript in productDocumentOnly. The notes move goes legacyNotesPending, then notesToMove,
 * then notesMoved; notesMoved writes the mark that tidyLegacyStorage acts on at the next start.
 */
#include "productpagehost.h"

#include "applicationsettings.h"
#include "appresources.h"
#include "productrequestinterceptor.h"
#include "productscheme.h"
#include "runtimelogging.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <QUrl>

namespace VelmoApp {

namespace {

// Reads the whole file in one go; a failed open logs and gives an empty piece, but staticScripts
// still adds that piece's separator.
QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcRuntime) << "ProductPageHost couldn't read" << path;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// "velmo-produkt://<host>" of the product, as a document's location spells its origin; a
// text no location has when the product has no address.
QString productOrigin(const QString &duaId)
{
    // Returning "-" makes the origin comparisons in the injected scripts fail for every document,
    // since protocol plus "//" plus host can never equal it.
    const QString host = ProductScheme::host(duaId);
    return host.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(ProductScheme::name) + QStringLiteral("://") + host;
}

// The runtime and the channel client never change during a run: read them once.
const QString &staticScripts()
{
    // Resources are registered before the first read, and the static is initialised once on the
    // first call; the "\n;\n" separators stop a part that ends without a semicolon, or in a line
    // comment, from running into the next part.
    initResources();
    static const QString text = resourceText(QStringLiteral(":/data/mergedRuntime.txt")) + QStringLiteral("\n;\n")
        + resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n;\n")
        + resourceText(QStringLiteral(":/data/ownfetch.js")) + QStringLiteral("\n;\n");
    return text;
}

} // namespace

ProductPageHost::ProductPageHost(QObject *parent)
    : QObject(parent)
{
}

void ProductPageHost::setDuaId(const QString &duaId)
{
    // Skipping equal values keeps change signals, and the bindings that follow them, from firing
    // needlessly.
    if (m_duaId == duaId)
        return;
    m_duaId = duaId;
    emit duaIdChanged();
}

void ProductPageHost::setUserId(const QString &userId)
{
    if (m_userId == userId)
        return;
    m_userId = userId;
    emit userIdChanged();
    // legacyNotesPending is computed from m_userId, so it must be announced again; the profile
    // property also follows userIdChanged.
    emit legacyNotesPendingChanged();
}

void ProductPageHost::setCustomerNumber(const QString &customerNumber)
{
    if (m_customerNumber == customerNumber)
        return;
    m_customerNumber = customerNumber;
    emit customerNumberChanged();
}

ProductRequestInterceptor *ProductPageHost::interceptor()
{
    // The lambda runs once per process, so publisher hosts are read from the settings only at the
    // first call; with no settings instance the list stays empty.
    static ProductRequestInterceptor *shared = [] {
        auto *interceptor = new ProductRequestInterceptor(QCoreApplication::instance());
        QList<QUrl> hosts;
        if (const ApplicationSettings *settings = ApplicationSettings::instance()) {
            for (const QString &key : ApplicationSettings::deploymentKeys()) {
                const QUrl url(settings->setting(key).toString());
                // Only settings that parse as a valid URL with a host count; empty or relative
                // values are skipped.
                if (url.isValid() && !url.host().isEmpty())
                    hosts << url;
            }
        }
        interceptor->setPublisherHosts(hosts);
        return interceptor;
    }();
    return shared;
}

ProductSchemeHandler *ProductPageHost::schemeHandler()
{
    static ProductSchemeHandler *shared = new ProductSchemeHandler(QCoreApplication::instance());
    return shared;
}

QString ProductPageHost::storageName(const QString &userId)
{
    // SHA-256 of the prefix plus the UTF-8 id, hex-encoded and cut to 32 characters (128 bits), so
    // the folder name is always 32 lowercase hex digits whatever the id contains.
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("velmo-produktseiten:") + userId.toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(32));
}

QQuickWebEngineProfile *ProductPageHost::profileFor(const QString &userId)
{
    static QHash<QString, QQuickWebEngineProfile *> profiles;
    // operator[] inserts a null entry for a new id, and the reference lets the assignment below
    // fill that slot; profiles are never removed for the rest of the run.
    QQuickWebEngineProfile *&profile = profiles[userId];
    if (profile)
        return profile;
    // A profile built without a storage name is off the record in Qt WebEngine, which is what an
    // empty userId keeps.
    profile = new QQuickWebEngineProfile(QCoreApplication::instance());
    if (!userId.isEmpty()) {
        const QString name = storageName(userId);
        profile->setStorageName(QStringLiteral("produkte-") + name);
        // Set after the storage name, so the profile is disk-based, with data and cache each in
        // their own produktspeicher/<name> folder.
        profile->setOffTheRecord(false);
        profile->setPersistentStoragePath(ApplicationSettings::dataPath(QStringLiteral("produktspeicher/") + name));
        profile->setCachePath(ApplicationSettings::cachePath(QStringLiteral("produktspeicher/") + name));
    }
    // Every profile, the user-less one included, shares the single interceptor and scheme handler.
    profile->setUrlRequestInterceptor(interceptor());
    profile->installUrlSchemeHandler(ProductScheme::name, schemeHandler());
    return profile;
}

// --- Notes of older versions ------------------------------------------------------------

namespace {

// Users whose notes were moved in this run.
QSet<QString> &movedThisRun()
{
    // Lives for the process only, so a new start forgets it and relies on the mark file instead.
    static QSet<QString> users;
    return users;
}

QString legacyDoneMark()
{
    // The mark sits inside the old folder, so removing the folder also removes the mark.
    return ProductPageHost::legacyStoragePath() + QStringLiteral("/.velmo-verschoben");
}

} // namespace

void ProductPageHost::tidyLegacyStorage()
{
    const QString folder = legacyStoragePath();
    // Without the mark the move is not finished, and the storage must stay for its remaining
    // entries.
    if (!QFile::exists(legacyDoneMark()))
        return;
    // Leftover IndexedDB entries are kept because they carry no user or product to move them by.
    if (!QDir(folder + QStringLiteral("/IndexedDB")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        qCInfo(lcRuntime) << "ProductPageHost keeps the old shared storage for its databases" << folder;
        return;
    }
    if (QDir(folder).removeRecursively())
        qCInfo(lcRuntime) << "ProductPageHost removed the old shared storage" << folder;
    else
        qCWarning(lcRuntime) << "ProductPageHost could not remove the old shared storage" << folder;
}

QString ProductPageHost::legacyStoragePath()
{
    return ApplicationSettings::dataPath(QStringLiteral("produktseiten"));
}

QString ProductPageHost::legacyAddress()
{
    return QUrl::fromLocalFile(legacyStoragePath() + QStringLiteral("/notizen.html")).toString();
}

QQuickWebEngineProfile *ProductPageHost::legacyProfile()
{
    // As older versions made it, so the engine finds their storage; it only ever shows
    // an empty document of the file origin.
    static QQuickWebEngineProfile *shared = [] {
        auto *profile = new QQuickWebEngineProfile(QCoreApplication::instance());
        profile->setStorageName(QStringLiteral("produkte"));
        profile->setOffTheRecord(false);
        profile->setPersistentStoragePath(legacyStoragePath());
        profile->setCachePath(ApplicationSettings::cachePath(QStringLiteral("produktseiten")));
        return profile;
    }();
    return shared;
}

bool ProductPageHost::legacyNotesPending() const
{
    // Once per run, before anything can open the old storage.
    static const bool tidied = (tidyLegacyStorage(), true);
    Q_UNUSED(tidied)
    if (m_userId.isEmpty() || movedThisRun().contains(m_userId) || QFile::exists(legacyDoneMark()))
        return false;
    return QFileInfo(legacyStoragePath() + QStringLiteral("/Local Storage")).isDir();
}

QVariantList ProductPageHost::notesToMove(const QString &entriesJson) const
{
    // Malformed JSON or a non-array document gives an empty array, and so an empty result.
    const QJsonDocument document = QJsonDocument::fromJson(entriesJson.toUtf8());
    return notesToMoveFor(document.array(), m_userId, m_customerNumber);
}

QVariantList ProductPageHost::notesToMoveFor(const QJsonArray &entries, const QString &userId,
                                             const QString &customerNumber)
{
    // "Velmo_" user "@@@" product "@@@" store "@@@" key; the user is the user number, or in
    // older keys the customer number.
    const QString prefix = QStringLiteral("Velmo_");
    const QString separator = QStringLiteral("@@@");
    QMap<QString, QVariantList> byProduct;
    for (const QJsonValue &entry : entries) {
        const QJsonArray pair = entry.toArray();
        if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
            continue;
        const QString key = pair.at(0).toString();
        if (!key.startsWith(prefix))
            continue;
        // Example: "Velmo_123@@@p7@@@s@@@k" becomes ["123","p7","s","k"]; extra "@@@" in the key
        // only adds parts, while fewer than four parts are skipped.
        const QStringList parts = key.mid(prefix.size()).split(separator);
        if (parts.size() < 4)
            continue;
        const QString &user = parts.at(0);
        const QString &product = parts.at(1);
        // The key's user must match userId, or a non-empty customerNumber; an empty customerNumber
        // never matches.
        if (user.isEmpty() || (user != userId && (customerNumber.isEmpty() || user != customerNumber)))
            continue;
        // Entries of a product that is not here stay until it is.
        if (ProductScheme::host(product).isEmpty() || !QFileInfo(ApplicationSettings::duaPath(product)).isDir())
            continue;
        // Each entry keeps its full original key with its value, so the page can write it back
        // unchanged.
        byProduct[product].append(QVariant(QVariantList{key, pair.at(1).toString()}));
    }
    QVariantList result;
    // QMap iterates in key order, so the result is sorted by product id, with one element per
    // product.
    for (auto it = byProduct.constBegin(); it != byProduct.constEnd(); ++it) {
        result.append(QVariantMap{{QStringLiteral("duaId"), it.key()},
                                  {QStringLiteral("address"), ProductScheme::address(it.key()).toString()},
                                  {QStringLiteral("entries"), it.value()}});
    }
    return result;
}

void ProductPageHost::notesMoved(int remaining)
{
    // Without a user there is nothing to record, and no mark is written.
    if (m_userId.isEmpty())
        return;
    // Recording the user makes legacyNotesPending false for the rest of the run even if entries
    // remain.
    movedThisRun().insert(m_userId);
    if (remaining == 0) {
        // Opening for writing creates an empty mark file; a remaining count above zero leaves no
        // mark, so the next start offers the move again.
        QFile mark(legacyDoneMark());
        if (!mark.open(QIODevice::WriteOnly))
            qCWarning(lcRuntime) << "ProductPageHost could not mark the old shared storage as moved" << mark.errorString();
    }
    emit legacyNotesPendingChanged();
}

void ProductPageHost::forgetMovedNotes()
{
    // Only the per-run set is cleared; the once-only tidy in legacyNotesPending has already run
    // and does not repeat.
    movedThisRun().clear();
}

QString ProductPageHost::productUrl(const QString &path) const
{
    // An entry point may carry a query of its own; whatever it says, the page stays in
    // the product.
    QString relative = path;
    // Example: "/index.html?x=1" becomes "index.html?x=1", which is appended to the product's
    // address.
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    const QUrl url(ProductScheme::address(m_duaId).toString() + relative);
    // Any path whose combined URL fails ProductScheme::isProductAddress gives the product's own
    // address instead.
    return ProductScheme::isProductAddress(m_duaId, url) ? url.toString() : ProductScheme::address(m_duaId).toString();
}

bool ProductPageHost::isProductAddress(const QString &duaId, const QString &url) const
{
    return ProductScheme::isProductAddress(duaId, QUrl(url));
}

QString ProductPageHost::productAddressOfFile(const QString &duaId, const QString &fileAddress) const
{
    const QString path = ProductScheme::localFile(duaId, QUrl(fileAddress));
    if (path.isEmpty())
        return QString();
    // The folder is resolved first because relativeFilePath compares paths as text.
    const QString folder = QFileInfo(ApplicationSettings::duaPath(duaId)).canonicalFilePath();
    return ProductScheme::address(duaId, QDir(folder).relativeFilePath(path)).toString(QUrl::FullyEncoded);
}

QString ProductPageHost::localFileAddress(const QString &duaId, const QString &url) const
{
    const QString path = ProductScheme::localFile(duaId, QUrl(url));
    // FullyEncoded keeps spaces and non-ASCII characters percent-encoded in the returned text.
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString ProductPageHost::jsString(const QString &text)
{
    QString out;
    // Reserved for the text plus its two quotes; escapes can make the result longer still.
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
    // Anything that is not a sequence gives an empty archive array; each element goes in as a
    // string, so [12, 7] becomes ["12","7"].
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

QString ProductPageHost::productDocumentOnly(const QString &duaId, const QString &body)
{
    // Runs before anything of the document itself: what it leaves is all the document
    // gets. The scheme handler has made sure that a document of this origin is the
    // product's own.
    return QStringLiteral("if ((function (origin) {\n"
                          "    try {\n"
                          "        return window.location.protocol + \"//\" + window.location.host === origin;\n"
                          "    } catch (e) {\n"
                          "        return false;\n"
                          "    }\n"
                          "})(%1)) {\n"
                          "%2\n"
                          "} else {\n"
                          "    try {\n"
                          "        if (window.qt)\n"
                          "            delete window.qt.webChannelTransport;\n"
                          "        delete window.qt;\n"
                          "    } catch (e) {\n"
                          "    }\n"
                          "}\n")
        .arg(jsString(productOrigin(duaId)), body);
}

QString ProductPageHost::userScript(const QVariant &archives, const QString &customerNumber, bool isTeacher,
                                    const QString &userNumber, const QString &shareUrl,
                                    const QString &serviceId) const
{
    // The origin check here follows the serviceId argument, while accessTokenScript checks against
    // m_duaId.
    return productDocumentOnly(
        serviceId,
        staticScripts() + settingsScript(archives, customerNumber, isTeacher, userNumber, shareUrl, serviceId)
            + handOverScript());
}

QString ProductPageHost::accessTokenScript(const QString &token, const QString &status) const
{
    // The line also requires VelmoRuntime to exist, so it is harmless in a document where the user
    // script did not run.
    return QStringLiteral("if (window.location.protocol + \"//\" + window.location.host === %1 && window.VelmoRuntime)"
                          " VelmoRuntime.setAccessToken(%2, %3);")
        .arg(jsString(productOrigin(m_duaId)), jsString(token), jsString(status));
}

QString ProductPageHost::displayAddress(const QString &url) const
{
    const QUrl parsed(url);
    // An address with a host shows only the host; one without a host, such as a file address,
    // shows its path with query and fragment removed.
    if (!parsed.host().isEmpty())
        return parsed.host();
    return parsed.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString();
}

int ProductPageHost::productBackOffset(QObject *backItems, const QString &duaId) const
{
    // An object that is not an item model, or a model lacking "url" or "offset" roles, gives 0.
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
        // Keeps the largest negative offset of a product row: with product rows at -3 and -2 and
        // another address at -1, the result is -2.
        if (offset < 0 && (latest == 0 || offset > latest)
            && ProductScheme::isProductAddress(duaId, model->data(index, urlRole).toUrl()))
            latest = offset;
    }
    return latest;
}

} // namespace VelmoApp
