#pragma once
// A property-list file whose top level is a dictionary, shared between processes.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/PlistValue.hpp"

namespace quib {

// The file exists but is not a property list with a dictionary at its top.
// The message names the file; the file is left as it is.
class PlistDamaged : public std::runtime_error {
public:
    PlistDamaged(std::string message, std::string condition)
        : std::runtime_error(std::move(message)), condition_(std::move(condition)) {}
    // What is wrong with the file, worded to follow its path: "is not a file",
    // "is damaged (it is not a property list)".
    const std::string& condition() const { return condition_; }

private:
    std::string condition_;
};

// A value that the file format cannot hold faithfully (a text with a NUL or a character
// XML cannot carry, a real that is not finite, a date out of range).
class PlistUnstorable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PlistFile {
public:
    // What identifies one version of the file on disk: a rename gives a new inode.
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t changedNanoseconds = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    struct Contents {
        PlistValue::Dictionary dictionary;
        std::optional<Stamp> stamp;  // none when no file stands at the path
    };

    explicit PlistFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    // The lock file beside it: path + ".lock".
    std::filesystem::path lockPath() const;

    // The file's version on disk now; none when there is no file.
    std::optional<Stamp> stamp() const;

    // The dictionary in the file, empty when no file stands at the path.
    // Throws PlistDamaged for a damaged file, std::system_error when it cannot be read.
    Contents read() const;

    // Changes the file without losing what other processes wrote meanwhile: takes an exclusive
    // lock on the lock file, re-reads the file, applies the change, writes a temporary file,
    // fsyncs it and renames it into place. Creates missing folders (mode 0700). Returns what
    // was written. A damaged file is never replaced: PlistDamaged is thrown and nothing is
    // written; PlistUnstorable likewise when the change holds a value the file cannot keep.
    // Throws std::system_error when the file cannot be written.
    Contents update(const std::function<void(PlistValue::Dictionary&)>& change) const;

    // Removes what a writer killed before its rename left beside the file, when no writer
    // holds the lock: the next run clears it, whether or not it writes. Never waits, never
    // throws; a folder that cannot be read or changed keeps what it holds.
    void clearAbandonedTemporaries() const noexcept;

    // The XML form written to disk. Throws PlistUnstorable.
    static std::string serialize(const PlistValue::Dictionary& dictionary);
    // Accepts the XML and binary forms. `source` names the text in the message of PlistDamaged.
    static PlistValue::Dictionary parse(std::string_view text, std::string_view source);

private:
    std::filesystem::path path_;
};

}  // namespace quib
