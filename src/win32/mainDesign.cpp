#include "mainDesign.h"

#include "InputMethodName.h"

namespace mainDesign {

using Kind = winforms::ControlKind;

// System menu and minimise only; a sizeable border.
const winforms::FormSettings form{
    L"TFrm_main",
    L"Quorvel软件--日志压缩工具",
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_CLIPCHILDREN,
    0,
    328,
    343,
};

// Panel1 (button face) is the parent of all the others, and wider than the
// client area, which cuts it off on the right.
// clang-format off
const std::array<winforms::ControlRow, 13> controls{{
//   control        kind               parent      x    y    w    h   text                                 state
    {Panel1,        Kind::Panel,       0,          0,   0, 425, 345, L"",                                 {}},
    {Label1,        Kind::Label,       Panel1,    16,   8, 288,  18, L"执行操作前请先备份Quorvel软件数据库", {.fontHeight = 18, .textColour = warningColour}},
    {GroupBox2,     Kind::GroupBox,    Panel1,    16,  40, 289,  57, L"第一步:配置设置",                  {.tabOrder = 3}},
    {btn_config,    Kind::Button,      GroupBox2, 25,  17, 216,  33, L"数据库配置",                       {}},
    {grp_db,        Kind::GroupBox,    Panel1,    17, 112, 288,  81, L"第二步:选择数据库",                {.enabled = false, .tabOrder = 0}},
    {cbb_database,  Kind::DropDownList, grp_db,   24,  24, 209,  21, L"",                                 {.itemHeight = 13, .inputMethod = chineseInputMethod}},
    {Memo1,         Kind::Memo,        grp_db,     8,  40, 185,  33, L"Memo1",                            {.visible = false, .inputMethod = chineseInputMethod}},
    {GroupBox1,     Kind::GroupBox,    Panel1,    16, 208, 289,  81, L"第三步:执行操作",                  {.tabOrder = 2}},
    {btn_do,        Kind::Button,      GroupBox1, 24,  24, 217,  33, L"压缩数据库",                       {.enabled = false}},
    {Button1,       Kind::Button,      GroupBox1, 169, 48,  88,  33, L"清除草稿",                         {.visible = false}},
    {Label2,        Kind::Label,       Panel1,    17, 293, 156,  13, L"Quorvel软件有限公司",              {}},
    {Label3,        Kind::Label,       Panel1,    17, 317, 154,  13, L"www.quorvel.example.com",          {}},
    {btn_close,     Kind::Button,      Panel1,   225, 297,  80,  33, L"退出",                             {.tabOrder = 1}},
}};
// clang-format on

} // namespace mainDesign
