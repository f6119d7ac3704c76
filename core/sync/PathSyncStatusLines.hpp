#pragma once
// The sync status told in sentences, one per fact in a fixed order, worded for the path in
// use (a shared folder or iCloud), as `logsync status` prints them and the app shows them;
// and the short texts other screens reuse. Pure: it reads the status and its arguments.
//
// Names and texts that came from the folder or from other Macs (file names, machine keys and
// names, path ids, refusal reasons) could carry control characters; every line is shown
// through the one-line rule, so a crafted name can never reach the terminal as a control
// sequence.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/PathNote.hpp"
#include "actionlog/Skipped.hpp"
#include "settings/ICloudAvailability.hpp"
#include "settings/SyncConfig.hpp"
#include "support/Instant.hpp"
#include "sync/PathSyncOutcome.hpp"
#include "sync/PathSyncStatus.hpp"

namespace quib {

struct PathSyncStatusLines {
    using DateText = std::function<std::string(Instant)>;
    using FolderText = std::function<std::string(const std::filesystem::path&)>;

    // What the caller brings besides the status.
    struct Shown {
        DateText date;  // every date shown, but the iCloud wait date when `time` is given
        FolderText folder;
        // The folder path's count of actions to send.
        std::optional<std::int64_t> toSend;
        // The folder path's view: its off-chain files and waiting snapshots are shown.
        std::optional<PathSyncStatus::FolderView> view;
        // Whether this process may use iCloud, and why not.
        std::optional<ICloudAvailability::Answer> iCloud;
        // Only decides whether iCloud's wait is still running.
        std::optional<Instant> now;
        DateText time;  // the iCloud wait date; empty takes `date`
    };

    static std::vector<std::string> lines(const PathSyncStatus& status, const Shown& shown);
    // The lines of a status on iCloud with sync on.
    static std::vector<std::string> iCloudLines(const PathSyncStatus& status, const Shown& shown);

    // Why a file was passed over.
    static std::string_view words(Skipped::Why why);
    // Why joining waits, worded for iCloud or the folder.
    static std::string_view words(PathSync::WaitReason reason, bool icloud);
    // The same for a join that waits on these skipped files: where the only ones that hold
    // it back are key folders under a changed name, it says so, since moving them away would
    // leave the folder looking empty.
    static std::string_view words(PathSync::WaitReason reason, const std::vector<Skipped>& skipped,
                                  bool icloud);

    static constexpr std::string_view heldSentence =
        "Sync: on, but held: row sync, the older iCloud sync (sync.enabled), is on, and the two "
        "never run at once. Turn one off.";
    static constexpr std::string_view quotaSentence =
        "iCloud storage is full: this Mac's work is not sent. Free space in iCloud settings.";
    static constexpr std::string_view noFolderSentence =
        "Sync: on, but no folder is set; choose one in Settings \u203A System or with `quib-cli "
        "config set logsync.folder`.";
    // The advice a locked record's failure gives; the locked line leaves it out then.
    static constexpr std::string_view lockedAdvice =
        "This Mac can't read some of Quib's iCloud records yet. If Advanced Data Protection is "
        "on, approve this Mac from one of your other devices.";

    // A file that needs a newer build: "<name> needs a newer Quib: update this Mac."
    static std::string newerSentence(std::string_view name);
    // What Macs on the other path miss.
    static std::string_view otherSentence(SyncConfig::Path path);
    static std::string_view otherSentence(const PathSyncStatus& status) {
        return otherSentence(status.config.path);
    }
    static SyncConfig::Path other(SyncConfig::Path path);

    // "iCloud cannot be used: <reason>."
    static std::string availabilitySentence(const ICloudAvailability::Answer& answer);
    static std::string joinLine(const PathSyncStatus& status, const DateText& date, bool icloud);
    // The inbox's waits, then one line per Mac whose clock runs ahead.
    static std::vector<std::string> waitLines(const PathSyncStatus& status, bool icloud);
    static std::optional<std::string> refusedSnapshotLine(const PathSyncStatus& status,
                                                          const DateText& date);
    // A pass keeps failing and the last fold (or the join) lies a day or more behind it.
    static bool foldOverdue(const PathSyncStatus& status);
    // A clock this far ahead, in whole minutes as shown: rounded, never below 1.
    static std::int64_t minutesAhead(std::int64_t aheadMs);
    // The Macs whose actions wait for their time, one line each, then one line on the
    // clocks to check: this Mac's own, which may be behind, or theirs. None without any.
    static std::vector<std::string> clockLines(
        const std::vector<PathSyncStatus::ClockAhead>& clocks);
    // This Mac's log clock runs `aheadMs` ahead of its clock: what that does to its work.
    static std::string stampsAheadLine(std::int64_t aheadMs);
};

}  // namespace quib
