#pragma once

#include "winforms/ControlTable.h"
#include "winforms/Form.h"

#include <array>

// The progress window's design, the same as the Qt front end's uProgress.ui.
namespace uProgressDesign {

// 取消 is IDCANCEL: Esc presses it.
enum Control : int {
    btnCancel = IDCANCEL,
    lblStep = 100,
    lblElapsed,
    barProgress,
};

inline constexpr int fontHeight = 12;
// The timer that tells the time gone, once a second.
inline constexpr UINT_PTR tickTimer = 1;

extern const winforms::FormSettings form;
extern const std::array<winforms::ControlRow, 4> controls;

} // namespace uProgressDesign
