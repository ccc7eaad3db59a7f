/*
 * Holds the program's fixed configuration and its file helpers. The constructor registers the
 * object as the process-wide instance and stores two API paths in the settings table. It then adds
 * the deployment settings: a deployment JSON file may override the built-in defaults key by key,
 * and each value is checked before it is stored. Colours, the assets path and the user agent
 * follow. The static helpers build storage paths, copy local files into a per-user external folder
 * for the system to open, and read and write state files as hex-encoded JSON, optionally encrypted
 * through the key store. Encrypted writes and removals of one path share a ticket table, so a
 * write overtaken during encryption is dropped.
 */
#include "applicationsettings.h"

#include "crypto/keystore.h"
#include "deploymentdefaults.h"
#include "logging.h"
#include "platformmanager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtWebEngine/QQuickWebEngineProfile>
#include <QWebEngineCookieStore>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that object,
// so instance() returns the most recently constructed settings object.
ApplicationSettings *s_instance = nullptr;

// Keys whose value is an absolute http(s) URL; the others are plain texts.
bool isUrlKey(const QString &key)
{
    // Matches every key ending in "Host", plus remoteSettingsBase; holdingsUrl ends in "Url" and
    // is therefore validated separately as a path in loadDeploymentSettings.
    return key.endsWith(QLatin1String("Host")) || key == QLatin1String("remoteSettingsBase");
}

QJsonDocument documentFromBinary(const QByteArray &raw)
{
    // Old installations wrote Qt's binary JSON form; it is still read.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return QJsonDocument::fromBinaryData(raw);
    QT_WARNING_POP
}

// False, without a word, when there is no such file.
bool readRaw(const QString &path, QByteArray *raw)
{
    QFile file(path);
    // Binary: the files hold hex, JSON or binary JSON, and a text-mode read of a store
    // of several megabytes costs several times as long. Read in one piece, unbuffered.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (file.exists())
            qCWarning(lcApp) << "Failed to open file" << path << "with" << file.errorString();
        return false;
    }
    *raw = file.readAll();
    return true;
}

QString md5Hex(const QString &text)
{
    // The hex digest is always 32 characters and is used as a stable file name, so the same source
    // text always maps to the same copy in the external folder.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The newest write (or removal) asked for per file; an older encrypted write that
// finishes later must not put back what a newer one replaced or removed.
QMutex s_writeMutex;
// Keyed by absolute path, so relative and absolute spellings of one file share a ticket; entries
// are never removed, one per distinct path ever written or removed.
QHash<QString, quint64> s_writeTickets;

quint64 takeWriteTicket(const QString &path)
{
    // One counter for all paths, incremented under the mutex, so tickets are unique and increasing
    // across threads.
    static quint64 counter = 0;
    QMutexLocker lock(&s_writeMutex);
    // Example: two writes of a.json take tickets 5 and 6 and the table now holds 6; the first
    // writer, finishing its encryption later, sees a mismatch and drops its data.
    const quint64 ticket = ++counter;
    s_writeTickets.insert(QFileInfo(path).absoluteFilePath(), ticket);
    return ticket;
}

bool isNewestWrite(const QString &path, quint64 ticket)
{
    QMutexLocker lock(&s_writeMutex);
    // A path that was never ticketed yields 0, which no ticket equals because the counter starts
    // at 1.
    return s_writeTickets.value(QFileInfo(path).absoluteFilePath()) == ticket;
}

// Deployment addresses: tokens go to these hosts.
bool isAcceptedServerUrl(const QUrl &url)
{
    // Needs a URL that parsed, has a host, and has a scheme that isTrustedTransport accepts:
    // https, or http to a loopback host.
    return url.isValid() && !url.host().isEmpty() && ApplicationSettings::isTrustedTransport(url);
}

// The copies for the system to open live in the user's own folder, closed to others.
QString ownExternalDirectory()
{
    const QString path = ApplicationSettings::externalDirectory();
    // Created and reset to owner-only rwx on every call, so each copy lands in a folder closed to
    // others even if the folder was deleted or loosened since startup.
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}


} // namespace

ApplicationSettingsBase::ApplicationSettingsBase(QObject *parent)
    : QObject(parent)
{
}

