#include "ConnectionText.h"

#include "TextUtil.h"
#include "odbc/ConnectionString.h"

namespace {

std::string value(const std::string& text) {
    return odbc::quoteOleDbValue(trimmed(text));
}

} // namespace

std::string windowsAuthConnectionText(const std::string& server) {
    return "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;User ID=sa;"
           "Initial Catalog=master;Data Source=" +
           value(server);
}

std::string sqlServerAuthConnectionText(const std::string& server, const std::string& user,
                                        const std::string& password) {
    return "Provider=SQLOLEDB.1;Password=" + value(password) +
           ";Persist Security Info=False;User ID=" + value(user) +
           ";Initial Catalog=master;Data Source=" + value(server);
}
