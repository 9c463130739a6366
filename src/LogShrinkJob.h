#pragma once

#include "Maintenance.h"
#include "ShrinkReport.h"

#include "odbc/ServerVersion.h"

#include <string>
#include <vector>

class RecoveryNotes;

// 压缩数据库: discards the inactive log of the chosen database and shrinks
// it, the way the server allows.
//
// SQL Server 2005 and older take the two-statement batch
//     BACKUP LOG [db] WITH NO_LOG;
//     DBCC SHRINKDATABASE([db], 1)
// Later servers removed NO_LOG (error 3032). There a FULL or BULK_LOGGED
// database with a log backup chain is switched to SIMPLE, checkpointed (which
// truncates its log) and switched back at once, before the shrink: until its
// next full backup it then truncates its log at each checkpoint anyway, so
// the shrink still reclaims the log while the database is in SIMPLE for
// seconds only. It is not switched where that cannot help or would do harm
// (no chain to break, a log held by something SIMPLE does not cure, log
// shipping, mirroring, availability groups, system databases, Managed
// Instance); it is then checkpointed and shrunk, and the report says why.
//
// The sizes are read before and after (2005 and later), and the report says
// what was reclaimed, why a log would not shrink, and when the log backup
// chain needs a new full or differential backup.
class LogShrinkJob : public MaintenanceJob {
public:
    // `notes`, when given, records a switch to SIMPLE before it is made and
    // forgets it once the model is read back as restored; a database that a
    // note says was switched and that is still SIMPLE goes back to the noted
    // model.
    LogShrinkJob(TDM& dm, std::string database, RecoveryNotes* notes = nullptr);

    MaintenanceOutcome run(ProgressSink& progress) override;
    MaintenanceOutcome outcomeAfterAbandon(TDM& fresh) override;

    // Why a FULL or BULK_LOGGED database in `state` is not switched to
    // SIMPLE, in plain Chinese; empty when nothing speaks against it.
    static std::string reasonNotToSwitch(const DatabaseState& state);

private:
    class Run;

    std::string database_;
    RecoveryNotes* notes_;
    // What a run has done so far, for outcomeAfterAbandon; under mutex_.
    ShrinkFacts published_;
    std::vector<std::string> publishedStatements_;
    odbc::ServerVersion version_;
    bool switchTried_ = false;
};
