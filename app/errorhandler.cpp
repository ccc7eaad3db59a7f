/*
 * Keeps one table of registered sources and turns a reported source id, error number and code into
 * a single error signal. The signal carries the registered text and the tag with the code filled
 * in. The most recently constructed handler becomes the process-wide instance that the static
 * addSource writes to, so components can only register once it exists. handle and handleCode do
 * the same lookup and differ only in their log line.
 */
#include "errorhandler.h"

#include "logging.h"

#include <atomic>

namespace VelmoApp {

ErrorHandler *ErrorHandler::s_instance = nullptr;

ErrorHandler::ErrorHandler(QObject *parent)
    : QObject(parent)
{
    // A later handler replaces an earlier one as the instance; the destructor clears the pointer
    // only while it still points to this handler.
    s_instance = this;
}

ErrorHandler::~ErrorHandler()
{
    if (s_instance == this)
        s_instance = nullptr;
}

ErrorHandler *ErrorHandler::instance()
{
    return s_instance;
}

bool ErrorHandler::addSource(const Source &source)
{
    if (!s_instance) {
        qCCritical(lcErrors) << "ErrorHandler no instance available, couldn't add source";
        return false;
    }
    if (source.id == 0) {
        qCWarning(lcErrors).noquote() << "ErrorHandler refused source without id:" << source.name;
        return false;
    }
    s_instance->m_sources.insert(source.id, source);
    return true;
}

int ErrorHandler::newSourceId()
{
    // Object addresses do not fit into an int on 64-bit systems; a counter gives ids
    // that can neither collide nor be reused by a later object.
    static std::atomic<int> next{0};
    // Pre-increment makes the first id 1, so 0 is never handed out.
    return ++next;
}

bool ErrorHandler::handle(int id, int error, int code)
{
    return process(id, error, code, false);
}

bool ErrorHandler::handleCode(int id, int error, int code)
{
    return process(id, error, code, true);
}

bool ErrorHandler::process(int id, int error, int code, bool namedLog)
{
    // Null when the slot is called directly rather than through a signal; the value is used only
    // in the log.
    const QObject *from = sender();
    const auto source = m_sources.constFind(id);
    if (source == m_sources.constEnd()) {
        qCWarning(lcErrors).noquote() << "ErrorHandler unknown id:\n\t" << from << id;
        return false;
    }

    const auto entry = source->messages.constFind(error);
    // An entry with an empty text is treated like a missing one.
    if (entry == source->messages.constEnd() || entry->message.isEmpty()) {
        qCWarning(lcErrors).noquote() << "ErrorHandler no message for error:\n\t" << from << source->name
                                      << "\n\t" << error << code;
        return false;
    }

    // Copies: a receiver of the signal may register sources and so change the table.
    const QString name = source->name;
    const QString message = entry->message;
    QString tag = entry->tag;
    // Only a tag with a marker takes the code: "DM/N: %1" with code 7 becomes "DM/N: 7", and a tag
    // without a marker is shown unchanged.
    if (tag.contains(QLatin1String("%1")))
        tag = tag.arg(code);

    emit this->error(id, error, code, message, tag);

    if (namedLog) {
        qCCritical(lcErrors).noquote() << "ErrorHandler received error:\n\t" << from << name << "\n\t" << error
                                       << code << "\n\t" << message << tag;
    } else {
        qCCritical(lcErrors).noquote() << "ErrorHandler received error:\n\t" << from << QStringLiteral("\u2014")
                                       << error << code << "\n\t" << message << tag;
    }
    return true;
}

} // namespace VelmoApp
