/*
 * Routes every message box and modal dialog through one replaceable provider. The free functions
 * MessageDlg and ShowModal look up TDialogProvider::Current(), which is the installed provider or
 * else a built-in interactive one. MessageBox builds a plain-text box with German captions and
 * maps the button pressed onto the TModalResult numbers.
 */
#include "Dialogs.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Null means no provider is installed and the interactive one is used.
TDialogProvider *g_provider = nullptr;
} // namespace

int TDialogProvider::MessageBox(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Start"));
    // Messages may quote addresses and texts from a downloaded document: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (type) {
    case mtError: box.setIcon(QMessageBox::Critical); break;
    case mtInformation: box.setIcon(QMessageBox::Information); break;
    case mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case mtWarning: box.setIcon(QMessageBox::Warning); break;
    }
    if (buttons == mbYesNo) {
        QPushButton *yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        // Anything other than "Ja", including Escape, which presses "Nein", counts as mrNo.
        return box.clickedButton() == yes ? mrYes : mrNo;
    }
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    // A single-button box always reports mrOk, however it was closed.
    return mrOk;
}

int TDialogProvider::ShowModal(QDialog *dialog)
{
    return dialog->exec();
}

TDialogProvider *TDialogProvider::Current()
{
    // Created on first use and kept for the rest of the program, so Current() never returns null.
    static TDialogProvider interactive;
    return g_provider ? g_provider : &interactive;
}

void TDialogProvider::Install(TDialogProvider *provider)
{
    g_provider = provider;
}

int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    return TDialogProvider::Current()->MessageBox(text, type, buttons);
}

int ShowModal(QDialog *dialog)
{
    return TDialogProvider::Current()->ShowModal(dialog);
}
