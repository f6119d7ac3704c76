#pragma once
// The sync settings as stored: the two switches, the path and its folder, and the timings.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quib {

class UserDefaults;

struct SyncConfig {
    enum class Path { folder, icloud };

    bool enabled = false;
    Path path = Path::icloud;
    std::optional<std::filesystem::path> folder;
    std::int64_t interval = 60;                  // seconds, 15 ... 3600
    std::optional<std::int64_t> afterWrite = 5;  // seconds, 1 ... 600; none is off
    bool rowSyncOn = false;

    // Never fails; writes nothing. Switches count only as real booleans.
    static SyncConfig stored(const UserDefaults& store);
    static bool readEnabled(const UserDefaults& store);
    static bool readRowSyncOn(const UserDefaults& store);

    // Whether a pass can run with these settings. For iCloud it does not ask
    // whether this process may use it; that is the path's own question.
    bool isReady() const;

    friend bool operator==(const SyncConfig&, const SyncConfig&) = default;
};

}  // namespace quib
