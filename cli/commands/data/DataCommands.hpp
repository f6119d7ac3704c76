#pragma once
// The data commands: where the database lives, and folding its write-ahead log into the
// one file a backup copies.
#include <cstdint>
#include <filesystem>
#include <string>

#include "cli/output/CommandOutput.hpp"
#include "support/Json.hpp"

namespace quib {
class AppDatabase;
}

namespace quib::cli {

class CLIContext;
struct ParsedCommand;

struct DataPathOutput {
    std::string directory;
    std::string database;
    bool exists = false;

    Json toJson() const;
};

struct DataCheckpointOutput {
    std::int64_t walFrames = 0;
    std::int64_t checkpointedFrames = 0;

    bool complete() const { return walFrames == checkpointedFrames; }
    std::string text() const;
    Json toJson() const;
};

// The folder as text, with a note on stderr when it holds no database yet. Opens nothing
// and creates nothing.
CommandOutput dataPath(const std::filesystem::path& dataDirectory);

// Checks the pages, then checkpoints. A damaged database throws the open error unchanged;
// a busy or locked one becomes the "try again" failure.
CommandOutput dataCheckpoint(AppDatabase& database);

// The two verbs as their runners call them.
CommandOutput dataPathBody(const std::filesystem::path& folder, const ParsedCommand& parsed);
CommandOutput dataCheckpointBody(CLIContext& context, const ParsedCommand& parsed);

}  // namespace quib::cli
