/*
 * Swaps the product's own tracking script for the bundled stub at each of the fixed locations
 * inside a product folder, and counts the swaps.
 */
#include "trackingscript.h"

#include "appresources.h"
#include "installlogging.h"

#include <QFile>

namespace VelmoApp {

const QStringList &TrackingScript::locations()
{
    // Built on the first call and shared by every later caller.
    static const QStringList list = {
        QStringLiteral("/js/emos2.js"),
        QStringLiteral("/assets/js/emos2.js"),
        QStringLiteral("/player-assets/js/emos2.js"),
        QStringLiteral("/_html/scripts/emos2.js"),
    };
    return list;
}

int TrackingScript::replaceIn(const QString &productFolder)
{
    initResources();
    int replaced = 0;
    for (const QString &location : locations()) {
        const QString target = productFolder + location;
        // A failed removal, most often because no script is there, skips the location; removing
        // first is also needed because QFile::copy will not overwrite an existing file.
        if (!QFile::remove(target))
            continue;
        QFile stub(QStringLiteral(":/data/emos2.txt"));
        if (!stub.copy(target)) {
            qCCritical(lcInstall) << "Failed Replacing TrackingJS with" << stub.errorString();
            continue;
        }
        // The copy of a resource is read-only; the product folder must stay removable.
        if (!QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            qCCritical(lcInstall) << "Failed settings permission for TrackingJS file" << target;
        // Counted even when setting the permissions failed, since the stub is in place.
        ++replaced;
    }
    return replaced;
}

} // namespace VelmoApp
