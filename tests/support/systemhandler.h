#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace VelmoTest {

// Stands in for the system's default handler (QDesktopServices::setUrlHandler): records
// what the program asks the system to open.
class SystemHandler : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace VelmoTest
