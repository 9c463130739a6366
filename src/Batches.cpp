#include "Batches.h"

#include "Data.h"
#include "TextUtil.h"
#include "odbc/Connection.h"
#include "odbc/Error.h"

const char* const chooseDatabaseFirstMessage = "请先选择数据库！";

namespace {

const char* const thanks = "\r\n\r\n谢谢您使用本工具！";

} // namespace

Batch logShrinkBatch(const std::string& database) {
    const std::string name = odbc::quoteIdentifier(database);
    return {{"BACKUP LOG " + name + " WITH NO_LOG;", "DBCC SHRINKDATABASE(" + name + ", 1)"},
            std::string("恭喜您，压缩日志成功！") + thanks,
            "压缩日志失败！"};
}

Batch draftPurgeBatch() {
    return {{"truncate table bl_idxdrf", "truncate table bl_buydrf", "truncate table bl_saledrf",
             "truncate table bl_sfkmxdrf", "truncate table bl_snmxdrf", "truncate table bl_swtdrf",
             "truncate table bl_pdddrf", "truncate table bl_whiodrf", "truncate table bl_acctcrsdrf"},
            std::string("恭喜您，清除草稿成功！") + thanks,
            "清除草稿失败！"};
}

std::string commandText(const std::vector<std::string>& bufferLines) {
    std::string text;
    for (std::size_t i = 0; i < bufferLines.size(); ++i) {
        if (i)
            text += "\r\n";
        text += bufferLines[i];
    }
    return trimmed(text);
}

BatchOutcome runBatch(TDM& dm, const std::string& database, const Batch& batch, BatchBuffer& buffer) {
    if (database.empty())
        return {BatchOutcome::Kind::NoDatabaseChosen, chooseDatabaseFirstMessage};
    dm.conn1.setDefaultDatabase(database);
    buffer.clear();
    for (const auto& line : batch.lines)
        buffer.addLine(line);
    dm.comm1.setCommandText(commandText(buffer.lines()));
    try {
        dm.comm1.execute();
    } catch (const odbc::Error& error) {
        return {BatchOutcome::Kind::Failed, batch.failureMessage + "\r\n\r\n" + error.what()};
    }
    return {BatchOutcome::Kind::Completed, batch.completionMessage};
}
