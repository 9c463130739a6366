#pragma once

#include "MessageIcon.h"

#include "forms/Messages.h"

// The window layer's icon for a message of the program.
inline forms::MessageIcon formsIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return forms::MessageIcon::Information;
    case MessageIcon::Exclamation:
        return forms::MessageIcon::Exclamation;
    case MessageIcon::Error:
        return forms::MessageIcon::Error;
    }
    return forms::MessageIcon::Information;
}
