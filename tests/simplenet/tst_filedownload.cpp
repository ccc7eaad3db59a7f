// File download: writing at the end or while receiving, file errors and their codes,
// and that a download never ends Finished with a file that lacks part of the body.

#include "filedownload.h"
#include "filesizelimit.h"
#include "loglines.h"
#include "requesterrorhandler.h"
#include "testhttpserver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace SimpleNet;
using VelmoTest::HttpReply;
using VelmoTest::TestHttpServer;

// Every test function gets a fresh temporary folder from init(). The HTTP server and the network
// manager are made once, in initTestCase(), and serve every test, so each test sets its own routes
// before it sends anything.
class TestFileDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void notReadyWithoutDestination();
    void writesTheWholeBody_data();
    void writesTheWholeBody();
    void emptyBody_data();
    void emptyBody();
    void unopenableDestination_data();
    void unopenableDestination();
    void readOnlyDestination();
    void writeFailureIsNotFinished_data();
    void writeFailureIsNotFinished();
    void writeFailureSaysWhy_data();
    void writeFailureSaysWhy();
    void brokenOffBodyIsNotFinished_data();
    void brokenOffBodyIsNotFinished();
    void abortRemovesFileOnlyWithRemoveOnError();
    void reuseTruncatesTheFile();
    void failedWithoutRequestErrorMapsCustomError();
    void emptyBodyKeepsTheOldFile();
    void heldRequestStartsTheFileAfresh();
    void streamsOnASmallStack();
    void answerOtherThanSuccessLeavesTheFile_data();
    void answerOtherThanSuccessLeavesTheFile();
    void continuesFromTheWriteOffset();

private:
    QByteArray fileContent(const QString& path) const;
    bool run(FileDownload& download, int timeoutMs = 20000);

    TestHttpServer* m_server = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    // Replaced in init() before every test function; the reset deletes the previous folder
    // together with all the files a test left in it.
    QScopedPointer<QTemporaryDir> m_dir;
};

