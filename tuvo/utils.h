/*
 * Declares the Utils helper object whose invokable methods QML calls, and the ImageInfo value type
 * it returns. ImageInfo is a gadget, so QML reads its size, format and supported fields as
 * properties of a plain value. Default arguments give QML callers '?' as the replacement
 * character, 40 as the maximum length and '_' for spaces.
 */
#pragma once

#include <QJSValue>
#include <QJsonObject>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

class QQuickItem;

namespace Tuvo {

// What can be learned about an image file without decoding it.
class ImageInfo
{
    // A gadget rather than a QObject: it is copied by value, and its properties are exposed
    // straight from the members.
    Q_GADGET
    Q_PROPERTY(QSize size MEMBER size)
    Q_PROPERTY(QString format MEMBER format)
    Q_PROPERTY(bool supported MEMBER supported)
public:
    QSize size;
    QString format;
    // Stays false unless imageInfo detects a format that the installed plugins can read.
    bool supported = false;
};

// Text and value helpers for QML (the singleton `Utils`).
class Utils : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE QString fixAmpersand(QString text) const;
    Q_INVOKABLE QString stripTags(QString text) const;
    Q_INVOKABLE QString decodeHtmlEntities(QString text) const;
    Q_INVOKABLE QString fixHtmlEntities(QString text) const;
    Q_INVOKABLE QVariantList urlQueryToArray(QString urlString) const;
    Q_INVOKABLE QJsonObject urlQueryToObject(QString urlString) const;
    Q_INVOKABLE QString replaceUtf16Characters(QString text, QString replacement = QStringLiteral("?")) const;
    // The default cut is 40 UTF-16 units. Pass a negative length for no limit.
    Q_INVOKABLE QString maxLength(QString text, int length = 40) const;
    Q_INVOKABLE QString replaceSpecialCharacters(QString text) const;
    Q_INVOKABLE QString convertToUtf8(QString text, QString replacement = QStringLiteral("?")) const;
    Q_INVOKABLE QJsonObject convertToUtf8(QJsonObject object, QString replacement = QStringLiteral("?")) const;
    Q_INVOKABLE QString replaceWhitespaces(QString text, QString replacement = QStringLiteral("_")) const;
    Q_INVOKABLE QString upperFirst(QString text) const;
    Q_INVOKABLE QString formatDuration(quint64 duration) const;
    // A script value, so an empty script array still counts as an array.
    Q_INVOKABLE bool isArray(QJSValue value) const;
    Q_INVOKABLE bool isEmptyObject(QVariantMap map) const;
    Q_INVOKABLE bool isColor(QVariant value) const;
    Q_INVOKABLE int containerIdFromUrl(QUrl url) const;
    Q_INVOKABLE double bound(double min, double value, double max) const;
    Q_INVOKABLE QString clipboardText() const;
    // Not const, because it changes the application-wide clipboard.
    Q_INVOKABLE void setClipboardText(QString text);
    Q_INVOKABLE QVariantList objectValues(QVariantMap map) const;
    Q_INVOKABLE void stackBefore(QQuickItem *item, QQuickItem *before);
    Q_INVOKABLE void stackAfter(QQuickItem *item, QQuickItem *after);
    Q_INVOKABLE Tuvo::ImageInfo imageInfo(QUrl url) const;
};

} // namespace Tuvo

// Lets ImageInfo be wrapped in a QVariant, so it can be returned from an invokable to QML.
Q_DECLARE_METATYPE(Tuvo::ImageInfo)
