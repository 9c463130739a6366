#pragma once

#include "Options.h"
#include "Work.h"

#include <string>

namespace bench {

// The database work against the stand-in program `standinProgram`: the
// table of round trips, wall and CPU time and peak RSS beside tsql and isql,
// and the notes under it.
void databaseSection(const Options& options, const Programs& programs,
                     const std::string& standinProgram);

} // namespace bench
