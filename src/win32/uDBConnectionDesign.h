#pragma once

#include "winforms/ControlTable.h"
#include "winforms/Form.h"

#include <array>

// The connection settings dialog's design: its settings and its controls.
namespace uDBConnectionDesign {

// The controls' ids, named as the design names them. The test button is
// IDOK and 取消 IDCANCEL, so that the dialog manager's Enter and Esc press
// them as in any Windows dialog.
enum Control : int {
    btnTestConnect = IDOK,
    btnCancel = IDCANCEL,
    Image1 = 100,
    lblServerList,
    Bevel1,
    Bevel2,
    Label2,
    lblLogin,
    lblPassword,
    cbServerList,
    rdoWindows,
    rdoSQLServer,
    edtLoginUser,
    edtPassword,
};

inline constexpr int fontHeight = 12;

extern const winforms::FormSettings form;
extern const std::array<winforms::ControlRow, 14> controls;

} // namespace uDBConnectionDesign
