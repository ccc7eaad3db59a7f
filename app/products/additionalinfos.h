/*
 * Declares the QML view of a product's packages. AdditionalInfos is a thin read-only wrapper over
 * one AdditionalInfo record, and AdditionalInfosModel lists one wrapper per package of a DuaData
 * provider. Every property reads straight from the record, so the NOTIFY signals are only what
 * tells QML to re-read. Record fields are announced together by dataChanged, while the download,
 * extract and progress state each have their own signal.
 */
#pragma once

#include "additionalinfo.h"

#include "duadata.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

namespace VelmoApp {

class DuaData;

// One package as QML sees it. The record belongs to the product's service record.
class AdditionalInfos : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url NOTIFY dataChanged)
    Q_PROPERTY(QString title READ title NOTIFY dataChanged)
    Q_PROPERTY(QString aid READ aid NOTIFY dataChanged)
    Q_PROPERTY(QString description READ description NOTIFY dataChanged)
    Q_PROPERTY(QString entryPoint READ entryPoint NOTIFY dataChanged)
    Q_PROPERTY(QString updateType READ updateType NOTIFY dataChanged)
    Q_PROPERTY(QString version READ version NOTIFY dataChanged)
    Q_PROPERTY(QString diskVersion READ diskVersion NOTIFY dataChanged)
    Q_PROPERTY(QString hash READ hash NOTIFY dataChanged)
    Q_PROPERTY(QString type READ type NOTIFY dataChanged)
    Q_PROPERTY(QString requiredRuntime READ requiredRuntime NOTIFY dataChanged)
    Q_PROPERTY(QString kind READ kind NOTIFY dataChanged)
    Q_PROPERTY(QString id READ id NOTIFY dataChanged)
    Q_PROPERTY(QDateTime modified READ modified NOTIFY dataChanged)
    Q_PROPERTY(QDateTime lastChange READ lastChange NOTIFY dataChanged)
    Q_PROPERTY(qint64 size READ size NOTIFY dataChanged)
    Q_PROPERTY(qint64 sizeUncompressed READ sizeUncompressed NOTIFY dataChanged)
    Q_PROPERTY(int downloadProgress READ downloadProgress NOTIFY progressChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(bool extracting READ extracting NOTIFY extractingChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY progressChanged)

public:
    // info must be non-null and stay alive as long as this object; only the pointer is kept.
    explicit AdditionalInfos(AdditionalInfo *info, QObject *parent = nullptr);

    AdditionalInfo *info() const { return m_info; }

    QUrl url() const { return m_info->url; }
    QString title() const { return m_info->title; }
    QString aid() const { return m_info->aid; }
    QString description() const { return m_info->description; }
    QString entryPoint() const { return m_info->entryPoint; }
    QString updateType() const { return m_info->updateType; }
    QString version() const { return m_info->version; }
    QString diskVersion() const { return m_info->diskVersion; }
    QString hash() const { return m_info->hash; }
    QString type() const { return m_info->type; }
    QString requiredRuntime() const { return m_info->requiredRuntime; }
    QString kind() const { return m_info->kind; }
    QString id() const { return m_info->id; }
    QDateTime modified() const { return m_info->modified; }
    QDateTime lastChange() const { return m_info->lastChange; }
    qint64 size() const { return m_info->size; }
    qint64 sizeUncompressed() const { return m_info->sizeUncompressed; }
    int downloadProgress() const { return m_info->downloadProgress; }
    bool downloading() const { return m_info->downloading; }
    bool extracting() const { return m_info->extracting; }
    // Notified by progressChanged, which the model also emits when the provider's paused state
    // changes.
    bool paused() const { return m_info->paused; }

    // Emits wantsToDownload and nothing else; the listener decides what to fetch.
    Q_INVOKABLE void download();

signals:
    void dataChanged();
    void downloadingChanged();
    void extractingChanged();
    void progressChanged();
    void wantsToAbortDownload();
    void wantsToDownload();

private:
    // A borrowed pointer that this object never deletes.
    AdditionalInfo *m_info;
};

// The packages of one product, in the service record's order.
class AdditionalInfosModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(VelmoApp::AdditionalInfos *first READ first NOTIFY dataChanged)
    Q_PROPERTY(VelmoApp::AdditionalInfos *last READ last NOTIFY dataChanged)
    Q_PROPERTY(VelmoApp::DuaData *dataProvider READ dataProvider WRITE setDataProvider NOTIFY dataProviderChanged)

public:
    // Plain numbers from 0: QML code uses them as they are.
    enum AdditionalInfoRoles {
        UrlRole = 0,
        AidRole,
        PrerequestAidRole,
        DescriptionRole,
        TitleRole,
        UpdateTypeRole,
        VersionRole,
        HashRole,
        TypeRole,
        KindRole,
        RequiredRuntimeRole,
        ModifiedRole,
        LastChangeRole,
        SizeRole,
        SizeUncompressedRole,
        DownloadingRole,
        ExtractingRole,
        SavedToDiskRole,
        // Gives the AdditionalInfos wrapper rather than a single field.
        InfosRole
    };
    // Makes the role names known to the meta-object system, so they can be read and printed by
    // name.
    Q_ENUM(AdditionalInfoRoles)

    explicit AdditionalInfosModel(DuaData *dataProvider = nullptr, QObject *parent = nullptr);

    // Rows exist only at the root; roleNames gives the QML names of the roles.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Equals rowCount(); countChanged notifies it after every rebuild.
    int count() const { return m_entries.size(); }
    // Reads null once the provider has been destroyed, through the QPointer.
    DuaData *dataProvider() const { return m_dataProvider; }
    void setDataProvider(DuaData *dataProvider);

    // Returns null for any index outside 0..count-1; the index is a plain row number.
    Q_INVOKABLE VelmoApp::AdditionalInfos *at(int proxyIndex) const;
    // Returns null for an invalid index, otherwise the same as at(row).
    Q_INVOKABLE VelmoApp::AdditionalInfos *at(const QModelIndex &proxyIndex) const;
    // Returns null when the list is empty; re-read on dataChanged.
    Q_INVOKABLE VelmoApp::AdditionalInfos *first() const;
    Q_INVOKABLE VelmoApp::AdditionalInfos *last() const;

signals:
    // Emitted after each rebuild so that the first and last properties are re-read.
    void dataChanged();
    void countChanged();
    void dataProviderChanged();

private:
    // Resets the model from the provider's current packages, replacing every wrapper.
    void rebuild();
    // Does nothing without a provider; otherwise hooks up the relays and the destruction handler.
    void connectProvider();

    // Owned by the model through QObject parenting and deleted on the next rebuild.
    QList<AdditionalInfos *> m_entries;
    // A guarded pointer, so a destroyed provider is seen as null rather than dangling.
    QPointer<DuaData> m_dataProvider;
};

} // namespace VelmoApp
