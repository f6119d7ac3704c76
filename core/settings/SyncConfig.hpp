#pragma once
// The sync settings as stored: the two switches, the path and its folder, and the timings.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Environment.hpp"

namespace quib {

class UserDefaults;

struct SyncConfig {
    enum class Path { folder, icloud };

    // Both ends included.
    struct Range {
        std::int64_t lowest;
        std::int64_t highest;
        constexpr bool contains(std::int64_t value) const {
            return value >= lowest && value <= highest;
        }
        constexpr std::int64_t clamped(std::int64_t value) const {
            return value < lowest ? lowest : value > highest ? highest : value;
        }
    };

    // The path with nothing stored; `defaultPath(store)` says what a stored folder makes of it.
    static constexpr Path defaultPathValue = Path::icloud;
    static constexpr std::int64_t defaultInterval = 60;
    static constexpr Range intervalRange{15, 3600};
    static constexpr std::int64_t defaultAfterWrite = 5;
    static constexpr Range afterWriteRange{1, 600};

    bool enabled = false;
    Path path = defaultPathValue;
    std::optional<std::filesystem::path> folder;
    std::int64_t interval = defaultInterval;                     // seconds, in intervalRange
    std::optional<std::int64_t> afterWrite = defaultAfterWrite;  // seconds; none is off
    bool rowSyncOn = false;

    // "folder" and "icloud", the texts stored under "syncPath"; exactly these, letter case
    // included, name a path.
    static constexpr std::array<Path, 2> allPaths = {Path::folder, Path::icloud};
    static std::string_view rawValue(Path path);
    static std::optional<Path> pathFromRawValue(std::string_view text);

    // Never fails; writes nothing. Switches count only as real booleans.
    static SyncConfig stored(const UserDefaults& store);
    static bool readEnabled(const UserDefaults& store);
    static bool readRowSyncOn(const UserDefaults& store);
    // The path when none is chosen: the folder once an absolute one is stored, else iCloud.
    static Path defaultPath(const UserDefaults& store);

    // The folder in the one spelling every user of it compares: "." and ".." resolved,
    // no trailing separator. Lexical only: the disk is not asked.
    static std::filesystem::path normalFolder(const std::filesystem::path& folder);

    // Whether a pass can run with these settings. For iCloud it does not ask
    // whether this process may use it; that is the path's own question.
    bool isReady() const;
    // Names the path a pass would run over, so one folder written two ways gives one key;
    // none when not ready.
    std::optional<std::string> pathKey() const;
    // For iCloud, why this process cannot carry the sync through it; none for a folder.
    // Whether the sync is switched on does not matter.
    std::optional<std::string> unavailableReason(const Environment& environment) const;
    // Switched on, but holding while the older row sync runs.
    bool heldByRowSync() const { return enabled && rowSyncOn; }

    friend bool operator==(const SyncConfig&, const SyncConfig&) = default;
};

}  // namespace quib