namespace {
// Parks a request refused with 401 (as a token refresh does) until the test sends it again.
class HoldHandler : public RequestErrorHandler
{
public:
    // Counts the 401 answers parked so far; the test polls it to know when to send the request
    // again.
    int held = 0;
    // Takes only 401 answers; any other status returns None, so the request goes on through its
    // usual error path.
    HandlerResult handle(Request* request, bool, bool) override
    {
        if (request->statusCode() != 401)
            return None;
        ++held;
        // Clearing busy and deleting the reply leaves the request idle, so a later request() call
        // can send it again. Returning Handled means the test sees done only once, after the
        // repeated run.
        setRequestBusy(request, false);
        deleteRequestReply(request);
        return Handled;
    }
};

// Runs one streamed download on a thread of its own, with a small stack.
class DownloadThread : public QThread
{
public:
    QUrl url;
    QString destination;
    // Stays -1 until run() has returned; the main thread reads it only after isFinished().
    int status = -1;
    // The network manager, the download and the event loop are all created inside run(), so they
    // belong to the new thread and their signals are delivered there. The loop quits on done; if
    // request() refuses to start, the loop is skipped and status is read at once.
    void run() override
    {
        QNetworkAccessManager network;
        FileDownload download(&network, nullptr);
        download.setUrl(url);
        download.setDestination(destination);
        download.setWriteOnReceive(true);
        QEventLoop loop;
        QObject::connect(&download, &Request::done, &loop, &QEventLoop::quit);
        if (download.request())
            loop.exec();
        status = download.status();
    }
};

// Appends the body of each answer at a set place of the file (a continued download).
class ContinuingDownload : public FileDownload
{
public:
    using FileDownload::FileDownload;
    // Byte position in the destination where the body of the next answer is written; set before
    // each run.
    qint64 offset = 0;

protected:
    // The base class's handling runs first, then the offset is applied when the answer's headers
    // arrive. Every new reply gets its own connection, and the lambda reads offset when it is
    // called, so a second run uses the new value.
    void onReplyChanged() override
    {
        FileDownload::onReplyChanged();
        if (reply())
            connect(reply(), &QNetworkReply::metaDataChanged, this, [this] { setWriteOffset(offset); });
    }
};

// Root writes read-only files because of CAP_DAC_OVERRIDE. Without it in this thread's
// effective set (it stays in the permitted set and comes back at the end) root obeys the
// permission bits like anyone else; for other users nothing changes.
class WithoutPermissionOverride
{
public:
    // The header asks for capability version 3, which splits each 64-bit set over two 32-bit
    // structs, so capget fills both. If the call fails, nothing is changed and the destructor does
    // nothing.
    WithoutPermissionOverride()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // CAP_DAC_OVERRIDE is below 32, so its bit lives in the first struct. Only the effective
        // set loses it; the permitted set keeps it, so the destructor can raise it again.
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        // m_changed records whether capset took effect; only then does the destructor write the
        // saved sets back.
        m_changed = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // Copies are deleted so that the saved sets are written back exactly once, by the one object
    // that took them.
    WithoutPermissionOverride(const WithoutPermissionOverride &) = delete;
    WithoutPermissionOverride &operator=(const WithoutPermissionOverride &) = delete;

private:
    // Pid 0 in the header means the calling thread, so only this thread's capability sets change.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

// Opens setFailed() for a test of the code mapping.
class ProbeDownload : public FileDownload
{
public:
    using FileDownload::FileDownload;
    // Sets the custom error code and fails at once, with no network traffic, so the request error
    // that setFailed() derives from the code can be checked on its own.
    void failWithCustomError(int code)
    {
        setCustomError(code);
        setFailed();
    }
};
} // namespace

// Test mode of QStandardPaths points the standard locations at test folders. The server listens on
// a port of its own choosing, and the test fails at once if it cannot.
void TestFileDownload::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_server = new TestHttpServer(this);
    QVERIFY(m_server->listen());
    m_network = new QNetworkAccessManager(this);
}

