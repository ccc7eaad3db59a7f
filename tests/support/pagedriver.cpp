/*
 * Drives the program's web pages from a test. Element positions and values are read and set by
 * JavaScript through the probe, while clicks go through the scene as real input at an element's
 * centre. Sign-in waits for the login popup's page to be shown, titled and loaded, then fills both
 * fields and clicks the button. Press counts the result lines before a click and then looks only
 * at lines added after that position.
 */
#include "pagedriver.h"

#include "runtime/productpagehost.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>

namespace VelmoTest {

namespace {
// Compared exactly with the web view's title, so it must match the page's title character for
// character.
const QString signInTitle = QStringLiteral("Anmelden – Velmo Lernen");
}

PageDriver::PageDriver(Scene &scene)
    : m_scene(scene)
    , m_probe(scene.view()->engine())
{
}

QQuickItem *PageDriver::loginView() const
{
    QObject *loader = m_scene.find(QStringLiteral("loginWebView"));
    // The web view is the item of a loader, so this is null until the loader has created it.
    return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
}

bool PageDriver::showsSignInPage() const
{
    QQuickItem *view = loginView();
    // The page only counts as shown when the popup and the view are shown, the title matches and
    // loading is over, so a page that is still loading does not count even with the right title.
    return view && m_scene.isShown(m_scene.item(QStringLiteral("loginPopup"))) && m_scene.isShown(view)
        && view->property("title").toString() == signInTitle && !view->property("loading").toBool();
}

bool PageDriver::signIn(const QString &email, const QString &password)
{
    // Waits up to 30 s for the sign-in page before giving up.
    if (!until([this] { return showsSignInPage(); }, 30000))
        return false;
    QQuickItem *view = loginView();
    // Each step short-circuits, so the first failure ends sign-in without the later steps.
    return m_probe.waitFor(view, QStringLiteral("!!document.getElementById('anmelden')"))
        && type(view, QStringLiteral("email"), email) && type(view, QStringLiteral("password"), password)
        && click(view, QStringLiteral("anmelden"));
}

QRectF PageDriver::elementBox(QQuickItem *view, const QString &elementId)
{
    // The script scrolls the element only as far as needed to bring it into view, then returns its
    // rectangle relative to the page's viewport. A missing element returns an empty string, which
    // parses to an empty object and so gives an empty rectangle.
    const QString script = QStringLiteral(
        "(function () { var e = document.getElementById(%1); if (!e) return '';"
        " e.scrollIntoView({block: 'nearest'}); return JSON.stringify(e.getBoundingClientRect()); })()")
                               .arg(VelmoApp::ProductPageHost::jsString(elementId));
    const QJsonObject box = QJsonDocument::fromJson(m_probe.run(view, script).toString().toUtf8()).object();
    if (box.isEmpty())
        return QRectF();
    return QRectF(box.value(QStringLiteral("x")).toDouble(), box.value(QStringLiteral("y")).toDouble(),
                  box.value(QStringLiteral("width")).toDouble(), box.value(QStringLiteral("height")).toDouble());
}

bool PageDriver::click(QQuickItem *view, const QString &elementId)
{
    const QRectF box = elementBox(view, elementId);
    // Fails without clicking when the element is missing, has no area, or its centre lies outside
    // the view. For example, a 100 by 20 box at (10, 500) in a 400 by 300 view has its centre at
    // (60, 510), outside the view, so the result is false.
    if (box.isEmpty() || !QRectF(0, 0, view->width(), view->height()).contains(box.center()))
        return false;
    return m_scene.click(view, box.center().toPoint());
}

bool PageDriver::type(QQuickItem *view, const QString &elementId, const QString &text)
{
    const QString script = QStringLiteral(
        "(function () { var e = document.getElementById(%1); if (!e) return false; e.focus(); e.value = %2;"
        " e.dispatchEvent(new Event('input', {bubbles: true})); return true; })()")
                               .arg(VelmoApp::ProductPageHost::jsString(elementId),
                                    VelmoApp::ProductPageHost::jsString(text));
    return m_probe.run(view, script).toBool();
}

bool PageDriver::waitForSampleProduct(QQuickItem *view)
{
    // Loaded means the web channel object exists and the pakete element no longer shows the dash.
    // After that, the view itself must also be shown.
    return view && m_probe.waitFor(view, QStringLiteral("!!window.qWebChannel && document.getElementById('pakete').textContent !== '–'"))
        && until([&] { return m_scene.isShown(view); });
}

QStringList PageDriver::results(WebPageProbe &probe, QObject *view)
{
    // The text of each list entry under the ergebnisse element, in page order.
    return probe.run(view, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#ergebnisse li'),"
                                          " function (li) { return li.textContent; })"))
        .toStringList();
}

QString PageDriver::newResult(WebPageProbe &probe, QObject *view, int before, const QString &expected)
{
    QString line;
    // Polls for up to 15 s. Only lines from index before onward count, so an older line with the
    // same start is never taken; if no match appears, the result is an empty text.
    until([&] {
        const QStringList now = results(probe, view);
        for (int i = before; i < now.size(); ++i) {
            if (now.at(i).startsWith(expected)) {
                line = now.at(i);
                return true;
            }
        }
        return false;
    }, 15000);
    return line;
}

QString PageDriver::press(QQuickItem *view, const QString &button, const QString &expected)
{
    // Counted before the click so the new line is found by position. For example, with 3 lines
    // before, only lines from index 3 onward are searched.
    const int before = results(view).size();
    if (!click(view, button))
        return QString();
    return newResult(m_probe, view, before, expected);
}

} // namespace VelmoTest
