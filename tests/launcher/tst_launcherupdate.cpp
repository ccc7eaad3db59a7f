/*
 * Tests the launcher's update check end to end against a local HTTP server from the test support
 * code. TUpdateCheck fetches a JSON document, compares its version with the one written into a
 * program file, shows TUpdateForm through ScriptedDialogs and opens the download address through
 * the desktop URL handler. initTestCase routes http, https, file and javascript addresses into a
 * UrlRecorder, so a test reads what would have been opened from FBrowser.Urls and must clear it
 * first. writeConfig and writeProgram share one counter, so each call makes a fresh file in the
 * temporary directory. Further tests cover the HTTP client's limits and errors, the form's layout,
 * colours and results, and that downloaded text is shown only as plain text.
 */
#include "HTTPClient.h"
#include "UpdateFrm.h"
#include "config.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "update.h"

#include "LauncherTestSupport.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Receives the addresses QDesktopServices would open for the schemes registered in initTestCase;
// the handler is looked up by the slot name "openUrl", so that slot must keep its name and
// signature.
class UrlRecorder : public QObject
{
    Q_OBJECT
public slots:
    void openUrl(const QUrl &url) { Urls << url; }

public:
    // Every address handed to openUrl, in order of arrival; tests clear it before the action whose
    // opened addresses they compare.
    QList<QUrl> Urls;
};

// The client's own error when the whole document was not in before its limit.
const QString documentLimitText = QStringLiteral("nicht rechtzeitig vollständig");

// A Get with the limits the update check takes from the configuration; the text of the
// error it ends with (empty when it succeeded).
QString failureOfGet(const TStarterConfig &config, const QString &url)
{
    THTTPClient client;
    // The same two limits the update check reads from the configuration, so a test can repeat the
    // check's request and read which limit the client reported.
    client.ConnectionTimeout = config.UpdateConnectionTimeout();
    client.DocumentTimeout = config.UpdateDownloadTimeout();
    client.URL = url;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Only ELauncherError is turned into text; any other exception leaves the test.
    try {
        client.Get(buffer);
    } catch (const ELauncherError &e) {
        return e.Message();
    }
    return QString();
}

// Qt Test runs the private slots in declaration order; each slot named X_data adds rows, and X
// then runs once per row, reading them with QFETCH.
class TestLauncherUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void checkForUpdate_data();
    void checkForUpdate();
    void missingMember_data();
    void missingMember();
    void silentServerTimesOut();
    void hangingServer_data();
    void hangingServer();
    void documentSizeLimit_data();
    void documentSizeLimit();
    void numericMembers_data();
    void numericMembers();
    void messageIsPlainText();
    void messageBoxIsPlainText();
    void unreachableServer();
    void httpClientBody();
    void httpClientErrors();
    void layoutButtons_data();
    void layoutButtons();
    void prepareForm();
    void backgroundPicture();
    void dialogResults();
    void hover();
    void openUrlFailure();

private:
    // Both helpers number their files with the shared FConfigs counter, so no path repeats within
    // a run.
    QString writeConfig(const QByteArray &updateSection);
    QString writeProgram(const QByteArray &version);

    // Holds every config, program and picture the tests write, and is removed with the test
    // object.
    QTemporaryDir FDir;
    UrlRecorder FBrowser;
    int FConfigs = 0;
};

void TestLauncherUpdate::initTestCase()
{
    QVERIFY(FDir.isValid());
    // The "browser": addresses are recorded instead of opened.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &FBrowser, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &FBrowser, "openUrl");
    // Other schemes are "opened" too, so that a missing check would show.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &FBrowser, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("javascript"), &FBrowser, "openUrl");
}

void TestLauncherUpdate::cleanupTestCase()
{
    // The handlers are removed so that QDesktopServices no longer calls into FBrowser once the
    // test object is gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("javascript"));
}

