#include "filedownload.h"

#include "simplenetlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace SimpleNet {

namespace {
// Bytes moved from the reply to the file per read; keeps memory flat for large bodies.
constexpr qint64 kCopyChunk = 256 * 1024;
// Most a streaming reply may hold before the network layer waits for us to write; without
// a limit a slow disk lets the whole body pile up in memory.
constexpr qint64 kStreamReadBuffer = 4 * 1024 * 1024;
}

FileDownload::FileDownload(QNetworkAccessManager* network, QObject* parent)
    : Request(network, parent)
{
    updateReady();
}

FileDownload::FileDownload(QObject* parent)
    : Request(nullptr, parent)
{
    updateReady();
}

FileDownload::~FileDownload()
{
    closeStreamingFile();
}

void FileDownload::setWriteOnReceive(bool writeOnReceive)
{
    if (m_writeOnReceive == writeOnReceive)
        return;
    m_writeOnReceive = writeOnReceive;
    emit writeOnReceiveChanged(writeOnReceive);
}

void FileDownload::setRemoveOnError(bool removeOnError)
{
    if (m_removeOnError == removeOnError)
        return;
    m_removeOnError = removeOnError;
    emit removeOnErrorChanged(removeOnError);
}

void FileDownload::setDestination(const QString& destination)
{
    if (m_destination == destination)
        return;
    m_destination = destination;
    emit destinationChanged(destination);
    updateReady();
}

bool FileDownload::openFile(QFile* file)
{
    if (!file)
        return false;
    if (file->isOpen())
        return true;
    const QFileInfo info(file->fileName());
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    return file->open(QIODevice::ReadWrite | QIODevice::Truncate);
}

bool FileDownload::writeAll(QFileDevice* file, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 written = file->write(data + done, size - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

void FileDownload::noteFileError(const char* what)
{
    m_fileError = m_file ? m_file->errorString() : QString();
    qCWarning(lcSimpleNet) << "FileDownload could not" << what << m_destination << m_fileError;
}

bool FileDownload::openDestination()
{
    if (!m_file)
        m_file = new QFile(m_destination, this);
    if (m_file->isOpen())
        return true;
    // Unbuffered: each write reaches the system at once, so a full disk shows at the write
    // that met it, with the system's reason.
    if (!QDir().mkpath(QFileInfo(m_destination).absolutePath()))
        return false;
    if (m_writeOffset <= 0)
        return m_file->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered);
    if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
    // Whatever lies beyond the offset is not part of the body.
    return m_file->size() >= m_writeOffset && m_file->resize(m_writeOffset) && m_file->seek(m_writeOffset);
}

qint64 FileDownload::receivedBodyBytes() const
{
    return m_writeOnReceive ? m_received + response().size() : response().size();
}

bool FileDownload::isBodyComplete() const
{
    return networkError() == QNetworkReply::NoError && (m_expectedSize < 0 || receivedBodyBytes() == m_expectedSize);
}

void FileDownload::updateReady()
{
    if (m_destination.isEmpty()) {
        setReady(false);
        return;
    }
    Request::updateReady();
}

void FileDownload::onReplyChanged()
{
    Request::onReplyChanged();
    QNetworkReply* current = reply();
    if (!current)
        return;
    m_expectedSize = -1;
    m_received = 0;
    m_writeOffset = 0;
    m_fileError.clear();
    // A new reply of the same run (a held request sent again, a followed redirect) starts
    // the file afresh: what the earlier reply wrote is not part of this body.
    closeStreamingFile();
    connect(current, &QNetworkReply::metaDataChanged, this, &FileDownload::takeExpectedSize,
            Qt::UniqueConnection);
    if (m_writeOnReceive) {
        m_writeFailed = false;
        current->setReadBufferSize(kStreamReadBuffer);
        connect(current, &QIODevice::readyRead, this, &FileDownload::writeReceived, Qt::UniqueConnection);
    }
}

void FileDownload::takeExpectedSize()
{
    m_expectedSize = -1;
    QNetworkReply* current = reply();
    if (!current)
        return;
    // A compressed body is unpacked on the way, so its announced size says nothing then.
    const QByteArray encoding = current->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return;
    bool ok = false;
    const qint64 size = current->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && size >= 0)
        m_expectedSize = size;
}

