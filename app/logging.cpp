/*
 * Defines the program's logging categories, which drop debug messages unless rules enable them,
 * and the handler that prints each message as one line "category level: text" to standard error.
 */
#include "logging.h"

#include <cstdio>

Q_LOGGING_CATEGORY(lcApp, "velmo.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCrypto, "velmo.crypto", QtInfoMsg)
Q_LOGGING_CATEGORY(lcErrors, "velmo.errors", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogin, "velmo.login", QtInfoMsg)
Q_LOGGING_CATEGORY(lcProducts, "velmo.products", QtInfoMsg)

namespace VelmoApp {

namespace {

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
#ifdef VELMO_DISCARD_LOG
    Q_UNUSED(type)
    Q_UNUSED(context)
    Q_UNUSED(message)
#else
    static const char *const levels[] = {"debug", "warning", "critical", "fatal", "info"};
    // The array follows QtMsgType's values, so QtInfoMsg (4) prints "info"; any other value prints
    // "log".
    const char *level = (type >= 0 && type <= QtInfoMsg) ? levels[type] : "log";
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "%s %s: %s\n", context.category ? context.category : "default", level,
                 text.constData());
    // Flushed at once so a line is not lost if the process stops right after it.
    std::fflush(stderr);
#endif
}

} // namespace

void installMessageHandler()
{
    qInstallMessageHandler(messageHandler);
}

void logBanner()
{
    // Two characters repeated 62 times: a line of 124.
    const QString line = QStringLiteral("-*").repeated(62);
    qWarning().noquote() << line;
    qWarning().noquote()
        << "-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-* This is a Release Build "
           "-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-";
    qWarning().noquote() << line;
}

} // namespace VelmoApp
