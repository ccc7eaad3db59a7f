#include "productscheme.h"

#include "applicationsettings.h"
#include "runtimelogging.h"

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace VelmoApp {

namespace ProductScheme {

const QByteArray name = QByteArrayLiteral("velmo-produkt");

namespace {

const QString readablePrefix = QStringLiteral("dua-");
const QString encodedPrefix = QStringLiteral("duax-");
// A host name's labels are at most 63 characters long (the first one with its prefix),
// the whole name 253.
constexpr int maxLabel = 58;
constexpr int maxHost = 253;

bool isReadableId(const QString &duaId)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]+$"));
    return plain.match(duaId).hasMatch();
}

// Only a name that stays one folder inside "duas" names a product.
bool isFolderName(const QString &duaId)
{
    return !duaId.isEmpty() && duaId != QLatin1String(".") && duaId != QLatin1String("..")
        && !duaId.contains(QLatin1Char('/')) && !duaId.contains(QLatin1Char('\\')) && !duaId.contains(QChar(0));
}

} // namespace

void registerScheme()
{
    QWebEngineUrlScheme scheme(name);
    // A host per product makes each product its own origin.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure: the pages are secure contexts, so what they load from the web follows the
    // rules of an https page. Cors-enabled: XHR, module scripts and workers of the
    // product's own files work, and a request from elsewhere needs the origin's consent.
    // Not local: local content may read file addresses.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString host(const QString &duaId)
{
    if (!isFolderName(duaId))
        return QString();
    if (isReadableId(duaId) && duaId.size() <= maxLabel - readablePrefix.size())
        return readablePrefix + duaId;
    const QString hex = QString::fromLatin1(duaId.toUtf8().toHex());
    QStringList labels;
    for (int i = 0; i < hex.size(); i += maxLabel)
        labels << hex.mid(i, maxLabel);
    const QString result = encodedPrefix + labels.join(QLatin1Char('.'));
    return result.size() <= maxHost ? result : QString();
}

QString duaIdOfHost(const QString &hostName)
{
    QString duaId;
    if (hostName.startsWith(readablePrefix)) {
        duaId = hostName.mid(readablePrefix.size());
    } else if (hostName.startsWith(encodedPrefix)) {
        const QString hex = hostName.mid(encodedPrefix.size()).remove(QLatin1Char('.'));
        static const QRegularExpression hexDigits(QStringLiteral("^(?:[0-9a-f]{2})+$"));
        if (!hexDigits.match(hex).hasMatch())
            return QString();
        duaId = QString::fromUtf8(QByteArray::fromHex(hex.toLatin1()));
    }
    // Only the one spelling that host() gives names the product.
    return !duaId.isEmpty() && host(duaId) == hostName ? duaId : QString();
}

QUrl address(const QString &duaId, const QString &path)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(name));
    url.setHost(host(duaId));
    url.setPath(QLatin1Char('/') + (path.startsWith(QLatin1Char('/')) ? path.mid(1) : path));
    return url;
}

bool isProductAddress(const QString &duaId, const QUrl &url)
{
    return url.scheme() == QLatin1String(name) && !duaId.isEmpty() && url.host() == host(duaId);
}

QString resolvedPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString existing = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QStringList rest;
    while (true) {
        const QFileInfo info(existing);
        if (info.exists() || info.isSymLink()) {
            // A dangling link resolves to nothing, so nothing can be reached through it.
            const QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty())
                return QString();
            if (rest.isEmpty())
                return canonical;
            return (canonical == QLatin1String("/") ? QString() : canonical) + QLatin1Char('/')
                + rest.join(QLatin1Char('/'));
        }
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || existing == QLatin1String("/"))
            return QString();
        rest.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

QString localFile(const QString &duaId, const QUrl &url)
{
    if (duaId.isEmpty() || !url.isValid())
        return QString();
    const QString folder = ApplicationSettings::duaPath(duaId);
    QString path;
    if (isProductAddress(duaId, url)) {
        // The path as the engine sent it, decoded once: "%2e%2e%2f" becomes "../" and is
        // then resolved like any other "..", "%252f" stays a name.
        const QString decoded = QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
        if (!decoded.startsWith(QLatin1Char('/')))
            return QString();
        path = folder + decoded;
    } else if (url.isLocalFile() && url.host().isEmpty()) {
        path = url.toLocalFile();
    } else {
        return QString();
    }
    if (path.contains(QChar(0)))
        return QString();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString resolved = resolvedPath(path);
    if (canonicalFolder.isEmpty() || !resolved.startsWith(canonicalFolder + QLatin1Char('/')))
        return QString();
    return QFileInfo(resolved).isFile() ? resolved : QString();
}

} // namespace ProductScheme

namespace {

// Enough for every file of a large product; past it the log starts over.
constexpr int maxLoggedAddresses = 4096;
// Text files up to this size are looked at for their character set.
constexpr qint64 maxMarkedText = 16 * 1024 * 1024;

} // namespace

ProductSchemeHandler::ProductSchemeHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