QUrl ApplicationSettingsBase::urlEntry(const QString &key) const
{
    // An absent key yields an empty QUrl.
    return m_settings.value(key).toUrl();
}

QUrl ApplicationSettingsBase::getDuaPath(const QString &duaId) const
{
    return QUrl::fromLocalFile(ApplicationSettings::duaPath(duaId));
}

QString ApplicationSettingsBase::getApi(const QString &key) const
{
    // Entries stored as QUrl come back in their string form; an absent key gives an empty string.
    return m_settings.value(key).toString();
}

QUrl ApplicationSettingsBase::ssoUrl() const { return urlEntry(QStringLiteral("ssoHost")); }
QUrl ApplicationSettingsBase::keycloakUrl() const { return urlEntry(QStringLiteral("keycloakHost")); }
QUrl ApplicationSettingsBase::bridgeUrl() const { return urlEntry(QStringLiteral("bridgeHost")); }
// holdingsUrl is stored as a path-only QUrl, unlike the host entries, which are absolute URLs.
QUrl ApplicationSettingsBase::holdingsUrl() const { return urlEntry(QStringLiteral("holdingsUrl")); }
QString ApplicationSettingsBase::productUrl() const { return getApi(QStringLiteral("productUrl")); }
QString ApplicationSettingsBase::serviceUrl() const { return getApi(QStringLiteral("serviceUrl")); }
QUrl ApplicationSettingsBase::annotationUrl() const { return urlEntry(QStringLiteral("annotationHost")); }

QUrl ApplicationSettingsBase::getImagePath(const QString &image) const
{
    // Example: "logo.png" gives qrc:/img/logo.png; the name is inserted as is.
    return QUrl(QStringLiteral("qrc:/img/%1").arg(image));
}

QUrl ApplicationSettingsBase::getAbsolutPath() const
{
    // The directory path is used directly as the URL text, not passed through QUrl::fromLocalFile.
    return QUrl(QCoreApplication::applicationDirPath());
}

bool ApplicationSettingsBase::debugEnabled() const
{
#ifdef VELMO_DEBUG_AIDS
    return true;
#else
    return false;
#endif
}

ApplicationSettings::ApplicationSettings(const QString &deploymentFile, QObject *parent)
    : ApplicationSettingsBase(parent)
{
    // Registered first, so instance() already returns this object while the rest of the
    // constructor runs.
    s_instance = this;

    // These two API paths are not among the deployment keys, so no deployment file can change
    // them; a file that names them gets an unknown-key warning.
    m_settings.insert(QStringLiteral("productUrl"), QStringLiteral("/catalog/api/1.0/public/produkt"));
    m_settings.insert(QStringLiteral("serviceUrl"), QStringLiteral("/drm/api/1.0/public/service"));
    // Every key written by this call comes from the defaults table, so it never overwrites the two
    // API paths above.
    loadDeploymentSettings(deploymentFile.isEmpty() ? defaultDeploymentFile() : deploymentFile);

    m_blue = QColor(QStringLiteral("#066089"));
    m_bodyColor = QColor(QStringLiteral("#096088"));
    m_orange = QColor(QStringLiteral("#ff6600"));
    m_textColor = QColor(QStringLiteral("#333333"));
    m_accentColor = m_blue;
    m_buttonColor = m_blue;
    m_toolbarColor = m_blue;
    m_assetsPath = QCoreApplication::applicationDirPath() + QStringLiteral("/assets");

    // The platform manager may not exist yet; in that case its static default version and build
    // number are used.
    const Tuvo::PlatformManager *platform = Tuvo::PlatformManager::instance();
    // Example: version 2.3 and build 41 give "velmo-app/2.3 (Build 41; " followed by the OS word,
    // a space, the OS product version and ")".
    m_userAgent = QStringLiteral("velmo-app/%1 (Build %2; %3 %4)")
                      .arg(platform ? platform->appVersion() : Tuvo::PlatformManager::defaultAppVersion())
                      .arg(platform ? platform->buildNumber() : Tuvo::PlatformManager::defaultBuildNumber())
                      .arg(Tuvo::PlatformManager::osWord(), QSysInfo::productVersion());
}

