#include "Server.h"

#include "ConnectionText.h"
#include "Data.h"
#include "Texts.h"

#include "odbc/Connection.h"

namespace program {

namespace {

void open(TDM& dm, const Standin& server) {
    dm.conn1.setConnectionString(sqlServerAuthConnectionText(server.address(), "sa", password));
    dm.conn1.setConnected(true);
}

} // namespace

std::string recoveryModel(const Standin& server, const std::string& database) {
    TDM dm;
    open(dm, server);
    dm.Query1.clearSql();
    // N'...' with its quotes doubled: the name is the test's own.
    std::string literal;
    for (char c : database)
        literal += c == '\'' ? std::string("''") : std::string(1, c);
    dm.Query1.addSql("SELECT recovery_model_desc FROM sys.databases WHERE database_id = DB_ID(N'" +
                     literal + "')");
    dm.Query1.open();
    return dm.Query1.eof() ? std::string("(none)") : dm.Query1.fieldAsString("recovery_model_desc");
}

std::size_t rowCount(const Standin& server, const std::string& database, const std::string& table) {
    TDM dm;
    open(dm, server);
    dm.Query1.clearSql();
    dm.Query1.addSql("SELECT * FROM " + odbc::quoteIdentifier(database) + ".dbo." + table);
    dm.Query1.open();
    return dm.Query1.recordCount();
}

} // namespace program
