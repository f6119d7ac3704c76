#pragma once
// This Mac's machine key, kept beside the database in "device-key", and the
// hardware UUID of the Mac it belongs to in "device-key-host".
#include <filesystem>
#include <optional>
#include <string>

namespace quib {

class Database;

struct DeviceKeyFiles {
    static constexpr const char* keyFileName = "device-key";
    static constexpr const char* hostFileName = "device-key-host";

    // The stored key as written (not re-cased), or none when the file is
    // missing, not a UUID, or its host file names another host than `host`.
    static std::optional<std::string> stored(const std::filesystem::path& databaseFile,
                                             const std::optional<std::string>& host);

    // As `stored`, but throws FileError when the key file is there and cannot be read.
    static std::optional<std::string> storedReadable(const std::filesystem::path& databaseFile,
                                                     const std::optional<std::string>& host);

    // The key file is there but cannot be read (no permission, an I/O error, not a
    // file): it may hold this Mac's key, so it is neither taken as missing nor replaced.
    static bool unreadable(const std::filesystem::path& databaseFile);

    // The stored key, else a new one written to the key file; none when no key
    // could be written, or the key file is unreadable.
    static std::optional<std::string> creatingIfNeeded(const std::filesystem::path& databaseFile,
                                                       const std::optional<std::string>& host);

    // The key in a key file's text, as `stored` judges it.
    static std::optional<std::string> keyIn(const std::string& text,
                                            const std::filesystem::path& databaseFile,
                                            const std::optional<std::string>& host);

    // Rewrites the key file and, when a host is given, the host file; failures
    // are ignored.
    static void write(const std::string& key, const std::filesystem::path& databaseFile,
                      const std::optional<std::string>& host);

    // The newest key of `key`'s machine chain. When that differs from `key`
    // and a file is given, both files are rewritten with it and `host`.
    static std::optional<std::string> followMachineChain(
        const std::optional<std::string>& key, Database& db,
        const std::optional<std::filesystem::path>& databaseFile,
        const std::optional<std::string>& host);
};

}  // namespace quib