QString TestLauncherUpdate::writeConfig(const QByteArray &updateSection)
{
    // The counter is shared with writeProgram: after cfg1.ini and prog2, the next config is
    // cfg3.ini.
    const QString path = FDir.filePath(QStringLiteral("cfg%1.ini").arg(++FConfigs));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The caller's lines follow the section header directly, so each must end in a newline; an
    // empty argument leaves an [Update] section with no keys.
    f.write("[Update]\n" + updateSection);
    return path;
}

QString TestLauncherUpdate::writeProgram(const QByteArray &version)
{
    const QString path = FDir.filePath(QStringLiteral("prog%1").arg(++FConfigs));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // An empty version writes 1000 bytes of filler with no version data, which the "no local
    // version" row relies on; otherwise VersionedFileContent builds a file carrying that version.
    f.write(version.isEmpty() ? QByteArray(1000, 'x') : VersionedFileContent(version));
    return path;
}

void TestLauncherUpdate::checkForUpdate_data()
{
    QTest::addColumn<QByteArray>("localVersion");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("answer");  // the user's choice in the dialog, mrNone: no dialog expected
    QTest::addColumn<bool>("result");

    const QByteArray newer = R"({"latest_version":"4.10","url":"http://example.invalid/dl","message":"Neu!"})";
    QTest::newRow("equal") << QByteArray("4.4.1.0") << 200
                           << QByteArray(R"({"latest_version":"4.4.1","url":"http://x/","message":"m"})") << int(mrNone)
                           << false;
    QTest::newRow("older") << QByteArray("4.4.1.0") << 200
                           << QByteArray(R"({"latest_version":"4.x.2","url":"http://x/","message":"m"})") << int(mrNone)
                           << false;
    // mrOk clicks the download button and the check returns true; mrClose clicks the start button
    // and mrCancel closes the form, and both of those return false.
    QTest::newRow("newer, download") << QByteArray("4.4.1.0") << 200 << newer << int(mrOk) << true;
    QTest::newRow("newer, start") << QByteArray("4.4.1.0") << 200 << newer << int(mrClose) << false;
    QTest::newRow("newer, closed") << QByteArray("4.4.1.0") << 200 << newer << int(mrCancel) << false;
    // Only the body counts, not the status.
    QTest::newRow("status 404 with a document") << QByteArray("4.4.1.0") << 404 << newer << int(mrOk) << true;
    QTest::newRow("numbers read as text") << QByteArray("4.4.1.0") << 200
                                          << QByteArray(R"({"latest_version":5,"url":"http://x/","message":1})")
                                          << int(mrClose) << false;
    // 4.4 as a JSON number is the version 4.4, not 4.4000000000000004 (which would read as 4.0).
    QTest::newRow("number 4.4 newer than 4.3") << QByteArray("4.3.0.0") << 200
                                               << QByteArray(R"({"latest_version":4.4,"url":"http://x/","message":"m"})")
                                               << int(mrClose) << false;
    // Bodies that are not a JSON object end the check with false and no dialog, and no exception
    // reaches the test.
    QTest::newRow("empty body") << QByteArray("4.4.1.0") << 200 << QByteArray() << int(mrNone) << false;
    QTest::newRow("not json") << QByteArray("4.4.1.0") << 200 << QByteArray("<html>") << int(mrNone) << false;
    QTest::newRow("json array") << QByteArray("4.4.1.0") << 200 << QByteArray("[1,2]") << int(mrNone) << false;
    QTest::newRow("no local version") << QByteArray() << 200 << newer << int(mrNone) << false;
}

void TestLauncherUpdate::checkForUpdate()
{
    QFETCH(QByteArray, localVersion);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, answer);
    QFETCH(bool, result);

    MiniHttpServer server;
    server.SetReply("/version.json", {status, body, false});
    ScriptedDialogs dialogs;
    QString shownMessage;
    // Called with each dialog the check shows; a click on a button or closing the form decides the
    // result the check gets back.
    dialogs.OnDialog = [&](QDialog *d) {
        auto *form = qobject_cast<TUpdateForm *>(d);
        shownMessage = form->UpdateLabel->text();
        if (answer == mrOk)
            QTest::mouseClick(form->DownloadButton, Qt::LeftButton);
        else if (answer == mrClose)
            QTest::mouseClick(form->StartButton, Qt::LeftButton);
        else
            form->close();
    };
    FBrowser.Urls.clear();

    TStarterConfig config(writeConfig("ConnectionTimeout=3000\n"));
    TUpdateCheck check(&config);
    QCOMPARE(check.CheckForUpdate(server.Url("/version.json"), writeProgram(localVersion)), result);
    QCOMPARE(dialogs.DialogsShown, answer == mrNone ? 0 : 1);
    if (answer != mrNone)
        QVERIFY(!shownMessage.isEmpty());
    // Only the download choice may open the document's url; every other row must leave the
    // recorder empty.
    QCOMPARE(FBrowser.Urls, result ? QList<QUrl>{QUrl(QStringLiteral("http://example.invalid/dl"))} : QList<QUrl>{});
    // Without a local version the server is not even asked.
    QCOMPARE(server.RequestCount(), localVersion.isEmpty() ? 0 : 1);
    if (!localVersion.isEmpty())
        QCOMPARE(server.LastRequest().header("User-Agent"), QByteArray("Velmo Starter"));
}

void TestLauncherUpdate::missingMember_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("member");
    QTest::newRow("no message") << QByteArray(R"({"latest_version":"9","url":"http://x/"})") << "message";
    QTest::newRow("no url") << QByteArray(R"({"latest_version":"9","message":"m"})") << "url";
    QTest::newRow("no version") << QByteArray(R"({"url":"http://x/","message":"m"})") << "latest_version";
    QTest::newRow("version not text") << QByteArray(R"({"latest_version":{},"url":"u","message":"m"})")
                                      << "latest_version";
    QTest::newRow("url null") << QByteArray(R"({"latest_version":"9","url":null,"message":"m"})") << "url";
}

void TestLauncherUpdate::missingMember()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, member);
    MiniHttpServer server;
    server.SetReply("/v", {200, body, false});
    ScriptedDialogs dialogs;
    TStarterConfig config(writeConfig(""));
    TUpdateCheck check(&config);
    try {
        check.CheckForUpdate(server.Url("/v"), writeProgram("4.4.1.0"));
        QFAIL("no error raised");
    } catch (const ELauncherError &e) {
        // The error must name the member in double quotes, e.g. "url"; the full message is printed
        // when it does not.
        QVERIFY2(e.Message().contains(QLatin1Char('"') + member + QLatin1Char('"')), qPrintable(e.Message()));
    }
    // A missing or unusable member ends the check before any dialog.
    QCOMPARE(dialogs.DialogsShown, 0);
}

void TestLauncherUpdate::silentServerTimesOut()
{
    MiniHttpServer server;
    server.SetReply("/v", {200, QByteArray(), true});
    ScriptedDialogs dialogs;
    TStarterConfig config(writeConfig("ConnectionTimeout=3000\n"));
    TUpdateCheck check(&config);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(check.CheckForUpdate(server.Url("/v"), writeProgram("4.4.1.0")), false);
    // ConnectionTimeout=3000 with 100 ms of slack: the check must not give up before the
    // connection limit ran out.
    QVERIFY2(timer.elapsed() >= 2900, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(server.RequestCount(), 1);
    QCOMPARE(dialogs.DialogsShown, 0);
    // The connection limit ended it, not the document's own (30 s by default).
    QVERIFY(config.UpdateDownloadTimeout() > 3000);
    // A second request outside the check, so that the client's own error text can be read.
    const QString failure = failureOfGet(config, server.Url("/v"));
    QVERIFY2(!failure.isEmpty() && !failure.contains(documentLimitText), qPrintable(failure));
}

void TestLauncherUpdate::hangingServer_data()
{
    QTest::addColumn<int>("connectionTimeout");
    QTest::addColumn<bool>("drip");
    QTest::addColumn<int>("ends");  // when the check is expected to give up, ms
    QTest::addColumn<bool>("byDocumentLimit"); // which limit ends it
    // Without a connection limit the overall limit (1000 ms here) ends the check.
    QTest::newRow("silent, no connection limit") << 0 << false << 1000 << true;
    QTest::newRow("dripping, no connection limit") << 0 << true << 1000 << true;
    // The headers come at once, so only the overall limit stops a dripping body.
    QTest::newRow("dripping, connection limit") << 500 << true << 1000 << true;
    // The connection limit still holds when it is the shorter one.
    QTest::newRow("silent, shorter connection limit") << 500 << false << 500 << false;
}

void TestLauncherUpdate::hangingServer()
{
    QFETCH(int, connectionTimeout);
    QFETCH(bool, drip);
    QFETCH(int, ends);
    QFETCH(bool, byDocumentLimit);
    MiniHttpServer server;
    // The newer document is complete after 8 s: a check that waits for it offers the update.
    server.Route("/v", SlowNewerDocument(drip, 8000));
    ScriptedDialogs dialogs;
    TStarterConfig config(
        writeConfig("ConnectionTimeout=" + QByteArray::number(connectionTimeout) + "\nDownloadTimeout=1000\n"));
    TUpdateCheck check(&config);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(check.CheckForUpdate(server.Url("/v"), writeProgram("4.4.1.0")), false);
    // Only a lower bound: the 500 ms row passes from 400 ms on, the others from 900 ms.
    QVERIFY2(timer.elapsed() >= ends - 100, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(dialogs.DialogsShown, 0);
    QCOMPARE(server.RequestCount(), 1);
    // Which limit gave up: the client says so in its error.
    const QString failure = failureOfGet(config, server.Url("/v"));
    QVERIFY(!failure.isEmpty());
    // The document-limit text must appear exactly in the rows that expect the overall limit to end
    // the request.
    QVERIFY2(failure.contains(documentLimitText) == byDocumentLimit, qPrintable(failure));
}

void TestLauncherUpdate::documentSizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("framing");
    QTest::addColumn<bool>("offered");
    const QPair<const char *, VelmoTest::HttpReply::Framing> framings[] = {
        {"with length", VelmoTest::HttpReply::ContentLength},
        {"chunked", VelmoTest::HttpReply::Chunked},
        {"until closed", VelmoTest::HttpReply::CloseDelimited}};
    for (const auto &f : framings) {
        // Exactly 64 * 1024 = 65536 bytes still give a dialog; 65537 bytes give none, in each of
        // the three framings.
        QTest::addRow("64 KiB, %s", f.first) << 64 * 1024 << int(f.second) << true;
        QTest::addRow("one byte more, %s", f.first) << 64 * 1024 + 1 << int(f.second) << false;
    }
}

void TestLauncherUpdate::documentSizeLimit()
{
    QFETCH(int, size);
    QFETCH(int, framing);
    QFETCH(bool, offered);
    // A newer document, padded with blanks (which JSON allows) to the size.
    QByteArray doc = R"({"latest_version":"99.0","url":"http://example.invalid/dl","message":"Neu"})";
    // The padding is size minus the JSON text, so the body is exactly size bytes long.
    doc += QByteArray(size - doc.size(), ' ');
    VelmoTest::HttpReply reply = VelmoTest::HttpReply::json(doc);
    reply.framing = VelmoTest::HttpReply::Framing(framing);
    MiniHttpServer server;
    server.Route("/v", reply);
    ScriptedDialogs dialogs;
    TStarterConfig config(writeConfig(""));
    TUpdateCheck check(&config);
    // The two rows of a framing differ only in the dialog count, not in the returned value.
    QCOMPARE(check.CheckForUpdate(server.Url("/v"), writeProgram("4.4.1.0")), false);
    QCOMPARE(dialogs.DialogsShown, offered ? 1 : 0);
}

void TestLauncherUpdate::numericMembers_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");
    // A number reads as its shortest text, as it was written.
    QTest::newRow("4.4") << QByteArray("4.4") << "4.4";
    QTest::newRow("0.1") << QByteArray("0.1") << "0.1";
    QTest::newRow("integer") << QByteArray("5") << "5";
    QTest::newRow("year") << QByteArray("2024") << "2024";
    QTest::newRow("exponent") << QByteArray("1e3") << "1000";
    QTest::newRow("text unchanged") << QByteArray("\"4.4.2.0\"") << "4.4.2.0";
    QTest::newRow("boolean") << QByteArray("true") << "true";
}

void TestLauncherUpdate::numericMembers()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, text);
    MiniHttpServer server;
    // One raw value fills both version and message, so both members go through the same conversion
    // to text.
    server.SetReply("/v", {200, R"({"latest_version":)" + value + R"(,"url":"http://x/","message":)" + value + "}", false});
    TStarterConfig config(writeConfig(""));
    TUpdateCheck check(&config);
    TUpdateInfo info;
    // Only fetching and reading the document is tested here, so no program file is written.
    QVERIFY(check.FetchUpdateInfo(server.Url("/v"), info));
    QCOMPARE(info.latest_version, text);
    QCOMPARE(info.updatemessage, text);
}

namespace {
// A 60 x 60 pure red picture, to show whether markup pulled it into a window.
QString writeRedPicture(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("red.png"));
    // RGB32 without alpha, so the saved picture is fully opaque red.
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(path);
    return path;
}

int redPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Strongly red only: red above 200 with green and blue below 60, so grey text and its
            // smoothed edges never count.
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                ++count;
        }
    return count;
}

int darkPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                ++count;
    return count;
}
} // namespace

void TestLauncherUpdate::messageIsPlainText()
{
    // Markup in the downloaded message, with a picture from a local path, stays text.
    const QString message = QStringLiteral("<b>Neu</b> <img src=\"%1\"> <a href=\"http://x/\">hier</a>")
                                .arg(writeRedPicture(FDir));
    TStarterConfig config(writeConfig(""));
    TUpdateCheck check(&config);
    TUpdateForm form;
    // PrepareForm puts the message into the label; no server is involved.
    check.PrepareForm(&form, message);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The window is grabbed from the screen, so the count sees what was really drawn.
    const QImage shot = form.screen()->grabWindow(form.winId()).toImage();
    // Saved in the working directory so a failing run can be looked at.
    shot.save(QStringLiteral("updatedialog-plaintext.png"));
    QCOMPARE(form.UpdateLabel->text(), message);
    const QRect label = form.UpdateLabel->geometry();
    // No red pixel in the label's area means the img tag did not pull the picture in.
    QCOMPARE(redPixels(shot, label), 0);
    // The text itself is drawn.
    QVERIFY(darkPixels(shot, label) > 100);
}

void TestLauncherUpdate::messageBoxIsPlainText()
{
    // An address from the document that is no web page ends in an error box naming it.
    const QString address = QStringLiteral("<img src=\"%1\">").arg(writeRedPicture(FDir));
    QString text;
    try {
        // OpenURL throws because the markup is no web address, and its message contains it
        // unchanged.
        TUpdateCheck::OpenURL(address);
    } catch (const ELauncherError &e) {
        text = e.Message();
    }
    QVERIFY(text.contains(address));

    // The box is the real one: looked at and closed as a user would.
    QImage shot;
    QRect textArea;
    QString shown;
    QTimer poll;
    // The timer fires inside MessageDlg's modal loop; once an active box is exposed it stops,
    // records the picture, the label area and the text, and presses the first button.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !QTest::qWaitForWindowExposed(box))
            return;
        poll.stop();
        shot = box->screen()->grabWindow(box->winId()).toImage();
        shot.save(QStringLiteral("messagebox-plaintext.png"));
        // The text's own area: the error icon beside it is red too.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            textArea = label->geometry();
        shown = box->text();
        // With mbOK the box has a single button, so the click makes MessageDlg return mrOk.
        box->buttons().first()->click();
    });
    poll.start(20);
    QCOMPARE(MessageDlg(text, mtError, mbOK), int(mrOk));
    QCOMPARE(shown, text);
    QVERIFY(!shot.isNull());
    // Wider than the 60-pixel picture, so a rendered picture would have fitted into the measured
    // area.
    QVERIFY(textArea.width() > 60);
    QCOMPARE(redPixels(shot, textArea), 0);
    QVERIFY(darkPixels(shot, textArea) > 100);
}

