#include "TextUtil.h"

std::string trimmed(std::string_view text) {
    const auto isLow = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isLow(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isLow(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}
