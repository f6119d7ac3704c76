/*
 * Decides whether a folder is refused for syncing by looking at its path and at marker entries on
 * disk. Folder and home are each compared both as written and with links resolved, so a link into
 * a refused place is caught under either spelling. The path tests come first, and the first match
 * supplies the sentence returned.
 */
#include "settings/FolderRefusal.hpp"

#include <string_view>
#include <system_error>

namespace quib {

namespace {

namespace fs = std::filesystem;

std::string standardFolderText(const fs::path& path) {
    // Normalizing "/a/b/../c/" leaves "/a/c/"; the loop below drops the last slash but keeps a
    // lone "/".
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string resolved(const fs::path& path) {
    std::error_code ec;
    // The weak form also accepts a path whose last parts do not exist yet; on an error the path as
    // written is used.
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? standardFolderText(path) : standardFolderText(real);
}

bool equalsOrUnder(std::string_view path, std::string_view root) {
    if (path == root) return true;
    // The slash stops a sibling from matching: "/a/bc" is not under "/a/b", while "/a/b/c" is.
    std::string withSlash(root);
    if (withSlash.empty() || withSlash.back() != '/') withSlash += '/';
    return path.starts_with(withSlash);
}

bool isGoogleDrive(std::string_view path) {
    return path.find("/Library/CloudStorage/GoogleDrive-") != std::string_view::npos ||
           equalsOrUnder(path, "/Volumes/GoogleDrive") ||
           path.starts_with("/Volumes/GoogleDrive-") ||
           equalsOrUnder(path, "/Volumes/Google Drive");
}

// Climbs one folder at a time: "/srv/sync/x", "/srv/sync", "/srv", then "/".
bool hasSyncMarkerAtOrAbove(std::string dir) {
    static const char* const markers[] = {".stfolder", ".stignore", ".stversions", ".sync/ID",
                                          ".sync/IgnoreList"};
    for (;;) {
        const std::string base = dir == "/" ? "" : dir;
        for (const char* marker : markers) {
            std::error_code ec;
            // Looks at the entry itself without following it, so a marker that is a dangling link
            // counts too.
            if (fs::exists(fs::symlink_status(base + "/" + marker, ec))) return true;
        }
        if (dir == "/") return false;
        auto slash = dir.rfind('/');
        if (slash == std::string::npos || dir.empty()) return false;
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
}

}  // namespace

std::optional<std::string> refusedFolderReason(const fs::path& folder, const fs::path& home) {
    const std::string folderPaths[] = {standardFolderText(folder), resolved(folder)};
    const std::string homePaths[] = {standardFolderText(home), resolved(home)};
    for (const auto& path : folderPaths) {
        if (isGoogleDrive(path)) return folderrefusal::googleDrive;
    }
    for (const auto& path : folderPaths) {
        for (const auto& homePath : homePaths) {
            // A home of "/" is handled apart, because joining it would give a double slash that no
            // normalized path matches.
            std::string root = homePath == "/" ? "/Library/Mobile Documents"
                                               : homePath + "/Library/Mobile Documents";
            if (equalsOrUnder(path, root)) return folderrefusal::iCloudDrive;
        }
    }
    // No file here is ever an iCloud item: the system keeps no such mark on Linux.
    if (hasSyncMarkerAtOrAbove(folderPaths[1])) return folderrefusal::syncthing;
    return std::nullopt;
}

}  // namespace quib
