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
    // The file of the product that an image source (an address of the product's pages,
    // or relative to them) stands for; empty when it names none.
    using ProductFile = std::function<QString(const QString &duaId, const QString &source)>;

    // printFolder: the program's own per-user folder for the print file and the image
    // copies; created when missing. productFile: without it, sources are taken as paths
    // relative to the product folder.
    PrintmanagerBase(ProductFolder productFolder, const QString &printFolder, QObject *parent = nullptr);
    PrintmanagerBase(ProductFolder productFolder, ProductFile productFile, const QString &printFolder,
                     QObject *parent = nullptr);

    // The document without anything that would run in the program that opens the print
    // file: script elements, frames and embedded objects, event handler attributes and
    // script addresses. Markup, styles and images stay.
    static QString withoutScripts(const QString &html);

    QString printFolder() const { return m_printFolder; }
    QString printFilePath() const;

signals:
    void printSuccess(QString duaId);
    void printFailed(QString duaId);

public:
    Q_INVOKABLE void print(QString htmlString, QString duaId);

private:
    QString copyImages(QString document, const QString &productFolder) const;
    QString makeSourcesAbsolute(const QString &html, const QString &duaId, const QString &productFolder) const;

    ProductFolder m_productFolder;
    ProductFile m_productFile;
    QString m_printFolder;
};

} // namespace Printmanager
