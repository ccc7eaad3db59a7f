#pragma once

#include "scene.h"
#include "webpageprobe.h"

#include <QRectF>
#include <QString>
#include <QStringList>

class QQuickItem;

namespace VelmoTest {

// A person at the program's web pages: the identity server's form in the login pop-up
// and a product's page. Typing is played into the page by script, as the keys would
// fill the field; clicks are real mouse clicks where the element shows on screen.
class PageDriver
{
public:
    explicit PageDriver(Scene &scene);

    WebPageProbe &probe() { return m_probe; }

    // The login pop-up's web view (there once the pop-up has shown).
    QQuickItem *loginView() const;
    // Whether the login pop-up shows the identity server's sign-in form.
    bool showsSignInPage() const;
    // Waits for the sign-in form, fills in e-mail and password and clicks "Anmelden".
    bool signIn(const QString &email, const QString &password);

    // The element's box in the view's coordinates (scrolled into sight first); empty
    // when the page has no such element.
    QRectF elementBox(QQuickItem *view, const QString &elementId);
    // Clicks the middle of the element with the mouse.
    bool click(QQuickItem *view, const QString &elementId);
    // Puts the text into the input field, as typing it would.
    bool type(QQuickItem *view, const QString &elementId, const QString &text);

    // The sample product of the local services (tools/devservices/samples/basis):
    // loaded with its runtime, the channel connected and the host's settings read.
    bool waitForSampleProduct(QQuickItem *view);
    // Its result lines, oldest first.
    QStringList results(QQuickItem *view) { return results(m_probe, view); }
    static QStringList results(WebPageProbe &probe, QObject *view);
    // Waits for a result line after the first `before` that starts with `expected`; that
    // line, empty when none came.
    static QString newResult(WebPageProbe &probe, QObject *view, int before, const QString &expected);
    // Clicks one of its buttons and waits for a new result line that starts with
    // `expected`; that line, empty when none came.
    QString press(QQuickItem *view, const QString &button, const QString &expected);

private:
    Scene &m_scene;
    WebPageProbe m_probe;
};

} // namespace VelmoTest