void FileDownload::writeReceived()
{
    QNetworkReply* current = reply();
    if (!current || m_writeFailed)
        return;
    // A redirect's or an error's body is no part of the file; it stays in the reply.
    const int status = current->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status >= 300))
        return;
    if (!openDestination()) {
        noteFileError("open");
        m_writeFailed = true;
        setCustomError(CouldNotOpenFile);
        setRequestError(CustomError);
        fail();
        return;
    }
    // On the heap: this runs on whatever thread the request lives on, with its stack.
    if (m_copyBuffer.size() != kCopyChunk)
        m_copyBuffer.resize(kCopyChunk);
    char* buffer = m_copyBuffer.data();
    while (current->bytesAvailable() > 0) {
        const qint64 got = current->read(buffer, kCopyChunk);
        if (got <= 0)
            break;
        m_received += got;
        if (!writeAll(m_file, buffer, got)) {
            noteFileError("write");
            m_writeFailed = true;
            setCustomError(CouldNotWriteToFile);
            setRequestError(CustomError);
            fail();
            return;
        }
    }
}

void FileDownload::failWith(int customError)
{
    setCustomError(customError);
    setRequestError(CustomError);
    setFailed();
}

void FileDownload::setFinished()
{
    if (networkError() != QNetworkReply::NoError) {
        // A reply that broke off after a 200 status is no error for a plain request, but
        // the file would be short: a download never finishes with part of the body.
        setRequestError(NetworkOrStatusCode);
        setFailed();
        return;
    }
    const qint64 received = receivedBodyBytes();
    if (m_expectedSize >= 0 && received != m_expectedSize) {
        // The connection ended before the announced length without the reply saying so
        // (seen after the network layer silently retried a broken-off transfer).
        qCWarning(lcSimpleNet) << "FileDownload got" << received << "of" << m_expectedSize << "bytes";
        setNetworkError(QNetworkReply::RemoteHostClosedError);
        setRequestError(NetworkOrStatusCode);
        setFailed();
        return;
    }

    if (m_writeOnReceive) {
        if (m_writeFailed) {
            // fail() could not end the run while receiving; the file is incomplete.
            setRequestError(CustomError);
            setFailed();
            return;
        }
        // An empty body still gives an (empty) file, and bytes the reply still held when
        // it finished go in last.
        if (!openDestination()) {
            noteFileError("open");
            failWith(CouldNotOpenFile);
            return;
        }
        const QByteArray rest = response();
        if (!rest.isEmpty() && !writeAll(m_file, rest.constData(), rest.size())) {
            noteFileError("write");
            failWith(CouldNotWriteToFile);
            return;
        }
        if (!m_file->flush()) {
            noteFileError("write");
            failWith(CouldNotWriteToFile);
            return;
        }
        m_file->close();
        if (m_file->error() != QFileDevice::NoError) {
            noteFileError("close");
            failWith(CouldNotCloseFile);
            return;
        }
        Request::setFinished();
        closeStreamingFile();
        return;
    }

    const QByteArray body = response();
    if (body.isEmpty() || !saveAtOnce(body)) {
        qCWarning(lcSimpleNet) << "FileDownload could not save" << m_destination;
        failWith(DataNotSaved);
        return;
    }
    Request::setFinished();
    closeStreamingFile();
}

bool FileDownload::saveAtOnce(const QByteArray& body) const
{
    if (!QDir().mkpath(QFileInfo(m_destination).absolutePath()))
        return false;
    const QFileInfo existing(m_destination);
    if (existing.exists() && !existing.isFile()) {
        // Not a plain file (a device, say): written in place, there is nothing to swap.
        QFile file(m_destination);
        return openFile(&file) && file.write(body) == body.size() && file.flush();
    }
    // Through a temporary file and a rename: a failed write leaves an existing file as
    // it was.
    QSaveFile file(m_destination);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void FileDownload::setFailed()
{
    removeStreamingFileOnError();
    if (requestError() == NoError) {
        const int custom = customError();
        if (custom >= CustomError)
            setRequestError(CustomError);
        else if (custom >= 1)
            setRequestError(RequestError(custom));
        else
            setRequestError(UnknownError);
    }
    Request::setFailed();
    closeStreamingFile();
}

void FileDownload::setAborted()
{
    removeStreamingFileOnError();
    Request::setAborted();
    closeStreamingFile();
}

void FileDownload::removeStreamingFileOnError()
{
    if (m_removeOnError && m_file)
        m_file->remove();
}

void FileDownload::closeStreamingFile()
{
    if (!m_file)
        return;
    if (m_file->isOpen()) {
        m_file->flush();
        m_file->close();
    }
    delete m_file;
    m_file = nullptr;
}

} // namespace SimpleNet
