/*
 * Turns failures to open or use the database into errors with a sentence for the user, and
 * inspects the file before SQLite does. The checks read the size and header bytes directly and
 * throw; fromDatabaseError maps what SQLite reports later, and reuses measureTruncation to tell a
 * cut-off file from other corruption. Functions with two paths read or create beside the resolved
 * one and name the given one in messages.
 */
#include "database/OpenError.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "database/DatabaseError.hpp"

namespace quib {

namespace fs = std::filesystem;

namespace {

// `d` is placed inside a sentence, so its wording must fit the case: for damaged it follows "is"
// and brings its own adjective, as in "empty (0 bytes)", while damagedInUse supplies the word
// "damaged" itself and wants only the reason.
std::string sentenceFor(OpenError::Case which, const std::string& path, const std::string& d) {
    using C = OpenError::Case;
    switch (which) {
        case C::missing:
            return "no database at " + path;
        case C::needsMigration:
            return "the database at " + path +
                   " needs updating; run the Quib app, or a quib-cli command that writes, once";
        case C::newerVersion:
            return "This data was last used by a newer version of Quib. Install the latest Quib "
                   "to open it.";
        case C::switchWaits:
            return "Quib is updating its data; try again in a minute.";
        case C::switchFailed:
            return "Quib could not update your data and put it back as it was. Install the "
                   "previous version of Quib; your data is safe. Details: " +
                   d + ".";
        case C::notQuib:
            return "the database at " + path +
                   " is not a Quib database: it has none of Quib's tables; nothing in it was "
                   "changed. Point --data-dir at the folder holding Quib's quib.sqlite, or "
                   "restore that file from a backup, or move this one away to start afresh.";
        case C::cannotOpen:
            return "could not open the database at " + path + ": " + d +
                   ". Check that the file and its folder can be read and written (SQLite keeps "
                   "quib.sqlite-wal and quib.sqlite-shm beside it), or copy quib.sqlite into a "
                   "folder that can be and point --data-dir there.";
        case C::damaged:
            return "the database at " + path + " is " + d +
                   ": a copy or a restore probably did not finish. Restore it again from a "
                   "backup, or remove the file to start afresh.";
        case C::damagedInUse:
            return "the database at " + path + " is damaged (" + d +
                   "); nothing in it was changed. Restore it from a backup.";
        case C::locked:
            return "the database at " + path +
                   " is locked: another process (the Quib app, or another quib-cli command) has "
                   "held its write lock for more than 5 seconds. Try again.";
        case C::failed:
            return "the database at " + path + " could not be used: " + d +
                   "; nothing in it was changed. Try again, or check the disk and the file.";
    }
    // Reached only by a value outside the enumeration; a new case needs its own sentence above.
    return {};
}

std::optional<std::int64_t> fileSize(const fs::path& file) {
    std::error_code error;
    // The error_code form does not throw for a file that is missing or cannot be examined; callers
    // take none as "cannot tell".
    auto size = fs::file_size(file, error);
    if (error) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

// Up to `count` bytes from the start of the file; none when it cannot be read.
std::optional<std::string> leadingBytes(const fs::path& file, std::size_t count) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes(count, '\0');
    std::size_t got = 0;
    // read may deliver fewer bytes than asked or be interrupted by a signal, so it repeats until
    // the count is met or the file ends.
    while (got < count) {
        ssize_t n = ::read(fd, bytes.data() + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A short file yields a short string, so callers check the length before indexing into it.
    bytes.resize(got);
    return bytes;
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the higher bits. Bytes
        // 0x10 0x00 give 0x10, then 0x1000, which is 4096. The caller ensures that offset + width
        // lies inside the string and that width is at most 4.
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

fs::path resolved(const fs::path& file) {
    std::error_code error;
    fs::path real = fs::canonical(file, error);
    return error ? file : real;
}

// The length is passed because the sixteenth byte is a NUL, at which a plain C-string constructor
// would stop.
const std::string sqliteHeader("SQLite format 3\0", 16);

}  // namespace

OpenError::OpenError(Case which, std::string path, std::string detail)
    : case_(which), path_(std::move(path)), detail_(std::move(detail)) {
    // Built once from the members, since the parameters have been moved from; what() can then hand
    // out a pointer without allocating.
    sentence_ = sentenceFor(case_, path_, detail_);
}

OpenError OpenError::fromDatabaseError(const DatabaseError& error, const std::string& path) {
    int primary = error.primaryCode();
    std::string message = error.what();
    if (message.empty()) message = "SQLite error " + std::to_string(primary);
    switch (primary) {
        case SQLITE_NOTADB:
            return OpenError(Case::damaged, path, "damaged (" + message + ")");
        case SQLITE_CORRUPT: {
            // Corruption with a measurable shortfall is reported as damaged, with both sizes; any
            // other corruption becomes damagedInUse, whose sentence does not suggest removing the
            // file.
            if (auto truncation = measureTruncation(path)) {
                return OpenError(Case::damaged, path,
                                 "damaged (" + message +
                                     ", truncated: " + std::to_string(truncation->first) +
                                     " bytes of " + std::to_string(truncation->second) + ")");
            }
            return OpenError(Case::damagedInUse, path, message);
        }
        case SQLITE_READONLY:
            return OpenError(Case::cannotOpen, path, "it cannot be written (" + message + ")");
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            return OpenError(Case::cannotOpen, path, message);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return OpenError(Case::locked, path);
        default:
            // Codes without a case of their own keep their number in the text, so the cause can
            // still be looked up.
            return OpenError(Case::failed, path,
                             message + " (SQLite error " + std::to_string(primary) + ")");
    }
}

std::optional<std::pair<std::int64_t, std::int64_t>> measureTruncation(const fs::path& file) {
    auto size = fileSize(file);
    if (!size) return std::nullopt;
    auto header = leadingBytes(file, 100);
    if (!header || header->size() < 100) return std::nullopt;
    // The page count in the header is valid only when the change counter at 24 equals the number
    // stored at 92; a writer that did not maintain the count leaves them different.
    if (bigEndian(*header, 24, 4) != bigEndian(*header, 92, 4)) return std::nullopt;
    std::int64_t pageSize = bigEndian(*header, 16, 2);
    // The two-byte field cannot hold 65536, so the format stores 1 for it.
    if (pageSize == 1) pageSize = 65536;
    std::int64_t pageCount = bigEndian(*header, 28, 4);
    // Computed in 64 bits, as large databases exceed 32. A page size of 4096 and a count of 10
    // promise 40960 bytes; a file of 30000 gives (30000, 40960), and a longer file counts as
    // whole.
    std::int64_t expected = pageSize * pageCount;
    if (*size < expected) return std::make_pair(*size, expected);
    return std::nullopt;
}

fs::path resolvedDatabaseFile(const fs::path& file) {
    return resolved(file);
}

void checkDatabaseFile(const fs::path& file) {
    checkDatabaseFile(file, resolved(file));
}

void checkDatabaseFile(const fs::path& file, const fs::path& real) {
    auto size = fileSize(real);
    if (!size) return;
    if (*size <= 0) throw OpenError(OpenError::Case::damaged, file.string(), "empty (0 bytes)");
    // A file under 16 bytes gives a shorter string, which fails the comparison below and is
    // reported as not a database.
    auto head = leadingBytes(real, 16);
    if (!head) return;
    if (*head != sqliteHeader) {
        throw OpenError(OpenError::Case::damaged, file.string(),
                        "damaged (file is not a database)");
    }
    // measureTruncation gives none below 100 bytes, so a file cut inside its header has to be
    // caught here.
    if (*size < 100) {
        throw OpenError(
            OpenError::Case::damaged, file.string(),
            "damaged (truncated: " + std::to_string(*size) + " bytes, inside the 100-byte header)");
    }
    fs::path log = real;
    // Appended to the whole name, not swapped for the extension, and to the resolved path, because
    // SQLite keeps the log beside the real file.
    log += "-wal";
    // The log's own header takes 32 bytes. A longer log may hold pages not yet copied into the
    // main file, which may then rightly be shorter than its header says.
    if (auto logSize = fileSize(log); logSize && *logSize > 32) return;
    if (auto truncation = measureTruncation(real)) {
        throw OpenError(OpenError::Case::damaged, file.string(),
                        "damaged (truncated: " + std::to_string(truncation->first) + " bytes of " +
                            std::to_string(truncation->second) + ")");
    }
}

void makeLogFileForReading(const fs::path& file) {
    makeLogFileForReading(file, resolved(file));
}

void makeLogFileForReading(const fs::path& file, const fs::path& real) {
    fs::path log = real;
    log += "-wal";
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link under that name counts as
    // present and is left alone.
    if (fs::exists(fs::symlink_status(log, error))) return;
    auto head = leadingBytes(file, 20);
    if (!head || head->size() < 20) return;
    // Both format version bytes are 2 in WAL mode; a database in another journal mode needs no
    // log.
    if ((*head)[18] != 2 || (*head)[19] != 2) return;
    mode_t mode = 0644;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) mode = info.st_mode & 07777;
    // O_EXCL means a log that appeared since the test above is neither opened nor changed; EEXIST
    // then counts as success. The umask may strip bits from `mode` here, so fchmod sets them again
    // afterwards.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        int failure = errno;
        if (failure == EEXIST) return;
        throw OpenError(OpenError::Case::cannotOpen, file.string(),
                        "its log file quib.sqlite-wal cannot be made (" +
                            std::string(std::strerror(failure)) + ")");
    }
    ::fchmod(fd, mode);
    ::close(fd);
}

}  // namespace quib
