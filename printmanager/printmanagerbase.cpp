#include "printmanagerbase.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

Q_LOGGING_CATEGORY(lcPrint, "velmo.printmanager", QtInfoMsg)

namespace Printmanager {

namespace {

const QString sourceStart = QStringLiteral("src=\"");
const QString localPrefix = QStringLiteral("file://localhost/");

// "file://localhost/" already ends with the slash that starts a Unix path; keep one.
QString urlTail(const QString &localPath)
{
#ifdef Q_OS_WIN
    return localPath;
#else
    return localPath.startsWith(QLatin1Char('/')) ? localPath.mid(1) : localPath;
#endif
}

QString localPathOfTail(const QString &tail)
{
#ifdef Q_OS_WIN
    return tail;
#else
    return QLatin1Char('/') + tail;
#endif
}

// A scheme of two or more letters, so that a Windows drive ("C:/") is not one.
bool hasScheme(const QStringRef &value)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]+:"));
    return scheme.match(value).hasMatch();
}

// Relative sources get the product folder in front. A source that is already a local
// file address is brought into the same form (so its image is copied like the others);
// other absolute addresses (web, data) stay as they are.
QString makeSourcesAbsolute(const QString &html, const QString &productFolder)
{
    const QString folderPrefix = localPrefix + urlTail(productFolder) + QLatin1Char('/');
    QString result;
    result.reserve(html.size() + 8 * folderPrefix.size());
    int pos = 0;
    int found;
    while ((found = html.indexOf(sourceStart, pos)) >= 0) {
        const int valueStart = found + sourceStart.size();
        result += html.midRef(pos, valueStart - pos);
        int valueEnd = html.indexOf(QLatin1Char('"'), valueStart);
        if (valueEnd < 0)
            valueEnd = html.size();
        const QStringRef value = html.midRef(valueStart, valueEnd - valueStart);
        pos = valueStart;
        if (!hasScheme(value)) {
            result += folderPrefix;
            continue;
        }
        QUrl url(value.toString());
        if (url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
            url.setHost(QString());
            result += localPrefix + urlTail(url.toLocalFile());
            pos = valueEnd;
        }
    }
    result += html.midRef(pos);
    return result;
}

// Inside the folder by its text and, for a file that exists, by its resolved path.
bool isInsideFolder(const QString &path, const QString &folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    if (!QDir::cleanPath(path).startsWith(cleanFolder + QLatin1Char('/')))
        return false;
    const QFileInfo file(path);
    if (!file.exists())
        return true;
    const QString canonicalFolder = QFileInfo(cleanFolder).canonicalFilePath();
    return !canonicalFolder.isEmpty() && file.canonicalFilePath().startsWith(canonicalFolder + QLatin1Char('/'));
}

} // namespace

PrintmanagerBase::PrintmanagerBase(ProductFolder productFolder, const QString &printFolder, QObject *parent)
    : QObject(parent)
    , m_productFolder(std::move(productFolder))
    , m_printFolder(printFolder)
{
}

QString PrintmanagerBase::printFilePath() const
{
    return QStringLiteral("%1/velmo_print.html").arg(m_printFolder);
}

QString PrintmanagerBase::copyImages(QString document, const QString &productFolder) const
{
    const QString separator = sourceStart + localPrefix;
    QStringList parts = document.split(separator, Qt::SkipEmptyParts);
    // The text before the first source is no address.
    if (!document.startsWith(separator) && !parts.isEmpty())
        parts.removeFirst();

    QSet<QString> copied;
    for (const QString &part : qAsConst(parts)) {
        const int end = part.indexOf(QLatin1Char('"'));
        if (end < 0)
            continue;
        const QString tail = part.left(end);
        if (copied.contains(tail))
            continue;
        const QString image = localPathOfTail(tail);
        // Only images of the product itself are copied; anything else keeps its address.
        if (!isInsideFolder(image, productFolder))
            continue;
        if (!QDir(productFolder).relativeFilePath(image).contains(QLatin1String("images")))
            continue;

        const QString target = QStringLiteral("%1/%2").arg(m_printFolder, QFileInfo(image).fileName());
        if (QFileInfo::exists(target) && !QFile::remove(target))
            qCWarning(lcPrint) << "Failed to remove old image!";
        // A plain copy keeps every format a browser shows (SVG, animated GIF) unchanged.
        if (!QFile::copy(image, target))
            qCWarning(lcPrint) << "Failed to write Image!" << target;
        document.replace(tail, urlTail(target));
        copied.insert(tail);
    }
    return document;
}

void PrintmanagerBase::print(QString htmlString, QString duaId)
{
    const QString productFolder = QDir::cleanPath(m_productFolder(duaId));
    QDir().mkpath(m_printFolder);

    QString document = copyImages(makeSourcesAbsolute(htmlString, productFolder), productFolder);
    document = QStringLiteral("<body onload=\"window.print()\">") + document + QStringLiteral("</body>");
    document = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\">")
        + document + QStringLiteral("</head></html>");

    const QString path = printFilePath();
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qCWarning(lcPrint) << "Failed to remove file" << path;

    QFile file(path);
    // Opening the previous print file instead would print the wrong document.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcPrint) << "Failed to write content to html file!" << path << file.errorString();
        emit printFailed(duaId);
        return;
    }
    const QByteArray content = document.toUtf8();
    if (file.write(content) != content.size() || !file.flush()) {
        qCWarning(lcPrint) << "Failed to write content to html file!" << path << file.errorString();
        emit printFailed(duaId);
        return;
    }
    file.close();

    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        emit printSuccess(duaId);
    } else {
        qCWarning(lcPrint) << "Could not open File" << path;
        emit printFailed(duaId);
    }
}

} // namespace Printmanager
