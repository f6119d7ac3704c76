#pragma once
// What a folder path has learnt of a shared folder's files, in the form the sync state keeps
// it between processes: each key folder's names under the folder's modification date, what
// each batch file established under its size and date, and what each claim names under its
// size and date. A pass started in a new process takes it back, so that files it has read
// before and that kept their names, sizes and dates are not read again; every entry is
// trusted only while the file's own stamp stays the same, exactly as within one process.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/ColumnValue.hpp"
#include "platform/RootedFolder.hpp"
#include "sync/PathListing.hpp"

namespace quib {

struct FolderCache {
    // Seconds since 1970, as file times come from the disk.
    using Date = double;

    // A key folder's entries, listed when the folder had this modification date.
    struct Listing {
        Date modified = 0;
        std::vector<RootedFolder::Entry> entries;
        friend bool operator==(const Listing&, const Listing&) = default;
    };
    // A claim file of this size and date, and what it names.
    struct Claim {
        std::int64_t size = 0;
        std::optional<Date> modified;
        std::string batch;
        std::int64_t length = 0;
        friend bool operator==(const Claim&, const Claim&) = default;
    };

    // The identity of the folder it was learnt from: it answers for no other.
    std::string pathId;
    std::map<std::string, Listing> listings;     // by key
    std::map<std::string, PathVerified> verified;  // by file id
    std::map<std::string, Claim> claims;         // by claim cache key

    // What the sync state stores as the index header beside the bytes: a cursor of another
    // path, or of another layout, never reads as this one.
    static constexpr const char* header = "quib-folder-cache 1";

    Blob encode() const;
    // Nothing for bytes of any other layout, cut short or damaged. Never throws.
    static std::optional<FolderCache> decode(const Blob& bytes);

    friend bool operator==(const FolderCache&, const FolderCache&) = default;
};

}  // namespace quib
