/*
 * Declares the QML-facing object for one product: each property has a getter, and the properties
 * share a few notify signals grouped by record (holding, product, service, user), named like
 * DuaData's signals, plus one signal per runtime flag. The product's data is reached through a
 * QPointer, so the object can outlive the DuaData it shows. The flip state and the package model
 * pointer are the only state kept here beyond that pointer. fromDate and storable are plain C++
 * getters, not properties, and the Q_INVOKABLE methods are what QML may call on a card.
 */
#pragma once

#include "duadata.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

namespace VelmoApp {

// Only declared: the class holds nothing but a pointer to one, so the full type is not needed
// here.
class AdditionalInfosModel;


// A product as QML sees it: a thin facade over one DuaData plus the card's flip state
// and the list of the product's packages.
class Dua : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(DuaStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString statusToText READ statusToText NOTIFY statusChanged)
    Q_PROPERTY(bool placeholder READ placeholder NOTIFY holdingInfoChanged)
    Q_PROPERTY(bool isDemo READ isDemo NOTIFY holdingInfoChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(bool extracting READ extracting NOTIFY extractingChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    Q_PROPERTY(bool stalled READ stalled NOTIFY stalledChanged)
    Q_PROPERTY(int downloadProgress READ downloadProgress NOTIFY progressChanged)
    Q_PROPERTY(bool recentlyDownloaded READ recentlyDownloaded NOTIFY recentlyDownloadedChanged)
    Q_PROPERTY(bool flipped READ flipped NOTIFY flippedChanged)
    Q_PROPERTY(QString bookshelfId READ bookshelfId NOTIFY holdingInfoChanged)
    Q_PROPERTY(QString customerId READ customerId NOTIFY holdingInfoChanged)
    Q_PROPERTY(QString dienstId READ dienstId NOTIFY holdingInfoChanged)
    Q_PROPERTY(QString statusId READ statusId NOTIFY holdingInfoChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY holdingInfoChanged)
    Q_PROPERTY(QString productLink READ productLink NOTIFY holdingInfoChanged)
    Q_PROPERTY(QUrl coverUrl READ coverUrl NOTIFY productInfoChanged)
    Q_PROPERTY(QString titel READ titel NOTIFY productInfoChanged)
    Q_PROPERTY(QString productNumber READ productNumber NOTIFY holdingInfoChanged)
    Q_PROPERTY(QString bestandteil READ bestandteil NOTIFY productInfoChanged)
    Q_PROPERTY(QString klassenstufe READ klassenstufe NOTIFY productInfoChanged)
    Q_PROPERTY(QString dienstArtValue READ dienstArtValue NOTIFY productInfoChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY productInfoChanged)
    Q_PROPERTY(QString productNumberAlternative READ productNumberAlternative NOTIFY productInfoChanged)
    Q_PROPERTY(QDateTime publishTimeIst READ publishTimeIst NOTIFY productInfoChanged)
    Q_PROPERTY(QDateTime publishTimeSoll READ publishTimeSoll NOTIFY productInfoChanged)
    Q_PROPERTY(QStringList dienstList READ dienstList NOTIFY productInfoChanged)
    Q_PROPERTY(QStringList dienstVonList READ dienstVonList NOTIFY productInfoChanged)
    Q_PROPERTY(double price READ price NOTIFY productInfoChanged)
    Q_PROPERTY(bool gratis READ gratis NOTIFY productInfoChanged)
    Q_PROPERTY(QAbstractListModel *additionalInfo READ additionalInfo NOTIFY serviceInfoChanged)
    Q_PROPERTY(QAbstractListModel *additionalInfos READ additionalInfos NOTIFY serviceInfoChanged)
    Q_PROPERTY(QString description READ description NOTIFY serviceInfoChanged)
    Q_PROPERTY(QString versions READ versions NOTIFY serviceInfoChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY serviceInfoChanged)
    Q_PROPERTY(QString entrypoint READ entrypoint NOTIFY serviceInfoChanged)
    Q_PROPERTY(QDateTime lastClicked READ lastClicked NOTIFY userInfoChanged)
    Q_PROPERTY(QDateTime timestamp READ timestamp NOTIFY userInfoChanged)
    Q_PROPERTY(bool favorite READ favorite NOTIFY userInfoChanged)
    Q_PROPERTY(int clicks READ clicks NOTIFY userInfoChanged)

public:
    // Keep these numbers equal to DuaData::Status: DuaData holds the status as a plain int, and
    // that int is what the status file stores, so renumbering one side alone mixes up installed
    // states.
    enum DuaStatus { NoPackage = 0, MainPackage = 1, CompletePackage = 2 };
    // Registers the names with the meta-object system, so QML can compare status against
    // NoPackage, MainPackage and CompletePackage instead of raw numbers.
    Q_ENUM(DuaStatus)

    explicit Dua(QObject *parent = nullptr);
    Dua(DuaData *data, QObject *parent);
    ~Dua() override;

    // Null once the DuaData has been deleted, because m_data is a QPointer; callers must check
    // before use.
    DuaData *data() const { return m_data; }
    void setData(DuaData *data);

    bool ready() const;
    DuaStatus status() const;
    QString statusToText() const;
    // Takes a plain int, so a DuaData status, which is stored as int, can be turned into text
    // without a Dua object.
    static QString statusToText(int status);
    bool placeholder() const;
    bool isDemo() const;
    bool downloading() const;
    bool extracting() const;
    bool paused() const;
    bool stalled() const;
    int downloadProgress() const;
    bool recentlyDownloaded() const;
    // Kept in this object rather than in DuaData, so the flip belongs to this card only and is not
    // part of DuaData's stored form.
    bool flipped() const { return m_flipped; }
    QString bookshelfId() const;
    QString customerId() const;
    QString dienstId() const;
    QString statusId() const;
    QString userId() const;
    QString productLink() const;
    QUrl coverUrl() const;
    QString titel() const;
    QString productNumber() const;
    QString bestandteil() const;
    QString klassenstufe() const;
    QString dienstArtValue() const;
    QString subtitle() const;
    QString productNumberAlternative() const;
    QDateTime publishTimeIst() const;
    QDateTime publishTimeSoll() const;
    QStringList dienstList() const;
    QStringList dienstVonList() const;
    double price() const;
    bool gratis() const;
    // Returns the model as its QAbstractListModel base, the type the matching property exposes to
    // QML.
    QAbstractListModel *additionalInfo();
    QAbstractListModel *additionalInfos();
    QString description() const;
    QString versions() const;
    bool updateAvailable() const;
    QString entrypoint() const;
    QDateTime lastClicked() const;
    QDateTime timestamp() const;
    bool favorite() const;
    int clicks() const;

    // Not for QML: the filter orders and accepts by these.
    QDateTime fromDate() const;
    // DuaData's flag of the same name is computed only when the product turns ready, not on every
    // later change.
    bool storable() const;

    Q_INVOKABLE void replaceTrackingJS();
    Q_INVOKABLE void checkUpdateAvailable();
    Q_INVOKABLE void clicked();
    Q_INVOKABLE void download(int packageNumber);
    // The unpacked bytes that a download of these packages (their numbers) would fetch
    // now; packages it would leave alone count nothing.
    Q_INVOKABLE qint64 downloadSize(const QVariantList &packageNumbers);
    Q_INVOKABLE void remove();
    Q_INVOKABLE void abortDownload();
    Q_INVOKABLE void pauseDownload();
    Q_INVOKABLE void resumeDownload();
    // A paused package's archive arrived whole: going on needs no network.
    Q_INVOKABLE bool holdsWholeArchive() const;
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void updatePackages();
    Q_INVOKABLE void logDua();
    Q_INVOKABLE void logDuaJSON();
    Q_INVOKABLE void debugPackageIncrease();
    Q_INVOKABLE void flip();

signals:
    void holdingInfoChanged();
    void productInfoChanged();
    void serviceInfoChanged();
    void userInfoChanged();
    // The only signal here that carries its new value; the others carry none, and QML rereads the
    // properties they notify.
    void readyChanged(bool newReady);
    void downloadingChanged();
    void extractingChanged();
    void pausedChanged();
    void stalledChanged();
    void progressChanged();
    void recentlyDownloadedChanged();
    void statusChanged();
    // The product's content is gone from disk and its status is NoPackage.
    void removed();
    void flippedChanged();
    void downloadFinished();
    void downloadFailed();

private:
    // Private, so QML only ever gets the model through the two additionalInfo properties.
    AdditionalInfosModel *packageModel();
    void announceAll(bool ready);

    // Starts false.
    bool m_flipped = false;
    // Becomes null by itself when the DuaData is destroyed; DuaData::deleteWhenIdle may delete it
    // later than this object expects, so no access may assume it is still there.
    QPointer<DuaData> m_data;
    // Null until set; raw pointer.
    AdditionalInfosModel *m_packages = nullptr;
};

} // namespace VelmoApp
