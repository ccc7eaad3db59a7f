/*
 * The tests check how User reads identity claims and how UserPreferences signals its changes and
 * stores itself as JSON. In claims(), User is first given an earlier state and then each row's
 * claims, so a row shows which members replace old values and which keep them. The preference
 * tests record signal names into a list as they are emitted, so both the count of signals and
 * their order are compared: each value signal comes before dirtyChanged.
 */
#include "login/user.h"

#include <QJsonArray>
#include <QtTest>

using VelmoApp::User;
using VelmoApp::UserPreferences;

class TestUser : public QObject
{
    Q_OBJECT

private slots:
    void claims_data();
    void claims();
    void customerNumberStandsInForMissingSubject();
    void clearEmitsNothing();
    void preferenceChangesMarkDirty();
    void preferencesStoredForm();
};

void TestUser::claims_data()
{
    QTest::addColumn<QJsonObject>("claims");
    QTest::addColumn<int>("attributes");
    QTest::addColumn<QString>("displayName");

    // Every row starts from a sub and an email, and the email becomes the display name whenever
    // the claims carry no name.
    const QJsonObject base{{QStringLiteral("sub"), QStringLiteral("u-1")}, {QStringLiteral("email"), QStringLiteral("l@schule.de")}};
    auto with = [&base](std::initializer_list<QPair<QString, QJsonValue>> members) {
        QJsonObject o = base;
        for (const auto &m : members)
            o.insert(m.first, m.second);
        return o;
    };
    const QJsonObject teacherRoles{{QStringLiteral("roles"), QJsonArray{QStringLiteral("lehrer"), QStringLiteral("offline_access")}}};

    // Roles map to attributes by known name only: offline_access adds nothing, which leaves Lehrer
    // alone.
    QTest::newRow("realm roles replace old flags")
        << with({{QStringLiteral("realm_access"), teacherRoles}, {QStringLiteral("name"), QStringLiteral("Frau Lehrer")}})
        << int(User::Lehrer) << "Frau Lehrer";
    // Entries that are not strings, such as 12, and unknown names, such as "admin", are skipped.
    QTest::newRow("all realm roles, junk ignored")
        << with({{QStringLiteral("realm_access"),
                  QJsonObject{{QStringLiteral("roles"), QJsonArray{QStringLiteral("aussendienst"), QStringLiteral("referendar"),
                                                                  QStringLiteral("schule"), 12, QStringLiteral("lehrer-ohne-schule"),
                                                                  QStringLiteral("admin")}}}}})
        << int(User::Aussendienst | User::Referendar | User::Schule | User::LehrerOhneSchule) << "l@schule.de";
    // realm_access without roles gives 0, which clears the earlier Referendar.
    QTest::newRow("realm without roles clears")
        << with({{QStringLiteral("realm_access"), QJsonObject()}}) << 0 << "l@schule.de";
    QTest::newRow("attributes object")
        << with({{QStringLiteral("attributes"), QJsonObject{{QStringLiteral("is_school"), true}}}}) << int(User::Schule) << "l@schule.de";
    // A number is taken as the flags themselves: 5 gives Aussendienst and Schule, just as 2 in
    // claims() gives Referendar.
    QTest::newRow("attributes number")
        << with({{QStringLiteral("attributes"), 5}}) << int(User::Aussendienst | User::Schule) << "l@schule.de";
    // A text value is not understood, so the attributes stay as the earlier state set them.
    QTest::newRow("attributes text keeps old flags")
        << with({{QStringLiteral("attributes"), QStringLiteral("lehrer")}}) << int(User::Referendar) << "l@schule.de";
    QTest::newRow("displayName wins over name")
        << with({{QStringLiteral("displayName"), QStringLiteral("Herr A")}, {QStringLiteral("name"), QStringLiteral("B")}})
        << int(User::Referendar) << "Herr A";
    QTest::newRow("display_name")
        << with({{QStringLiteral("display_name"), QStringLiteral("Herr C")}}) << int(User::Referendar) << "Herr C";
}

void TestUser::claims()
{
    QFETCH(QJsonObject, claims);
    QFETCH(int, attributes);
    QFETCH(QString, displayName);

    User user;
    // Earlier state: a trainee teacher with a name.
    user.setData(QJsonObject{{QStringLiteral("attributes"), 2}, {QStringLiteral("name"), QStringLiteral("Alt")}});
    QSignalSpy changed(&user, &User::dataChanged);
    user.setData(claims);
    // One setData emits dataChanged exactly once, however many members change.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(int(user.attributes()), attributes);
    QCOMPARE(user.hasAttributes(), attributes != 0);
    QCOMPARE(user.isLehrer(), bool(attributes & User::Lehrer));
    QCOMPARE(user.isSchule(), bool(attributes & User::Schule));
    QCOMPARE(user.property("displayName").toString(), displayName);
    QCOMPARE(user.userId(), QStringLiteral("u-1"));
    QVERIFY(user.hasUserId());
}

