// Fuzz target: what the connection dialog types in, through the OLE DB text
// it builds, our parser and our translation for each kind of driver, and
// back out of the ODBC string the way the driver manager and that driver
// read it.
//
// Input: the first byte separates the fields that follow, server, user and
// password, which may hold any other bytes: "|127.0.0.1|sa|Standin#2026".
//
// Property, for each kind of driver and both ways of logging in: either the
// translation refuses (odbc::Error) for a reason it owns up to, or every
// reader reads back exactly the trimmed server, user and password, and no
// key other than those written.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "ConnectionText.h"
#include "DriverReaders.h"
#include "TextUtil.h"
#include "odbc/ConnectionString.h"
#include "odbc/Error.h"

namespace {

using fuzzcheck::broken;
using fuzzcheck::shown;

struct Fields {
    std::string server;
    std::string user;
    std::string password;
};

Fields split(const std::uint8_t* data, std::size_t size) {
    Fields fields;
    if (size == 0)
        return fields;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const char separator = static_cast<char>(data[0]);
    std::string* const order[] = {&fields.server, &fields.user, &fields.password};
    std::size_t field = 0;
    for (const char c : rest) {
        if (c == separator && field < 2)
            ++field;
        else
            *order[field] += c;
    }
    return fields;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

bool onlyOf(std::string_view s, std::string_view allowed) {
    return std::all_of(s.begin(), s.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               allowed.find(c) != std::string_view::npos;
    });
}

// Where a server text of the dialog points, read without our parser:
// [tcp:]host[\instance][,port], "", "." and "(local)" being this machine.
struct Target {
    bool portIsValid = true; // false: the text names a port that is none; it must be refused
    bool plain = false;      // nothing unusual: every translation must take it
    bool local = false;
    std::string host;
    std::string instance;
    std::optional<unsigned> port;
};

Target readServerText(std::string_view text) {
    Target target;
    std::string_view s = text;
    bool hasBlank =
        std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
    if (lower(s.substr(0, 4)) == "tcp:")
        s.remove_prefix(4);
    if (const auto comma = s.find(','); comma != std::string_view::npos) {
        const std::string_view port = trimBlanks(s.substr(comma + 1));
        unsigned value = 0;
        const bool digits =
            !port.empty() && port.size() <= 5 &&
            std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        for (const char c : port)
            value = value * 10 + static_cast<unsigned>(c - '0');
        target.portIsValid = digits && value >= 1 && value <= 65535;
        target.port = value;
        s = s.substr(0, comma);
    }
    if (const auto slash = s.find('\\'); slash != std::string_view::npos) {
        target.instance = std::string(trimBlanks(s.substr(slash + 1)));
        s = s.substr(0, slash);
    }
    target.host = std::string(trimBlanks(s));
    const std::string host = lower(target.host);
    target.local = host.empty() || host == "." || host == "(local)";
    const bool hasInstance = text.find('\\') != std::string_view::npos;
    target.plain = !hasBlank && target.portIsValid &&
                   (target.local || onlyOf(target.host, ".-_")) &&
                   (!hasInstance || (!target.instance.empty() && onlyOf(target.instance, "_$")));
    return target;
}

// The server as a driver understood it.
struct Endpoint {
    std::string host;
    std::string instance;
    std::optional<unsigned> port;
};

std::optional<unsigned> portNumber(std::string_view text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(std::string(text)));
}

// "host[\instance][,port]" as Microsoft's drivers take a Server value.
std::optional<Endpoint> microsoftServer(std::string_view value) {
    Endpoint endpoint;
    if (const auto comma = value.find(','); comma != std::string_view::npos) {
        endpoint.port = portNumber(value.substr(comma + 1));
        if (!endpoint.port)
            return std::nullopt;
        value = value.substr(0, comma);
    }
    if (const auto slash = value.find('\\'); slash != std::string_view::npos) {
        endpoint.instance = std::string(value.substr(slash + 1));
        value = value.substr(0, slash);
    }
    endpoint.host = std::string(value);
    return endpoint;
}

