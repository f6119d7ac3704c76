#pragma once
// What a folder path has learnt of a shared folder's files, in the form the sync state keeps
// it between processes: each key folder's names under the folder's modification date and
// change time, what each batch file established under its size and date, and what each claim
// names under its size and date. A pass started in a new process takes it back, so that files
// it has read before and that kept their names, sizes and dates are not read again; every
// entry is trusted only while the file's own stamp stays the same, exactly as within one
// process.
//
// Many folders keep file times to the whole second or coarser (two seconds on FAT), so a
// folder or file changed again soon after a read may keep the very date the read saw. What
// a read found while its date could still be given to a later change is racy: no later pass
// trusts it until a read finds the same date again `racyWindow` after it was first seen, or
// a stamp of the folder's own file system that much later was seen before the read, or the
// read came long enough after the date by this Mac's clock. A key folder changes with every
// batch sent to it, so its listing is trusted by this Mac's clock only `settledAge` on: a
// folder's clock (a file server's, on a network share) may run behind this Mac's; a racy
// listing is kept here with the moment its date was first seen. A batch or claim file is
// written once and never changed in place, so its record needs only to have been read
// `racyWindow` after its date; a racy one is not kept here, and is read again.
//
// A key folder's modification date is no proof on its own: tools that copy a folder's date
// with its contents (rsync -a run both ways, cp -a, a backup put back) leave it with the date
// it had before its newest batches came. So a listing stands on the folder's change time as
// well, which only the file system's own clock sets; and since a share may keep no change time
// of its own (sshfs shows the modification date for both), no listing is trusted longer than
// `fullListingAge`: each key folder is listed in full at least once a day.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ColumnValue.hpp"
#include "platform/RootedFolder.hpp"
#include "sync/CompactWriter.hpp"
#include "sync/PathListing.hpp"

namespace quib {

struct FolderCache {
    // Seconds since 1970, as file times come from the disk.
    using Date = double;

    // How long after a change a file system may give a later change the same date: two
    // seconds where times are kept to two seconds and may be rounded up, with one to spare.
    static constexpr Date racyWindow = 3;
    // How much older than a read by this Mac's clock a key folder's date is that no change
    // made after the read can share it, whatever the folder's own clock says.
    static constexpr Date settledAge = 3600;
    // How long after this Mac listed a key folder in full, by its clock, it lists it so again
    // whatever the folder's stamps say: the longest another Mac's work can stay unread where
    // the stamps were set back.
    static constexpr Date fullListingAge = 86400;

    // Whether a read at `readAt` of an entry dated `modified`, a date first seen at `seenAt`,
    // holds while the date stays: the date was already seen `racyWindow` before the read, or
    // `laterStamp`, a date the same file system gave before the read, lies that far past it,
    // or the read came `oldAfter` after the date. Times of this Mac's clock but the dates.
    static bool settled(Date modified, Date seenAt, Date readAt, std::optional<Date> laterStamp,
                        Date oldAfter);
    // What a read at `readAt` leaves to remember of its racy entry: the moment its date was
    // first seen (`racySince` of what an earlier read left of the same date, else the read),
    // or nothing once the entry is settled.
    static std::optional<Date> racyAfterRead(Date modified, std::optional<Date> racySince,
                                             Date readAt, std::optional<Date> laterStamp,
                                             Date oldAfter);

    // A key folder's entries, listed when the folder had this modification date and change
    // time.
    struct Listing {
        Date modified = 0;
        std::vector<RootedFolder::Entry> entries;
        // While the entries are racy: when these stamps were first seen.
        std::optional<Date> racySince;
        Date changed = 0;
        // When this Mac last listed the folder in full, by its clock.
        Date listedAt = 0;

