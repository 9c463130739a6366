#include "ShrinkReport.h"

#include "odbc/Connection.h"

#include <cstdio>
#include <map>

namespace {

const char* const newline = "\r\n";

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : "、") + item;
    return text;
}

void addSizes(const ShrinkFacts& facts, std::vector<std::string>& lines, bool explain) {
    if (!facts.before && !facts.after)
        return;
    const auto pages = [](const std::optional<DatabaseState>& state, bool log) {
        return state ? (log ? state->logPages : state->dataPages) : std::nullopt;
    };
    lines.push_back("日志文件：" + megabytes(pages(facts.before, true)) + " → " +
                    megabytes(pages(facts.after, true)));
    lines.push_back("数据文件：" + megabytes(pages(facts.before, false)) + " → " +
                    megabytes(pages(facts.after, false)));
    const auto before = pages(facts.before, true);
    const auto after = pages(facts.after, true);
    if (explain && before && after && *after >= *before && facts.after)
        lines.push_back("日志没有变小：" + logReuseWaitReason(facts.after->logReuseWait));
}

void addModel(const ShrinkFacts& facts, std::vector<std::string>& lines) {
    if (facts.modelRestored)
        lines.push_back("恢复模式已还原为 " + facts.originalModel + "。");
}

void addChainWarning(const ShrinkFacts& facts, std::vector<std::string>& lines) {
    if (facts.logDiscarded)
        lines.push_back("日志未经备份即被截断，日志备份链已经中断：请立即对该数据库做一次完整备份或差异"
                        "备份，以重新开始日志备份链。");
}

std::string paragraph(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + newline;
    return text;
}

} // namespace

std::string logReuseWaitReason(const std::string& value) {
    static const std::map<std::string, std::string> reasons = {
        {"NOTHING", "目前没有阻止日志截断的原因；日志文件末尾的部分仍在使用，稍后再压缩一次可能会收缩更多。"},
        {"CHECKPOINT", "日志在等待检查点。"},
        {"LOG_BACKUP", "日志在等待日志备份：数据库处于完整或大容量日志恢复模式，日志备份之前不能截断。"},
        {"ACTIVE_BACKUP_OR_RESTORE", "数据库正在进行数据备份或还原。"},
        {"ACTIVE_TRANSACTION", "数据库中有尚未结束的事务（可能是长时间运行或未提交的事务）。"},
        {"DATABASE_MIRRORING", "数据库镜像已暂停，或镜像数据库落后于主体数据库。"},
        {"REPLICATION", "事务复制还有尚未分发的日志记录。"},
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

std::string shrinkReport(const ShrinkFacts& facts) {
    std::string text;
    if (facts.leftInSimple) {
        text += "警告：数据库 " + odbc::quoteIdentifier(facts.database) +
                " 仍处于简单恢复模式（SIMPLE），没能还原为 " + facts.originalModel + "！" + newline;
        text += std::string("请在服务器上执行以下语句还原恢复模式：") + newline;
        text += restoreStatement(facts.database, facts.originalModel) + newline + newline;
    }
    std::vector<std::string> lines;
    switch (facts.result) {
    case ShrinkFacts::Result::Completed:
        addSizes(facts, lines, true);
        addModel(facts, lines);
        addChainWarning(facts, lines);
        text += std::string("恭喜您，压缩日志成功！") + newline + newline;
        if (!lines.empty())
            text += paragraph(lines) + newline;
        text += "谢谢您使用本工具！";
        return text;
    case ShrinkFacts::Result::Failed:
        text += std::string("压缩日志失败！") + newline + newline + facts.failure;
        break;
    case ShrinkFacts::Result::Cancelled:
        text += "压缩已取消。";
        break;
    }
    if (!facts.stepsDone.empty())
        lines.push_back("已完成：" + joined(facts.stepsDone));
    if (!facts.stepsNotDone.empty())
        lines.push_back("未完成：" + joined(facts.stepsNotDone));
    if (!facts.restoreFailure.empty())
        lines.push_back("还原恢复模式失败：" + facts.restoreFailure);
    addModel(facts, lines);
    // The shrink did not run to its end: why the log kept its size is not
    // the server's log_reuse_wait_desc.
    addSizes(facts, lines, false);
    addChainWarning(facts, lines);
    if (!lines.empty())
        text += std::string(newline) + newline + paragraph(lines);
    // No trailing line break after the last line.
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, newline) == 0)
        text.resize(text.size() - 2);
    return text;
}