void TestFileDownload::init()
{
    // A new folder for every test function, so files from one test never meet another.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// A missing or unreadable file yields the marker rather than an empty array, so a lost file never
// passes for an empty body.
QByteArray TestFileDownload::fileContent(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// Returns true only when request() started the run, done came within the timeout, and done came
// exactly once.
bool TestFileDownload::run(FileDownload& download, int timeoutMs)
{
    QSignalSpy done(&download, &Request::done);
    if (!download.request())
        return false;
    if (!done.wait(timeoutMs))
        return false;
    // The short wait gives a second, wrongly emitted done time to arrive, so the count below can
    // catch it.
    QTest::qWait(20);
    return done.count() == 1;
}

void TestFileDownload::notReadyWithoutDestination()
{
    m_server->route("/file", HttpReply::text(200, "content"));
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/file")));
    // Only the URL is set here: with no destination the download is not ready, and request()
    // refuses to send.
    QVERIFY(!download.ready());
    QVERIFY(!download.request());
    QSignalSpy destinationChanged(&download, &FileDownload::destinationChanged);
    download.setDestination(m_dir->filePath(QStringLiteral("f")));
    QCOMPARE(destinationChanged.count(), 1);
    QVERIFY(download.ready());
    // An empty path counts as no destination.
    download.setDestination(QString());
    QVERIFY(!download.ready());
}

void TestFileDownload::writesTheWholeBody_data()
{
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<bool>("writeOnReceive");

    // 100000 bytes sent in 4096-byte chunks: 24 full chunks make 98304 bytes, and a last chunk of
    // 1696 bytes ends the body.
    HttpReply chunked = HttpReply::text(200, QByteArray(100000, 'k'));
    chunked.framing = HttpReply::Chunked;
    chunked.chunkSize = 4096;
    // Each of the three bodies runs in both modes, six rows in all; 8 * 1024 * 1024 is 8388608
    // bytes.
    for (bool streaming : { false, true }) {
        const char* mode = streaming ? "streaming" : "at the end";
        QTest::addRow("small, %s", mode) << HttpReply::text(200, "hello file") << streaming;
        QTest::addRow("8 MiB, %s", mode) << HttpReply::generated(8 * 1024 * 1024) << streaming;
        QTest::addRow("chunked, %s", mode) << chunked << streaming;
    }
}

void TestFileDownload::writesTheWholeBody()
{
    QFETCH(HttpReply, reply);
    QFETCH(bool, writeOnReceive);
    m_server->route("/file", reply);

    // The folders of the destination do not exist yet.
    const QString destination = m_dir->filePath(QStringLiteral("a/b/c/file.bin"));
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/file")));
    download.setDestination(destination);
    download.setWriteOnReceive(writeOnReceive);
    bool fileCompleteInFinished = false;
    // Generated replies carry a size instead of a body, so the expected bytes are rebuilt with the
    // same generator from offset 0.
    const QByteArray expected = reply.generatedSize >= 0
        ? TestHttpServer::generatedBytes(0, reply.generatedSize) : reply.body;
    // The file is read while finished is being emitted, so the check fails if the file is
    // completed or moved into place only after finished.
    connect(&download, &Request::finished, this,
            [&]() { fileCompleteInFinished = fileContent(destination) == expected; });
    QVERIFY(run(download));
    QCOMPARE(download.status(), Request::Finished);
    QCOMPARE(download.customError(), 0);
    QVERIFY(fileCompleteInFinished);
    if (writeOnReceive)
        QVERIFY(download.response().size() < expected.size()); // streamed, not collected
}

void TestFileDownload::emptyBody_data()
{
    QTest::addColumn<bool>("writeOnReceive");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("customError");
    // Saved at the end, an empty body counts as nothing to save and fails with DataNotSaved.
    // Streamed, it gives a valid empty file and the run finishes.
    QTest::newRow("at the end: nothing saved") << false << int(Request::Failed) << int(FileDownload::DataNotSaved);
    QTest::newRow("streaming: empty file") << true << int(Request::Finished) << 0;
}

void TestFileDownload::emptyBody()
{
    QFETCH(bool, writeOnReceive);
    m_server->route("/empty", HttpReply::text(200, ""));
    const QString destination = m_dir->filePath(QStringLiteral("empty.bin"));
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/empty")));
    download.setDestination(destination);
    download.setWriteOnReceive(writeOnReceive);
    QVERIFY(run(download));
    QTEST(int(download.status()), "status");
    QTEST(download.customError(), "customError");
    // A failed save reports CustomError as the request error, with the generic message compared as
    // text.
    if (download.status() == Request::Failed) {
        QCOMPARE(download.requestError(), Request::CustomError);
        QCOMPARE(download.errorMessage(), QStringLiteral("Unbekannter Fehler"));
    } else {
        QVERIFY(QFileInfo::exists(destination));
        QCOMPARE(QFileInfo(destination).size(), 0);
    }
}

void TestFileDownload::unopenableDestination_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("writeOnReceive");
    QTest::addColumn<int>("customError");
    // Root may write anywhere, so these use paths that cannot be files for anyone.
    QTest::newRow("folder, streaming") << "folder" << true << int(FileDownload::CouldNotOpenFile);
    QTest::newRow("under a file, streaming") << "underfile" << true << int(FileDownload::CouldNotOpenFile);
    // Saved at the end, the file is opened only after the answer, so the same paths fail as
    // DataNotSaved instead of CouldNotOpenFile.
    QTest::newRow("folder, at the end") << "folder" << false << int(FileDownload::DataNotSaved);
    QTest::newRow("under a file, at the end") << "underfile" << false << int(FileDownload::DataNotSaved);
}

void TestFileDownload::unopenableDestination()
{
    QFETCH(QString, kind);
    QFETCH(bool, writeOnReceive);
    m_server->route("/file", HttpReply::generated(300000));
    QString destination;
    if (kind == QLatin1String("folder")) {
        destination = m_dir->filePath(QStringLiteral("folder"));
        // A real folder at the destination path: no file can be opened there.
        QVERIFY(QDir().mkpath(destination));
    } else {
        // An empty regular file named plain; a path beneath it cannot exist, because a file cannot
        // hold entries.
        QFile plain(m_dir->filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        destination = m_dir->filePath(QStringLiteral("plain/inside/file.bin"));
    }
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/file")));
    download.setDestination(destination);
    download.setWriteOnReceive(writeOnReceive);
    QVERIFY(run(download));
    QCOMPARE(download.status(), Request::Failed);
    QTEST(download.customError(), "customError");
    QCOMPARE(download.requestError(), Request::CustomError);
    // The failure must also leave the download idle.
    QVERIFY(!download.busy());
}

void TestFileDownload::readOnlyDestination()
{
    m_server->route("/file", HttpReply::text(200, "data"));
    const QString destination = m_dir->filePath(QStringLiteral("readonly.bin"));
    QFile file(destination);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The owner may only read; root would still write the file without the guard below.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
    // The file really cannot be written here, by root as by anyone.
    const WithoutPermissionOverride asEveryone;
    QVERIFY2(!file.open(QIODevice::WriteOnly), "the read-only file can be written: the check would prove nothing");
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/file")));
    download.setDestination(destination);
    // In streaming mode an unopenable file is reported as CouldNotOpenFile, as in
    // unopenableDestination.
    download.setWriteOnReceive(true);
    QVERIFY(run(download));
    QCOMPARE(download.status(), Request::Failed);
    QCOMPARE(download.customError(), int(FileDownload::CouldNotOpenFile));
}

void TestFileDownload::writeFailureIsNotFinished_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("writeOnReceive");
    QTest::addColumn<int>("customError");
    // /dev/full opens fine and fails every write, like a full disk.
    QTest::newRow("large, streaming") << qint64(2 * 1024 * 1024) << true << int(FileDownload::CouldNotWriteToFile);
    QTest::newRow("small, streaming") << qint64(100) << true << int(FileDownload::CouldNotWriteToFile);
    // Saved at the end, the failed write shows as DataNotSaved.
    QTest::newRow("at the end") << qint64(100) << false << int(FileDownload::DataNotSaved);
}

void TestFileDownload::writeFailureIsNotFinished()
{
    QFETCH(qint64, size);
    QFETCH(bool, writeOnReceive);
    // Skipped on systems without the device, since no other path fails every write this way.
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        QSKIP("no /dev/full here");
    m_server->route("/file", HttpReply::generated(size));
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/file")));
    download.setDestination(QStringLiteral("/dev/full"));
    download.setWriteOnReceive(writeOnReceive);
    QSignalSpy finished(&download, &Request::finished);
    QVERIFY(run(download));
    QCOMPARE(download.status(), Request::Failed);
    QTEST(download.customError(), "customError");
    QCOMPARE(download.requestError(), Request::CustomError);
    // finished must never fire for a file that did not get the whole body; run() has already
    // checked that done fired once.
    QCOMPARE(finished.count(), 0);
}

void TestFileDownload::writeFailureSaysWhy_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("room"); // what fits on the disk
    QTest::addColumn<bool>("writeOnReceive");
    // The disk fills up in the middle of a write: the system takes what fits, and only
    // the next write tells why.
    QTest::newRow("streaming") << qint64(2 * 1024 * 1024) << qint64(1000000) << true;
    // Half of a 300-byte body fits, so the failure falls on the last writes of a short answer.
    QTest::newRow("the end of a small body, streaming") << qint64(300) << qint64(150) << true;
}

