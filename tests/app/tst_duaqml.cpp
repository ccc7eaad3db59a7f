/*
 * Creates a DuaModel and DuaFilter from inline QML against the registered DuaManager singleton,
 * and checks that enumerations, properties and bindings reach C++. initTestCase builds the globals
 * and registers the modules and singleton before any component is created.
 */
#include "applicationsettings.h"
#include "errorhandler.h"
#include "productfixtures.h"
#include "products/dua.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "products/duamodel.h"
#include "qmlregistration.h"
#include "startup.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

using namespace VelmoApp;

// The product types as QML sees them: creatable types, role and sort enumerations, and
// the manager singleton feeding a model and filter declared in QML.
class TestDuaQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shelfInQml();

private:
    GlobalObjects m_globals;
};

void TestDuaQml::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(DuaData::dataLocation()).removeRecursively();
    m_globals.errorHandler = new ErrorHandler(this);
    // The manager is parented to the test object, so it lives as long as the singleton
    // registration that refers to it.
    m_globals.duaManager = new DuaManager(nullptr, nullptr, this);
    registerApplicationModules(m_globals);
    // Registers the existing manager instance under the module the QML imports, so dataProvider:
    // DuaManager binds to it.
    qmlRegisterSingletonInstance("de.quandel.Mobile.DuaManager", 1, 0, "DuaManager", m_globals.duaManager);
}

void TestDuaQml::shelfInQml()
{
    // The role enumeration must be registered as a meta type.
    QVERIFY(QMetaType::type("VelmoApp::DuaModel::DuaRoles") != QMetaType::UnknownType);
    m_globals.duaManager->addDua(ProductFixtures::storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Zebra")), true);
    // Apfel is stored as a demo, which the showDemos: false binding hides.
    m_globals.duaManager->addDua(ProductFixtures::storedEntry(QStringLiteral("D2"), QStringLiteral("P2"), QStringLiteral("Apfel"), 2, 0, true), true);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick 2.15
        import de.quandel.Mobile.VelmoApp 1.0
        import de.quandel.Mobile.DuaManager 1.0
        Item {
            property alias filter: duaFilter
            property int installedValue: Dua.CompletePackage
            property Dua spare: Dua {}
            DuaModel { id: duaModel; dataProvider: DuaManager }
            DuaFilter {
                id: duaFilter
                model: duaModel
                sortRole: DuaModel.TitelRole
                showDemos: false
            }
            property string firstTitle: duaFilter.count > 0 ? duaFilter.first.titel : ""
        }
    )", QUrl(QStringLiteral("qrc:/test.qml")));
    QScopedPointer<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    // Dua.CompletePackage reaches QML as the integer 2.
    QCOMPARE(root->property("installedValue").toInt(), 2);
    auto *filter = root->property("filter").value<DuaFilter *>();
    QVERIFY(filter);
    QCOMPARE(filter->sortRole(), int(DuaModel::TitelRole));
    // The demo product is hidden by the binding; the other one is shown.
    QCOMPARE(filter->count(), 1);
    QCOMPARE(root->property("firstTitle").toString(), QStringLiteral("Zebra"));
    // Dua is creatable from QML, so the spare instance exists.
    QVERIFY(root->property("spare").value<Dua *>());
}

QTEST_MAIN(TestDuaQml)
#include "tst_duaqml.moc"
