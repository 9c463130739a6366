#include "TextUtil.h"

#include "text/Trim.h"

std::string trimmed(std::string_view s) {
    return text::trimmed(s);
}
