#pragma once

#include "Maintenance.h"

#include <string>

// 压缩数据库: discards the inactive log of the chosen database and shrinks
// it, the way the server allows.
//
// SQL Server 2005 and older take the two-statement batch
//     BACKUP LOG [db] WITH NO_LOG;
//     DBCC SHRINKDATABASE([db], 1)
// Later servers removed NO_LOG (error 3032). There the log is truncated the
// documented way: switch a FULL or BULK_LOGGED database to SIMPLE, CHECKPOINT,
// shrink, and switch back to the model it had, whatever happened in between.
// The sizes are read before and after (2005 and later), and the report says
// what was reclaimed, why a log would not shrink, and when the log backup
// chain needs a new full or differential backup.
class LogShrinkJob : public MaintenanceJob {
public:
    LogShrinkJob(TDM& dm, std::string database);

    MaintenanceOutcome run(ProgressSink& progress) override;
    MaintenanceOutcome outcomeAfterAbandon(TDM& fresh) override;

private:
    std::string database_;
};