// FreeTDS takes "host[\instance]" from Server and the port from a key of its own.
std::optional<Endpoint> freeTdsServer(std::string_view value, const std::string* port) {
    Endpoint endpoint;
    if (port) {
        endpoint.port = portNumber(*port);
        if (!endpoint.port)
            return std::nullopt;
    }
    if (const auto slash = value.find('\\'); slash != std::string_view::npos) {
        endpoint.instance = std::string(value.substr(slash + 1));
        value = value.substr(0, slash);
    }
    endpoint.host = std::string(value);
    return endpoint;
}

bool sameServer(const Target& target, const Endpoint& endpoint, bool freeTds) {
    const bool hostMatches = target.local
                                 ? (endpoint.host == "127.0.0.1" || endpoint.host == "localhost" ||
                                    endpoint.host == "(local)")
                                 : endpoint.host == target.host;
    if (!hostMatches)
        return false;
    // A port beside an instance wins, as SQL Server's clients take it.
    if (target.port)
        return endpoint.port == target.port;
    if (!target.instance.empty())
        return !endpoint.port && endpoint.instance == target.instance;
    // A default instance; FreeTDS knows no default port of its own.
    return endpoint.instance.empty() &&
           (freeTds ? endpoint.port == 1433u : !endpoint.port.has_value());
}

// Whether a user name or password is one the translation may refuse: a NUL
// goes through no driver, and FreeTDS cannot take "}" with ";" or a
// leading "{" in any form.
bool mayRefuseValue(const std::string& value, odbc::DriverKind kind) {
    if (value.find('\0') != std::string::npos)
        return true;
    if (kind == odbc::DriverKind::MsOdbc)
        return false;
    return value.find('}') != std::string::npos &&
           (value.find(';') != std::string::npos || value.front() == '{');
}

struct Reader {
    const char* name;
    fuzzmodel::Reading (*read)(std::string_view);
};

std::vector<Reader> readersFor(odbc::DriverKind kind) {
    const Reader unixOdbc{"unixODBC driver manager", fuzzmodel::readAsUnixOdbc};
    const Reader microsoft{"Microsoft driver", fuzzmodel::readAsMicrosoft};
    const Reader freeTds{"FreeTDS driver", fuzzmodel::readAsFreeTds};
    switch (kind) {
    case odbc::DriverKind::MsOdbc:
        return {unixOdbc, microsoft};
    case odbc::DriverKind::FreeTds:
        return {unixOdbc, freeTds};
    case odbc::DriverKind::WindowsSqlServer:
        // How that driver reads braces is not known here: the text must mean
        // the same under either rule.
        return {microsoft, freeTds};
    }
    return {};
}

struct Case {
    const Fields& input;
    const std::string& oledbText;
    bool integrated;
    const odbc::Driver& driver;
};

std::string describe(const Case& c, const std::string& odbcText, const char* reader) {
    return "server " + shown(c.input.server) + "\nuser " + shown(c.input.user) + "\npassword " +
           shown(c.input.password) + "\nOLE DB text " + shown(c.oledbText) + "\ndriver " +
           c.driver.name + (c.integrated ? " (Windows authentication)" : "") + "\nODBC text " +
           shown(odbcText) + (reader ? std::string("\nread by the ") + reader : std::string());
}