void TestFileDownload::writeFailureSaysWhy()
{
    QFETCH(qint64, size);
    QFETCH(qint64, room);
    QFETCH(bool, writeOnReceive);
    m_server->route("/file", HttpReply::generated(size));
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/file")));
    download.setDestination(m_dir->filePath(QStringLiteral("paket.zip")));
    download.setWriteOnReceive(writeOnReceive);
    // Collects log lines from here on, so the message written on the failure can be searched
    // below.
    VelmoTest::LogLines log;
    {
        // The limit holds only inside this block, so the checks below and later tests write
        // without it.
        FileSizeLimit full{rlim_t(room)};
        QVERIFY(full.isSet());
        QVERIFY(run(download));
    }
    QCOMPARE(download.status(), Request::Failed);
    QCOMPARE(download.customError(), int(FileDownload::CouldNotWriteToFile));
    // EFBIG is the errno for writing past the file size limit; its system text must appear both in
    // the log line and in fileError().
    const QString cause = qt_error_string(EFBIG);
    const QString line = log.find(QStringLiteral("FileDownload could not write"));
    // On failure the whole log is printed, to show what was written instead.
    QVERIFY2(line.contains(cause), qPrintable(log.lines.join(QLatin1Char('\n'))));
    QCOMPARE(download.fileError(), cause);
}

