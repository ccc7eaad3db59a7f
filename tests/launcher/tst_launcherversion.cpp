/*
 * Checks how TVersion turns a version text into four numbers and compares two versions, and how
 * TUpdateCheck::GetFileVersion finds the version record inside a program file. Each data function
 * feeds rows to the test of the same name. parse reads the numbers back from FNum. compare checks
 * compare, isNewerThan and IsNewer against one expected result per row. fileVersion writes each
 * row's bytes into a temporary file before reading them back, and builtPrograms reads real built
 * files named by build macros.
 */
#include "Version.h"
#include "platform/FileVersion.h"
#include "update.h"
#include "velmoversion.h"

#include "LauncherTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

class TestLauncherVersion : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void compare_data();
    void compare();
    void fileVersion_data();
    void fileVersion();
    void builtPrograms();
};

void TestLauncherVersion::parse_data()
{
    // Rows give the four FNum values. Missing parts and parts that are not plain decimal numbers
    // read as 0: "x", "v4", "0x1", an empty item, and one too large for 32 bits. Blanks separate
    // parts like points, and parts after the fourth are dropped.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<int>>("numbers");
    QTest::newRow("four parts") << "4.4.1.0" << QVector<int>{4, 4, 1, 0};
    QTest::newRow("three parts") << "4.4.1" << QVector<int>{4, 4, 1, 0};
    QTest::newRow("text part is 0") << "4.x.2" << QVector<int>{4, 0, 2, 0};
    QTest::newRow("beyond the fourth") << "1.2.3.4.5" << QVector<int>{1, 2, 3, 4};
    QTest::newRow("empty") << "" << QVector<int>{0, 0, 0, 0};
    QTest::newRow("blanks separate") << "4 10" << QVector<int>{4, 10, 0, 0};
    QTest::newRow("blanks around points") << " 4 . 10 " << QVector<int>{4, 10, 0, 0};
    QTest::newRow("empty item") << "4..2" << QVector<int>{4, 0, 2, 0};
    QTest::newRow("prefix") << "v4.4" << QVector<int>{0, 4, 0, 0};
    QTest::newRow("no hex") << "$10.0x1" << QVector<int>{0, 0, 0, 0};
    QTest::newRow("beyond 32 bits") << "99999999999.1" << QVector<int>{0, 1, 0, 0};
}

void TestLauncherVersion::parse()
{
    QFETCH(QString, text);
    QFETCH(QVector<int>, numbers);
    const TVersion v(text);
    QCOMPARE((QVector<int>{v.FNum[0], v.FNum[1], v.FNum[2], v.FNum[3]}), numbers);
}

void TestLauncherVersion::compare_data()
{
    QTest::addColumn<QString>("self");
    QTest::addColumn<QString>("other");
    QTest::addColumn<int>("result");
    // compare answers from self's side: vcs_newer means other is higher. So "4.10" reads as
    // 4,10,0,0 and beats 4,4,1,0 because 10 > 4 in the second place.
    QTest::newRow("missing fourth counts 0") << "4.4.1.0" << "4.4.1" << int(vcs_same);
    QTest::newRow("numeric, not textual") << "4.4.1.0" << "4.10" << int(vcs_newer);
    QTest::newRow("other older") << "4.10" << "4.4.1.0" << int(vcs_older);
    QTest::newRow("build number") << "4.4.1.0" << "4.4.1.1" << int(vcs_newer);
    QTest::newRow("major decides") << "5.0" << "4.99.99.99" << int(vcs_older);
    QTest::newRow("x counts 0") << "4.4.1.0" << "4.x.2" << int(vcs_older);
}

void TestLauncherVersion::compare()
{
    QFETCH(QString, self);
    QFETCH(QString, other);
    QFETCH(int, result);
    const TVersion a(self);
    const TVersion b(other);
    QCOMPARE(int(a.compare(b)), result);
    // isNewerThan is true exactly when self is the higher version.
    QCOMPARE(a.isNewerThan(b), result == vcs_older);
    QCOMPARE(b.isNewerThan(a), result == vcs_newer);
    // IsNewer takes the two texts and is true exactly when compare gives vcs_newer, that is, when
    // the second text is the higher version.
    QCOMPARE(TUpdateCheck::IsNewer(self, other), result == vcs_newer);
}

void TestLauncherVersion::fileVersion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("version");
    // Only a record of four parts, each within 16 bits and ended by a zero byte, yields a version,
    // and leading zeros are dropped. A first marker without a valid version does not stop the
    // search for a later one.
    QTest::newRow("record") << VersionedFileContent("4.4.1.0") << "4.4.1.0";
    QTest::newRow("leading zeros") << VersionedFileContent("04.004.1.0") << "4.4.1.0";
    QTest::newRow("no record") << QByteArray(5000, 'a') << QString();
    QTest::newRow("three parts") << VersionedFileContent("4.4.1") << QString();
    QTest::newRow("above 16 bits") << VersionedFileContent("4.70000.1.0") << QString();
    QTest::newRow("not terminated") << QByteArray("VELMO-FILE-VERSION:4.4.1.0") << QString();
    QTest::newRow("marker without version") << (QByteArray("VELMO-FILE-VERSION:") + '\0' + "x") << QString();
    QTest::newRow("first marker invalid")
        << (QByteArray("VELMO-FILE-VERSION:") + '\0' + VersionedFileContent("1.2.3.4")) << "1.2.3.4";
    QTest::newRow("empty file") << QByteArray() << QString();
}

void TestLauncherVersion::fileVersion()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, version);
    // The file lives in a temporary folder that is removed with it when the test returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QCOMPARE(TUpdateCheck::GetFileVersion(path), version);
}

void TestLauncherVersion::builtPrograms()
{
    // The launcher carries the record our build embeds ...
    QCOMPARE(TUpdateCheck::GetFileVersion(QStringLiteral(START_PROGRAM)), QStringLiteral(VELMO_VERSION));
    // ... while the library holds the reading code but no record of its own.
    QCOMPARE(TUpdateCheck::GetFileVersion(QStringLiteral(LAUNCHER_LIBRARY)), QString());
    // A missing file and a folder both read as no version rather than failing.
    QCOMPARE(TUpdateCheck::GetFileVersion(QStringLiteral("/nonexistent/Start")), QString());
    QCOMPARE(TUpdateCheck::GetFileVersion(QDir::tempPath()), QString());
}

QTEST_GUILESS_MAIN(TestLauncherVersion)
#include "tst_launcherversion.moc"
