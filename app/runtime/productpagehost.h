#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <QQuickWebEngineProfile>

namespace VelmoApp {

class ProductRequestInterceptor;

// The native side of a product page: the one script that goes into every document of
// a product, the line that hands over an access token, the browser profile the pages
// share, and which local files a product may reach or hand to the system.
class ProductPageHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
    // The product of the page: while the host lives, the page may load its files.
    Q_PROPERTY(QString duaId READ duaId WRITE setDuaId NOTIFY duaIdChanged)

public:
    explicit ProductPageHost(QObject *parent = nullptr);
    ~ProductPageHost() override;

    // One persistent profile for all product pages of the process, in the user's data
    // folder: the products' local storage survives restarts and sign-outs. Its
    // interceptor keeps each page's local files inside its own product.
    static QQuickWebEngineProfile *profile();
    static ProductRequestInterceptor *interceptor();

    QString duaId() const { return m_duaId; }
    void setDuaId(const QString &duaId);

    // The runtime, the channel client, the settings and the channel hand-over, in this
    // order, as one script (separate scripts at the same point run in no fixed order).
    // It runs only in documents of the product serviceId; any other document loses the
    // channel transport before its own scripts run.
    // archives: any list (the product manager's list of numbers, a JavaScript array).
    Q_INVOKABLE QString userScript(const QVariant &archives, const QString &customerNumber, bool isTeacher,
                                   const QString &userNumber, const QString &shareUrl,
                                   const QString &serviceId) const;

    // The line that passes an access token and its status to the product's runtime; it
    // does nothing in a document that is not a local file (the page's files are its
    // product's only).
    Q_INVOKABLE QString accessTokenScript(const QString &token, const QString &status) const;

    // True when url is a local file that, after symbolic links, lies inside the
    // folder of the product duaId.
    Q_INVOKABLE bool isProductFile(const QString &duaId, const QString &url) const;

    // What the page shows of an address outside the product: its host, or for an
    // address without one the address without query and fragment.
    Q_INVOKABLE QString displayAddress(const QString &url) const;

    // The offset (-1 for the entry just before) of the latest entry of a view's back
    // history (its navigationHistory.backItems) that is a document of the product duaId;
    // 0 when there is none.
    Q_INVOKABLE int productBackOffset(QObject *backItems, const QString &duaId) const;

    // text as a JavaScript string literal that nothing in text can end.
    static QString jsString(const QString &text);

    static QString settingsScript(const QVariant &archives, const QString &customerNumber, bool isTeacher,
                                  const QString &userNumber, const QString &shareUrl, const QString &serviceId);
    static QString handOverScript();
    // The script that runs body in documents inside folder only, and takes the channel
    // transport from every other document.
    static QString productDocumentOnly(const QString &folder, const QString &body);

signals:
    void duaIdChanged();

private:
    QString m_duaId;
};

} // namespace VelmoApp