namespace {
// Asks the system for a free local port and closes it again, so a connection to it is refused
// unless another process takes the port in between.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}
} // namespace

void TestLauncherUpdate::unreachableServer()
{
    ScriptedDialogs dialogs;
    TStarterConfig config(writeConfig(""));
    TUpdateCheck check(&config);
    const QString url = QStringLiteral("http://127.0.0.1:%1/v").arg(closedPort());
    // A refused connection keeps both calls quiet: false and an empty text, with no exception and
    // no dialog.
    QCOMPARE(check.CheckForUpdate(url, writeProgram("4.4.1.0")), false);
    QCOMPARE(check.DownloadText(url), QString());
    QCOMPARE(dialogs.DialogsShown, 0);
}

void TestLauncherUpdate::httpClientBody()
{
    // A body of several 1024-byte pieces and a UTF-8 text arrive whole, with and without a limit.
    MiniHttpServer server;
    QByteArray big;
    // The numbers 0 to 699 with commas make 20 + 270 + 2400 = 2690 bytes, two full 1024-byte
    // pieces and 642 more.
    for (int i = 0; i < 700; ++i)
        big += QByteArray::number(i) + ',';
    server.SetReply("/big", {200, big, false});
    // A timeout of 0 means no connection limit, 5000 a limit of 5 s; both paths must return the
    // same bytes.
    for (int timeout : {0, 5000}) {
        THTTPClient client;
        client.URL = server.Url("/big");
        client.ConnectionTimeout = timeout;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        client.Get(buffer);
        QCOMPARE(buffer.data(), big);
    }
    server.SetReply("/utf8", {200, QStringLiteral("{\"message\":\"Größer\"}").toUtf8(), false});
    TStarterConfig config(writeConfig(""));
    TUpdateCheck check(&config);
    // DownloadText decodes the bytes as UTF-8, so the umlaut and the sharp s come back unchanged.
    QCOMPARE(check.DownloadText(server.Url("/utf8")), QStringLiteral("{\"message\":\"Größer\"}"));
}

