#pragma once

// Collects every log line written while it lives (and passes each on), so a test can
// look for what must never be logged.

#include <QStringList>
#include <QtGlobal>

namespace VelmoTest {

class LogLines
{
public:
    LogLines()
        : m_previous(qInstallMessageHandler(&LogLines::record))
    {
        s_current = this;
    }
    ~LogLines()
    {
        s_current = nullptr;
        qInstallMessageHandler(m_previous);
    }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    QStringList lines;

    // The first line that contains `text`, or an empty text.
    QString find(const QString &text) const
    {
        for (const QString &line : lines) {
            if (line.contains(text))
                return line;
        }
        return QString();
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (!s_current)
            return;
        s_current->lines.append(message);
        if (s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    static inline LogLines *s_current = nullptr;
    QtMessageHandler m_previous;
};

} // namespace VelmoTest