ApplicationSettings::~ApplicationSettings()
{
    // Keeps a newer settings object registered when an older one is destroyed after it.
    if (s_instance == this)
        s_instance = nullptr;
}

ApplicationSettings *ApplicationSettings::instance()
{
    return s_instance;
}

const QStringList &ApplicationSettings::deploymentKeys()
{
    // Built once on first call; the list holds the same eleven names as the keys of the defaults
    // table in loadDeploymentSettings.
    static const QStringList keys = {
        QStringLiteral("ssoHost"), QStringLiteral("keycloakHost"), QStringLiteral("bridgeHost"),
        QStringLiteral("annotationHost"), QStringLiteral("holdingsUrl"),
        QStringLiteral("annotationBasicAuthUser"), QStringLiteral("annotationBasicAuthPassword"),
        QStringLiteral("cookieDomain"), QStringLiteral("remoteSettingsBase"),
        QStringLiteral("demoProductNumber"), QStringLiteral("demoServiceId"),
    };
    return keys;
}

QString ApplicationSettings::defaultDeploymentFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/deployment.json");
}

void ApplicationSettings::loadDeploymentSettings(const QString &file)
{
    // Compile-time defaults for every accepted key. The table also decides which keys a file may
    // set, and it supplies the fallback when a file value fails validation.
    const QHash<QString, QString> defaults = {
        {QStringLiteral("ssoHost"), QStringLiteral(VELMO_DEFAULT_SSO_HOST)},
        {QStringLiteral("keycloakHost"), QStringLiteral(VELMO_DEFAULT_KEYCLOAK_HOST)},
        {QStringLiteral("bridgeHost"), QStringLiteral(VELMO_DEFAULT_BRIDGE_HOST)},
        {QStringLiteral("annotationHost"), QStringLiteral(VELMO_DEFAULT_ANNOTATION_HOST)},
        {QStringLiteral("holdingsUrl"), QStringLiteral(VELMO_DEFAULT_HOLDINGS_URL)},
        {QStringLiteral("annotationBasicAuthUser"), QStringLiteral(VELMO_DEFAULT_ANNOTATION_USER)},
        {QStringLiteral("annotationBasicAuthPassword"), QStringLiteral(VELMO_DEFAULT_ANNOTATION_PASSWORD)},
        {QStringLiteral("cookieDomain"), QStringLiteral(VELMO_DEFAULT_COOKIE_DOMAIN)},
        {QStringLiteral("remoteSettingsBase"), QStringLiteral(VELMO_DEFAULT_REMOTE_SETTINGS_BASE)},
        {QStringLiteral("demoProductNumber"), QStringLiteral(VELMO_DEFAULT_DEMO_PRODUCT_NUMBER)},
        {QStringLiteral("demoServiceId"), QStringLiteral(VELMO_DEFAULT_DEMO_SERVICE_ID)},
    };
    // A working copy that file values overwrite, while defaults stays untouched for the fallbacks
    // below.
    QHash<QString, QString> values = defaults;

    QFile source(file);
    // A missing file is not an error: all defaults apply silently.
    if (source.exists()) {
        if (!source.open(QIODevice::ReadOnly)) {
            qCWarning(lcApp) << "ApplicationSettings cannot read deployment settings" << file
                             << source.errorString();
        } else {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(source.readAll(), &error);
            // A parse error, or valid JSON whose top level is an array or a scalar, rejects the
            // whole file and the defaults stand.
            if (!doc.isObject()) {
                qCWarning(lcApp) << "ApplicationSettings ignores malformed deployment settings" << file
                                 << error.errorString();
            } else {
                const QJsonObject object = doc.object();
                for (auto it = object.begin(); it != object.end(); ++it) {
                    // Unknown keys are skipped one by one, so a misspelt key loses only that
                    // entry.
                    if (!defaults.contains(it.key())) {
                        qCWarning(lcApp) << "ApplicationSettings ignores unknown deployment setting" << it.key();
                        continue;
                    }
                    // Numbers, booleans and nulls are rejected rather than converted:
                    // {"demoServiceId": 7} keeps the default.
                    if (!it.value().isString()) {
                        qCWarning(lcApp) << "ApplicationSettings ignores deployment setting" << it.key()
                                         << "that is not a string";
                        continue;
                    }
                    values.insert(it.key(), it.value().toString());
                }
                qCInfo(lcApp) << "ApplicationSettings read deployment settings" << file;
            }
        }
    }

    // Every key ends up in m_settings, either as its file value or as its default; URLs, the
    // holdings path and plain texts are each validated differently.
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString &key = it.key();
        if (isUrlKey(key)) {
            QUrl url(it.value(), QUrl::StrictMode);
            if (!isAcceptedServerUrl(url)) {
                qCWarning(lcApp) << "ApplicationSettings ignores deployment setting" << key
                                 << "that is not an https URL (http only for this machine)";
                // The default itself is stored without being checked again.
                url = QUrl(defaults.value(key));
            }
            m_settings.insert(key, url);
        } else if (key == QLatin1String("holdingsUrl")) {
            QString path = it.value();
            if (!path.startsWith(QLatin1Char('/')) || !QUrl(path, QUrl::StrictMode).isValid()) {
                qCWarning(lcApp) << "ApplicationSettings ignores deployment setting" << key
                                 << "that is not a path";
                path = defaults.value(key);
            }
            m_settings.insert(key, QUrl(path));
        } else {
            // Texts such as credentials, the cookie domain and the demo identifiers are stored
            // unchecked; an empty file value replaces the default.
            m_settings.insert(key, it.value());
        }
    }
}