void TestFileDownload::brokenOffBodyIsNotFinished_data()
{
    QTest::addColumn<bool>("writeOnReceive");
    QTest::addColumn<bool>("removeOnError");
    QTest::newRow("streaming, keep part") << true << false;
    QTest::newRow("streaming, remove part") << true << true;
    // Saved at the end, the broken body is never written, so the remove flag makes no difference
    // and is left off.
    QTest::newRow("at the end") << false << false;
}

void TestFileDownload::brokenOffBodyIsNotFinished()
{
    QFETCH(bool, writeOnReceive);
    QFETCH(bool, removeOnError);
    HttpReply broken = HttpReply::generated(1000000);
    // The server closes the connection after 400000 of the 1000000 bytes.
    broken.dropAfter = 400000;
    m_server->route("/broken", broken);
    const QString destination = m_dir->filePath(QStringLiteral("broken.bin"));
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/broken")));
    download.setDestination(destination);
    download.setWriteOnReceive(writeOnReceive);
    download.setRemoveOnError(removeOnError);
    QVERIFY(run(download));
    QCOMPARE(download.status(), Request::Failed);
    // The cut is reported as a network error, not as a file error.
    QCOMPARE(download.networkError(), QNetworkReply::RemoteHostClosedError);
    QCOMPARE(download.requestError(), Request::NetworkOrStatusCode);
    QCOMPARE(download.errorMessage(), QStringLiteral("Verbindung geschlossen (2)"));
    // Saved at the end, nothing reaches the destination; with removeOnError, the streamed part is
    // deleted. In both cases no file may be left.
    if (!writeOnReceive)
        QVERIFY(!QFileInfo::exists(destination));
    else if (removeOnError)
        QVERIFY(!QFileInfo::exists(destination));
    else {
        // The part that arrived stays, and it is the start of the body.
        const QByteArray part = fileContent(destination);
        // The part can be anything from one byte up to the 400000 sent, depending on how much was
        // read before the close. It must match the generator's bytes from offset 0.
        QVERIFY(part.size() > 0 && part.size() <= 400000);
        QCOMPARE(part, TestHttpServer::generatedBytes(0, part.size()));
    }
}

