#pragma once

// Runs batches through the executor without a network, for tests of what the
// server answers to each statement.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Executor.h"
#include "TokenReader.h"
#include "sqlstandin/BaseFixture.h"

namespace standin_test {

// Records the waits asked for; an "attention" cuts each one short. `during`
// runs inside every wait, as another connection would meanwhile.
class FakeWaiter : public sqlstandin::Interruptible {
public:
    bool waitFor(std::chrono::milliseconds duration) override {
        waits.push_back(duration);
        if (during)
            during();
        return !attention;
    }
    bool attention = false;
    std::vector<std::chrono::milliseconds> waits;
    std::function<void()> during;
};

struct BatchRun {
    std::vector<Token> tokens;
    std::vector<MessageToken> messages;
    std::vector<DoneToken> dones;
    sqlstandin::BatchOutcome outcome;

    std::vector<int> numbers() const; // of the messages, in order
    // The rows of each result set, in order.
    std::vector<std::vector<std::vector<std::optional<std::string>>>> resultSets() const;
    std::vector<ColMetadataToken> metadata() const;
};

BatchRun runBatch(const std::string& sql, sqlstandin::Catalogue& catalogue,
                  sqlstandin::Session& session, sqlstandin::Interruptible& waiter);

sqlstandin::Session sessionFor(const std::string& login, bool privileged,
                               const std::string& database = "master", std::uint16_t spid = 51);

// The base fixture as a server of another version, e.g. 9 for one that
// accepts NO_LOG, 8 for one without catalog views.
sqlstandin::Fixture baseFixtureOfVersion(int major);

} // namespace standin_test