void TestLauncherUpdate::httpClientErrors()
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/v").arg(closedPort());
    for (int timeout : {0, 1000}) {
        THTTPClient client;
        client.URL = url;
        client.ConnectionTimeout = timeout;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        try {
            client.Get(buffer);
            QFAIL("no error raised");
        } catch (const ELauncherError &e) {
            // The message ends in a carriage return, "URL: " and the address, with the client's
            // own text before it.
            QVERIFY2(e.Message().endsWith(QStringLiteral("\rURL: ") + url), qPrintable(e.Message()));
            QVERIFY(!e.Message().startsWith(QLatin1Char('\r')));
        }
    }
}

void TestLauncherUpdate::layoutButtons_data()
{
    QTest::addColumn<QString>("download");
    QTest::addColumn<QString>("start");
    QTest::newRow("designed texts") << "Jetzt herunterladen" << "Bestehende Version starten";
    QTest::newRow("long texts") << "Die neue Version jetzt herunterladen"
                                << "Trotzdem die bestehende Version starten";
    QTest::newRow("short texts") << "Ja" << "Nein";
    QTest::newRow("empty texts") << "" << "";
}

void TestLauncherUpdate::layoutButtons()
{
    QFETCH(QString, download);
    QFETCH(QString, start);
    TUpdateForm form;
    form.DownloadButton->setText(download);
    form.StartButton->setText(start);
    form.LayoutButtons();

    const QFontMetrics fm(form.DownloadButton->font());
    const int wDownload = fm.horizontalAdvance(download);
    const int wStart = fm.horizontalAdvance(start);
    const QRect d = form.DownloadButton->geometry();
    const QRect s = form.StartButton->geometry();
    // Each button is as wide as its text plus 20 pixels, whatever the text.
    QCOMPARE(d.width(), wDownload + 20);
    QCOMPARE(s.width(), wStart + 20);
    // Both buttons share a top of 220 and a height of 36.
    QCOMPARE(d.top(), 220);
    QCOMPARE(s.top(), 220);
    QCOMPARE(d.height(), 36);
    QCOMPARE(s.height(), 36);
    // Ten pixels apart, centred as a pair.
    QCOMPARE(s.left(), d.left() + d.width() + 10);
    // The pair is wDownload + 20 + 10 + wStart + 20 wide; the left edge is half the 563-pixel form
    // minus half of that. Example: widths 100 and 150 give 281 - 150 = 131.
    QCOMPARE(d.left(), 563 / 2 - (wStart + wDownload + 50) / 2);
    // Left edge plus right edge equals the form width within one pixel of rounding, which means
    // the pair is centred.
    QVERIFY(qAbs((d.left() + s.left() + s.width()) - 563) <= 1);
    QCOMPARE(form.DownloadButtonFrame->geometry(), d);
    QCOMPARE(form.StartButtonFrame->geometry(), s);
    if (download.size() > 20) {
        QVERIFY(d.width() > 184);
        QVERIFY(s.width() > 249);
    }
}

