#pragma once

#include <string>
#include <vector>

class TDM;

// A maintenance batch: the statements written one a line into the batch
// buffer, and what the user is told when the server has carried it out or
// has not.
struct Batch {
    std::vector<std::string> lines;
    std::string completionMessage;
    std::string failureMessage; // followed by the server's own words
};

// Discards the inactive log without a backup, then shrinks the database.
Batch logShrinkBatch(const std::string& database);
// Empties the nine draft tables of the chosen database.
Batch draftPurgeBatch();

// The command text: the buffer's lines joined by CR LF, trimmed.
std::string commandText(const std::vector<std::string>& bufferLines);

// The hidden multi-line box the statements are written into before they are
// sent, one a line.
class BatchBuffer {
public:
    virtual ~BatchBuffer() = default;
    virtual void clear() = 0;
    virtual void addLine(const std::string& line) = 0;
    virtual std::vector<std::string> lines() const = 0;
};

// What the user is to be told after a batch.
struct BatchOutcome {
    enum class Kind { NoDatabaseChosen, Completed, Failed };
    Kind kind;
    std::string message;
};

// Makes the database current (a refusal is thrown as odbc::Error: the batch
// is then not sent), writes the batch into the buffer and sends the buffer
// as one command. Completed only when the server carried out the whole
// batch; any failure of the command gives Failed with the server's words.
BatchOutcome runBatch(TDM& dm, const std::string& database, const Batch& batch, BatchBuffer& buffer);

// Told when no database is chosen; nothing is sent then.
extern const char* const chooseDatabaseFirstMessage;
