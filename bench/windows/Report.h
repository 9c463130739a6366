#pragma once

#include "Options.h"
#include "Rounds.h"

#include <string>
#include <vector>

namespace winbench {

// The table of the rounds, ratios to the last program's, and the notes
// under it. Throws std::runtime_error when an exe's size cannot be read.
std::string report(const Options& options, const std::vector<Timed>& programs);

} // namespace winbench