QString ApplicationSettings::dataPath(const QString &file)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Example: "user.json" and "/user.json" both give <data>/user.json, and an empty file gives
    // the base followed by a slash.
    return file.startsWith(QLatin1Char('/')) ? base + file : base + QLatin1Char('/') + file;
}

QString ApplicationSettings::cachePath(const QString &file)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Same joining rule as dataPath, over the cache location.
    return file.startsWith(QLatin1Char('/')) ? base + file : base + QLatin1Char('/') + file;
}

QString ApplicationSettings::tempPath(const QString &file)
{
    // An empty file gives the temporary folder followed by a slash, which is the form
    // prepareStorage creates.
    return QStringLiteral("%1/%2").arg(QStandardPaths::writableLocation(QStandardPaths::TempLocation), file);
}

QString ApplicationSettings::duaPath(const QString &duaId)
{
    // With an empty id the result is the duas folder itself, inside the data location, which
    // prepareStorage creates.
    return QStringLiteral("%1/duas/%2")
        .arg(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), duaId);
}

QString ApplicationSettings::externalDirectory()
{
    // Built on the generic data location rather than AppLocalDataLocation, so it does not depend
    // on the application's own data folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Velmo/velmo_lernen/external");
}

// The data folder holds the key, the user file and the products: it is created closed to
// everyone but its owner, and a folder that an older version left open is closed.
void ApplicationSettings::prepareOwnerOnlyFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    // Creates the parent chain first, so mkdir only has to create the last component.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Mode 0700 makes a new folder owner-only from the moment it exists, because the umask can
    // only remove bits. The warning appears only when no folder results; an already existing
    // folder is the normal case.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && !QFileInfo(path).isDir())
        qCWarning(lcApp) << "ApplicationSettings could not create" << path;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Any group or other bit on the folder, for example mode 0755, triggers a reset to 0700.
    if (QFileInfo(path).permissions() & others) {
        if (QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            qCInfo(lcApp) << "ApplicationSettings closed the data folder to other users" << path;
        else
            qCWarning(lcApp) << "ApplicationSettings could not close the data folder to other users" << path;
    }
#else
    // Elsewhere the user's own application data folder is closed to others already.
    QDir().mkpath(path);
#endif
}

