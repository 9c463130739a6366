#include "ExecutorHarness.h"

namespace standin_test {

std::vector<int> BatchRun::numbers() const {
    std::vector<int> out;
    for (const auto& m : messages)
        out.push_back(m.number);
    return out;
}

std::vector<std::vector<std::vector<std::optional<std::string>>>> BatchRun::resultSets() const {
    std::vector<std::vector<std::vector<std::optional<std::string>>>> sets;
    for (const auto& token : tokens) {
        if (std::holds_alternative<ColMetadataToken>(token))
            sets.emplace_back();
        else if (const auto* row = std::get_if<RowToken>(&token))
            sets.back().push_back(row->values);
    }
    return sets;
}

std::vector<ColMetadataToken> BatchRun::metadata() const {
    std::vector<ColMetadataToken> out;
    for (const auto& token : tokens) {
        if (const auto* meta = std::get_if<ColMetadataToken>(&token))
            out.push_back(*meta);
    }
    return out;
}

BatchRun runBatch(const std::string& sql, sqlstandin::Catalogue& catalogue,
                  sqlstandin::Session& session, sqlstandin::Interruptible& waiter) {
    sqlstandin::TokenWriter out(session.tdsVersion);
    BatchRun r;
    r.outcome = sqlstandin::runBatch(sql, session, catalogue, out, waiter);
    r.tokens = readTokens(out.bytes());
    r.messages = messagesIn(r.tokens);
    r.dones = donesIn(r.tokens);
    return r;
}

sqlstandin::Session sessionFor(const std::string& login, bool privileged,
                               const std::string& database, std::uint16_t spid) {
    sqlstandin::Session s;
    s.loginName = login;
    s.privileged = privileged;
    s.viewServerState = privileged;
    s.readsMsdb = privileged;
    s.database = database;
    s.spid = spid;
    return s;
}

sqlstandin::Fixture baseFixtureOfVersion(int major) {
    auto f = sqlstandin::baseFixture();
    f.version = sqlstandin::ServerVersion{major, 0, major == 9 ? 5000 : 2039};
    return f;
}

} // namespace standin_test
