#include "DatabaseList.h"

#include "Data.h"
#include "TextUtil.h"

const char* const databaseListFailedMessage = "读取数据库列表失败！";

void readRegisteredDatabases(TDM& dm, NameList& list) {
    dm.conn1.setDefaultDatabase("master");
    odbc::Query& query = dm.Query1;
    query.close();
    query.clearSql();
    query.addSql(registeredDatabasesStatement);
    query.open();
    list.clear();
    for (; !query.eof(); query.next())
        list.append(trimmed(query.fieldAsString("dbname")));
}
