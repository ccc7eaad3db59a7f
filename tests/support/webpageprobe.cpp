/*
 * Runs JavaScript in a web view through a small QML object made once per probe, since
 * runJavaScript hands its value to a QML callback. run invokes that object and waits on its
 * answered signal. waitFor repeats run through until, and text wraps getElementById in a script.
 */
#include "webpageprobe.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTimer>

namespace VelmoTest {

// The condition is checked before any wait, so one already true returns at once. Between checks a
// local event loop runs for poll milliseconds, so queued events keep flowing.
bool until(const std::function<bool()> &condition, int timeout, int poll)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(timeout))
            return false;
        QEventLoop loop;
        QTimer::singleShot(poll, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

WebPageProbe::WebPageProbe(QQmlEngine *engine, QObject *parent)
    : QObject(parent)
{
    QQmlComponent component(engine);
    // The callback sets result before emitting answered, so the spy in run sees the value already
    // stored.
    component.setData(R"(
        import QtQml 2.15
        QtObject {
            property var result
            signal answered()
            function run(view, script) {
                view.runJavaScript(script, function (value) { result = value; answered() })
            }
        })",
                      QUrl());
    m_runner = component.create();
    if (!m_runner)
        qWarning() << "WebPageProbe" << component.errors();
}

WebPageProbe::~WebPageProbe()
{
    delete m_runner;
}

QVariant WebPageProbe::run(QObject *view, const QString &script, int timeout)
{
    if (!m_runner || !view)
        return QVariant();
    QSignalSpy answered(m_runner, SIGNAL(answered()));
    QMetaObject::invokeMethod(m_runner, "run", Q_ARG(QVariant, QVariant::fromValue(view)), Q_ARG(QVariant, script));
    // On timeout, result may still hold an earlier call's value, so an invalid QVariant is
    // returned instead of reading it.
    if (!answered.wait(timeout))
        return QVariant();
    return m_runner->property("result");
}

bool WebPageProbe::waitFor(QObject *view, const QString &expression, int timeout)
{
    // Any exception or falsy value becomes false through !!, so a missing element only means "not
    // yet".
    const QString script = QStringLiteral("!!(function () { try { return %1; } catch (e) { return false; } })()").arg(expression);
    return until([&] { return run(view, script).toBool(); }, timeout);
}

QString WebPageProbe::text(QObject *view, const QString &id)
{
    return run(view, QStringLiteral("(function () { var e = document.getElementById('%1'); return e ? e.textContent : null; })()")
                         .arg(id))
        .toString();
}

} // namespace VelmoTest
