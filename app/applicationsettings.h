#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <QVariantHash>

// The fixed configuration of the program: server addresses (deployment settings),
// colours, user agent and platform switches.
class ApplicationSettingsBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor bodyColor READ bodyColor CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor textColor READ textColor CONSTANT)
    Q_PROPERTY(QColor accentColor READ accentColor CONSTANT)
    Q_PROPERTY(QColor buttonColor READ buttonColor CONSTANT)
    Q_PROPERTY(QColor toolbarColor READ toolbarColor CONSTANT)
    Q_PROPERTY(QString assetsPath READ assetsPath CONSTANT)
    Q_PROPERTY(bool debugEnabled READ debugEnabled CONSTANT)
    Q_PROPERTY(bool isMobile READ isMobile CONSTANT)
    Q_PROPERTY(bool isDesktop READ isDesktop CONSTANT)
    Q_PROPERTY(bool useWebview READ useWebview CONSTANT)
    Q_PROPERTY(bool useWebengine READ useWebengine CONSTANT)

public:
    explicit ApplicationSettingsBase(QObject *parent = nullptr);

    QColor bodyColor() const { return m_bodyColor; }
    QColor blue() const { return m_blue; }
    QColor orange() const { return m_orange; }
    QColor textColor() const { return m_textColor; }
    QColor accentColor() const { return m_accentColor; }
    QColor buttonColor() const { return m_buttonColor; }
    QColor toolbarColor() const { return m_toolbarColor; }
    QString assetsPath() const { return m_assetsPath; }
    // Only a development build made with the developer-aids option shows them.
    bool debugEnabled() const;
    bool isMobile() const { return false; }
    bool isDesktop() const { return true; }
    bool useWebview() const { return false; }
    bool useWebengine() const { return true; }

    QString userAgent() const { return m_userAgent; }

    Q_INVOKABLE QUrl getDuaPath(const QString &duaId) const;
    Q_INVOKABLE QString getApi(const QString &key) const;
    Q_INVOKABLE QUrl ssoUrl() const;
    Q_INVOKABLE QUrl keycloakUrl() const;
    Q_INVOKABLE QUrl bridgeUrl() const;
    Q_INVOKABLE QUrl holdingsUrl() const;
    Q_INVOKABLE QString productUrl() const;
    Q_INVOKABLE QString serviceUrl() const;
    Q_INVOKABLE QUrl annotationUrl() const;
    Q_INVOKABLE QUrl getImagePath(const QString &image) const;
    Q_INVOKABLE QUrl getAbsolutPath() const;

    // Any entry of the settings table (the deployment extras included).
    QVariant setting(const QString &key) const { return m_settings.value(key); }

protected:
    QVariantHash m_settings;
    QColor m_bodyColor;
    QColor m_blue;
    QColor m_orange;
    QColor m_textColor;
    QColor m_accentColor;
    QColor m_buttonColor;
    QColor m_toolbarColor;
    QString m_assetsPath;
    QString m_userAgent;

private:
    QUrl urlEntry(const QString &key) const;
};

class ApplicationSettings : public ApplicationSettingsBase
{
    Q_OBJECT
public:
    // deploymentFile: the deployment settings to read; empty means "deployment.json"
    // beside the executable.
    explicit ApplicationSettings(const QString &deploymentFile = QString(), QObject *parent = nullptr);
    ~ApplicationSettings() override;

    static ApplicationSettings *instance();

    Q_INVOKABLE QString windowsWebengineUrlRequest(const QString &url);
    Q_INVOKABLE QString externalPath(const QString &path);
    Q_INVOKABLE QString copyFromAssets(const QString &path);
    Q_INVOKABLE void clearCookies(QObject *profile);

    static QString dataPath(const QString &file = QString());
    static QString cachePath(const QString &file = QString());
    static QString tempPath(const QString &file = QString());
    static QString duaPath(const QString &duaId);
    static QString externalDirectory();
    static QString externalFileName(const QString &url);
    static QString defaultDeploymentFile();

    // Creates the storage folders and empties the external directory; once per start.
    static void prepareStorage();
    // Creates path closed to everyone but its owner, or closes an existing one.
    static void prepareOwnerOnlyFolder(const QString &path);

    static QJsonArray readJsonArrayFile(const QString &path);
    static QJsonObject readJsonObjectFile(const QString &path, bool encrypted = false);
    static bool writeDataFile(const QString &path, const QByteArray &data);
    // Encrypted writes of one file keep their order: the encryption processes events, and
    // a write that a later write (or removeJsonFile) overtook meanwhile is dropped. A
    // failed encryption writes nothing and keeps the old file. An encrypted file is
    // readable by its owner only.
    static bool writeJsonFile(const QString &path, const QJsonObject &object, bool encrypted = false);
    // Removes a stored file; encrypted writes of it still under way are dropped.
    static bool removeJsonFile(const QString &path);

    // Whether credentials may travel to `url` at all: https, or http to a loopback host.
    static bool isTrustedTransport(const QUrl &url);

    // The deployment keys a deployment settings file may set.
    static const QStringList &deploymentKeys();

private:
    void loadDeploymentSettings(const QString &file);
    // ownerOnly: the file is readable and writable by its owner only.
    static bool writeHexFile(const QString &path, const QByteArray &data, bool ownerOnly);
};
