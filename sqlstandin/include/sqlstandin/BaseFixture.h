#pragma once

#include "sqlstandin/Fixture.h"

namespace sqlstandin {

// The one server every test starts from; a test changes what it needs in code.
//
// Version 16.0.1000, server STANDIN, collation Chinese_PRC_CI_AS.
// Logins: sa / Standin#2026 (privileged), clerk / Clerk#2026 (unprivileged,
// no VIEW SERVER STATE), both defaulting to master.
// Databases, in this order (ids 1, 5, 6, 7; the server adds tempdb 2, model 3
// and msdb 4):
// - master (SIMPLE), with the registry table ymzt (dbname): "  ERP2024 ",
//   "账套2024", "\tERP2024", "", NULL, "Shop]Data";
// - ERP2024 (FULL): data file ERP2024 25600 pages (12800 used), log file
//   ERP2024_log 131072 pages (1024 used);
// - 账套2024 (FULL) and Shop]Data (FULL) with the default files.
// Every user database has the nine draft tables bl_idxdrf, bl_buydrf,
// bl_saledrf, bl_sfkmxdrf, bl_snmxdrf, bl_swtdrf, bl_pdddrf, bl_whiodrf and
// bl_acctcrsdrf, each with the columns billno and memo and one row.
Fixture baseFixture();

} // namespace sqlstandin