void checkReading(const Case& c, const Target& target, const std::string& odbcText,
                  const Reader& reader) {
    const auto fail = [&](const std::string& what) {
        broken("the driver reads back what was asked",
               what + "\n" + describe(c, odbcText, reader.name));
    };
    const auto reading = reader.read(odbcText);
    if (!reading)
        fail("the reader rejects the text");
    std::map<std::string, std::string> values;
    for (const auto& pair : *reading) {
        if (!values.emplace(lower(pair.key), pair.value).second)
            fail("key " + shown(pair.key) + " read twice");
    }
    const bool freeTds = c.driver.kind == odbc::DriverKind::FreeTds;
    std::map<std::string, std::string> expected = {{"driver", c.driver.name},
                                                   {"database", "master"}};
    if (c.integrated) {
        expected["trusted_connection"] = "Yes";
    } else {
        expected["uid"] = trimmed(c.input.user);
        expected["pwd"] = trimmed(c.input.password);
    }
    if (freeTds) {
        expected["clientcharset"] = "UTF-8";
        expected["tds_version"] = "7.4";
    }
    if (c.driver.name == "ODBC Driver 18 for SQL Server")
        expected["encrypt"] = "Optional";
    for (const auto& [key, value] : values) {
        if (key == "server" || (key == "port" && freeTds))
            continue;
        const auto it = expected.find(key);
        if (it == expected.end())
            fail("a key that was not written: " + shown(key) + " = " + shown(value));
        if (it->second != value)
            fail("key " + key + " reads " + shown(value) + ", not " + shown(it->second));
    }
    for (const auto& [key, value] : expected) {
        if (!values.count(key))
            fail("key " + key + " is missing");
    }
    if (!values.count("server"))
        fail("no server");
    const auto port = values.find("port");
    const auto endpoint =
        freeTds ? freeTdsServer(values["server"], port == values.end() ? nullptr : &port->second)
                : microsoftServer(values["server"]);
    if (!endpoint || !sameServer(target, *endpoint, freeTds))
        fail("the server is not the one asked for");
}

void checkTranslation(const Case& c) {
    const Target target = readServerText(trimmed(c.input.server));
    std::string odbcText;
    try {
        odbcText = odbc::toOdbcText(odbc::parseSqlServerText(c.oledbText), c.driver);
    } catch (const odbc::Error& e) {
        const bool userMayFail =
            !c.integrated &&
            (trimmed(c.input.user).empty() || mayRefuseValue(trimmed(c.input.user), c.driver.kind));
        const bool passwordMayFail =
            !c.integrated && mayRefuseValue(trimmed(c.input.password), c.driver.kind);
        if (target.plain && !userMayFail && !passwordMayFail) {
            broken("the translation takes ordinary values",
                   std::string("refused: ") + e.what() + "\n" + describe(c, "", nullptr));
        }
        return;
    }
    if (!target.portIsValid)
        broken("a port that is none is refused", describe(c, odbcText, nullptr));
    for (const auto& reader : readersFor(c.driver.kind))
        checkReading(c, target, odbcText, reader);
}

// The models are only worth what they agree with: what the drivers were
// seen to read (sqlstandin/README.md) and the brace rule Microsoft documents.
void modelsReadWhatDriversRead() {
    struct Seen {
        fuzzmodel::Reading (*read)(std::string_view);
        const char* text;
        const char* password;
    };
    const Seen seen[] = {
        {fuzzmodel::readAsFreeTds, "UID=sa;PWD={a}}b;};", "a}}b;"},
        {fuzzmodel::readAsFreeTds, "UID=sa;PWD={ends}}}", "ends}}"},
        {fuzzmodel::readAsFreeTds, "UID=sa;PWD={a}b};", "a}b"},
        {fuzzmodel::readAsMicrosoft, "UID=sa;PWD={a}}b;};", "a}b;"},
        {fuzzmodel::readAsUnixOdbc, "UID=sa;PWD={a}}b;};", "a}b;"},
    };
    for (const auto& s : seen) {
        const auto reading = s.read(s.text);
        if (!reading || reading->size() != 2 || (*reading)[1].key != "PWD" ||
            (*reading)[1].value != s.password) {
            broken("the reading models agree with the drivers", s.text);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool modelsChecked = (modelsReadWhatDriversRead(), true);
    (void)modelsChecked;
    const Fields input = split(data, size);
    const std::string sqlText =
        sqlServerAuthConnectionText(input.server, input.user, input.password);
    const std::string windowsText = windowsAuthConnectionText(input.server);
    const odbc::Driver drivers[] = {
        {"ODBC Driver 18 for SQL Server", odbc::DriverKind::MsOdbc},
        {"FreeTDS", odbc::DriverKind::FreeTds},
        {"SQL Server", odbc::DriverKind::WindowsSqlServer},
    };
    for (const auto& driver : drivers) {
        checkTranslation(Case{input, sqlText, false, driver});
        checkTranslation(Case{input, windowsText, true, driver});
    }
    return 0;
}