void ApplicationSettings::prepareStorage()
{
    QDir dir;
    // Only the data folder is closed explicitly; the cache and temporary folders are created with
    // default permissions.
    prepareOwnerOnlyFolder(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    dir.mkpath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    // An empty id names the duas folder under the data location, so it lies inside the owner-only
    // folder created above.
    dir.mkpath(duaPath(QString()));
    dir.mkpath(tempPath(QString()));

    // Emptied on every start, so copies from an earlier run do not accumulate, and then recreated
    // owner-only.
    QDir external(externalDirectory());
    if (external.exists())
        external.removeRecursively();
    ownExternalDirectory();
}

QString ApplicationSettings::externalFileName(const QString &url)
{
    if (url.isEmpty())
        return QString();
    const QUrl parsed(url);
    // Non-file URLs such as http or qrc need no copy and serve as their own name.
    if (!parsed.isLocalFile())
        return url;
    return QStringLiteral("%2.%3").arg(md5Hex(url), QFileInfo(parsed.toLocalFile()).suffix());
}

QString ApplicationSettings::externalPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QUrl url(path);
    if (!url.isLocalFile())
        return path;

    // The target name depends only on the source URL, so a second call for the same file replaces
    // the earlier copy rather than adding another.
    const QString target = QStringLiteral("%1/%2").arg(ownExternalDirectory(), externalFileName(path));
    // QFile::copy does not overwrite an existing file, so the old copy is removed first to pick up
    // a changed source.
    if (QFile::exists(target))
        QFile::remove(target);

    QFile source(url.toLocalFile());
    if (source.copy(target)) {
        const QUrl targetUrl = QUrl::fromLocalFile(target);
        qCInfo(lcApp) << "ApplicationSettings externalpath created" << targetUrl;
        // Returns the copy as a file URL string, the same URL form the caller passed in.
        return targetUrl.toString();
    }
    qCCritical(lcApp).noquote() << "ApplicationSettings copy to externalpath failed with" << source.errorString()
                                << "\nOriginal:" << path << "\nNew:" << target;
    // On failure the caller gets its original path back and can still use the source.
    return path;
}

QString ApplicationSettings::copyFromAssets(const QString &path)
{
    if (path.isEmpty())
        return QString();
    // Unlike externalPath, this takes a plain path rather than a URL and returns a plain path.
    if (!QFile::exists(path)) {
        qCWarning(lcApp) << "ApplicationSettings externalpath source doesn't exist" << path;
        return QString();
    }
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return path;
    const QByteArray data = source.readAll();

    // The name hashes the path itself. The whole content is read into memory first, then written
    // with Truncate, which replaces any earlier copy.
    const QString target = QStringLiteral("%1/%2.%3").arg(ownExternalDirectory(), md5Hex(path), QFileInfo(path).suffix());
    QFile out(target);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return path;
    out.write(data);
    out.flush();
    return target;
}

QString ApplicationSettings::windowsWebengineUrlRequest(const QString &url)
{
    // The file is the one the parsed address names: a query or fragment is never part of
    // a file name, so "x.pdf?/../../key" is x.pdf, not the key.
    const QUrl parsed(url);
    // A file URL with a host names a network location; such URLs, like any non-file URL, are
    // returned untouched.
    if (!parsed.isLocalFile() || !parsed.host().isEmpty())
        return url;
    const QString source = parsed.toLocalFile();
    // Not the system's temporary folder: other local users could read or plant files there.
    const QString target = QStringLiteral("%1/%2").arg(ownExternalDirectory(), externalFileName(url));
    if (QFile::exists(target))
        QFile::remove(target);
    // Returns a plain local path on success but the original URL on failure, so callers must
    // accept both forms.
    return QFile::copy(source, target) ? target : url;
}

void ApplicationSettings::clearCookies(QObject *profile)
{
    // qobject_cast yields null both for a null pointer and for an object of another type, so both
    // cases end here with a warning.
    auto *webProfile = qobject_cast<QQuickWebEngineProfile *>(profile);
    if (!webProfile) {
        qCWarning(lcApp) << "ApplicationSettings webengine profile is invalid";
        return;
    }
    webProfile->cookieStore()->deleteAllCookies();
}

QJsonArray ApplicationSettings::readJsonArrayFile(const QString &path)
{
    QByteArray raw;
    if (!readRaw(path, &raw))
        return QJsonArray();
    // Formats are tried from newest to oldest: hex-encoded JSON, then plain JSON, then binary
    // JSON. An empty result means either that no format matched or that the stored array was
    // empty; the two cannot be told apart.
    QJsonArray array = QJsonDocument::fromJson(QByteArray::fromHex(raw)).array();
    if (array.isEmpty())
        array = QJsonDocument::fromJson(raw).array();
    if (array.isEmpty())
        array = documentFromBinary(raw).array();
    return array;
}

