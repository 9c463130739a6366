#include "ShrinkReport.h"

#include "Maintenance.h"

#include "odbc/Connection.h"

#include <cstdio>
#include <map>

namespace {

const char* const newline = "\r\n";

enum class Known { No, Maybe, Yes };

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : "、") + item;
    return text;
}

std::optional<long long> logPages(const std::optional<DatabaseState>& state) {
    return state ? state->logPages : std::nullopt;
}

std::optional<long long> dataPages(const std::optional<DatabaseState>& state) {
    return state ? state->dataPages : std::nullopt;
}

// Whether the log got smaller, when both sizes are known.
std::optional<bool> logShrank(const ShrinkFacts& facts) {
    const auto before = logPages(facts.before);
    const auto after = logPages(facts.after);
    if (!before || !after)
        return std::nullopt;
    return *after < *before;
}

bool atSmallest(const ShrinkFacts& facts) {
    const auto after = logPages(facts.after);
    return after && *after <= smallestLogPages;
}

bool switched(const ShrinkFacts& facts) {
    return !facts.legacy &&
           (facts.truncation == ShrinkFacts::Sent::Done ||
            facts.truncation == ShrinkFacts::Sent::Unsure || facts.finishingEarlierSwitch);
}

bool modelRestored(const ShrinkFacts& facts) {
    if (!switched(facts))
        return false;
    if (facts.after)
        return facts.after->recoveryModel == facts.originalModel;
    return facts.switchBack == ShrinkFacts::Sent::Done;
}

// Whether the log backup chain was broken by this run (or the earlier one
// whose switch it finishes), as far as the server has told.
Known chainBroken(const ShrinkFacts& facts) {
    if (!facts.chainExisted)
        return Known::No;
    if (facts.finishingEarlierSwitch)
        return Known::Yes;
    if (facts.truncation == ShrinkFacts::Sent::NotTried ||
        facts.truncation == ShrinkFacts::Sent::Refused)
        return Known::No;
    if (facts.after) {
        // The server no longer records a last log backup: the chain is gone.
        if (!facts.after->logBackupChain)
            return Known::Yes;
        return facts.legacy && facts.truncation == ShrinkFacts::Sent::Done ? Known::Yes : Known::No;
    }
    return facts.truncation == ShrinkFacts::Sent::Done ? Known::Yes : Known::Maybe;
}

std::string leftInSimpleWarning(const ShrinkFacts& facts) {
    const std::string name = odbc::quoteIdentifier(facts.database);
    const std::string statement = restoreStatement(facts.database, facts.originalModel);
    if (facts.after)
        return "警告：数据库 " + name + " 仍处于简单恢复模式（SIMPLE），没能还原为 " +
               facts.originalModel + "！" + newline + "请在服务器上执行以下语句还原恢复模式：" +
               newline + statement + newline + newline;
    return "警告：无法读取数据库 " + name + " 的恢复模式，它可能仍处于简单恢复模式（SIMPLE）！" +
           newline + "请检查；如果是，请在服务器上执行以下语句还原为 " + facts.originalModel +
           "：" + newline + statement + newline + newline;
}

void addSizes(const ShrinkFacts& facts, std::vector<std::string>& lines) {
    if (!facts.before && !facts.after)
        return;
    lines.push_back("日志文件：" + megabytes(logPages(facts.before)) + " → " +
                    megabytes(logPages(facts.after)));
    lines.push_back("数据文件：" + megabytes(dataPages(facts.before)) + " → " +
                    megabytes(dataPages(facts.after)));
}

void addModel(const ShrinkFacts& facts, std::vector<std::string>& lines) {
    if (modelRestored(facts))
        lines.push_back("恢复模式已还原为 " + facts.originalModel + "。");
}

void addChainWarning(const ShrinkFacts& facts, std::vector<std::string>& lines) {
    switch (chainBroken(facts)) {
    case Known::Yes:
        lines.push_back(
            "日志未经备份即被截断，日志备份链已经中断：请立即对该数据库做一次完整备份或差异"
            "备份，以重新开始日志备份链。");
        break;
    case Known::Maybe:
        lines.push_back(
            "日志可能已未经备份即被截断，日志备份链可能已经中断：请检查，必要时立即对该数据库"
            "做一次完整备份或差异备份。");
        break;
    case Known::No:
        break;
    }
}

void addNewConnection(const ShrinkFacts& facts, std::vector<std::string>& lines) {
    if (facts.afterOverNewConnection && facts.after)
        lines.push_back("与服务器的连接中途断开；以上结果是通过新的连接读到的。");
}

std::string paragraph(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + newline;
    return text;
}

std::string withoutTrailingNewlines(std::string text) {
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, newline) == 0)
        text.resize(text.size() - 2);
    return text;
}

std::string completedReport(const ShrinkFacts& facts) {
    std::vector<std::string> lines;
    std::string headline = "恭喜您，压缩日志成功！";
    const std::optional<bool> shrank = logShrank(facts);
    if (shrank && !*shrank) {
        // Nothing to congratulate: the log kept its size. Why comes first.
        std::string why = facts.noSwitchReason;
        // The server's reason, unless the one for not switching already is it.
        const bool told = facts.after && why.find("log_reuse_wait_desc：" +
                                                  facts.after->logReuseWait) != std::string::npos;
        if (facts.after && (!told || atSmallest(facts))) {
            if (!why.empty())
                why += newline;
            why += logReuseWaitReason(facts.after->logReuseWait, atSmallest(facts));
        }
        headline = std::string("日志文件没有变小！") + newline + "原因：" + why;
    } else if (!facts.noSwitchReason.empty()) {
        lines.push_back("没有切换恢复模式：" + facts.noSwitchReason);
    }
    addSizes(facts, lines);
    addModel(facts, lines);
    if (!facts.noSwitchNeeded.empty())
        lines.push_back(facts.noSwitchNeeded);
    addChainWarning(facts, lines);
    addNewConnection(facts, lines);
    std::string text = headline + newline + newline;
    if (!lines.empty())
        text += paragraph(lines) + newline;
    return text + "谢谢您使用本工具！";
}

} // namespace

