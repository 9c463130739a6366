#pragma once

#include <string>
#include <vector>

namespace bench {

// The machine: processor, cores, memory, system, load; the peers' versions.
std::vector<std::string> machineLines();

} // namespace bench