void TestLauncherUpdate::prepareForm()
{
    TStarterConfig config(writeConfig("Title=Neue Version\nDownloadButton=Laden\nStartButton=Weiter\n"));
    TUpdateCheck check(&config);
    TUpdateForm form;
    // The designed size, label text and fonts, checked before PrepareForm changes them.
    QCOMPARE(form.size(), QSize(563, 274));
    QCOMPARE(form.UpdateLabel->text(), QStringLiteral("Es steht eine neue Version zum Download bereit."));
    QCOMPARE(form.UpdateLabel->font().pixelSize(), 21);
    QCOMPARE(form.font().pixelSize(), 11);
    check.PrepareForm(&form, QString());
    QCOMPARE(form.windowTitle(), QStringLiteral("Neue Version"));
    // The designed text is replaced even by an empty message.
    QCOMPARE(form.UpdateLabel->text(), QString());
    QCOMPARE(form.DownloadButton->text(), QStringLiteral("Laden"));
    QCOMPARE(form.StartButton->text(), QStringLiteral("Weiter"));
    // Width is text width plus 20, as in layoutButtons, so PrepareForm lays the buttons out again
    // for the configured texts.
    QCOMPARE(form.DownloadButton->width(), form.DownloadButton->TextWidth() + 20);
}

void TestLauncherUpdate::backgroundPicture()
{
    const QString picture = FDir.filePath(QStringLiteral("bg.png"));
    QImage image(640, 300, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(picture));
    {
        TStarterConfig config(writeConfig("background=" + picture.toUtf8() + "\n"));
        TUpdateCheck check(&config);
        TUpdateForm form;
        check.PrepareForm(&form, QStringLiteral("Hallo"));
        // The form takes the picture's 640 x 300 size, and the button pair is centred in the new
        // width.
        QCOMPARE(form.size(), QSize(640, 300));
        QVERIFY(!form.bgPicture->Empty());
        const QRect d = form.DownloadButton->geometry();
        const QRect s = form.StartButton->geometry();
        QVERIFY(qAbs((d.left() + s.left() + s.width()) - 640) <= 1);
    }
    // cfg1.ini is present by then: when this test runs alone, the config written just above is
    // cfg1.ini; it is a text file, not a picture.
    for (const QByteArray &bad : {QByteArray("/nonexistent/bg.png"), FDir.filePath(QStringLiteral("cfg1.ini")).toUtf8()}) {
        TStarterConfig config(writeConfig("background=" + bad + "\n"));
        TUpdateCheck check(&config);
        TUpdateForm form;
        // A missing file or a file that is no picture makes PrepareForm throw.
        QVERIFY_EXCEPTION_THROWN(check.PrepareForm(&form, QString()), ELauncherError);
    }
}

