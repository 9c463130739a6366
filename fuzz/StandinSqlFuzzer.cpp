// Fuzz target: the stand-in's SQL, lexer, parser and executor, running a
// batch against the sample fixture.
//
// Input: one byte of settings, then the batch as UTF-8.
//   bit 0  the login is an unprivileged one
//   bit 1  TDS 7.1, whose DONE tokens are narrower
//   bit 2  the client's attention cuts the first wait short
//   bit 3  the server goes on after an error
// so readable seeds start with '@' (none of them), 'A' (bit 0) and so on.
//
// Properties: no crash and no sanitizer report; the reply decodes as a
// token stream and ends in one final DONE, each earlier DONE saying more
// follows; columns are no wider than the wire allows and rows fit them; a
// batch that does not parse changes nothing and is answered with its error
// alone.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "Catalogue.h"
#include "Check.h"
#include "Executor.h"
#include "SqlLexer.h"
#include "SqlParser.h"
#include "TokenReader.h"
#include "Utf.h"

namespace {

using namespace sqlstandin;
using fuzzcheck::broken;
using fuzzcheck::shown;

// Never waits: answers at once, as an attention would or as the wait's end.
class NoWait : public Interruptible {
public:
    explicit NoWait(bool attention) : attention_(attention) {}
    bool waitFor(std::chrono::milliseconds) override { return !attention_; }

private:
    bool attention_;
};

const Fixture& sampleFixture() {
    static const Fixture fixture = Fixture::fromFile(SQLSTANDIN_FIXTURE_DIR "/sample.json");
    return fixture;
}

void checkReply(std::string_view sql, const TokenWriter& out, bool tds72,
                const BatchOutcome& outcome, bool syntaxError) {
    std::vector<standin_test::Token> tokens;
    try {
        tokens = standin_test::readTokens(out.bytes(), tds72);
    } catch (const std::runtime_error& e) {
        broken("the reply decodes", std::string(e.what()) + "\nbatch " + shown(sql));
    }
    const auto dones = standin_test::donesIn(tokens);
    if (dones.empty() || !std::holds_alternative<standin_test::DoneToken>(tokens.back()))
        broken("the reply ends in DONE", "batch " + shown(sql));
    for (std::size_t i = 0; i + 1 < dones.size(); ++i) {
        if (!(dones[i].status & done::kMore))
            broken("only the last DONE is final", "batch " + shown(sql));
    }
    // A plain nvarchar holds at most 4000 characters (0xFFFF is nvarchar(max),
    // sent in chunks), and a row fits its columns.
    std::vector<standin_test::ColumnInfo> columns;
    for (const auto& token : tokens) {
        if (const auto* meta = std::get_if<standin_test::ColMetadataToken>(&token)) {
            columns = meta->columns;
            for (const auto& column : columns) {
                if (column.type == 0xE7 && column.length != 0xFFFF &&
                    (column.length > 8000 || column.length % 2 != 0))
                    broken("nvarchar columns are at most 4000 characters wide",
                           std::to_string(column.length) + " bytes\nbatch " + shown(sql));
            }
        } else if (const auto* row = std::get_if<standin_test::RowToken>(&token)) {
            for (std::size_t i = 0; i < row->values.size() && i < columns.size(); ++i) {
                const auto& value = row->values[i];
                if (columns[i].type == 0xE7 && columns[i].length != 0xFFFF && value &&
                    toUtf16Length(*value) * 2 > static_cast<std::size_t>(columns[i].length))
                    broken("a value fits its column", "batch " + shown(sql));
            }
        }
    }
    const int last = dones.back().status;
    if (last & done::kMore)
        broken("the last DONE is final", "batch " + shown(sql));
    if (outcome.interrupted != ((last & done::kAttention) != 0))
        broken("an interrupted batch ends in an attention DONE", "batch " + shown(sql));
    if (syntaxError) {
        const auto messages = standin_test::messagesIn(tokens);
        if (tokens.size() != 2 || messages.size() != 1 || !messages[0].error ||
            !(last & done::kError)) {
            broken("a batch that does not parse is answered with its error alone",
                   "batch " + shown(sql));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t settings = data[0];
    const std::string_view sql(reinterpret_cast<const char*>(data) + 1, size - 1);

    Fixture fixture = sampleFixture();
    fixture.continueAfterError = (settings & 8) != 0;
    Catalogue catalogue(std::move(fixture));
    Session session;
    session.loginName = (settings & 1) ? "reader" : "sa";
    session.privileged = (settings & 1) == 0;
    session.database = "master";
    const bool tds72 = (settings & 2) == 0;
    session.tdsVersion = tds72 ? 0x74000004 : 0x71000001;
    NoWait waiter((settings & 4) != 0);

    const bool tokenizes = std::holds_alternative<std::vector<SqlToken>>(tokenize(sql));
    const bool parses = std::holds_alternative<std::vector<Statement>>(parseBatch(sql));
    if (!tokenizes && parses)
        broken("a batch that does not tokenize does not parse", "batch " + shown(sql));

    TokenWriter out(session.tdsVersion);
    const auto outcome = runBatch(sql, session, catalogue, out, waiter);
    checkReply(sql, out, tds72, outcome, !parses);
    if (!parses && session.database != "master")
        broken("a batch that does not parse changes nothing", "batch " + shown(sql));
    return 0;
}
