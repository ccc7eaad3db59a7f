#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace VelmoApp {

// Turns a component's error report (source id, error number, numeric detail) into the
// German message and the support tag that the component registered, and announces it
// with one `error` signal that the main window shows in its error popup.
class ErrorHandler : public QObject
{
    Q_OBJECT

public:
    struct Message
    {
        QString message; // user text, may hold simple HTML such as "<br>"
        QString tag;     // e.g. "DM/N: %1"; the first place marker takes the code
    };

    struct Source
    {
        int id = 0; // 0 is never a valid id
        QString name;
        QHash<int, Message> messages;
    };

    explicit ErrorHandler(QObject *parent = nullptr);
    ~ErrorHandler() override;

    static ErrorHandler *instance();

    // Registers a component's table; a record with an id already known replaces it.
    static bool addSource(const Source &source);

    // A fresh id for a reporting component, unique for the whole run and never 0.
    static int newSourceId();

public slots:
    bool handle(int id, int error, int code);
    // Same as handle; the log line names the source instead of a dash.
    bool handleCode(int id, int error, int code);

signals:
    void error(int id, int error, int code, const QString &message, const QString &tag);

private:
    bool process(int id, int error, int code, bool namedLog);

    QHash<int, Source> m_sources;
    static ErrorHandler *s_instance;
};

} // namespace VelmoApp