std::string logReuseWaitReason(const std::string& value, bool smallest) {
    if (smallest)
        return "日志文件已经是最小（" + megabytes(smallestLogPages) +
               "），不能再收缩。（log_reuse_wait_desc：" + value + "）";
    static const std::map<std::string, std::string> reasons = {
        {"NOTHING",
         "目前没有阻止日志截断的原因；日志文件末尾的部分仍在使用，稍后再压缩一次可能会收缩更多。"},
        {"CHECKPOINT", "日志在等待检查点。"},
        {"LOG_BACKUP",
         "日志在等待日志备份：数据库处于完整或大容量日志恢复模式，日志备份之前不能截断。"},
        {"ACTIVE_BACKUP_OR_RESTORE", "数据库正在进行数据备份或还原。"},
        {"ACTIVE_TRANSACTION", "数据库中有尚未结束的事务（可能是长时间运行或未提交的事务）。"},
        {"DATABASE_MIRRORING", "数据库镜像已暂停，或镜像数据库落后于主体数据库。"},
        {"REPLICATION", "事务复制（或变更数据捕获）还有尚未处理的日志记录。"},
        {"DATABASE_SNAPSHOT_CREATION", "正在创建数据库快照。"},
        {"LOG_SCAN", "正在扫描日志。"},
        {"AVAILABILITY_REPLICA", "可用性组的辅助副本还没有应用这些日志记录。"},
        {"OLDEST_PAGE", "间接检查点：数据库中最早的页还没有写入磁盘。"},
        {"XTP_CHECKPOINT", "内存优化表的检查点还没有完成。"},
    };
    const auto found = reasons.find(value);
    const std::string reason =
        found != reasons.end() ? found->second : "服务器给出的原因是 " + value + "。";
    return reason + "（log_reuse_wait_desc：" + value + "）";
}

bool simpleDoesNotCure(const std::string& value) {
    return value == "REPLICATION" || value == "ACTIVE_TRANSACTION" ||
           value == "AVAILABILITY_REPLICA" || value == "DATABASE_MIRRORING" ||
           value == "ACTIVE_BACKUP_OR_RESTORE";
}

std::string megabytes(std::optional<long long> pages) {
    if (!pages)
        return "未知";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(*pages) * 8.0 / 1024.0);
    return text;
}

std::string restoreStatement(const std::string& database, const std::string& model) {
    return "ALTER DATABASE " + odbc::quoteIdentifier(database) + " SET RECOVERY " + model;
}

bool mayBeLeftInSimple(const ShrinkFacts& facts) {
    if (!switched(facts) || facts.originalModel == "SIMPLE")
        return false;
    if (facts.after)
        return facts.after->recoveryModel == "SIMPLE";
    return facts.switchBack != ShrinkFacts::Sent::Done;
}

std::string shrinkReport(const ShrinkFacts& facts) {
    const std::string warning = mayBeLeftInSimple(facts) ? leftInSimpleWarning(facts) : "";
    if (facts.result == ShrinkFacts::Result::Completed)
        return warning + completedReport(facts);

    std::string text = warning;
    std::vector<std::string> lines;
    switch (facts.result) {
    case ShrinkFacts::Result::Completed:
        break;
    case ShrinkFacts::Result::Failed:
        text += std::string("压缩日志失败！") + newline + newline;
        // When only the switch back failed, that is the failure.
        text += facts.failure.empty() ? "还原恢复模式失败：" + facts.restoreFailure : facts.failure;
        break;
    case ShrinkFacts::Result::Cancelled:
        text += "压缩已取消。";
        if (facts.shrink == ShrinkFacts::Shrink::Cancelled)
            text += "已经收缩的部分会保留。";
        break;
    case ShrinkFacts::Result::GivenUp:
        text += std::string("压缩日志失败！") + newline + newline +
                serverStoppedAnsweringWords(facts.givenUpAfterCancel);
        if (facts.shrink == ShrinkFacts::Shrink::Running)
            text += std::string(newline) + "收缩可能仍在服务器上运行。";
        text += newline;
        text += facts.after
                    ? "通过新的连接读到数据库现在的恢复模式：" + facts.after->recoveryModel + "。"
                    : std::string("无法通过新的连接读取数据库现在的状态。");
        break;
    }
    if (!facts.stepsDone.empty())
        lines.push_back("已完成：" + joined(facts.stepsDone));
    if (!facts.stepsNotDone.empty())
        lines.push_back("未完成：" + joined(facts.stepsNotDone));
    if (!facts.restoreFailure.empty() && !facts.failure.empty())
        lines.push_back("还原恢复模式失败：" + facts.restoreFailure);
    addModel(facts, lines);
    if (!facts.noSwitchReason.empty())
        lines.push_back("没有切换恢复模式：" + facts.noSwitchReason);
    // The shrink did not run to its end: why the log kept its size is not
    // the server's log_reuse_wait_desc.
    addSizes(facts, lines);
    addChainWarning(facts, lines);
    if (facts.result != ShrinkFacts::Result::GivenUp)
        addNewConnection(facts, lines);
    if (!lines.empty())
        text += std::string(newline) + newline + paragraph(lines);
    return withoutTrailingNewlines(text);
}
