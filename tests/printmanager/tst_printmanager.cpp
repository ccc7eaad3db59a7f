/*
 * Tests PrintmanagerBase, which wraps an HTML fragment into a print file in a print folder and
 * copies images from images folders beside it. It then hands the file to the system to open. init
 * gives each test a fresh temporary folder and manager, maps product ids to folders below duas,
 * and routes file URLs to the SystemHandler recorder, so opening only records the URL. A message
 * handler installed once collects the printmanager's warnings while passing every message on. The
 * tests compare the file's exact text, the copies, the warnings and the printSuccess or
 * printFailed signals.
 */
#include "printmanagerbase.h"
#include "systemhandler.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Printmanager::PrintmanagerBase;

namespace {

// Filled by recordPrintWarnings and cleared in init; tests compare it, in order, with the warnings
// they expect.
QStringList s_warnings;
// Set once in initTestCase; recordPrintWarnings calls it for every message, so it must be set
// before any message arrives.
QtMessageHandler s_previousHandler = nullptr;

void recordPrintWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only warnings of the printmanager's category are kept, but every message still reaches the
    // previous handler.
    if (type == QtWarningMsg && qstrcmp(context.category, "velmo.printmanager") == 0)
        s_warnings << message;
    s_previousHandler(type, context, message);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty, so the comparison that follows fails rather
    // than the read.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    // Creates missing parent folders, so rows can name nested paths like kapitel1/images.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY returns only from this helper, so a failed open is recorded while the caller goes
    // on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Every print file starts with printHead followed by printBodyStart and ends with
// </body></head></html>, as wrapsFragmentExactly spells out in full.
const char printBodyStart[] = "<body onload=\"window.print()\">";
const char printHead[] = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\">";

} // namespace

class TestPrintmanager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wrapsFragmentExactly();
    void print_data();
    void print();
    void printingTwiceReplacesFileAndCopies();
    void printCopiesRunNothing_data();
    void printCopiesRunNothing();
    void failures_data();
    void failures();

private:
    // A file address in the print file for a local path ("file://localhost/" + path
    // without its leading slash).
    static QString address(const QString &path) { return QStringLiteral("file://localhost/") + path.mid(1); }
    // The folder the manager's lambda gives for the id "123" that every test prints with.
    QString product() const { return m_dir->filePath(QStringLiteral("duas/123")); }
    // Given to the manager as its print folder; it holds velmo_print.html and the image copies.
    QString printFolder() const { return m_dir->filePath(QStringLiteral("print")); }
    QString expand(QString text) const
    {
        return text.replace(QLatin1String("{P}"), address(product()))
            .replace(QLatin1String("{T}"), address(printFolder()))
            .replace(QLatin1String("{p}"), product());
    }

    // Recreated in init for each test, so files from one test never reach the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Reset in cleanup before the folder it writes into.
    std::unique_ptr<PrintmanagerBase> m_manager;
    // Receives the URLs that QDesktopServices::openUrl hands to its open slot while it is
    // registered for file URLs.
    VelmoTest::SystemHandler m_recorder;
};

void TestPrintmanager::initTestCase()
{
    // Installed once and kept to the end, since recordPrintWarnings forwards to the handler saved
    // here.
    s_previousHandler = qInstallMessageHandler(recordPrintWarnings);
}

void TestPrintmanager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString duas = m_dir->filePath(QStringLiteral("duas"));
    // The lambda joins the duas folder and the id, so "123" yields product().
    m_manager = std::make_unique<PrintmanagerBase>(
        [duas](const QString &duaId) { return duas + QLatin1Char('/') + duaId; }, printFolder());
    m_recorder.urls.clear();
    s_warnings.clear();
    // With the recorder registered, no real program opens the print file during tests.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_recorder, "open");
}

void TestPrintmanager::cleanup()
{
    // Unregistered for each test, so a test that removed the handler itself leaves the next one
    // unaffected.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    m_manager.reset();
    m_dir.reset();
}

