#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <QQuickWebEngineProfile>

namespace VelmoApp {

class ProductRequestInterceptor;
class ProductSchemeHandler;

// The native side of a product page: the one script that goes into every document of
// a product, the line that hands over an access token, the browser profile of the
// signed-in user, and which addresses belong to the product.
class ProductPageHost : public QObject
{
    Q_OBJECT
    // The product of the page.
    Q_PROPERTY(QString duaId READ duaId WRITE setDuaId NOTIFY duaIdChanged)
    // The signed-in user whose web storage the page uses, and their customer number (the
    // user part of older storage keys).
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(QString customerNumber READ customerNumber WRITE setCustomerNumber NOTIFY customerNumberChanged)
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile NOTIFY userIdChanged)
    // Notes of the user kept by an older version in the storage that all products shared,
    // not yet moved in this run.
    Q_PROPERTY(bool legacyNotesPending READ legacyNotesPending NOTIFY legacyNotesPendingChanged)
    Q_PROPERTY(QQuickWebEngineProfile *legacyProfile READ legacyProfile CONSTANT)
    Q_PROPERTY(QString legacyAddress READ legacyAddress CONSTANT)

public:
    explicit ProductPageHost(QObject *parent = nullptr);

    // The product pages' profile of the user userId: their own web storage in the data
    // folder, under a name derived from the id, kept across restarts and sign-outs. The
    // product documents come from the program's scheme; file addresses and the local
    // network are closed to them. Without a user: a profile that keeps nothing.
    static QQuickWebEngineProfile *profileFor(const QString &userId);
    // The folder name of a user's storage: derived from the id, not the id itself.
    static QString storageName(const QString &userId);
    static ProductRequestInterceptor *interceptor();
    static ProductSchemeHandler *schemeHandler();

    QString duaId() const { return m_duaId; }
    void setDuaId(const QString &duaId);
    QString userId() const { return m_userId; }
    void setUserId(const QString &userId);
    QString customerNumber() const { return m_customerNumber; }
    void setCustomerNumber(const QString &customerNumber);
    QQuickWebEngineProfile *profile() const { return profileFor(m_userId); }

    bool legacyNotesPending() const;
    // The shared storage of older versions (its local storage belongs to file addresses).
    static QQuickWebEngineProfile *legacyProfile();
    static QString legacyStoragePath();
    // A file address for a document of the old storage's origin (nothing is read from it).
    static QString legacyAddress();

    // What of the old storage's entries ([[key, value], ...] as JSON text) belongs to this
    // page's user: one element per product, {duaId, address, entries: [[key, value], ...]},
    // the address a document of the product's origin may have.
    Q_INVOKABLE QVariantList notesToMove(const QString &entriesJson) const;
    static QVariantList notesToMoveFor(const QJsonArray &entries, const QString &userId, const QString &customerNumber);
    // The move for this user has ended for this run; remaining: the entries the old storage
    // still holds (none: it is removed at the next start).
    Q_INVOKABLE void notesMoved(int remaining);
    // Runs again in this process, as a new start would (tests).
    static void forgetMovedNotes();
    // An old storage that gave up all its entries in an earlier run is removed (once per
    // run, before anything opens it); what the engine kept of the file origin beyond the
    // entries (a product's own databases, which name no product) keeps it.
    static void tidyLegacyStorage();

    // The address of a file of this page's product.
    Q_INVOKABLE QString productUrl(const QString &path) const;
    // Whether url is an address of the product duaId.
    Q_INVOKABLE bool isProductAddress(const QString &duaId, const QString &url) const;
    // The file inside the product's folder that url (a product address, or a file address)
    // stands for, as a file address; empty when there is none or it lies outside.
    Q_INVOKABLE QString localFileAddress(const QString &duaId, const QString &url) const;
    // The product address of a file address inside the product's folder; empty for any
    // other.
    Q_INVOKABLE QString productAddressOfFile(const QString &duaId, const QString &fileAddress) const;

    // The runtime, the channel client, fetch() of the product's own files, the settings and
    // the channel hand-over, in this order, as one script (separate scripts at the same
    // point run in no fixed order).
    // It runs only in documents of the product serviceId; any other document loses the
    // channel transport before its own scripts run.
    // archives: any list (the product manager's list of numbers, a JavaScript array).
    Q_INVOKABLE QString userScript(const QVariant &archives, const QString &customerNumber, bool isTeacher,
                                   const QString &userNumber, const QString &shareUrl,
                                   const QString &serviceId) const;

    // The line that passes an access token and its status to the product's runtime; it
    // does nothing in a document that is not one of this page's product.
    Q_INVOKABLE QString accessTokenScript(const QString &token, const QString &status) const;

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
    // The script that runs body in the documents of the product duaId only, and takes the
    // channel transport from every other document.
    static QString productDocumentOnly(const QString &duaId, const QString &body);

signals:
    void duaIdChanged();
    void userIdChanged();
    void customerNumberChanged();
    void legacyNotesPendingChanged();

private:
    QString m_duaId;
    QString m_userId;
    QString m_customerNumber;
};

} // namespace VelmoApp
