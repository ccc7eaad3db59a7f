/*
 * Tests the Utils helper object. The text functions are called by name through
 * QMetaObject::invokeMethod, so each must be invokable with exactly the QString signature the
 * table implies. The other tests cover duration formatting, URL query parsing, JSON conversion,
 * ids read from URLs, colour and JavaScript value checks, QQuickItem stacking, image file
 * inspection and the clipboard. All tests share one Utils instance, so its calls must not rely on
 * state left by an earlier test.
 */
#include "utils.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QImage>
#include <QtTest>

using Tuvo::Utils;

class TestUtils : public QObject
{
    Q_OBJECT

private slots:
    void textFunctions_data();
    void textFunctions();
    void textFunctionsWithArgument_data();
    void textFunctionsWithArgument();
    void formatDuration_data();
    void formatDuration();
    void urlQuery();
    void convertObject();
    void containerIdFromUrl_data();
    void containerIdFromUrl();
    void values_data();
    void values();
    void jsValues();
    void stacking();
    void imageInfo();
    void clipboard();

private:
    Utils m_utils;
};

// Every one-argument text function, by name, so a single table covers them all.
void TestUtils::textFunctions_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // A bare ampersand is escaped, while a known entity ending in a semicolon (named or numeric)
    // stays. An unknown name such as "auml" or a missing semicolon gets escaped, as the next rows
    // show.
    QTest::newRow("fixAmpersand mixed") << "fixAmpersand" << "a & b &amp; c &#38;" << "a &amp; b &amp; c &#38;";
    QTest::newRow("fixAmpersand entities kept")
        << "fixAmpersand" << "&apos;&quot;&gt;&lt;" << "&apos;&quot;&gt;&lt;";
    QTest::newRow("fixAmpersand unknown entity") << "fixAmpersand" << "&auml;&" << "&amp;auml;&amp;";
    QTest::newRow("fixAmpersand no semicolon") << "fixAmpersand" << "&amp x" << "&amp;amp x";
    QTest::newRow("stripTags") << "stripTags" << "<p class=\"x\">Hallo <b>Welt</b></p>" << "Hallo Welt";
    // Everything from "<" to the next ">" is dropped as a tag, even in plain text, which leaves
    // the two spaces around the removed span.
    QTest::newRow("stripTags lone bracket") << "stripTags" << "1 < 2 and 3 > 2" << "1  2";
    QTest::newRow("decodeHtmlEntities") << "decodeHtmlEntities" << "<b>Gr&ouml;&szlig;e</b> &amp; &lt;x&gt;"
                                        << QString::fromUtf8("Größe & <x>");
    QTest::newRow("fixHtmlEntities all")
        << "fixHtmlEntities" << "&Auml;&Ouml;&Uuml;&auml;&ouml;&uuml;&szlig;&euro;&amp;&ndash;&mdash;&quot;&times;"
        << QString::fromUtf8("ÄÖÜäöüß€&–—\"×");
    QTest::newRow("fixHtmlEntities case sensitive") << "fixHtmlEntities" << "&AUML; &Euro;" << "&AUML; &Euro;";
    // Only one pass is made: "&amp;auml;" becomes "&auml;" and is not turned into a character.
    QTest::newRow("fixHtmlEntities decoded once") << "fixHtmlEntities" << "&amp;auml;" << "&auml;";
    QTest::newRow("replaceSpecialCharacters")
        << "replaceSpecialCharacters" << QString::fromUtf8("Größe-Maß!") << "Groessse_Masss";
    QTest::newRow("replaceSpecialCharacters upper case")
        << "replaceSpecialCharacters" << QString::fromUtf8("Äpfel: Öl? Übel.") << "aepfel oel uebel";
    QTest::newRow("replaceSpecialCharacters empty") << "replaceSpecialCharacters" << "" << "";
    // Characters without a mapping, such as é and €, become "?", ä becomes "ae" and "-" becomes
    // "_". A surrogate pair becomes a single "?", not two.
    QTest::newRow("convertToUtf8") << "convertToUtf8" << QString::fromUtf8("Café-Bär €") << "Caf?_Baer ?";
    QTest::newRow("convertToUtf8 surrogate pair once") << "convertToUtf8" << QString::fromUtf8("a😀b") << "a?b";
    // Ends are trimmed and each inner space becomes one "_", so two spaces give two underscores.
    QTest::newRow("replaceWhitespaces") << "replaceWhitespaces" << "  mein  Buch " << "mein__Buch";
    QTest::newRow("upperFirst") << "upperFirst" << QString::fromUtf8("ärger") << QString::fromUtf8("Ärger");
    QTest::newRow("upperFirst empty") << "upperFirst" << "" << "";
    QTest::newRow("maxLength default 40")
        << "maxLength" << QString(45, QLatin1Char('x')) << QString(40, QLatin1Char('x'));
    QTest::newRow("maxLength short") << "maxLength" << "kurz" << "kurz";
    // Printable ASCII up to "~" stays; DEL and ü each become "?".
    QTest::newRow("replaceUtf16Characters") << "replaceUtf16Characters" << QString::fromUtf8("a~b\x7fü") << "a~b??";
}

