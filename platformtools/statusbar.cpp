/*
 * Setters store requested state and emit only when the value differs.
 */
#include "statusbar.h"

#include <QDesktopServices>

namespace PlatformTools {

void StatusBar::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged();
}

void StatusBar::setTheme(Theme theme)
{
    if (m_theme == theme)
        return;
    m_theme = theme;
    emit themeChanged();
}

void DocumentController::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged();
}

bool DocumentController::open()
{
    // An invalid address returns false without asking the desktop service to open anything.
    return m_url.isValid() && QDesktopServices::openUrl(m_url);
}

} // namespace PlatformTools
