#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;

namespace VelmoApp {

class DuaData;
struct AdditionalInfo;

// Downloads and unpacks the packages of one product.
//
// UNFINISHED: only the interface the product object calls is here. Until the package
// download and extraction are built, download() refuses every package (the package's
// downloading flag is cleared and failed() is emitted), so nothing is ever reported as
// installed.
class DuaDownloadManager : public QObject
{
    Q_OBJECT

public:
    DuaDownloadManager(QNetworkAccessManager *network, const QString &token, DuaData *owner);
    ~DuaDownloadManager() override;

    void download(AdditionalInfo *package);
    void abortDownloads();
    void failDownloads();

signals:
    void progressChanged();
    void finished();
    void failed();
    void error(int source, int error, int code);

private:
    DuaData *m_owner = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QString m_tokenText;
};

} // namespace VelmoApp
