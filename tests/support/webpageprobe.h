#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class QQmlEngine;

namespace VelmoTest {

// Waits with a running event loop. QTest::qWait() sleeps between its polls, and the web
// engine's browser side lives on the main thread: every page slows down under it.
// poll: the milliseconds between two looks (a benchmark's timing wants them short).
bool until(const std::function<bool()> &condition, int timeout = 10000, int poll = 10);

// Runs script inside a QML WebEngineView, as a person's typing or clicking would act
// on the page, and hands back what the script evaluates to.
class WebPageProbe : public QObject
{
    Q_OBJECT

public:
    explicit WebPageProbe(QQmlEngine *engine, QObject *parent = nullptr);
    ~WebPageProbe() override;

    // The script's value; an invalid QVariant when the page did not answer in time.
    QVariant run(QObject *view, const QString &script, int timeout = 5000);
    // Whether expression became true in the page within the time.
    bool waitFor(QObject *view, const QString &expression, int timeout = 10000);
    // document.getElementById(id).textContent
    QString text(QObject *view, const QString &id);

private:
    QPointer<QObject> m_runner;
};

} // namespace VelmoTest
