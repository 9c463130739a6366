#pragma once

#include "winforms/ControlTable.h"
#include "winforms/Form.h"

#include <array>

// The main window's design: its settings and its controls as a table.
namespace mainDesign {

// The controls' ids, named as the design names them.
enum Control : int {
    Panel1 = 100,
    btn_config,
    grp_db,
    cbb_database,
    Memo1,
    btn_do,
    btn_close,
    Label2,
    Button1,
    Label3,
    GroupBox1,
    GroupBox2,
    Label1,
};

inline constexpr int fontHeight = 13;
// The window, and grp_db once steps 2 and 3 are unlocked.
inline constexpr COLORREF windowColour = RGB(255, 255, 255);
inline constexpr COLORREF unlockedColour = RGB(255, 255, 0);
inline constexpr COLORREF warningColour = RGB(255, 0, 0);

extern const winforms::FormSettings form;
extern const std::array<winforms::ControlRow, 13> controls;

} // namespace mainDesign
