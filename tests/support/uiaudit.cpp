/*
 * Implements the window audits declared alongside: colour contrast, how visible the focus frame is
 * in two grabbed pictures, Tab traversal driven through the Scene, a walk of the QAccessible tree
 * that gathers shown interactive controls, and a layout check over the item tree. visibleRect is
 * the shared measure of what is on screen. collect uses it to drop controls with nothing visible,
 * and layoutProblems uses it both to skip hidden content and to spot cut-off parts. The Tab
 * helpers press keys on the scene and so move its focus, which means their results depend on where
 * focus stood before the call.
 */
#include "uiaudit.h"

#include <QAccessibleInterface>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSet>
#include <QtMath>
#include <QtTest>

namespace VelmoTest {

namespace {

// Relative luminance: each 0–255 channel is scaled to 0–1 and linearised (small values divided by
// 12.92, larger ones raised to the power 2.4), then weighted 0.2126, 0.7152 and 0.0722. White
// gives 1 and black gives 0; alpha plays no part.
double luminance(const QColor &color)
{
    const auto channel = [](double value) {
        value /= 255.0;
        return value <= 0.03928 ? value / 12.92 : qPow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

// ListItem counts too, so cards and list entries are audited like buttons; every role not listed
// yields false.
bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::EditableText:
    case QAccessible::ListItem:
    case QAccessible::ComboBox:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// Matched by class name through inherits(), so no link to the web engine module is needed; a null
// object gives false.
bool isWebView(const QObject *object)
{
    return object && object->inherits("QQuickWebEngineView");
}

// Depth-first walk over accessible children that appends each qualifying control. seen stops an
// interface reached twice from being visited again, and a depth beyond 200 ends the branch, so a
// cyclic or very deep tree cannot recurse without bound.
void collect(const Scene &scene, QAccessibleInterface *iface, const QQuickItem *scope, QList<AccessibleControl> &out,
             QSet<QAccessibleInterface *> &seen, int depth)
{
    if (!iface || seen.contains(iface) || depth > 200)
        return;
    seen.insert(iface);
    auto *item = qobject_cast<QQuickItem *>(iface->object());
    // All must hold: a Quick item, an interactive role, lying under scope, not flagged invisible
    // by its accessible state, and a non-empty on-screen rectangle.
    if (item && isInteractive(iface->role()) && contains(scope, item) && !iface->state().invisible
        && !visibleRect(scene, item).isEmpty()) {
        AccessibleControl control;
        control.item = item;
        control.role = iface->role();
        control.name = iface->text(QAccessible::Name);
        control.focusable = iface->state().focusable;
        // Disabled if either the accessible state or the item itself says so.
        control.disabled = iface->state().disabled || !item->isEnabled();
        // The full scene rectangle, not the clipped visible one.
        control.rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        out.append(control);
    }
    // A web view's own entry is still recorded above, but its children belong to the page's
    // document and are not walked.
    if (isWebView(iface->object()))
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        collect(scene, iface->child(i), scope, out, seen, depth + 1);
}

// Texts, controls and named pictures: what must neither be cut off nor cover another.
bool isContent(const QQuickItem *item)
{
    // A text counts only when it holds something besides whitespace.
    if (item->inherits("QQuickText"))
        return !item->property("text").toString().trimmed().isEmpty();
    // Tab-focusable items, buttons and text inputs count whatever their text; every other item
    // yields false.
    if (item->activeFocusOnTab() || item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput"))
        return true;
    return false;
}

// The part of the window an item belongs to: the pages, the toolbar, a pop-up, the drawer.
const QQuickItem *layerOf(const Scene &scene, const QQuickItem *item)
{
    // Climbs until an ancestor whose parent is the root, the popupContainer, the window's content
    // item or nothing; that ancestor is the layer. For item → page → root it returns page. With a
    // null item the loop does not run and item itself is returned.
    const QQuickItem *root = scene.root();
    const QQuickItem *container = scene.item(QStringLiteral("popupContainer"));
    const QQuickItem *layer = item;
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->parentItem() == root || i->parentItem() == container || !i->parentItem()
            || i->parentItem() == scene.view()->contentItem())
            return i;
        layer = i;
    }
    return layer;
}

// The nearest ancestor that paints a ground the item is drawn on.
const QQuickItem *panelOf(const QQuickItem *item)
{
    // Starts at the parent, so a text is never its own panel. A Rectangle with a fully transparent
    // colour is passed over, and null comes back when no ancestor qualifies.
    for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
        if (i->inherits("QQuickRectangle") && i->property("color").value<QColor>().alpha() > 0)
            return i;
    }
    return nullptr;
}

// True when any ancestor is a clipping Flickable: there a partly hidden item can be scrolled into
// view, so it is not reported as cut off.
bool clippedByScrolling(const QQuickItem *item)
{
    for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
        if (i->clip() && i->inherits("QQuickFlickable"))
            return true;
    }
    return false;
}

// The item's full bounds in scene coordinates, ignoring clipping.
QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString rectText(const QRectF &r)
{
    // A 40×20 item at 10,5 reads (10,5 40×20).
    return QStringLiteral("(%1,%2 %3×%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Pre-order list of item and every descendant, hidden ones included; callers do the filtering.
void walk(const QQuickItem *item, QList<const QQuickItem *> &out)
{
    out.append(item);
    for (const QQuickItem *child : item->childItems())
        walk(child, out);
}

} // namespace

// Symmetric in its arguments: black on white gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours
// give 1.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Only pixels inside both pictures are compared, so grabs of different sizes are handled by their
// intersection.
double focusShare(const QImage &unfocused, const QImage &focused, const QRectF &r, double minimum)
{
    const QRect bounds = unfocused.rect() & focused.rect();
    int places = 0;
    int shown = 0;
    // One place on an edge: steps from 4 pixels outside (depth −4) to 10 inside along the inward
    // direction, and counts the place as shown at the first pixel whose two colours reach minimum
    // contrast. places counts every probe; shown counts only the hits.
    const auto look = [&](const QPoint &edge, const QPoint &inward) {
        ++places;
        for (int depth = -4; depth <= 10; ++depth) {
            const QPoint p = edge + inward * depth;
            if (bounds.contains(p) && contrast(unfocused.pixelColor(p), focused.pixelColor(p)) >= minimum) {
                ++shown;
                return;
            }
        }
    };
    const QRect rect = r.toAlignedRect();
    // The middle of each edge; corners are often rounded or covered.
    for (int x = rect.left() + rect.width() / 5; x < rect.right() - rect.width() / 5; ++x) {
        look(QPoint(x, rect.top()), QPoint(0, 1));
        look(QPoint(x, rect.bottom()), QPoint(0, -1));
    }
    for (int y = rect.top() + rect.height() / 5; y < rect.bottom() - rect.height() / 5; ++y) {
        look(QPoint(rect.left(), y), QPoint(1, 0));
        look(QPoint(rect.right(), y), QPoint(-1, 0));
    }
    // When neither loop samples a place, the result is 0 rather than a division by zero.
    return places > 0 ? double(shown) / places : 0;
}

// Focus is checked before each press, so an item already focused costs no key. At most max presses
// are sent, and the final check catches the item reached by the last one.
bool tabTo(Scene &scene, QQuickItem *item, int max, Qt::Key key)
{
    for (int i = 0; i < max; ++i) {
        if (scene.focusItem() == item)
            return true;
        scene.key(key);
    }
    return scene.focusItem() == item;
}

// Stops as soon as a focus item repeats, so each stop is listed once; the repeat may match any
// earlier entry, not only the first. A null focus is recorded like any item.
QList<QQuickItem *> tabCycle(Scene &scene, Qt::Key key, int max)
{
    QList<QQuickItem *> stops;
    for (int i = 0; i < max; ++i) {
        QQuickItem *focus = scene.focusItem();
        if (stops.contains(focus))
            break;
        stops.append(focus);
        scene.key(key);
    }
    return stops;
}

// A null or unshown item gives an empty rect. Otherwise the scene rect is cut by each clipping
// ancestor and then by the window.
QRectF visibleRect(const Scene &scene, const QQuickItem *item)
{
    if (!item || !scene.isShown(item))
        return QRectF();
    QRectF rect = sceneRect(item);
    // The walk includes item itself, so its own pooled flag hides it. Its own clip is skipped,
    // because clip restricts children and not the item.
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        // A card the grid keeps for reuse is only culled, still "visible".
        if (i->property("pooled").toBool())
            return QRectF();
        if (i != item && i->clip())
            rect &= sceneRect(i);
    }
    // Parts beyond the window's edge count as not visible.
    rect &= QRectF(0, 0, scene.view()->width(), scene.view()->height());
    return rect;
}

// Also true when a equals b; a null b gives false.
bool contains(const QQuickItem *a, const QQuickItem *b)
{
    for (const QQuickItem *i = b; i; i = i->parentItem()) {
        if (i == a)
            return true;
    }
    return false;
}

// True for a web view itself as well as anything inside it.
bool inWebView(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (isWebView(i))
            return true;
    }
    return false;
}

