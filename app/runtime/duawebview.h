#pragma once

#include <QList>
#include <QQuickItem>
#include <QString>
#include <QUrl>

namespace VelmoApp {

// A product hosted in a web view that the operating system would draw over the scene,
// with what the product runtime needs (user, service, online state, archive list).
// This build has no native view: the properties keep their values and emit their
// change signals, the operations that would reach the view do nothing, and the signals
// only the view would raise never come.
class DuaWebView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QUrl baseUrl READ baseUrl WRITE setBaseUrl NOTIFY baseUrlChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY canGoForwardChanged)
    Q_PROPERTY(bool online READ online WRITE setOnline NOTIFY onlineChanged)
    Q_PROPERTY(QList<int> applicationList READ applicationList WRITE setApplicationList NOTIFY applicationListChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(QString userNumber READ userNumber WRITE setUserNumber NOTIFY userDataChanged)
    Q_PROPERTY(bool isTeacher READ isTeacher WRITE setIsTeacher NOTIFY userDataChanged)
    Q_PROPERTY(QString shareUrl READ shareUrl WRITE setShareUrl NOTIFY duaIdChanged)
    Q_PROPERTY(QString serviceID READ serviceID WRITE setServiceID NOTIFY duaIdChanged)
    Q_PROPERTY(QString duaId READ duaId WRITE setDuaId NOTIFY duaIdChanged)

public:
    enum Status { None = 0, Ready = 1, Loading = 2, Error = 3 };
    Q_ENUM(Status)

    explicit DuaWebView(QQuickItem *parent = nullptr);

    // The whole runtime script resource as UTF-8 text; empty (with a critical log line
    // naming the file) when it cannot be read.
    static QString readRuntimeText(const QString &fileName);
    QString runtimeText() const { return m_runtimeText; }

    QUrl baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QUrl &baseUrl);
    QUrl url() const { return m_url; }
    QString html() const { return m_html; }
    int progress() const { return m_progress; }
    Status status() const { return m_status; }
    bool online() const { return m_online; }
    QList<int> applicationList() const { return m_applicationList; }
    QString userId() const { return m_userId; }
    QString userNumber() const { return m_userNumber; }
    bool isTeacher() const { return m_isTeacher; }
    QString shareUrl() const { return m_shareUrl; }
    QString serviceID() const { return m_serviceID; }
    QString duaId() const { return m_duaId; }

    // Hands url to the view, then shows the item.
    Q_INVOKABLE void open(const QUrl &url);

signals:
    void progressChanged(int progress);
    void baseUrlChanged(QUrl url);
    void urlChanged(QUrl url);
    void htmlChanged();
    void finished(QString url);
    void error(QString message, int errorCode);
    void closed();
    void statusChanged(VelmoApp::DuaWebView::Status status);
    void canGoBackChanged(bool canGoBack);
    void canGoForwardChanged(bool canGoForward);
    void onlineChanged(bool online);
    void applicationListChanged(QList<int> applicationList);
    void userDataChanged();
    void userIdChanged(QString userId);
    void velmoRuntimeAccessTokenRequested();
    void duaIdChanged(QString duaId);
    void linkActivated(QUrl link);
    void print(QUrl htmlString);
    void loginRequested();
    void message(QString message);
    void newWindow(QUrl url);
    void fullscreen(bool active);

public slots:
    virtual bool canGoBack() const;
    virtual bool canGoForward() const;
    virtual void setUrl(const QUrl &url);
    virtual void setHtml(const QString &html);
    virtual void setOnline(bool online);
    virtual void setApplicationList(const QList<int> &applicationList);
    virtual void setUserId(const QString &userId);
    virtual void setUserNumber(const QString &userNumber);
    virtual void setIsTeacher(bool isTeacher);
    virtual void setShareUrl(const QString &shareUrl);
    virtual void setServiceID(const QString &serviceID);
    virtual void setUserAccessToken(const QString &token, const QString &status);
    virtual void setDuaId(const QString &duaId);
    virtual QUrl assetUrl(const QString &path = QString());
    virtual QUrl getAssetChachePath(const QString &path = QString());
    virtual void updateGeometry();
    virtual void reset();
    virtual void close();
    virtual void requestClose();
    virtual void stop();
    virtual void reload();
    virtual void goBack();
    virtual void goForward();
    virtual void loginSuccess(const QString &userSso, const QString &userId);
    virtual void loginError(const QString &code, const QString &message);
    // Creates the native view on a platform that has one.
    virtual void createNativeView();

protected:
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QString m_runtimeText;
    QUrl m_baseUrl;
    QUrl m_url;
    QString m_html;
    int m_progress = 0;
    Status m_status = None;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_online = false;
    QList<int> m_applicationList;
    QString m_userId;
    QString m_userNumber;
    bool m_isTeacher = false;
    QString m_shareUrl;
    QString m_serviceID;
    QString m_duaId;
};

} // namespace VelmoApp
