#pragma once

#include <QString>
#include <QStringList>

// Splits a list the way the original class library reads delimited text: the delimiter
// and blanks separate items, blanks after a separator are skipped, two delimiters in a
// row give an empty item and a trailing delimiter one more.
QStringList SplitDelimitedText(const QString &s, QChar delimiter);
