#include "uProgressDesign.h"

namespace uProgressDesign {

using Kind = winforms::ControlKind;

// Fixed size; its close box means 取消.
const winforms::FormSettings form{
    L"TfrmProgress",
    L"正在执行操作",
    WS_POPUP | WS_CAPTION | WS_SYSMENU,
    WS_EX_DLGMODALFRAME,
    300,
    116,
};

// clang-format off
const std::array<winforms::ControlRow, 4> controls{{
//   control      kind               parent  x   y    w    h   text
    {lblStep,     Kind::Label,       0,     16, 12, 268,  14, L"正在执行："},
    {lblElapsed,  Kind::Label,       0,     16, 32, 268,  14, L"已用时间：00:00:00"},
    {barProgress, Kind::ProgressBar, 0,     16, 54, 268,  16, L""},
    {btnCancel,   Kind::Button,      0,    209, 80,  75,  25, L"取消"},
}};
// clang-format on

} // namespace uProgressDesign
