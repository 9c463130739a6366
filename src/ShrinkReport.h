#pragma once

#include "DatabaseState.h"

#include <optional>
#include <string>
#include <vector>

// Everything the user is told after 压缩数据库 is built here from what
// happened, so that the words can be checked without a window or a server.

// Why a log would not get smaller, in plain Chinese, for a value of
// sys.databases.log_reuse_wait_desc; any other value as the server named it.
std::string logReuseWaitReason(const std::string& logReuseWait);

// "1024.0 MB" for 131072 pages of 8 KB; "未知" (unknown) when not known.
std::string megabytes(std::optional<long long> pages);

// What a run of the log shrink did, as the report needs it.
struct ShrinkFacts {
    enum class Result { Completed, Failed, Cancelled };
    Result result = Result::Completed;
    std::string database;
    std::optional<DatabaseState> before;
    std::optional<DatabaseState> after;
    // The log was discarded without a backup (NO_LOG, or a switch away from
    // FULL or BULK_LOGGED): the log backup chain is broken.
    bool logDiscarded = false;
    // The database may still be in SIMPLE, and the model it should go back
    // to ("FULL" or "BULK_LOGGED").
    bool leftInSimple = false;
    std::string originalModel;
    bool modelRestored = false; // switched away and back again
    std::vector<std::string> stepsDone;    // Chinese names of the steps
    std::vector<std::string> stepsNotDone; // that a cancel or failure skipped
    std::string failure;        // the server's words, in the order it sent them
    std::string restoreFailure; // the server's words when the switch back failed
};

// The statement that puts the recovery model back, as the user can run it.
std::string restoreStatement(const std::string& database, const std::string& model);

std::string shrinkReport(const ShrinkFacts& facts);