void TestUtils::textFunctions()
{
    QFETCH(QString, function);
    QFETCH(QString, input);
    QFETCH(QString, expected);

    QString result;
    // invokeMethod returns false when no invokable of that name and signature exists, so QVERIFY
    // fails for a name that is not exposed.
    QVERIFY(QMetaObject::invokeMethod(&m_utils, function.toLatin1().constData(), Q_RETURN_ARG(QString, result),
                                      Q_ARG(QString, input)));
    QCOMPARE(result, expected);
}

void TestUtils::textFunctionsWithArgument_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");

    // The argument replaces the default substitute: ü becomes "_".
    QTest::newRow("replaceUtf16Characters") << "replaceUtf16Characters" << QString::fromUtf8("Tür") << "_" << "T_r";
    // An empty substitute removes unmapped characters, such as the middle dot, while ß still
    // becomes "sss".
    QTest::newRow("convertToUtf8") << "convertToUtf8" << QString::fromUtf8("Fuß·ball") << "" << "Fusssball";
    QTest::newRow("replaceWhitespaces") << "replaceWhitespaces" << " a b " << "%20" << "a%20b";
    QTest::newRow("replaceWhitespaces empty") << "replaceWhitespaces" << "" << "-" << "";
}

void TestUtils::textFunctionsWithArgument()
{
    QFETCH(QString, function);
    QFETCH(QString, input);
    QFETCH(QString, argument);
    QFETCH(QString, expected);

    QString result;
    QVERIFY(QMetaObject::invokeMethod(&m_utils, function.toLatin1().constData(), Q_RETURN_ARG(QString, result),
                                      Q_ARG(QString, input), Q_ARG(QString, argument)));
    QCOMPARE(result, expected);
}

void TestUtils::formatDuration_data()
{
    QTest::addColumn<quint64>("duration");
    QTest::addColumn<QString>("expected");

    // The input is in milliseconds and is rounded to whole seconds. Under half a second gives an
    // empty string, and minutes never roll into hours: 3725000 ms is 3725 s, which is 62:05.
    QTest::newRow("zero") << quint64(0) << "";
    QTest::newRow("just under half a second") << quint64(499) << "";
    QTest::newRow("half a second rounds up") << quint64(500) << "0:01";
    QTest::newRow("65 s") << quint64(65000) << "1:05";
    QTest::newRow("10 min") << quint64(600000) << "10:00";
    QTest::newRow("no hour unit") << quint64(3725000) << "62:05";
}

void TestUtils::formatDuration()
{
    QFETCH(quint64, duration);
    QFETCH(QString, expected);
    QCOMPARE(m_utils.formatDuration(duration), expected);
}

