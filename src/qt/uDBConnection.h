#pragma once

#include "ConnectionDialogLogic.h"

#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The connection settings dialog: server name, authentication mode and a
// test button. Created per use and shown modally; every opening starts from
// the design values of uDBConnection.ui. Its behaviour is
// ConnectionDialogLogic, which this dialog only wires to its controls.
class TfrmDBConnection : public QDialog, private ConnectionDialogView {
    Q_OBJECT

public:
    explicit TfrmDBConnection(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* lblServerList = nullptr;
    QFrame* Bevel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblLogin = nullptr;    // always disabled: Alt+L does nothing
    QLabel* lblPassword = nullptr; // always disabled: Alt+P does nothing
    QComboBox* cbServerList = nullptr;
    QRadioButton* rdoWindows = nullptr;
    QRadioButton* rdoSQLServer = nullptr;
    QLineEdit* edtLoginUser = nullptr;
    QLineEdit* edtPassword = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnTestConnect = nullptr; // the default button (Enter)

    // Windows authentication: the user name and password boxes are not used.
    void rdoWindowsClick();
    // SQL Server authentication: the user name and password boxes are used.
    void rdoSQLServerClick();
    // Closes the dialog with the modal result "cancel"; the connection stays
    // as it is.
    void btnCancelClick();
    // Builds DM.connStr for the chosen mode and opens the shared connection
    // with it; says whether that worked, and closes the dialog if it did.
    void btnTestConnectClick();

protected:
    // Esc presses btnCancel, the cancel button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ConnectionDialogView
    std::string serverText() const override;
    bool windowsAuthenticationChosen() const override;
    bool sqlServerAuthenticationChosen() const override;
    std::string userText() const override;
    std::string passwordText() const override;
    void setCredentialBoxesEnabled(bool enabled) override;
    void showMessage(const std::string& text, MessageIcon icon) override;
    void closeDialog() override;

    ConnectionDialogLogic logic_{*this};
};
