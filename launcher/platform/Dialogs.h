#pragma once

#include <QString>

class QDialog;

enum TMsgDlgType { mtError, mtInformation, mtConfirmation, mtWarning };
enum TMsgDlgButtons { mbOK, mbYesNo };

// Results of modal windows, numbered as the original class library numbers them.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrClose = 8 };

// Every message box and every modal dialog of the launcher goes through the current
// provider, so that tests can answer them instead of a user.
class TDialogProvider
{
public:
    virtual ~TDialogProvider() = default;
    // Shows a message box with the German button texts; returns mrOk, mrYes or mrNo.
    virtual int MessageBox(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons);
    // Shows the dialog modally and returns its result.
    virtual int ShowModal(QDialog *dialog);

    static TDialogProvider *Current();
    // nullptr brings back the interactive provider; the caller keeps ownership.
    static void Install(TDialogProvider *provider);
};

int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons);
int ShowModal(QDialog *dialog);
