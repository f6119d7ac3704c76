/*
 * Answers where the database file is and moves its write-ahead log into it. Each command fills a
 * small record first and derives both the text and the JSON from it, so the two forms agree. The
 * path command looks only at the file system and reports doubt as a note, while the checkpoint
 * command needs an open database and reports trouble by throwing.
 */
#include "cli/commands/data/DataCommands.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <tuple>

#include "actionlog/AppDatabase.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CLIError.hpp"
#include "database/DatabaseError.hpp"

namespace quib::cli {

namespace {

bool isBusy(const DatabaseError& error) {
    return error.primaryCode() == SQLITE_BUSY || error.primaryCode() == SQLITE_LOCKED;
}

}  // namespace

Json DataPathOutput::toJson() const {
    Json json = Json::object();
    json["directory"] = directory;
    json["database"] = database;
    json["exists"] = exists;
    return json;
}

std::string DataCheckpointOutput::text() const {
    // Tested first because complete() also holds for 0 of 0. With 200 frames in the log and 120
    // moved, complete() is false and the text asks for another run.
    if (walFrames == 0) return "Nothing to checkpoint: the log is empty.";
    const std::string counts = "Checkpointed " + std::to_string(checkpointedFrames) + " of " +
                               std::to_string(walFrames) + " log frames into quib.sqlite";
    if (complete()) return counts + ".";
    return counts + "; a reader held the rest back, so run it again.";
}

Json DataCheckpointOutput::toJson() const {
    Json json = Json::object();
    json["walFrames"] = walFrames;
    json["checkpointedFrames"] = checkpointedFrames;
    json["complete"] = complete();
    return json;
}

CommandOutput dataPath(const std::filesystem::path& dataDirectory) {
    DataPathOutput record;
    record.directory = dataDirectory.string();
    const std::filesystem::path file = dataDirectory / AppDatabase::fileName;
    record.database = file.string();
    // A dangling link is something there all the same: a copy of it would not be the data.
    struct stat info {};
    const bool looked = ::lstat(file.c_str(), &info) == 0;
    // errno is kept at once, since a later library call may overwrite it before the note is
    // chosen.
    const int failure = looked ? 0 : errno;
    record.exists = looked;

    CommandOutput output;
    output.text = record.directory;
    // ENOENT and ENOTDIR prove that nothing is at that path. Any other error, such as EACCES,
    // leaves the question open: exists stays false in the JSON, and the note says why.
    if (failure != 0 && failure != ENOENT && failure != ENOTDIR) {
        // Inside a folder this user may not read, a database may well be there.
        output.note =
            "Whether quib.sqlite is there cannot be told: " + std::string(std::strerror(failure)) +
            ".";
    } else if (!record.exists) {
        output.note =
            "No database there yet: the app, or quib-cli company add, makes quib.sqlite on first "
            "use.";
    }
    output.json = jsonOutput(record.toJson());
    return output;
}

CommandOutput dataCheckpoint(AppDatabase& database) {
    DataCheckpointOutput record;
    try {
        database.checkPages();
        std::tie(record.walFrames, record.checkpointedFrames) = database.checkpoint();
    } catch (const DatabaseError& error) {
        if (isBusy(error)) {
            throw CLIError::unavailable(
                "Could not checkpoint: another process is using the database; try again.");
        }
        // Rethrows the same exception object, so damage and other errors keep their type and code
        // for the caller.
        throw;
    }
    CommandOutput output;
    output.text = record.text();
    output.json = jsonOutput(record.toJson());
    return output;
}

CommandOutput dataPathBody(const std::filesystem::path& folder, const ParsedCommand&) {
    return dataPath(folder);
}

// The context must already hold an open database, as db is dereferenced without a check.
CommandOutput dataCheckpointBody(CLIContext& context, const ParsedCommand&) {
    return dataCheckpoint(*context.db);
}

}  // namespace quib::cli