void TestUtils::urlQuery()
{
    // Values are percent-decoded. The array keeps every pair in order, duplicates included, while
    // the object keeps the last value for "b" ("3"), and "leer=" gives an empty string.
    const QString query = QStringLiteral("b=2&a=h%C3%A4llo&b=3&leer=");
    QCOMPARE(m_utils.urlQueryToArray(query),
             (QVariantList{"b", "2", "a", QString::fromUtf8("hällo"), "b", "3", "leer", ""}));
    const QJsonObject object = m_utils.urlQueryToObject(query);
    QCOMPARE(object.size(), 3);
    QCOMPARE(object.value("b").toString(), QStringLiteral("3"));
    QCOMPARE(object.value("a").toString(), QString::fromUtf8("hällo"));
    QVERIFY(m_utils.urlQueryToArray(QString()).isEmpty());
}

void TestUtils::convertObject()
{
    const QJsonObject input{{QString::fromUtf8("Größe"), QString::fromUtf8("Maß-Band")},
                            {"zahl", 4},
                            {"liste", QJsonArray{QString::fromUtf8("ä")}}};
    // Keys and string values are converted and numbers pass through, but strings inside arrays are
    // left as they are.
    const QJsonObject result = m_utils.convertToUtf8(input, QStringLiteral("*"));
    const QJsonObject expected{{"Groessse", "Masss_Band"}, {"zahl", 4}, {"liste", QJsonArray{QString::fromUtf8("ä")}}};
    QCOMPARE(result, expected);
    QCOMPARE(m_utils.convertToUtf8(QJsonObject()), QJsonObject());
}

void TestUtils::containerIdFromUrl_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("warns");

    // The id is the number after the last dash before ".html" in the path; the query is ignored.
    // An id of 0, or one too large for an int, warns and gives 0. No dash or no number gives 0
    // without a warning.
    QTest::newRow("id") << QUrl("file:///produkt/kapitel-1234.html") << 1234 << false;
    QTest::newRow("query ignored") << QUrl("https://x.example/a/seite-77.html?x=-9.html") << 77 << false;
    QTest::newRow("zero warns") << QUrl("file:///produkt/kapitel-0.html") << 0 << true;
    QTest::newRow("too large warns") << QUrl("file:///p/k-99999999999.html") << 0 << true;
    QTest::newRow("no id") << QUrl("file:///produkt/index.html") << 0 << false;
    QTest::newRow("no dash") << QUrl("file:///produkt/1234.html") << 0 << false;
}

void TestUtils::containerIdFromUrl()
{
    QFETCH(QUrl, url);
    QFETCH(int, expected);
    QFETCH(bool, warns);
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to convert match .* to int$"));
    QCOMPARE(m_utils.containerIdFromUrl(url), expected);
}

void TestUtils::values_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("isColor");

    // Strings count as colours when they are a colour name or a hex form, including one with
    // alpha. A QColor also counts, while numbers, lists and empty strings do not.
    QTest::newRow("colour name") << QVariant(QStringLiteral("red")) << true;
    QTest::newRow("colour hex") << QVariant(QStringLiteral("#80ff0000")) << true;
    QTest::newRow("colour value") << QVariant(QColor(Qt::blue)) << true;
    QTest::newRow("no colour") << QVariant(QStringLiteral("keinefarbe")) << false;
    QTest::newRow("empty") << QVariant(QString()) << false;
    QTest::newRow("number") << QVariant(3) << false;
    QTest::newRow("list") << QVariant(QVariantList{1}) << false;
}

void TestUtils::values()
{
    QFETCH(QVariant, value);
    QFETCH(bool, isColor);
    QCOMPARE(m_utils.isColor(value), isColor);
}

