#pragma once

// The icon of a message box, as the program's messages use them.
enum class MessageIcon {
    Information, // success
    Exclamation, // a failure the user can act on
    Error,       // the standard error report
};