QByteArray ProductSchemeHandler::mimeType(const QString &fileName)
{
    // The types a page depends on (a module script needs a script type) are fixed here;
    // the system's database has the rest.
    static const QHash<QString, QByteArray> web{
        {QStringLiteral("html"), "text/html"},
        {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("xhtml"), "application/xhtml+xml"},
        {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("mjs"), "text/javascript"},
        {QStringLiteral("css"), "text/css"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("xml"), "text/xml"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("wasm"), "application/wasm"},
        {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("ttf"), "font/ttf"},
        {QStringLiteral("otf"), "font/otf"},
        {QStringLiteral("mp4"), "video/mp4"},
        {QStringLiteral("m4v"), "video/mp4"},
        {QStringLiteral("webm"), "video/webm"},
        {QStringLiteral("ogv"), "video/ogg"},
        {QStringLiteral("ogg"), "audio/ogg"},
        {QStringLiteral("oga"), "audio/ogg"},
        {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("m4a"), "audio/mp4"},
        {QStringLiteral("wav"), "audio/wav"},
        {QStringLiteral("vtt"), "text/vtt"},
        {QStringLiteral("txt"), "text/plain"},
        {QStringLiteral("pdf"), "application/pdf"},
    };
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const auto known = web.constFind(suffix);
    if (known != web.constEnd())
        return known.value();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QByteArrayLiteral("application/octet-stream") : type.name().toLatin1();
}

bool ProductSchemeHandler::needsUtf8Mark(const QByteArray &type, const QByteArray &content)
{
    static const QList<QByteArray> texts{"text/html", "text/javascript", "text/css", "text/plain"};
    if (!texts.contains(type))
        return false;
    if (content.startsWith("\xEF\xBB\xBF") || content.startsWith("\xFF\xFE") || content.startsWith("\xFE\xFF"))
        return false;
    // A page that names its character set keeps it.
    if (type == "text/html" && content.left(1024).toLower().contains("charset"))
        return false;
    if (type == "text/css" && content.startsWith("@charset"))
        return false;
    const bool ascii = std::all_of(content.cbegin(), content.cend(), [](char c) { return uchar(c) < 0x80; });
    if (ascii)
        return false;
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(content.constData(), content.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

void ProductSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const QString duaId = ProductScheme::duaIdOfHost(url.host());
    if (duaId.isEmpty()) {
        refuse(job, QWebEngineUrlRequestJob::UrlNotFound, QStringLiteral("no product"));
        return;
    }
    const QByteArray method = job->requestMethod();
    if (method != "GET" && method != "HEAD") {
        refuse(job, QWebEngineUrlRequestJob::RequestDenied, QStringLiteral("method ") + QString::fromLatin1(method));
        return;
    }
    // The program's own loads have no initiator; the product's own requests come from
    // its origin. Anything else is another product or a web page.
    const QUrl initiator = job->initiator();
    if (!initiator.isEmpty()
        && (initiator.scheme() != QLatin1String(ProductScheme::name) || initiator.host() != url.host()
            || initiator.port() != url.port())) {
        refuse(job, QWebEngineUrlRequestJob::RequestDenied, QStringLiteral("asked by ") + initiator.toString());
        return;
    }
    const QString path = ProductScheme::localFile(duaId, url);
    if (path.isEmpty()) {
        refuse(job, QWebEngineUrlRequestJob::UrlNotFound, QStringLiteral("not a file of the product"));
        return;
    }
    auto *file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        refuse(job, QWebEngineUrlRequestJob::UrlNotFound, file->errorString());
        return;
    }
    // Pages and scripts that do not say how they are written are read as the engine reads
    // such a local file: as UTF-8 when they are valid UTF-8. The engine takes no character
    // set from the program, so it gets the mark that says UTF-8.
    const QByteArray type = mimeType(path);
    if (file->size() <= maxMarkedText) {
        const QByteArray content = file->readAll();
        if (needsUtf8Mark(type, content)) {
            auto *marked = new QBuffer(job);
            marked->setData(QByteArrayLiteral("\xEF\xBB\xBF") + content);
            marked->open(QIODevice::ReadOnly);
            job->reply(type, marked);
            return;
        }
        file->seek(0);
    }
    // The engine reads the file as it needs it and seeks it for ranged requests (media).
    const QByteArray range = job->requestHeaders().value(QByteArrayLiteral("Range"));
    if (!range.isEmpty() && range != "bytes=0-")
        qCInfo(lcRuntime).noquote() << "ProductSchemeHandler serves" << url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment)
                                     << QString::fromLatin1(range);
    job->reply(type, file);
}

void ProductSchemeHandler::refuse(QWebEngineUrlRequestJob *job, QWebEngineUrlRequestJob::Error error,
                                  const QString &why)
{
    const QUrl url = job->requestUrl();
    job->fail(error);
    const QString address = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    if (m_logged.contains(address))
        return;
    if (m_logged.size() >= maxLoggedAddresses)
        m_logged.clear();
    m_logged.insert(address);
    qCWarning(lcRuntime).noquote() << "ProductSchemeHandler refused" << address << "-" << why;
}

} // namespace VelmoApp
