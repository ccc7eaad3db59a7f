/*
 * Declares the signed-in user, whose claim-derived fields are all announced by one dataChanged,
 * and the user's list preferences with their dirty mark. The five attributes are single bits
 * combined into UserAttributes, so one user can hold several at once, and each is-property reads
 * one bit. userId and displayName fall back to the customer number and the e-mail address when
 * their own field is empty.
 */
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>

namespace VelmoApp {

// The signed-in person as read from the identity token's claims.
class User : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool autologin READ autologin WRITE setAutologin NOTIFY autologinChanged)
    Q_PROPERTY(QDateTime lastlogin READ lastlogin WRITE setLastlogin NOTIFY lastloginChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY dataChanged)
    Q_PROPERTY(QString customerNumber READ customerNumber NOTIFY dataChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY dataChanged)
    Q_PROPERTY(QString email READ email NOTIFY dataChanged)
    Q_PROPERTY(UserAttributes attributes READ attributes NOTIFY dataChanged)
    Q_PROPERTY(bool hasAttributes READ hasAttributes NOTIFY dataChanged)
    Q_PROPERTY(bool isAussendienst READ isAussendienst NOTIFY dataChanged)
    Q_PROPERTY(bool isReferendar READ isReferendar NOTIFY dataChanged)
    Q_PROPERTY(bool isSchule READ isSchule NOTIFY dataChanged)
    Q_PROPERTY(bool isLehrer READ isLehrer NOTIFY dataChanged)
    Q_PROPERTY(bool isLehrerOhneSchule READ isLehrerOhneSchule NOTIFY dataChanged)

public:
    // Each value is its own bit so that roles combine; a new attribute needs the next power of two
    // and a place in setData's role table and attribute object.
    enum UserAttribute {
        NoAttribute = 0,
        Aussendienst = 1,
        Referendar = 2,
        Schule = 4,
        Lehrer = 8,
        LehrerOhneSchule = 16,
    };
    Q_DECLARE_FLAGS(UserAttributes, UserAttribute)
    Q_FLAG(UserAttributes)

    explicit User(QObject *parent = nullptr);

    void setData(const QJsonObject &claims);
    void clear();

    bool autologin() const { return m_autologin; }
    void setAutologin(bool autologin);
    // setData does not read it; only setToken and clear change it.
    QString token() const { return m_token; }
    void setToken(const QString &token);
    QDateTime lastlogin() const { return m_lastlogin; }
    void setLastlogin(const QDateTime &lastlogin);

    // The id to show: the subject, or the customer number when there is none.
    QString userId() const { return m_userId.isEmpty() ? m_customerNumber : m_userId; }
    // Tests the subject alone, not the customer-number fallback that userId returns.
    bool hasUserId() const { return !m_userId.isEmpty(); }
    QString customerNumber() const { return m_customerNumber; }
    // The name to show: the stored name, or the e-mail address when there is none.
    QString displayName() const { return m_displayName.isEmpty() ? m_email : m_displayName; }
    QString email() const { return m_email; }
    UserAttributes attributes() const { return m_attributes; }
    // True once any one bit is set.
    bool hasAttributes() const { return m_attributes != NoAttribute; }
    bool isAussendienst() const { return m_attributes.testFlag(Aussendienst); }
    bool isReferendar() const { return m_attributes.testFlag(Referendar); }
    bool isSchule() const { return m_attributes.testFlag(Schule); }
    bool isLehrer() const { return m_attributes.testFlag(Lehrer); }
    bool isLehrerOhneSchule() const { return m_attributes.testFlag(LehrerOhneSchule); }

    // Does nothing; callable from QML.
    Q_INVOKABLE void debugLog() const {}

signals:
    void autologinChanged();
    void tokenChanged();
    void lastloginChanged();
    void dataChanged();

private:
    // Written by setAutologin and also by setData from the autologin claim.
    bool m_autologin = false;
    QString m_token;
    QString m_userId;
    QString m_customerNumber;
    QString m_displayName;
    QString m_email;
    UserAttributes m_attributes = NoAttribute;
    QDateTime m_lastlogin;
};

// The user's shelf settings, saved with the tokens.
class UserPreferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)
    Q_PROPERTY(int duaSortRole READ duaSortRole WRITE setDuaSortRole NOTIFY duaSortRoleChanged)
    Q_PROPERTY(Qt::SortOrder duaSortOrder READ duaSortOrder WRITE setDuaSortOrder NOTIFY duaSortOrderChanged)
    Q_PROPERTY(bool duaShowDemos READ duaShowDemos WRITE setDuaShowDemos NOTIFY duaShowDemosChanged)

public:
    // The time-stamp role of the product list model.
    static constexpr int DefaultSortRole = 266;

    explicit UserPreferences(QObject *parent = nullptr);

    bool dirty() const { return m_dirty; }
    void setDirty(bool dirty);
    int duaSortRole() const { return m_duaSortRole; }
    void setDuaSortRole(int role);
    Qt::SortOrder duaSortOrder() const { return m_duaSortOrder; }
    void setDuaSortOrder(Qt::SortOrder order);
    bool duaShowDemos() const { return m_duaShowDemos; }
    void setDuaShowDemos(bool show);

    // Reads the stored preferences; keys that are missing keep the current values, and the dirty
    // mark is cleared.
    void fromJson(const QJsonObject &object);
    // Takes base by value and returns it with the three preference keys added or replaced.
    QJsonObject toJson(QJsonObject base) const;
    // Back to the defaults below, not dirty, with every signal emitted.
    void reset();

signals:
    void dirtyChanged();
    void duaSortRoleChanged();
    void duaSortOrderChanged();
    void duaShowDemosChanged();

private:
    void emitAll();

    // Set by the three setters on a change and cleared only by fromJson, reset or setDirty(false).
    bool m_dirty = false;
    int m_duaSortRole = DefaultSortRole;
    Qt::SortOrder m_duaSortOrder = Qt::AscendingOrder;
    bool m_duaShowDemos = true;
};

} // namespace VelmoApp

// Gives the | and |= operators that setData uses to combine attributes.
Q_DECLARE_OPERATORS_FOR_FLAGS(VelmoApp::User::UserAttributes)
