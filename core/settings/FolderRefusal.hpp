#pragma once
// Folders kept by file-sync services that the action-log sync cannot trust: they let two
// files share a name, hide one of two, or keep a machine's own copy for a while.
#include <filesystem>
#include <optional>
#include <string>

namespace quib {

namespace folderrefusal {
inline constexpr const char* googleDrive =
    "Quib cannot sync through Google Drive: it lets two files share a name, so two Macs could "
    "each keep their own.";
inline constexpr const char* iCloudDrive =
    "Quib cannot sync through iCloud Drive: it keeps the newer of two files with one name and "
    "hides the other, so a Mac's work could be replaced unseen. Sync through iCloud itself is "
    "coming; until then use Dropbox, OneDrive or a shared folder.";
inline constexpr const char* syncthing =
    "Quib cannot sync through Syncthing (or Resilio Sync): each Mac may keep its own file for "
    "a while.";
}  // namespace folderrefusal

// The sentence refusing the folder, or nothing when it may carry the sync. Reads the file
// system only (links and marker entries) and never fails.
std::optional<std::string> refusedFolderReason(const std::filesystem::path& folder,
                                               const std::filesystem::path& home);

}  // namespace quib
