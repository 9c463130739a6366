#include "Connection.h"

#include "ConnectionString.h"
#include "Statement.h"
#include "Unicode.h"

#include <algorithm>

namespace odbc {
namespace {

// The ODBC text carries the password: wipe it once the driver has it.
struct WipedOnExit {
    std::u16string& text;
    ~WipedOnExit() {
        volatile char16_t* p = text.data();
        for (std::size_t i = 0; i < text.size(); ++i)
            p[i] = u'\0';
    }
};

} // namespace

std::string quoteIdentifier(const std::string& name) {
    std::string out = "[";
    for (char c : name) {
        out += c;
        if (c == ']')
            out += ']';
    }
    return out + "]";
}

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::setConnectionString(const std::string& oledbText) {
    oledbText_ = oledbText;
    // A database made current under the old text may not exist where the new
    // one leads; the new text names its own initial catalog.
    rememberedDatabase_.clear();
}

void Connection::open() {
    if (connected())
        return;
    const SqlServerLogin login = parseSqlServerText(oledbText_);
    const auto driver = pickDriver(installedDrivers());
    if (!driver)
        throw Error("No SQL Server ODBC driver is installed (ODBC Driver 18 or 17 for SQL Server, "
                    "FreeTDS, or SQL Server).",
                    "IM002");
    std::u16string odbcText = toUtf16(toOdbcText(login, *driver));
    WipedOnExit wipe{odbcText};
    auto handle = std::make_unique<ConnectionHandle>();
    handle->connect(odbcText, connectionTimeout);
    dbc_ = std::move(handle);
    if (!rememberedDatabase_.empty() && serverCurrentDatabase() != rememberedDatabase_)
        useDatabase(rememberedDatabase_);
}

void Connection::close() noexcept {
    dbc_.reset();
}

void Connection::setConnected(bool open) {
    if (open)
        this->open();
    else
        close();
}

void Connection::setDefaultDatabase(const std::string& name) {
    if (name == defaultDatabase())
        return;
    if (connected())
        useDatabase(name);
    rememberedDatabase_ = name;
}

std::string Connection::defaultDatabase() const {
    return connected() ? serverCurrentDatabase() : rememberedDatabase_;
}

SQLHDBC Connection::nativeHandle() const {
    if (!connected())
        throw Error("The connection is closed.", "08003");
    return dbc_->get();
}

void Connection::useDatabase(const std::string& name) {
    Statement statement(nativeHandle(), commandTimeout);
    statement.execute("USE " + quoteIdentifier(name));
    statement.drain();
}

std::string Connection::serverCurrentDatabase() const {
    SQLWCHAR buffer[512] = {};
    SQLINTEGER length = 0;
    check(SQLGetConnectAttrW(nativeHandle(), SQL_ATTR_CURRENT_CATALOG, buffer, sizeof buffer, &length),
          SQL_HANDLE_DBC, nativeHandle(), "SQLGetConnectAttr(CURRENT_CATALOG)");
    std::u16string name;
    const std::size_t units =
        std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLINTEGER>(length, 0)) / sizeof(SQLWCHAR), 511);
    for (std::size_t i = 0; i < units && buffer[i] != 0; ++i)
        name.push_back(static_cast<char16_t>(buffer[i]));
    return toUtf8(name);
}

} // namespace odbc
