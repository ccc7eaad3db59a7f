#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <QQuickWebEngineProfile>

namespace VelmoApp {

// The native side of a product page: the one script that goes into every document of
// a product, the line that hands over an access token, the browser profile the pages
// share, and which local files a product may hand to the system.
class ProductPageHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)

public:
    explicit ProductPageHost(QObject *parent = nullptr);

    // One persistent profile for all product pages of the process, in the user's data
    // folder: the products' local storage survives restarts and sign-outs.
    static QQuickWebEngineProfile *profile();

    // The runtime, the channel client, the settings and the channel hand-over, in this
    // order, as one script (separate scripts at the same point run in no fixed order).
    // archives: any list (the product manager's list of numbers, a JavaScript array).
    Q_INVOKABLE QString userScript(const QVariant &archives, const QString &customerNumber, bool isTeacher,
                                   const QString &userNumber, const QString &shareUrl,
                                   const QString &serviceId) const;

    // The line that passes an access token and its status to the product's runtime.
    Q_INVOKABLE QString accessTokenScript(const QString &token, const QString &status) const;

    // True when url is a local file that, after symbolic links, lies inside the
    // folder of the product duaId.
    Q_INVOKABLE bool isProductFile(const QString &duaId, const QString &url) const;

    // text as a JavaScript string literal that nothing in text can end.
    static QString jsString(const QString &text);

    static QString settingsScript(const QVariant &archives, const QString &customerNumber, bool isTeacher,
                                  const QString &userNumber, const QString &shareUrl, const QString &serviceId);
    static QString handOverScript();
};

} // namespace VelmoApp