// Starts at the window's accessible interface, not at scope, and lets collect filter by scope, so
// controls are found through the real tree.
QList<AccessibleControl> interactiveControls(const Scene &scene, const QQuickItem *scope)
{
    QList<AccessibleControl> out;
    QSet<QAccessibleInterface *> seen;
    collect(scene, QAccessible::queryAccessibleInterface(scene.view()), scope, out, seen, 0);
    return out;
}

// The checks run in order and the first hit is returned: empty, then markup, then identifier, then
// English word.
QString nameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("no name");
    // Matches a tag such as <b> or </b>, or an entity such as &amp;.
    static const QRegularExpression markup(QStringLiteral("<[a-zA-Z/][^>]*>|&[a-z]+;"));
    if (markup.match(name).hasMatch())
        return QStringLiteral("markup in the name");
    // camelCase such as saveButton, or an underscore anywhere in the name.
    static const QRegularExpression identifier(QStringLiteral("^[a-z]+[A-Z][A-Za-z]*$|_"));
    if (identifier.match(name).hasMatch())
        return QStringLiteral("an identifier as name");
    // Words of the trade that German has not taken over ("Download", "Update", "Details"
    // and "Login" it has).
    static const QStringList english{"close", "menu", "back", "refresh", "reload", "delete", "remove", "open",
                                     "search", "cancel", "more", "button", "sort", "settings", "clear", "print",
                                     "next", "previous", "show", "hide", "save"};
    // Lower-cased and split on runs of non-word characters, then compared word by word: "Bild
    // Reload" hits "reload", while "Reloads" matches nothing.
    for (const QString &word : name.toLower().split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts)) {
        if (english.contains(word))
            return QStringLiteral("English word \"%1\"").arg(word);
    }
    return QString();
}