void TestUtils::jsValues()
{
    QQmlEngine engine;
    QCOMPARE(m_utils.isArray(engine.evaluate("[]")), true); // empty, but an array
    QCOMPARE(m_utils.isArray(engine.evaluate("[1, 'a']")), true);
    // An object with a length property is not an array, and neither is a string.
    QCOMPARE(m_utils.isArray(engine.evaluate("({length: 1})")), false);
    QCOMPARE(m_utils.isArray(engine.evaluate("'abc'")), false);
    QCOMPARE(m_utils.isArray(engine.toScriptValue(QVariantList{1, 2})), true);
    QCOMPARE(m_utils.isArray(engine.toScriptValue(QStringList{"a"})), true);
    QVERIFY(m_utils.isEmptyObject({}));
    QVERIFY(!m_utils.isEmptyObject({{"a", 1}}));
    // The values come back in key order a, b, c, not in the order they were written.
    QCOMPARE(m_utils.objectValues({{"b", 2}, {"a", 1}, {"c", 3}}), (QVariantList{1, 2, 3}));
    QCOMPARE(m_utils.bound(0, 5, 10), 5.0);
    QCOMPARE(m_utils.bound(0, -5, 10), 0.0);
    QCOMPARE(m_utils.bound(0, 15, 10), 10.0);
    QCOMPARE(m_utils.bound(10, 5, 0), 10.0); // the minimum wins over a smaller maximum
}

void TestUtils::stacking()
{
    QQuickItem parent;
    QQuickItem first(&parent);
    QQuickItem second(&parent);
    first.setParentItem(&parent);
    second.setParentItem(&parent);
    QCOMPARE(parent.childItems(), (QList<QQuickItem *>{&first, &second}));
    // stackBefore moves the first argument in front of the second among the parent's children, and
    // stackAfter undoes it.
    m_utils.stackBefore(&second, &first);
    QCOMPARE(parent.childItems(), (QList<QQuickItem *>{&second, &first}));
    m_utils.stackAfter(&second, &first);
    QCOMPARE(parent.childItems(), (QList<QQuickItem *>{&first, &second}));

    QQuickItem orphan;
    // Each ignoreMessage expects the warning of the following call; an item without a parent item
    // logs it and nothing else is checked.
    QTest::ignoreMessage(QtWarningMsg, "Cannot stack after because item has no parent");
    m_utils.stackBefore(&orphan, &first);
    QTest::ignoreMessage(QtWarningMsg, "Cannot stack after because item has no parent");
    m_utils.stackAfter(&orphan, &first);
}

void TestUtils::imageInfo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString png = dir.filePath("bild.png");
    // Width and height differ, so a swapped size would show.
    QImage image(37, 21, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(png));
    // A file with a PNG name but no image data must report unsupported and an invalid size.
    QFile junk(dir.filePath("kaputt.png"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();

    Tuvo::ImageInfo info = m_utils.imageInfo(QUrl::fromLocalFile(png));
    QCOMPARE(info.size, QSize(37, 21));
    QCOMPARE(info.format, QStringLiteral("png"));
    QVERIFY(info.supported);

    info = m_utils.imageInfo(QUrl::fromLocalFile(junk.fileName()));
    QVERIFY(!info.supported);
    QVERIFY(!info.size.isValid());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot get image info of invalid url"));
    info = m_utils.imageInfo(QUrl());
    QVERIFY(!info.supported);
    // A remote URL is not read; it logs a warning and reports unsupported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot get image info for URL"));
    info = m_utils.imageInfo(QUrl("https://example.org/bild.png"));
    QVERIFY(!info.supported);
}

void TestUtils::clipboard()
{
    // Round trip through the system clipboard: the text written must be read back unchanged.
    m_utils.setClipboardText(QStringLiteral("Zwischenablage"));
    QCOMPARE(m_utils.clipboardText(), QStringLiteral("Zwischenablage"));
}

QTEST_MAIN(TestUtils)
#include "tst_utils.moc"
