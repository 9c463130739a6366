#pragma once

// The windows that hold controls in the designs: a panel (raised edge) and a
// group box (the frame with its caption). Each is a child window of its own,
// the parent of its controls, filled with its own background colour, so
// that a group box can turn yellow with everything on it. What its controls
// tell their parent (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM) goes on up to the
// form, whose window procedure answers it as if the controls were its own.

#include <windows.h>

namespace winforms {

enum class ContainerKind { Panel, GroupBox };

// The container's caption (a group box's) is its window text, drawn on its
// frame and read by screen readers. Throws std::runtime_error.
HWND createContainer(HWND parent, ContainerKind kind, int id, const wchar_t* caption,
                     const RECT& area);

// Enables or disables the container and every control on it, so that the
// controls of a disabled group show that they cannot be used.
void setContainerEnabled(HWND container, bool enabled);

} // namespace winforms
