#include "ConnectionDialogLogic.h"

#include "ConnectionText.h"
#include "Data.h"

void ConnectionDialogLogic::rdoWindowsClick() {
    view_.setCredentialBoxesEnabled(false);
}

void ConnectionDialogLogic::rdoSQLServerClick() {
    view_.setCredentialBoxesEnabled(true);
}

void ConnectionDialogLogic::btnCancelClick() {
    view_.closeDialog();
}

void ConnectionDialogLogic::btnTestConnectClick() {
    if (!DM)
        return;
    const std::string server = view_.serverText();
    if (view_.windowsAuthenticationChosen())
        DM->connStr = windowsAuthConnectionText(server);
    if (view_.sqlServerAuthenticationChosen())
        DM->connStr = sqlServerAuthConnectionText(server, view_.userText(), view_.passwordText());
    DM->conn1.setConnected(false);
    try {
        DM->conn1.setConnectionString(DM->connStr);
        DM->conn1.setConnected(true);
    } catch (...) {
        // Whatever the cause, one message: the dialog stays for another try.
        view_.showMessage(connectionFailedMessage, MessageIcon::Exclamation);
        return;
    }
    view_.showMessage(connectionSucceededMessage, MessageIcon::Information);
    view_.closeDialog(); // the modal result "cancel", as every way out gives
}