void TestPrintmanager::wrapsFragmentExactly()
{
    QSignalSpy success(m_manager.get(), &PrintmanagerBase::printSuccess);
    QSignalSpy failed(m_manager.get(), &PrintmanagerBase::printFailed);
    // Non-ASCII text checks that the fragment reaches the file as UTF-8 without change.
    m_manager->print(QStringLiteral("<h1>Arbeitsblatt für Äpfel</h1>"), QStringLiteral("123"));

    const QString path = printFolder() + QStringLiteral("/velmo_print.html");
    QCOMPARE(m_manager->printFilePath(), path);
    QCOMPARE(QString::fromUtf8(readFile(path)),
             QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\">"
                            "<body onload=\"window.print()\"><h1>Arbeitsblatt für Äpfel</h1></body></head></html>"));
    // The system is asked to open exactly the print file, once.
    QCOMPARE(m_recorder.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(success.count(), 1);
    // The signal carries the product id passed to print.
    QCOMPARE(success.at(0).at(0).toString(), QStringLiteral("123"));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(s_warnings, QStringList());
}

void TestPrintmanager::print_data()
{
    // {P}: address of the product folder, {T}: address of the print folder, {p}: the
    // product folder's path. Files are made inside the product folder (".." leaves it).
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("copies");
    QTest::addColumn<QStringList>("warnings");

    // A relative source that is not an image is prefixed with the product address but not copied.
    QTest::newRow("no images") << "<p>Name: ___</p><audio src=\"ton/a.wav\"></audio>" << QStringList{"ton/a.wav"}
                               << "<p>Name: ___</p><audio src=\"{P}/ton/a.wav\"></audio>" << QStringList()
                               << QStringList();
    // An image below a folder named images is copied flat into the print folder, and its source
    // then names the copy.
    QTest::newRow("image in images folder")
        << "<h1>images</h1><img src=\"images/tafel.png\"><p>Ende</p>" << QStringList{"images/tafel.png"}
        << "<h1>images</h1><img src=\"{T}/tafel.png\"><p>Ende</p>" << QStringList{"tafel.png"} << QStringList();
    QTest::newRow("nested images folder, attributes after the source")
        << "<img src=\"kapitel1/images/karte.svg\" width=\"320\" alt=\"Karte\">"
        << QStringList{"kapitel1/images/karte.svg"} << "<img src=\"{T}/karte.svg\" width=\"320\" alt=\"Karte\">"
        << QStringList{"karte.svg"} << QStringList();
    QTest::newRow("image outside an images folder") << "<img src=\"bilder/foto.png\">"
                                                    << QStringList{"bilder/foto.png"}
                                                    << "<img src=\"{P}/bilder/foto.png\">" << QStringList()
                                                    << QStringList();
    // Leaving the product through .. prevents copying even below an images folder, and the product
    // address is kept.
    QTest::newRow("images folder outside the product") << "<img src=\"../456/images/fremd.png\">"
                                                       << QStringList{"../456/images/fremd.png"}
                                                       << "<img src=\"{P}/../456/images/fremd.png\">"
                                                       << QStringList() << QStringList();
    // A local file address below the product is handled like a relative path.
    QTest::newRow("local file address, as products send it")
        << "<img src=\"file://{p}/images/tafel.png\" alt=\"Tafel\">" << QStringList{"images/tafel.png"}
        << "<img src=\"{T}/tafel.png\" alt=\"Tafel\">" << QStringList{"tafel.png"} << QStringList();
    QTest::newRow("web and inline sources stay")
        << "<img src=\"https://example.org/images/a.png\"><img src=\"data:image/png;base64,AAAA\">" << QStringList()
        << "<img src=\"https://example.org/images/a.png\"><img src=\"data:image/png;base64,AAAA\">" << QStringList()
        << QStringList();
    // The same image is copied once, and both sources name that one copy.
    QTest::newRow("same image twice") << "<img src=\"images/a.png\"><img src=\"images/a.png\">"
                                      << QStringList{"images/a.png"}
                                      << "<img src=\"{T}/a.png\"><img src=\"{T}/a.png\">" << QStringList{"a.png"}
                                      << QStringList();
    // A missing image still gets the print folder address but no copy, and it only warns: print()
    // expects printSuccess for every row.
    QTest::newRow("unreadable image") << "<img src=\"images/fehlt.png\">" << QStringList()
                                      << "<img src=\"{T}/fehlt.png\">" << QStringList()
                                      << QStringList{"Failed to write Image! \"{print}/fehlt.png\""};
}

