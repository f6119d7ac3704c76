#pragma once
// The sync status as the path itself shows it: what of this Mac's work the path still lacks,
// which batch files no claim names, and which snapshots held here the path's files contradict.
// Everything here reads; nothing writes to the database or to the path.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionSyncPosition.hpp"
#include "sync/ActionPath.hpp"
#include "sync/Fetched.hpp"

namespace quib {

class AppDatabase;
class Database;

struct PathSyncStatus {
    // What waits on a path.
    struct FolderView {
        // How many of this Mac's actions the path still lacks; 0 before this Mac joined.
        std::optional<std::int64_t> toSend;
        // Batch files on the path that no claim names (file ids), ascending.
        std::vector<std::string> offChain;
        // One name per held snapshot that the path's files contradict, in the inbox's order,
        // a maker named as often as it has such snapshots.
        std::vector<std::string> waitingOnNames;

        friend bool operator==(const FolderView&, const FolderView&) = default;
    };

    // The view of a fetch, inside the caller's read: `lacking` is what the path holds per
    // machine and `key` this Mac's machine key. Throws the database's errors.
    static FolderView view(Database& db, const Fetched& fetched,
                           const ActionSync::Position& lacking, const std::string& key);

    // How many of this Mac's actions a path holding `lacking` lacks, inside the caller's
    // read; 0 before this database joined a shared log. Throws the database's errors.
    static std::int64_t toSend(Database& db, const std::string& key,
                               const ActionSync::Position& lacking);

    // The view of a fetch a pass already made, what the path holds as the path now states it
    // (the fetch's own position when the path cannot say). None without a fetch or when the
    // database cannot be read; never throws.
    static std::optional<FolderView> folderView(AppDatabase& app, ActionPath& path,
                                                const std::optional<Fetched>& fetched);
};

}  // namespace quib