        // Whether the entries still answer, at `now` by this Mac's clock, for the folder that
        // shows these stamps: the same stamps, no longer racy, and listed in full less than
        // `fullListingAge` before (a clock set back lists again).
        bool answersFor(Date folderModified, Date folderChanged, Date now) const {
            return modified == folderModified && changed == folderChanged && !racySince &&
                   now >= listedAt && now - listedAt < fullListingAge;
        }
        friend bool operator==(const Listing&, const Listing&) = default;
    };
    // Of a key folder's stamps, the one a later change could still share: the later of the
    // two, as a file system whose change time is when the folder was made (FAT keeps it so)
    // still moves the modification date with each change.
    static Date racyStamp(Date modified, Date changed) {
        return modified < changed ? changed : modified;
    }
    // A claim file of this size and date, and what it names.
    struct Claim {
        std::int64_t size = 0;
        std::optional<Date> modified;
        std::string batch;
        std::int64_t length = 0;
        friend bool operator==(const Claim&, const Claim&) = default;
    };
    // Racy records, by file id or claim cache key: when each one's date was first seen.
    using RacyDates = std::map<std::string, Date, std::less<>>;

    // The identity of the folder it was learnt from: it answers for no other.
    std::string pathId;
    std::map<std::string, Listing> listings;    // by key
    std::map<std::string, PathVerified> verified;  // by file id
    std::map<std::string, Claim> claims;        // by claim cache key

    // What the sync state stores as the index header beside the bytes: a cursor of another
    // path, or of another layout, never reads as this one.
    static constexpr const char* header = "quib-folder-cache 1";

    Blob encode() const;
    // The same of maps held elsewhere, without a copy: `records` maps file ids to what
    // `recordOf` takes a record from. A racy record or claim is left out: the next process
    // reads it again (a key folder's racy listing is kept with its date).
    template <class Listings, class Records, class Claims, class RecordOf>
    static Blob encode(std::string_view pathId, const Listings& listings, const Records& records,
                       const Claims& claims, const RacyDates& racyRecords,
                       const RacyDates& racyClaims, RecordOf recordOf);
    // Nothing for bytes of any other layout, cut short or damaged. The earlier layouts, which
    // trusted a key folder's names by its modification date alone, read with each listing due
    // for its full listing (the first with each racy too). Never throws.
    static std::optional<FolderCache> decode(const Blob& bytes);

    friend bool operator==(const FolderCache&, const FolderCache&) = default;

private:
    // The layout, entry by entry, in the order encode writes them.
    class Writer {
    public:
        Writer(Blob& bytes, std::string_view pathId);
        void count(std::uint64_t value) { out_.number(value); }
        void listing(const std::string& key, const Listing& listing);
        void record(const std::string& fileId, const PathVerified& record);
        void claim(const std::string& claimKey, const Claim& claim);

    private:
        CompactWriter out_;
    };

    // The count of `map`'s entries that `racy` does not hold, then each of those.
    template <class Map, class Write>
    static void writeSettled(Writer& out, const Map& map, const RacyDates& racy, Write write);
};

template <class Map, class Write>
void FolderCache::writeSettled(Writer& out, const Map& map, const RacyDates& racy, Write write) {
    std::uint64_t settled = map.size();
    for (const auto& entry : racy) {
        if (map.contains(entry.first)) --settled;
    }
    out.count(settled);
    // Both in key order: the racy ones are passed on the way.
    auto skip = racy.begin();
    for (const auto& [key, value] : map) {
        while (skip != racy.end() && skip->first < key) ++skip;
        if (skip != racy.end() && skip->first == key) continue;
        write(key, value);
    }
}

template <class Listings, class Records, class Claims, class RecordOf>
Blob FolderCache::encode(std::string_view pathId, const Listings& listings, const Records& records,
                         const Claims& claims, const RacyDates& racyRecords,
                         const RacyDates& racyClaims, RecordOf recordOf) {
    Blob bytes;
    Writer out(bytes, pathId);
    out.count(listings.size());
    for (const auto& [key, listing] : listings) out.listing(key, listing);
    writeSettled(out, records, racyRecords, [&](const std::string& fileId, const auto& known) {
        out.record(fileId, recordOf(known));
    });
    writeSettled(out, claims, racyClaims, [&](const std::string& claimKey, const Claim& claim) {
        out.claim(claimKey, claim);
    });
    return bytes;
}

}  // namespace quib