void TestFileDownload::abortRemovesFileOnlyWithRemoveOnError()
{
    // 5000 bytes in ten chunks of 500, one every 150 ms, so the body takes about 1.5 s and the
    // abort lands in the middle.
    HttpReply drip = HttpReply::generated(5000);
    drip.chunkSize = 500;
    drip.chunkDelayMs = 150;
    m_server->route("/drip", drip);
    for (bool removeOnError : { false, true }) {
        // A different file for each pass, so the first pass's file cannot hide the second pass's
        // result.
        const QString destination = m_dir->filePath(QStringLiteral("drip-%1.bin").arg(removeOnError));
        FileDownload download(m_network, nullptr);
        download.setUrl(m_server->url(QStringLiteral("/drip")));
        download.setDestination(destination);
        download.setWriteOnReceive(true);
        download.setRemoveOnError(removeOnError);
        QSignalSpy done(&download, &Request::done);
        QVERIFY(download.request());
        // Waits until some of the body has arrived, so that a file exists for an abort to remove.
        QTRY_VERIFY(download.progress() > 0);
        QVERIFY(download.abort());
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(download.status(), Request::Aborted);
        // Aborting removes the partial file only with removeOnError; otherwise the file stays.
        QCOMPARE(QFileInfo::exists(destination), !removeOnError);
    }
}

void TestFileDownload::reuseTruncatesTheFile()
{
    const QString destination = m_dir->filePath(QStringLiteral("again.bin"));
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/again")));
    download.setDestination(destination);
    download.setWriteOnReceive(true);
    m_server->route("/again", HttpReply::generated(200000));
    QVERIFY(run(download));
    QCOMPARE(QFileInfo(destination).size(), 200000);
    // The same download object runs again with a 5-byte body. The file must be truncated, not
    // overwritten at its start, or 199995 bytes of the old body would remain behind the new one.
    m_server->route("/again", HttpReply::text(200, "short"));
    QVERIFY(run(download));
    QCOMPARE(download.status(), Request::Finished);
    QCOMPARE(fileContent(destination), QByteArray("short"));
}

void TestFileDownload::failedWithoutRequestErrorMapsCustomError()
{
    // Pairs of custom error code and the request error that setFailed() must derive when no
    // request error was set; no request is sent.
    const QList<QPair<int, Request::RequestError>> cases = {
        { 0, Request::UnknownError },
        { 4, Request::NoResponse },
        { 6, Request::CustomError },
        { 10, Request::CustomError },
    };
    for (const auto& entry : cases) {
        // A fresh download for each case, so no error from the previous case carries over.
        ProbeDownload download(m_network, nullptr);
        download.failWithCustomError(entry.first);
        QCOMPARE(download.status(), Request::Failed);
        QCOMPARE(download.requestError(), entry.second);
    }
}

void TestFileDownload::emptyBodyKeepsTheOldFile()
{
    // Saved at the end: a failed save leaves what was there before.
    const QString destination = m_dir->filePath(QStringLiteral("kept.bin"));
    QFile file(destination);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("the last good copy");
    file.close();
    m_server->route("/nothing", HttpReply::text(200, ""));
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/nothing")));
    download.setDestination(destination);
    QVERIFY(run(download));
    QCOMPARE(download.status(), Request::Failed);
    QCOMPARE(download.customError(), int(FileDownload::DataNotSaved));
    // The failed save must not have replaced or emptied the older file.
    QCOMPARE(fileContent(destination), QByteArray("the last good copy"));

    // A good body replaces it, and no temporary file stays beside it.
    m_server->route("/nothing", HttpReply::text(200, "new copy"));
    QVERIFY(run(download));
    QCOMPARE(download.status(), Request::Finished);
    QCOMPARE(fileContent(destination), QByteArray("new copy"));
    // Only the destination is in the folder: whatever the save used on the way is gone.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.bin")});
}

void TestFileDownload::heldRequestStartsTheFileAfresh()
{
    // The refused answer's body arrives first; the run is held for a new token and sent
    // again. The file holds the body of the answer that counts, nothing before it.
    m_server->routeOnce("/held", HttpReply::text(401, "{\"error\":\"invalid_token\"}"));
    m_server->route("/held", HttpReply::text(200, "PK archive bytes"));
    const QString destination = m_dir->filePath(QStringLiteral("held.zip"));
    HoldHandler handler;
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/held")));
    download.setDestination(destination);
    download.setWriteOnReceive(true);
    download.setHandler(&handler);
    QSignalSpy done(&download, &Request::done);
    QVERIFY(download.request());
    // Waits until the handler has parked the run; the second request() call then sends it again.
    QTRY_COMPARE(handler.held, 1);
    QVERIFY(download.request());
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(download.status(), Request::Finished);
    // Only the 200 body is in the file, with none of the 401 JSON body that arrived first in front
    // of it.
    QCOMPARE(fileContent(destination), QByteArray("PK archive bytes"));
}