void TestPrintmanager::print()
{
    QFETCH(QString, html);
    QFETCH(QStringList, files);
    QFETCH(QString, body);
    QFETCH(QStringList, copies);
    QFETCH(QStringList, warnings);

    // cleanPath resolves the .. in rows that leave the product, so such files land in a sibling
    // product folder.
    for (const QString &file : files)
        writeFile(QDir::cleanPath(product() + QLatin1Char('/') + file), "bytes of " + file.toUtf8());
    QSignalSpy success(m_manager.get(), &PrintmanagerBase::printSuccess);
    m_manager->print(expand(html), QStringLiteral("123"));

    QCOMPARE(QString::fromUtf8(readFile(m_manager->printFilePath())),
             QLatin1String(printHead) + QLatin1String(printBodyStart) + expand(body)
                 + QStringLiteral("</body></head></html>"));
    QStringList expectedFiles = copies;
    expectedFiles << QStringLiteral("velmo_print.html");
    // The folder must hold the copies and the print file and nothing else. Appending
    // velmo_print.html last matches the name order only because every copy name in the rows sorts
    // before it.
    QCOMPARE(QDir(printFolder()).entryList(QDir::Files, QDir::Name), expectedFiles);
    // Copies hold the image's bytes unchanged.
    for (const QString &copy : copies) {
        // Each copy is matched to its source by the end of the name, such as a.png to
        // images/a.png, so every copy's source must be listed in files.
        const QString source = *std::find_if(files.cbegin(), files.cend(),
                                             [&](const QString &file) { return file.endsWith(copy); });
        QCOMPARE(readFile(printFolder() + QLatin1Char('/') + copy), "bytes of " + source.toUtf8());
    }
    for (QString &warning : warnings)
        warning.replace(QLatin1String("{print}"), printFolder());
    QCOMPARE(s_warnings, warnings);
    QCOMPARE(success.count(), 1);
    QCOMPARE(m_recorder.urls.size(), 1);
}

void TestPrintmanager::printCopiesRunNothing_data()
{
    // Rows show what print keeps: scripts, event handler attributes, script addresses, frames and
    // objects go, while other markup, text, comments and lone angle brackets stay.
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("body");  // what the print file's body holds of it

    QTest::newRow("markup, styles and comments stay")
        << "<!DOCTYPE html><style>h1 { color: red }</style><!-- <b> --><h1 class=\"t\" style='x:1'>A &amp; B</h1><br/>"
        << "<!DOCTYPE html><style>h1 { color: red }</style><!-- <b> --><h1 class=\"t\" style='x:1'>A &amp; B</h1><br/>";
    QTest::newRow("script element") << "<p>a</p><script>alert(1)</script><p>b</p>" << "<p>a</p><p>b</p>";
    QTest::newRow("script, any case, source") << "<SCRIPT type=\"text/javascript\" src=\"js/a.js\"></SCRIPT >x" << "x";
    // Without an end tag only the start tag is removed; the text after it stays as plain text.
    QTest::newRow("script without end") << "<p>a</p><script>alert(1)" << "<p>a</p>alert(1)";
    QTest::newRow("script inside an image's picture") << "<svg><script>alert(1)</script><circle r=\"1\"/></svg>"
                                                      << "<svg><circle r=\"1\"/></svg>";
    QTest::newRow("event handlers") << "<div onclick=\"a()\" id=\"k\" ONMOUSEOVER='b()' onfocus=c()>x</div>"
                                    << "<div id=\"k\">x</div>";
    // Dropping the handler does not stop the image source from being rewritten to the product
    // address.
    QTest::newRow("handler on a picture") << "<img src=\"bild.png\" onerror=\"alert(1)\" alt=\"Bild\">"
                                          << "<img src=\"{P}/bild.png\" alt=\"Bild\">";
    QTest::newRow("script address") << "<a href=\"javascript:alert(1)\">x</a><a href=\"https://example.org/\">y</a>"
                                    << "<a>x</a><a href=\"https://example.org/\">y</a>";
    // Character references, tabs, letter case and xlink:href do not keep a script address; the
    // whole attribute is dropped.
    QTest::newRow("disguised script addresses")
        << "<a href=\" &#106;ava&#x09;script&colon;alert(1)\">x</a><form action='JaVaScRiPt:a()'></form>"
           "<a xlink:href=\"vbscript:msgbox\">y</a>"
        << "<a>x</a><form></form><a>y</a>";
    QTest::newRow("frames and objects") << "<iframe src=\"seite.html\">alt</iframe><iframe srcdoc=\"&lt;script&gt;\"></iframe>"
                                           "<object data=\"a.swf\"><p>x</p></object><embed src=\"a.swf\"><p>Ende</p>"
                                        << "<p>Ende</p>";
    QTest::newRow("tag hidden in a name") << "<scr<script>x</script>ipt>alert(1)" << "<scr <script>xipt>alert(1)";
    QTest::newRow("lone angle brackets") << "<p>1 < 2 und 3 > 2</p>" << "<p>1 < 2 und 3 > 2</p>";
}