// For a at top 0, height 20 and b at top 10, height 20: the overlap is 10, exactly half and not
// more. So it falls through to the centres, 10 < 20, and a reads first.
bool readsBefore(const QRectF &a, const QRectF &b)
{
    // One line: the two overlap in height by more than half of the smaller one.
    const double overlap = qMin(a.bottom(), b.bottom()) - qMax(a.top(), b.top());
    if (overlap > 0.5 * qMin(a.height(), b.height()))
        return a.left() < b.left() || (qFuzzyCompare(a.left(), b.left()) && a.top() <= b.top());
    return a.center().y() < b.center().y();
}

// Gathers every item under scope and checks each shown content item for being cut off, overflowing
// text and leaving its panel. Then it compares the content within one layer pairwise for overlap.
QStringList layoutProblems(const Scene &scene, const QQuickItem *scope)
{
    QStringList problems;
    QList<const QQuickItem *> all;
    walk(scope, all);
    // Popups live in the window's overlay, outside the root's tree.
    if (scope == scene.root()) {
        for (const QQuickItem *child : scene.view()->contentItem()->childItems()) {
            // The root is skipped because its subtree is already in all.
            if (child != scene.root())
                walk(child, all);
        }
    }

    // A content item with its visible rect and layer, kept for the pairwise overlap pass.
    struct Entry
    {
        const QQuickItem *item;
        QRectF visible;
        const QQuickItem *layer;
    };
    QList<Entry> content;
    const QRectF window(0, 0, scene.view()->width(), scene.view()->height());
    for (const QQuickItem *item : qAsConst(all)) {
        if (!isContent(item))
            continue;
        const QRectF visible = visibleRect(scene, item);
        if (visible.isEmpty())
            continue;
        // Both size checks below allow one pixel of slack: for a 100-wide item a visible width of
        // 99.5 passes and 98.5 is reported. An elide or wrapMode of 0 means the text neither
        // elides nor wraps, so only then can it run past its box.
        const QRectF full = sceneRect(item);
        // Cut off: by the window's edge, or by a clipping box that does not scroll.
        if ((visible.width() < full.width() - 1 || visible.height() < full.height() - 1) && !clippedByScrolling(item))
            problems << QStringLiteral("%1 is cut off: %2 of %3").arg(describe(item), rectText(visible), rectText(full));
        // A text wider than its box runs over its neighbours.
        if (item->inherits("QQuickText") && item->property("elide").toInt() == 0
            && item->property("wrapMode").toInt() == 0
            && item->property("contentWidth").toReal() > item->width() + 1)
            problems << QStringLiteral("%1 is wider than its box (%2 > %3)")
                            .arg(describe(item))
                            .arg(item->property("contentWidth").toReal())
                            .arg(item->width());
        // Only texts are held to their panel. The ground is widened by one pixel on each side, and
        // a text whose panel is the root is not checked.
        if (item->inherits("QQuickText")) {
            const QQuickItem *panel = panelOf(item);
            if (panel && panel != scene.root()) {
                const QRectF ground = sceneRect(panel).adjusted(-1, -1, 1, 1);
                if (!ground.contains(visible))
                    problems << QStringLiteral("%1 %2 leaves its panel %3 %4")
                                    .arg(describe(item), rectText(visible), describe(panel), rectText(ground));
            }
        }
        // Recorded even when already reported above, so the item still takes part in the overlap
        // pass.
        content.append({item, visible, layerOf(scene, item)});
    }
    // Each unordered pair is compared once, since j starts past i. Pairs in different layers, or
    // where one contains the other, are skipped, and an overlap must exceed one pixel in both
    // directions.
    for (int i = 0; i < content.size(); ++i) {
        for (int j = i + 1; j < content.size(); ++j) {
            const Entry &a = content.at(i);
            const Entry &b = content.at(j);
            if (a.layer != b.layer || contains(a.item, b.item) || contains(b.item, a.item))
                continue;
            const QRectF overlap = a.visible.intersected(b.visible);
            if (overlap.width() > 1 && overlap.height() > 1)
                problems << QStringLiteral("%1 %2 and %3 %4 overlap")
                                .arg(describe(a.item), rectText(a.visible), describe(b.item), rectText(b.visible));
        }
    }
    return problems;
}

// Samples a grid every 3 pixels from 1,1, calling the text's invokable linkAt; any non-empty
// answer means a link. A 10×10 text probes 1, 4 and 7 on each axis, nine points.
bool hasLink(QQuickItem *text)
{
    for (int y = 1; y < text->height(); y += 3) {
        for (int x = 1; x < text->width(); x += 3) {
            QString link;
            // If the call does not go through, link stays empty and the point reads as having no
            // link.
            QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x), Q_ARG(qreal, y));
            if (!link.isEmpty())
                return true;
        }
    }
    return false;
}

// Order of preference: objectName, then class name with the first 40 characters of its text, then
// class name with the nearest named ancestor, else the bare class name.
QString describe(const QQuickItem *item)
{
    if (!item)
        return QStringLiteral("(none)");
    if (!item->objectName().isEmpty())
        return item->objectName();
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(item->metaObject()->className()), text.left(40));
    for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
        if (!i->objectName().isEmpty())
            return QStringLiteral("%1 in %2").arg(QString::fromLatin1(item->metaObject()->className()), i->objectName());
    }
    return QString::fromLatin1(item->metaObject()->className());
}

} // namespace VelmoTest
