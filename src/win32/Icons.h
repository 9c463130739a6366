#pragma once

#include "MessageIcon.h"

#include <windows.h>

// The message box icon for a message of the program.
inline UINT messageBoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return MB_ICONINFORMATION;
    case MessageIcon::Exclamation:
        return MB_ICONEXCLAMATION;
    case MessageIcon::Error:
        return MB_ICONERROR;
    }
    return MB_ICONINFORMATION;
}