QJsonObject ApplicationSettings::readJsonObjectFile(const QString &path, bool encrypted)
{
    QByteArray raw;
    if (!readRaw(path, &raw))
        return QJsonObject();
    // Decoded once up front; for a file that is not hex the bytes are meaningless and parsing them
    // simply fails.
    const QByteArray bytes = QByteArray::fromHex(raw);

    if (!encrypted) {
        // The order differs from the array reader: binary JSON is tried before plain JSON.
        QJsonObject object = QJsonDocument::fromJson(bytes).object();
        if (object.isEmpty())
            object = documentFromBinary(raw).object();
        if (object.isEmpty())
            object = QJsonDocument::fromJson(raw).object();
        return object;
    }

    // Encrypted files hold a JSON array, the form writeJsonFile stores from KeyStore::encrypt,
    // rather than an object.
    QJsonArray array = QJsonDocument::fromJson(bytes).array();
    if (array.isEmpty())
        array = documentFromBinary(raw).array();
    // Unrecognisable content, or an empty array, gives an empty object without calling the key
    // store.
    if (array.isEmpty())
        return QJsonObject();
    return VelmoApp::KeyStore::instance()->decrypt(array);
}

bool ApplicationSettings::writeDataFile(const QString &path, const QByteArray &data)
{
    // Plain state files keep default permissions; only encrypted ones are made owner-only.
    return writeHexFile(path, data, false);
}

bool ApplicationSettings::writeHexFile(const QString &path, const QByteArray &data, bool ownerOnly)
{
    // Written through a temporary file and renamed over the old one, so that a crash
    // never leaves a truncated state file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcApp) << "Failed to open file" << path << "with" << file.errorString();
        return false;
    }
    if (ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Stored as hex text, which doubles the size: 3 bytes become 6 characters.
    const QByteArray hex = data.toHex();
    // A short write, a failed flush or a failed commit leaves the previous file in place.
    if (file.write(hex) != hex.size() || !file.flush() || !file.commit()) {
        qCWarning(lcApp) << "Writing to file failed" << path << "with" << file.errorString();
        file.cancelWriting();
        return false;
    }
    // Writing empty data reports false even after a successful commit, because the result also
    // requires a non-empty file on disk.
    return QFileInfo(path).size() > 0;
}

bool ApplicationSettings::writeJsonFile(const QString &path, const QJsonObject &object, bool encrypted)
{
    // Compact JSON; for plain files writeHexFile then hex-encodes this text.
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (!encrypted)
        return writeDataFile(path, text);
    // Taken before encrypting, so any write or removal of the same path that starts during
    // encryption supersedes this one.
    const quint64 ticket = takeWriteTicket(path);
    const QJsonArray array = VelmoApp::KeyStore::instance()->encrypt(text);
    if (!isNewestWrite(path, ticket)) {
        // Overtaken while encrypting: the newer write or removal decides what is on disk.
        qCInfo(lcApp) << "ApplicationSettings dropped an overtaken write of" << path;
        // Reports success, because the newer write or removal now decides the file's content.
        return true;
    }
    if (array.isEmpty()) {
        qCWarning(lcApp) << "ApplicationSettings encryption failed, nothing written to" << path;
        return false;
    }
    // The encrypted file is the user's sign-in: for the owner's eyes only.
    return writeHexFile(path, QJsonDocument(array).toJson(QJsonDocument::Compact), true);
}

bool ApplicationSettings::isTrustedTransport(const QUrl &url)
{
    // Only the scheme and host are inspected; port and path do not matter.
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

bool ApplicationSettings::removeJsonFile(const QString &path)
{
    // Taking a ticket without writing invalidates every encrypted write of this path that is still
    // encrypting, so none of them can recreate the file after removal.
    takeWriteTicket(path);
    // An already absent file counts as removed.
    return !QFile::exists(path) || QFile::remove(path);
}
