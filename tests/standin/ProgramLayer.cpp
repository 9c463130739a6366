#include "ProgramLayer.h"

#include <algorithm>

namespace standin_test {

std::string oledbText(std::uint16_t port, const std::string& user, const std::string& password,
                      const std::string& database) {
    return "Provider=SQLOLEDB.1;Password=" + password +
           ";Persist Security Info=False;User ID=" + user + ";Initial Catalog=" + database +
           ";Data Source=127.0.0.1," + std::to_string(port);
}

std::unique_ptr<odbc::Connection> openConnection(std::uint16_t port, const std::string& user,
                                                 const std::string& password,
                                                 const std::string& database) {
    auto connection = std::make_unique<odbc::Connection>();
    connection->connectionTimeout = std::chrono::seconds(10);
    connection->setConnectionString(oledbText(port, user, password, database));
    connection->open();
    return connection;
}

void execute(odbc::Connection& connection, const std::string& sql, std::chrono::seconds timeout) {
    odbc::Command command(connection);
    command.commandTimeout = timeout;
    command.setCommandText(sql);
    command.execute();
}

std::vector<std::vector<std::string>> queryRows(odbc::Connection& connection,
                                                const std::string& sql,
                                                const std::vector<std::string>& columns,
                                                std::chrono::seconds timeout) {
    odbc::Query query(connection);
    query.commandTimeout = timeout;
    query.addSql(sql);
    query.open();
    std::vector<std::vector<std::string>> rows;
    for (; !query.eof(); query.next()) {
        std::vector<std::string> row;
        for (const auto& column : columns)
            row.push_back(query.fieldAsString(column));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> queryColumn(odbc::Connection& connection, const std::string& sql,
                                     const std::string& column) {
    std::vector<std::string> values;
    for (auto& row : queryRows(connection, sql, {column}))
        values.push_back(std::move(row[0]));
    return values;
}

std::vector<long> nativeErrors(const odbc::Error& error) {
    std::vector<long> numbers;
    for (const auto& record : error.records()) {
        if (record.nativeError != 0)
            numbers.push_back(record.nativeError);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string messageOf(const odbc::Error& error, long native) {
    for (const auto& record : error.records()) {
        if (record.nativeError == native)
            return odbc::ownWords(record.message);
    }
    return "<no message " + std::to_string(native) + ">";
}

} // namespace standin_test