void TestFileDownload::streamsOnASmallStack()
{
    // Requests may live on any thread; copying the body must not need a big stack.
    m_server->route("/big", HttpReply::generated(1024 * 1024));
    DownloadThread thread;
    thread.url = m_server->url(QStringLiteral("/big"));
    thread.destination = m_dir->filePath(QStringLiteral("thread.bin"));
    // A stack of 160 * 1024 = 163840 bytes; the 1 MiB body must stream through it without the
    // thread failing.
    thread.setStackSize(160 * 1024);
    thread.start();
    // The status is read only once the thread has ended.
    QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 20000);
    QCOMPARE(thread.status, int(Request::Finished));
    QCOMPARE(QFileInfo(thread.destination).size(), 1024 * 1024);
}

void TestFileDownload::answerOtherThanSuccessLeavesTheFile_data()
{
    QTest::addColumn<HttpReply>("reply");
    // A 5000-byte error page and a short one; neither must reach the file.
    QTest::newRow("404 with a page") << HttpReply::text(404, QByteArray(5000, 'e'));
    QTest::newRow("503 with a page") << HttpReply::text(503, "<html>busy</html>");
}

void TestFileDownload::answerOtherThanSuccessLeavesTheFile()
{
    // A file that a download continues later: the body of an error answer never goes
    // into it.
    QFETCH(HttpReply, reply);
    m_server->route("/other", reply);
    const QString destination = m_dir->filePath(QStringLiteral("part.bin"));
    QFile file(destination);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("the part that arrived before");
    file.close();
    FileDownload download(m_network, nullptr);
    download.setUrl(m_server->url(QStringLiteral("/other")));
    download.setDestination(destination);
    download.setWriteOnReceive(true);
    QVERIFY(run(download));
    QCOMPARE(download.status(), Request::Failed);
    // The file keeps exactly its old content and is not even cut to zero.
    QCOMPARE(fileContent(destination), QByteArray("the part that arrived before"));
}

void TestFileDownload::continuesFromTheWriteOffset()
{
    // The first 5 bytes stay, what lies beyond them goes, the answer's body follows.
    const QString destination = m_dir->filePath(QStringLiteral("continued.bin"));
    QFile file(destination);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 17 bytes. With offset 5 only the first five bytes remain, and the 6 bytes of the answer
    // follow, 11 bytes in all.
    file.write("Hello, stale tail");
    file.close();
    // 206 is the HTTP partial-content status that a continued download gets.
    m_server->route("/rest", HttpReply::text(206, " world"));
    ContinuingDownload download(m_network, nullptr);
    download.offset = 5;
    download.setUrl(m_server->url(QStringLiteral("/rest")));
    download.setDestination(destination);
    download.setWriteOnReceive(true);
    QVERIFY(run(download));
    QCOMPARE(download.status(), Request::Finished);
    QCOMPARE(fileContent(destination), QByteArray("Hello world"));

    // An offset beyond the file's end is refused: nothing would fill the gap.
    download.offset = 100;
    // The file now holds 11 bytes, so writing from offset 100 would leave 89 bytes unfilled; the
    // run fails as CouldNotOpenFile.
    QVERIFY(run(download));
    QCOMPARE(download.status(), Request::Failed);
    QCOMPARE(download.customError(), int(FileDownload::CouldNotOpenFile));
}

QTEST_MAIN(TestFileDownload)
#include "tst_filedownload.moc"