void TestLauncherUpdate::dialogResults()
{
    TUpdateForm a;
    a.show();
    QTest::mouseClick(a.DownloadButton, Qt::LeftButton);
    // Download gives mrOk, start gives mrClose, and closing the window gives mrCancel.
    QCOMPARE(a.result(), int(mrOk));

    TUpdateForm b;
    b.show();
    QTest::mouseClick(b.StartButton, Qt::LeftButton);
    QCOMPARE(b.result(), int(mrClose));

    TUpdateForm c;
    c.show();
    c.close();
    QCOMPARE(c.result(), int(mrCancel));

    // A press that ends outside the label is no click.
    TUpdateForm d;
    d.show();
    QTest::mousePress(d.DownloadButton, Qt::LeftButton);
    // Released at (-5, -5), outside the label, so the form stays open and its result stays mrNone.
    QTest::mouseRelease(d.DownloadButton, Qt::LeftButton, {}, QPoint(-5, -5));
    QVERIFY(d.isVisible());
    QCOMPARE(d.result(), int(mrNone));
}

void TestLauncherUpdate::hover()
{
    TUpdateForm form;
    for (TClickLabel *button : {form.DownloadButton, form.StartButton}) {
        // Each frame is found by its button's object name plus "Frame".
        auto *frame = form.findChild<TShape *>(button->objectName() + QStringLiteral("Frame"));
        QVERIFY(frame);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(button, &enter);
        // Entering turns text and frame silver; leaving restores grey text and a grey frame.
        QCOMPARE(button->FontColor(), clSilver());
        QCOMPARE(frame->PenColor(), clSilver());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        QCOMPARE(button->FontColor(), clGrayText());
        QCOMPARE(frame->PenColor(), clGray());
    }
    // Only the entered button changes.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(form.StartButton, &enter);
    QCOMPARE(form.DownloadButton->FontColor(), clGrayText());
    QCOMPARE(form.DownloadButtonFrame->PenColor(), clGray());
}