void TestUser::customerNumberStandsInForMissingSubject()
{
    User user;
    user.setData(QJsonObject{{QStringLiteral("sub"), QString()}, {QStringLiteral("customer_number"), QStringLiteral("K-77")}});
    QCOMPARE(user.userId(), QStringLiteral("K-77"));
    QCOMPARE(user.customerNumber(), QStringLiteral("K-77"));
    // userId() falls back to the customer number, yet hasUserId() stays false because the sub is
    // empty.
    QVERIFY(!user.hasUserId());
    // "customerNumber" wins over "customer_number".
    user.setData(QJsonObject{{QStringLiteral("customerNumber"), QStringLiteral("K-1")}, {QStringLiteral("customer_number"), QStringLiteral("K-2")}});
    QCOMPARE(user.customerNumber(), QStringLiteral("K-1"));
}

void TestUser::clearEmitsNothing()
{
    User user;
    user.setToken(QStringLiteral("a.b.c"));
    user.setAutologin(true);
    user.setData(QJsonObject{{QStringLiteral("sub"), QStringLiteral("x")}, {QStringLiteral("attributes"), 8}});
    QSignalSpy data(&user, &User::dataChanged);
    QSignalSpy autologin(&user, &User::autologinChanged);
    user.clear();
    // clear() resets token, attributes and autologin without emitting either signal.
    QCOMPARE(data.count() + autologin.count(), 0);
    QVERIFY(!user.hasUserId());
    QCOMPARE(user.token(), QString());
    QCOMPARE(int(user.attributes()), 0);
    QVERIFY(!user.autologin());
}

void TestUser::preferenceChangesMarkDirty()
{
    UserPreferences preferences;
    QList<QByteArray> order;
    connect(&preferences, &UserPreferences::duaShowDemosChanged, this, [&order] { order << "showDemos"; });
    connect(&preferences, &UserPreferences::duaSortRoleChanged, this, [&order] { order << "sortRole"; });
    connect(&preferences, &UserPreferences::dirtyChanged, this, [&order] { order << "dirty"; });

    preferences.setDuaShowDemos(false);
    // The value signal comes before dirtyChanged, and setting the same value again emits neither.
    QCOMPARE(order, (QList<QByteArray>{"showDemos", "dirty"}));
    QVERIFY(preferences.dirty());
    preferences.setDuaShowDemos(false);
    QCOMPARE(order.size(), 2);

    // Already dirty: every further change still announces itself once.
    preferences.setDuaSortRole(300);
    // Although dirty is already true, dirtyChanged fires again after the new value's signal.
    QCOMPARE(order, (QList<QByteArray>{"showDemos", "dirty", "sortRole", "dirty"}));

    preferences.setDirty(false);
    // Clearing dirty emits once, which makes five; a second clear emits nothing.
    QCOMPARE(order.size(), 5);
    preferences.setDirty(false);
    QCOMPARE(order.size(), 5);
}

void TestUser::preferencesStoredForm()
{
    UserPreferences preferences;
    QCOMPARE(preferences.duaSortRole(), 266);
    preferences.setDuaSortRole(270);
    preferences.setDuaSortOrder(Qt::DescendingOrder);
    preferences.setDuaShowDemos(false);
    // toJson adds its members to the given object, keeping its token; DescendingOrder is stored as
    // its value 1.
    const QJsonObject stored = preferences.toJson(QJsonObject{{QStringLiteral("token"), QStringLiteral("t")}});
    QCOMPARE(stored, (QJsonObject{{QStringLiteral("token"), QStringLiteral("t")},
                                  {QStringLiteral("previousSortRole"), 270},
                                  {QStringLiteral("previousSortOrder"), 1},
                                  {QStringLiteral("showDemos"), false}}));

    UserPreferences other;
    QSignalSpy dirty(&other, &UserPreferences::dirtyChanged);
    QSignalSpy role(&other, &UserPreferences::duaSortRoleChanged);
    // Loading leaves dirty false but still emits dirtyChanged and duaSortRoleChanged once each.
    other.fromJson(stored);
    QCOMPARE(other.toJson(QJsonObject()), preferences.toJson(QJsonObject()));
    QVERIFY(!other.dirty());
    QCOMPARE(dirty.count(), 1);
    QCOMPARE(role.count(), 1);

    // Empty or wrongly typed members keep the current values; every signal still fires.
    other.fromJson(QJsonObject{{QStringLiteral("previousSortRole"), QStringLiteral("x")},
                               {QStringLiteral("previousSortOrder"), 9}});
    // "x" is not a number and 9 is no valid order, so both earlier values stay.
    QCOMPARE(other.duaSortRole(), 270);
    QCOMPARE(other.duaSortOrder(), Qt::DescendingOrder);
    QCOMPARE(role.count(), 2);

    other.reset();
    // reset() returns every value to its default, matching a fresh UserPreferences.
    QCOMPARE(other.toJson(QJsonObject()), UserPreferences().toJson(QJsonObject()));
}

QTEST_GUILESS_MAIN(TestUser)
#include "tst_user.moc"
