#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace Printmanager {

// Turns a product's HTML fragment into a stand-alone print file and hands it to the
// system's default program for HTML files; the file asks to be printed once loaded.
// The program itself never talks to a printer.
class PrintmanagerBase : public QObject
{
    Q_OBJECT
public:
    // The installed product's folder for a product id.
    using ProductFolder = std::function<QString(const QString &duaId)>;

    // printFolder: the program's own per-user folder for the print file and the image
    // copies; created when missing.
    PrintmanagerBase(ProductFolder productFolder, const QString &printFolder, QObject *parent = nullptr);

    QString printFolder() const { return m_printFolder; }
    QString printFilePath() const;

signals:
    void printSuccess(QString duaId);
    void printFailed(QString duaId);

public:
    Q_INVOKABLE void print(QString htmlString, QString duaId);

private:
    QString copyImages(QString document, const QString &productFolder) const;

    ProductFolder m_productFolder;
    QString m_printFolder;
};

} // namespace Printmanager
