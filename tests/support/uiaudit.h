#pragma once

// Checks of the window as keyboard and screen-reader users and narrow screens meet it:
// the focus frame's contrast, where Tab goes, the accessibility tree of the real window,
// and whether texts and controls keep to their places.

#include "scene.h"

#include <QAccessible>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

class QQuickItem;

namespace VelmoTest {

// Contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double contrast(const QColor &a, const QColor &b);

// How well a control's focus shows: the share (0 to 1) of places along the control's four
// edges where a pixel near the edge (a few pixels outside to ten inside) changed between
// the unfocused and the focused picture by at least `minimum` contrast.
double focusShare(const QImage &unfocused, const QImage &focused, const QRectF &sceneRect, double minimum = 3.0);

// Tab (or Shift+Tab) until item has the active focus, at most max presses.
bool tabTo(Scene &scene, QQuickItem *item, int max = 40, Qt::Key key = Qt::Key_Tab);

// The controls Tab (or Shift+Tab) visits from the current focus, until one comes round
// again (at most max presses). The first entry is the control focused at the start.
QList<QQuickItem *> tabCycle(Scene &scene, Qt::Key key = Qt::Key_Tab, int max = 60);

// The window's item, or an item of it, as a person sees it: the rectangle on screen of
// the visible part (clipped by its clipping ancestors and the window), empty when hidden.
QRectF visibleRect(const Scene &scene, const QQuickItem *item);

// Whether a is an ancestor of b or b itself.
bool contains(const QQuickItem *a, const QQuickItem *b);

// Whether item is part of a web view (its document has a tree of its own).
bool inWebView(const QQuickItem *item);

// One control as the accessibility tree of the real window presents it.
struct AccessibleControl
{
    QQuickItem *item = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    bool focusable = false;
    bool disabled = false;
    QRectF rect;
};

// The controls a person can act on (buttons, check boxes, links, menu entries, fields,
// cards, ...) inside scope, found by walking the QAccessible interfaces from the window
// down; shown ones only. Web content is not walked into.
QList<AccessibleControl> interactiveControls(const Scene &scene, const QQuickItem *scope);

// What is wrong with a control's name for German users: empty, markup, an English word
// of the trade or a programmer's identifier. Empty when it is fine.
QString nameProblem(const QString &name);

// Whether a comes before b for a reader: above it, or beside it in the same line and
// further left.
bool readsBefore(const QRectF &a, const QRectF &b);

// Layout faults inside scope: a text or control cut off by the window, a text that
// leaves the panel it is drawn on, texts and controls of one layer lying over each
// other. One readable line per fault.
QStringList layoutProblems(const Scene &scene, const QQuickItem *scope);

// Whether some point of a text item is a link (its text was taken as rich text).
bool hasLink(QQuickItem *text);

// A short name of the item for messages: its objectName, text or type.
QString describe(const QQuickItem *item);

} // namespace VelmoTest
