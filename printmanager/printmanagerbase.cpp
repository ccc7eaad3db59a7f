#include "printmanagerbase.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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

// An attribute value as a browser reads it: character references decoded, and the
// blanks and control characters that a browser skips in an address dropped.
QString addressText(const QString &value)
{
    static const QRegularExpression reference(QStringLiteral("&(#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);?"));
    static const QHash<QString, QChar> named{{QStringLiteral("colon"), QLatin1Char(':')},
                                             {QStringLiteral("tab"), QLatin1Char('\t')},
                                             {QStringLiteral("newline"), QLatin1Char('\n')},
                                             {QStringLiteral("lpar"), QLatin1Char('(')},
                                             {QStringLiteral("rpar"), QLatin1Char(')')},
                                             {QStringLiteral("amp"), QLatin1Char('&')}};
    QString decoded;
    int pos = 0;
    auto it = reference.globalMatch(value);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        decoded += value.midRef(pos, match.capturedStart() - pos);
        const QString body = match.captured(1);
        bool ok = false;
        uint code = 0;
        if (body.startsWith(QLatin1String("#x"), Qt::CaseInsensitive))
            code = body.midRef(2).toUInt(&ok, 16);
        else if (body.startsWith(QLatin1Char('#')))
            code = body.midRef(1).toUInt(&ok, 10);
        if (ok && code > 0 && code < 0x110000)
            decoded += QString::fromUcs4(&code, 1);
        else
            decoded += named.value(body.toLower(), QChar(0xfffd));
        pos = match.capturedEnd();
    }
    decoded += value.midRef(pos);
    QString compact;
    for (const QChar c : qAsConst(decoded)) {
        if (c.unicode() > 0x20)
            compact += c.toLower();
    }
    return compact;
}

bool isScriptAddress(const QString &value)
{
    const QString address = addressText(value);
    return address.startsWith(QLatin1String("javascript:")) || address.startsWith(QLatin1String("vbscript:"));
}

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char('_');
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f');
}

} // namespace

PrintmanagerBase::PrintmanagerBase(ProductFolder productFolder, const QString &printFolder, QObject *parent)
    : PrintmanagerBase(std::move(productFolder), ProductFile(), printFolder, parent)
{
}

PrintmanagerBase::PrintmanagerBase(ProductFolder productFolder, ProductFile productFile, const QString &printFolder,
                                   QObject *parent)
    : QObject(parent)
    , m_productFolder(std::move(productFolder))
    , m_productFile(std::move(productFile))
    , m_printFolder(printFolder)
{
}

