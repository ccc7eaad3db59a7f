#pragma once

#include <QString>

class TStarterConfig;
class TUpdateForm;

struct TUpdateInfo
{
    QString latest_version;
    QString url;
    QString updatemessage;
};

// Compares the version of an installed program with the one a web server publishes and,
// when the server's is newer, offers the download.
class TUpdateCheck
{
public:
    explicit TUpdateCheck(const TStarterConfig *Config);

    // True when the user chose the download and the download page was opened; false
    // when the caller is to start the command. Throws ELauncherError when the document
    // lacks a member, the browser cannot be started or the dialog background cannot be
    // loaded.
    bool CheckForUpdate(const QString &url, const QString &localfile);

    static QString GetFileVersion(const QString &FileName);
    QString DownloadText(const QString &url);
    bool FetchUpdateInfo(const QString &url, TUpdateInfo &info);
    static bool IsNewer(const QString &localVersion, const QString &latestVersion);
    bool ShowUpdateForm(const QString &message);
    void PrepareForm(TUpdateForm *form, const QString &message);
    static void OpenURL(const QString &url);

private:
    const TStarterConfig *FConfig;
};
