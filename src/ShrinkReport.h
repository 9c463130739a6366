#pragma once

#include "DatabaseState.h"

#include <optional>
#include <string>
#include <vector>

// Everything the user is told after 压缩数据库 is built here from what
// happened, so that the words can be checked without a window or a server.
// Only what is known is told: what the server confirmed, or what was read
// back from it afterwards.

// Why a log would not get smaller, in plain Chinese, for a value of
// sys.databases.log_reuse_wait_desc; any other value as the server named it.
// `atSmallest`: the log cannot get smaller, so there is no advice to try again.
std::string logReuseWaitReason(const std::string& logReuseWait, bool atSmallest = false);

// The log_reuse_wait_desc values that switching to SIMPLE does not cure: the
// log stays held (or the switch is refused) in any recovery model.
bool simpleDoesNotCure(const std::string& logReuseWait);

// "1024.0 MB" for 131072 pages of 8 KB; "未知" (unknown) when not known.
std::string megabytes(std::optional<long long> pages);

// A log this small (64 pages, 0.5 MB) is as small as a shrink leaves it.
inline constexpr long long smallestLogPages = 64;

// What a run of the log shrink did, as the report needs it.
struct ShrinkFacts {
    enum class Result {
        Completed, // every step asked was done
        Failed,    // the server refused, or the link broke
        Cancelled, // the user's 取消
        GivenUp,   // the server left an attention unanswered: the connection was given up
    };
    // A step that changes the server: not tried, refused by the server (it
    // surely did not happen), sent without a sure answer (cancelled, timed
    // out, link lost), or confirmed.
    enum class Sent { NotTried, Refused, Unsure, Done };
    enum class Shrink { NotRun, Done, Cancelled, Failed, Running };

    Result result = Result::Completed;
    std::string database;
    std::optional<DatabaseState> before;
    // Read at the end, over a new connection when the link had broken.
    std::optional<DatabaseState> after;
    bool afterOverNewConnection = false;

    // How the log was discarded without a backup: SQL Server 2005 and older
    // send BACKUP LOG ... WITH NO_LOG, later ones switch to SIMPLE.
    bool legacy = false;
    Sent truncation = Sent::NotTried;
    // A log backup chain existed before (FULL or BULK_LOGGED with a last log
    // backup, or a switch of an earlier run left it in SIMPLE).
    bool chainExisted = false;
    // The database was left in SIMPLE by an earlier run that could not put
    // it back; this run finishes that switch.
    bool finishingEarlierSwitch = false;
    // Why the recovery model was not switched; the log may stay held.
    std::string noSwitchReason;
    // Why no switch was needed (no log backup chain): a checkpoint truncates.
    std::string noSwitchNeeded;
    std::string originalModel; // the model to go back to
    Sent switchBack = Sent::NotTried;
    std::string restoreFailure; // the server's words when the switch back failed

    Shrink shrink = Shrink::NotRun;
    std::vector<std::string> stepsDone;    // Chinese names of the steps
    std::vector<std::string> stepsNotDone; // that a cancel or failure skipped
    std::string failure;                   // the server's words, in the order it sent them
    // GivenUp: the attention was the user's 取消 (else a statement's time-out).
    bool givenUpAfterCancel = false;
};

// The statement that puts the recovery model back, as the user can run it.
std::string restoreStatement(const std::string& database, const std::string& model);

// The database is, or may be, left in SIMPLE: the report then begins with it.
bool mayBeLeftInSimple(const ShrinkFacts& facts);

std::string shrinkReport(const ShrinkFacts& facts);
