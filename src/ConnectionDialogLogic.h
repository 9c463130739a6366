#pragma once

#include "MessageIcon.h"

#include <string>

// What the connection settings dialog offers its behaviour; each front end's
// dialog implements it. Texts are UTF-8, as the user typed them.
class ConnectionDialogView {
public:
    virtual std::string serverText() const = 0;
    virtual bool windowsAuthenticationChosen() const = 0;
    virtual bool sqlServerAuthenticationChosen() const = 0;
    virtual std::string userText() const = 0;
    virtual std::string passwordText() const = 0;
    // The user name and password boxes: enabled on white, or disabled on the
    // button-face colour.
    virtual void setCredentialBoxesEnabled(bool enabled) = 0;
    virtual void showMessage(const std::string& text, MessageIcon icon) = 0;
    // Closes the dialog with the modal result "cancel".
    virtual void closeDialog() = 0;

protected:
    ~ConnectionDialogView() = default;
};

inline constexpr const char* connectionFailedMessage =
    "连接失败，请检查服务器，用户名，密码是否正确！";
inline constexpr const char* connectionSucceededMessage = "恭喜您，连接成功！";

// The dialog's handlers, shared by every front end. The test opens the data
// module's connection (DM).
class ConnectionDialogLogic {
public:
    explicit ConnectionDialogLogic(ConnectionDialogView& view) : view_(view) {}

    // Windows authentication: the user name and password boxes are not used.
    void rdoWindowsClick();
    // SQL Server authentication: the user name and password boxes are used.
    void rdoSQLServerClick();
    // Closes the dialog; the connection stays as it is.
    void btnCancelClick();
    // Builds DM.connStr for the chosen mode and opens the shared connection
    // with it; says whether that worked, and closes the dialog if it did.
    void btnTestConnectClick();

private:
    ConnectionDialogView& view_;
};
