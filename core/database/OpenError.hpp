#pragma once
// Why a database could not be opened or used, with the sentence shown to the user.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace quib {

class DatabaseError;

class OpenError : public std::exception {
public:
    enum class Case {
        missing,
        needsMigration,
        newerVersion,
        switchWaits,
        switchFailed,
        notQuib,
        cannotOpen,
        damaged,
        damagedInUse,
        locked,
        failed,
    };

    // `detail` is the case's second payload: the failure report's path for
    // switchFailed, the reason for cannotOpen, damagedInUse and failed, the
    // what text for damaged; empty for the others.
    OpenError(Case which, std::string path, std::string detail = {});

    Case which() const { return case_; }
    const std::string& path() const { return path_; }
    const std::string& detail() const { return detail_; }
    // The sentence for the user.
    const std::string& description() const { return sentence_; }
    const char* what() const noexcept override { return sentence_.c_str(); }

    // The open error for a failure SQLite reported on the database at `path`.
    static OpenError fromDatabaseError(const DatabaseError& error, const std::string& path);

    friend bool operator==(const OpenError& a, const OpenError& b) {
        return a.case_ == b.case_ && a.path_ == b.path_ && a.detail_ == b.detail_;
    }

private:
    Case case_;
    std::string path_;
    std::string detail_;
    std::string sentence_;
};

// The text used in place of a path when a database has no file.
inline constexpr const char* noDatabasePath = "the database";

// The file holds fewer bytes than its own header promises: (size, expected).
// None when it is whole, when the header's size is not to be trusted, or when
// the file cannot be read.
std::optional<std::pair<std::int64_t, std::int64_t>> measureTruncation(
    const std::filesystem::path& file);

// Reads the file before SQLite does and throws OpenError::damaged when it is
// empty, not an SQLite file, or shorter than its header says. A file that
// cannot be looked at passes: SQLite then reports what is wrong.
void checkDatabaseFile(const std::filesystem::path& file);
// The same for a caller that has the file's real path in hand already.
void checkDatabaseFile(const std::filesystem::path& file, const std::filesystem::path& real);

// A reader of a database in WAL mode needs its "-wal" file; makes an empty one
// with the database's permission bits when it is missing. Throws
// OpenError::cannotOpen when it cannot be made.
void makeLogFileForReading(const std::filesystem::path& file);
void makeLogFileForReading(const std::filesystem::path& file, const std::filesystem::path& real);

// The database file with every link on its way resolved (the checks above read through them);
// the file as given when it cannot be resolved.
std::filesystem::path resolvedDatabaseFile(const std::filesystem::path& file);

}  // namespace quib
