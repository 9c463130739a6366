#include "DatabaseList.h"

#include "TextUtil.h"
#include "odbc/Query.h"

const char* const databaseListFailedMessage = "读取数据库列表失败！";

void readRegisteredDatabases(odbc::Query& query, NameList& list) {
    query.close();
    query.clearSql();
    query.addSql(registeredDatabasesStatement);
    query.open();
    list.clear();
    const std::size_t count = query.recordCount();
    for (std::size_t i = 0; i < count; ++i) {
        list.append(trimmed(query.fieldAsString("dbname")));
        query.next();
    }
}