void TestLauncherUpdate::openUrlFailure()
{
    FBrowser.Urls.clear();
    // A plain https address is passed on to the recorder.
    TUpdateCheck::OpenURL(QStringLiteral("https://example.invalid/neu"));
    QCOMPARE(FBrowser.Urls, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/neu"))});
    // Not a web page: the downloaded document cannot make the launcher open files or programs.
    const QStringList badAddresses = {QString(), QStringLiteral("http://[::1"), QStringLiteral("file:///etc/passwd"),
                             QStringLiteral("/usr/bin/xterm"), QStringLiteral("javascript:alert(1)"),
                             QStringLiteral("http:///nohost")};
    for (const QString &bad : badAddresses) {
        try {
            TUpdateCheck::OpenURL(bad);
            QFAIL("no error raised");
        } catch (const ELauncherError &e) {
            // Each rejected address gets the same message with the address inserted, even an empty
            // one.
            QCOMPARE(e.Message(), QStringLiteral("Die Seite \"%1\" konnte nicht im Browser gestartet werden.").arg(bad));
        }
    }
    // Only the first address reached the handler; none of the rejected ones did.
    QCOMPARE(FBrowser.Urls.size(), 1);
}

// Creates the application object the widget tests need and runs every private slot.
QTEST_MAIN(TestLauncherUpdate)
#include "tst_launcherupdate.moc"
