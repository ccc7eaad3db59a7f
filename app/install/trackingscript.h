#pragma once

#include <QString>
#include <QStringList>

namespace VelmoApp {

// Products bring their own tracking script; before a product opens, every copy of it in
// the product folder is replaced by a stub that only logs (":/data/emos2.txt").
class TrackingScript
{
public:
    // Places inside a product folder where products keep the script, in order.
    static const QStringList &locations();

    // Replaces the script where it exists; never creates one where none was.
    // Returns how many files were replaced.
    static int replaceIn(const QString &productFolder);
};

} // namespace VelmoApp