void TestPrintmanager::printCopiesRunNothing()
{
    QFETCH(QString, html);
    QFETCH(QString, body);
    m_manager->print(html, QStringLiteral("123"));
    const QString printed = QString::fromUtf8(readFile(m_manager->printFilePath()));
    // The program's own print request stays.
    QCOMPARE(printed, QLatin1String(printHead) + QLatin1String(printBodyStart) + expand(body)
                          + QStringLiteral("</body></head></html>"));
}

void TestPrintmanager::printingTwiceReplacesFileAndCopies()
{
    // The image changes between the two calls, so the copy's bytes show that the second print
    // replaced the first copy.
    writeFile(product() + QStringLiteral("/images/a.png"), "first");
    m_manager->print(QStringLiteral("<p>Erster</p><img src=\"images/a.png\">"), QStringLiteral("123"));
    writeFile(product() + QStringLiteral("/images/a.png"), "second");
    m_manager->print(QStringLiteral("<p>Zweiter</p><img src=\"images/a.png\">"), QStringLiteral("123"));

    const QString document = QString::fromUtf8(readFile(m_manager->printFilePath()));
    QVERIFY(document.contains(QLatin1String("Zweiter")));
    QVERIFY(!document.contains(QLatin1String("Erster")));
    QCOMPARE(readFile(printFolder() + QStringLiteral("/a.png")), QByteArray("second"));
    // Each print hands the file to the system once.
    QCOMPARE(m_recorder.urls.size(), 2);
    QCOMPARE(s_warnings, QStringList());
}

void TestPrintmanager::failures_data()
{
    QTest::addColumn<QString>("blockedName"); // made a non-empty folder in the print folder
    QTest::addColumn<bool>("systemOpens");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<bool>("succeeds");

    // A refused open makes the print fail even though the file was written.
    QTest::newRow("system refuses the file")
        << QString() << false << QStringList{"Could not open File \"{print}/velmo_print.html\""} << false;
    QTest::newRow("print file cannot be replaced")
        << "velmo_print.html" << true
        << QStringList{"Failed to remove file \"{print}/velmo_print.html\"",
                       "Failed to write content to html file! \"{print}/velmo_print.html\""}
        << false;
    // A failed image copy only warns, and printing still succeeds.
    QTest::newRow("old image copy cannot be replaced")
        << "a.png" << true << QStringList{"Failed to remove old image!", "Failed to write Image! \"{print}/a.png\""}
        << true;
}

void TestPrintmanager::failures()
{
    QFETCH(QString, blockedName);
    QFETCH(bool, systemOpens);
    QFETCH(QStringList, warnings);
    QFETCH(bool, succeeds);

    writeFile(product() + QStringLiteral("/images/a.png"), "image");
    // The file inside the folder makes it non-empty, so it cannot be removed like a file; writing
    // it also creates the print folder first.
    if (!blockedName.isEmpty())
        writeFile(printFolder() + QLatin1Char('/') + blockedName + QStringLiteral("/keep"), "x");
    if (!systemOpens)
        QDesktopServices::unsetUrlHandler(QStringLiteral("file")); // the headless platform opens nothing

    QSignalSpy success(m_manager.get(), &PrintmanagerBase::printSuccess);
    QSignalSpy failed(m_manager.get(), &PrintmanagerBase::printFailed);
    m_manager->print(QStringLiteral("<img src=\"images/a.png\">"), QStringLiteral("123"));

    // Warnings start with the text; the file errors add the system's reason.
    QCOMPARE(s_warnings.size(), warnings.size());
    for (int i = 0; i < warnings.size(); ++i) {
        warnings[i].replace(QLatin1String("{print}"), printFolder());
        QVERIFY2(s_warnings.at(i).startsWith(warnings.at(i)), qPrintable(s_warnings.at(i)));
    }
    QCOMPARE(success.count(), succeeds ? 1 : 0);
    // Exactly one of the two signals fires for each print.
    QCOMPARE(failed.count(), succeeds ? 0 : 1);
    if (!succeeds)
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("123"));
    // A print file that could not be written is never handed to the system.
    QCOMPARE(m_recorder.urls.size(), blockedName == QLatin1String("velmo_print.html") ? 0 : int(systemOpens));
}

QTEST_MAIN(TestPrintmanager)
#include "tst_printmanager.moc"