QString PrintmanagerBase::withoutScripts(const QString &html)
{
    // Elements dropped with everything inside them (where they have an end tag).
    static const QStringList dropped{QStringLiteral("script"), QStringLiteral("iframe"), QStringLiteral("frame"),
                                     QStringLiteral("frameset"), QStringLiteral("object"), QStringLiteral("embed"),
                                     QStringLiteral("applet")};
    const int size = html.size();
    QString out;
    out.reserve(size);
    int pos = 0;
    while (pos < size) {
        const int open = html.indexOf(QLatin1Char('<'), pos);
        if (open < 0) {
            out += html.midRef(pos);
            break;
        }
        out += html.midRef(pos, open - pos);
        if (html.midRef(open, 4) == QLatin1String("<!--")) {
            const int end = html.indexOf(QLatin1String("-->"), open + 4);
            pos = end < 0 ? size : end + 3;
            out += html.midRef(open, pos - open);
            continue;
        }
        int at = open + 1;
        const bool closing = at < size && html.at(at) == QLatin1Char('/');
        if (closing)
            ++at;
        const int nameStart = at;
        while (at < size && isNameCharacter(html.at(at)))
            ++at;
        if (at == nameStart || !html.at(nameStart).isLetter()) {
            // Not a tag ("<!DOCTYPE", "<?xml", a lone "<"): a declaration is kept whole.
            if (at < size && !closing && (html.at(at) == QLatin1Char('!') || html.at(at) == QLatin1Char('?'))) {
                const int end = html.indexOf(QLatin1Char('>'), at);
                pos = end < 0 ? size : end + 1;
                out += html.midRef(open, pos - open);
            } else {
                out += QLatin1Char('<');
                pos = open + 1;
            }
            continue;
        }
        const QString name = html.mid(nameStart, at - nameStart);
        // The attributes, each kept as written unless it would run something.
        QString attributes;
        bool selfClosing = false;
        while (at < size && html.at(at) != QLatin1Char('>')) {
            if (isBlank(html.at(at))) {
                ++at;
                continue;
            }
            if (html.at(at) == QLatin1Char('/')) {
                selfClosing = true;
                ++at;
                continue;
            }
            selfClosing = false;
            const int attributeStart = at;
            while (at < size && !isBlank(html.at(at)) && html.at(at) != QLatin1Char('>') && html.at(at) != QLatin1Char('/')
                   && html.at(at) != QLatin1Char('=')) {
                ++at;
            }
            const QString attributeName = html.mid(attributeStart, at - attributeStart);
            if (attributeName.isEmpty()) {
                ++at; // a stray "=" or quote
                continue;
            }
            int valueEnd = at;
            QString value;
            int probe = at;
            while (probe < size && isBlank(html.at(probe)))
                ++probe;
            if (probe < size && html.at(probe) == QLatin1Char('=')) {
                ++probe;
                while (probe < size && isBlank(html.at(probe)))
                    ++probe;
                if (probe < size && (html.at(probe) == QLatin1Char('"') || html.at(probe) == QLatin1Char('\''))) {
                    const QChar quote = html.at(probe);
                    const int close = html.indexOf(quote, probe + 1);
                    value = html.mid(probe + 1, (close < 0 ? size : close) - probe - 1);
                    valueEnd = close < 0 ? size : close + 1;
                } else {
                    int end = probe;
                    while (end < size && !isBlank(html.at(end)) && html.at(end) != QLatin1Char('>'))
                        ++end;
                    value = html.mid(probe, end - probe);
                    valueEnd = end;
                }
            }
            const QString raw = html.mid(attributeStart, valueEnd - attributeStart);
            at = valueEnd;
            const QString lower = attributeName.toLower();
            if (lower.startsWith(QLatin1String("on")) || lower == QLatin1String("srcdoc") || isScriptAddress(value))
                continue;
            attributes += QLatin1Char(' ') + raw;
            // A value whose quote never closed ends the document; close it again.
            if (valueEnd == size && raw.count(QLatin1Char('"')) % 2 == 1)
                attributes += QLatin1Char('"');
            else if (valueEnd == size && raw.count(QLatin1Char('\'')) % 2 == 1)
                attributes += QLatin1Char('\'');
        }
        pos = at < size ? at + 1 : size;
        const QString lowerName = name.toLower();
        if (dropped.contains(lowerName)) {
            if (!closing && !selfClosing) {
                // Everything up to the element's own end tag goes with it.
                static const QRegularExpression blankOrEnd(QStringLiteral("[\\s/>]"));
                int search = pos;
                while (true) {
                    const int end = html.indexOf(QStringLiteral("</") + lowerName, search, Qt::CaseInsensitive);
                    if (end < 0) {
                        // Without one, only the tag itself goes (a void element like embed).
                        break;
                    }
                    const int after = end + 2 + lowerName.size();
                    if (after >= size || blankOrEnd.match(html.mid(after, 1)).hasMatch()) {
                        const int close = html.indexOf(QLatin1Char('>'), after);
                        pos = close < 0 ? size : close + 1;
                        break;
                    }
                    search = after;
                }
            }
            continue;
        }
        out += QLatin1Char('<') + (closing ? QStringLiteral("/") : QString()) + name + attributes
            + (selfClosing ? QStringLiteral("/") : QString()) + QLatin1Char('>');
    }
    return out;
}

// Relative sources get the product folder in front. A source that is already a local
// file address is brought into the same form (so its image is copied like the others);
// an address of the product's pages becomes the file it names; other absolute addresses
// (web, data) stay as they are.
QString PrintmanagerBase::makeSourcesAbsolute(const QString &html, const QString &duaId,
                                              const QString &productFolder) const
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
        // The file the product's pages would get for this source, found as the pages'
        // files are found (the path only, never what follows it).
        const QString file = m_productFile ? m_productFile(duaId, value.toString()) : QString();
        if (!file.isEmpty()) {
            result += localPrefix + urlTail(file);
            pos = valueEnd;
            continue;
        }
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

    // The print file opens in the system's program for HTML files, outside any sandbox:
    // nothing of the product's own runs there, only the print request.
    QString document = copyImages(makeSourcesAbsolute(withoutScripts(htmlString), duaId, productFolder), productFolder);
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
