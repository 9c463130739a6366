#pragma once

// The input method the text-entry controls ask for when they get the focus,
// by the description Windows shows for it.
inline constexpr char16_t chineseInputMethod[] = u"中文 (简体) - 微软拼音";
