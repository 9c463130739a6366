#pragma once

#include "Options.h"

#include <string>

namespace bench {

// Start-up under a private Xvfb: the program's builds against the minimal
// window `labelProgram`, each started and watched from outside.
void startupSection(const Options& options, const std::string& labelProgram);

} // namespace bench
