#include "sync/FolderCache.hpp"

#include <cstring>
#include <utility>

#include "sync/CompactReader.hpp"
#include "sync/CompactWriter.hpp"

namespace quib {

namespace {

using Malformed = CompactReader::Malformed;

// "QFC" and a version byte: bytes of any other layout read as none.
constexpr std::uint8_t magic[4] = {'Q', 'F', 'C', 3};
// The earlier layouts kept no change time, nor when a folder was listed in full. Their records
// stand, as written-once files keep them, and are laid out as this one's. Their listings are
// taken as listed in full long before, by an earlier build: each is listed once more, and a key
// folder whose date was put back under them is seen as it is. The first layout kept no racy
// dates either: its listings are racy since long before too, so a key folder that kept its date
// through a change within the second it was listed is seen as it is.
constexpr std::uint8_t firstMagic[4] = {'Q', 'F', 'C', 1};
constexpr std::uint8_t secondMagic[4] = {'Q', 'F', 'C', 2};
constexpr FolderCache::Date seenByAnEarlierBuild = 0;

std::uint8_t kindByte(RootedFolder::Kind kind) {
    switch (kind) {
        case RootedFolder::Kind::file: return 0;
        case RootedFolder::Kind::folder: return 1;
        case RootedFolder::Kind::other: return 2;
    }
    return 2;
}

RootedFolder::Kind kindOf(std::uint8_t value) {
    if (value == 0) return RootedFolder::Kind::file;
    if (value == 1) return RootedFolder::Kind::folder;
    return RootedFolder::Kind::other;
}

}  // namespace

bool FolderCache::settled(Date modified, Date seenAt, Date readAt, std::optional<Date> laterStamp,
                          Date oldAfter) {
    return readAt - seenAt >= racyWindow || readAt - modified >= oldAfter ||
           (laterStamp && *laterStamp - modified >= racyWindow);
}

std::optional<FolderCache::Date> FolderCache::racyAfterRead(Date modified,
                                                            std::optional<Date> racySince,
                                                            Date readAt,
                                                            std::optional<Date> laterStamp,
                                                            Date oldAfter) {
    const Date seen = racySince.value_or(readAt);
    if (settled(modified, seen, readAt, laterStamp, oldAfter)) return std::nullopt;
    return seen;
}

FolderCache::Writer::Writer(Blob& bytes, std::string_view pathId) : out_(bytes) {
    bytes.assign(std::begin(magic), std::end(magic));
    out_.text(pathId);
}

void FolderCache::Writer::listing(const std::string& key, const Listing& listing) {
    out_.text(key);
    out_.real(listing.modified);
    out_.real(listing.changed);
    out_.real(listing.listedAt);
    out_.maybeReal(listing.racySince);
    out_.number(listing.entries.size());
    for (const RootedFolder::Entry& entry : listing.entries) {
        out_.text(entry.name);
        out_.byte(kindByte(entry.kind));
    }
}

void FolderCache::Writer::record(const std::string& fileId, const PathVerified& record) {
    out_.text(fileId);
    out_.integer(record.size);
    out_.maybeReal(record.modified);
    out_.byte(static_cast<std::uint8_t>((record.endsGroup ? 1 : 0) | (record.head ? 2 : 0)));
    if (record.head) out_.head(*record.head);
}

void FolderCache::Writer::claim(const std::string& claimKey, const Claim& claim) {
    out_.text(claimKey);
    out_.integer(claim.size);
    out_.maybeReal(claim.modified);
    out_.text(claim.batch);
    out_.integer(claim.length);
}

Blob FolderCache::encode() const {
    return encode(pathId, listings, verified, claims, {}, {},
                  [](const PathVerified& record) -> const PathVerified& { return record; });
}

std::optional<FolderCache> FolderCache::decode(const Blob& bytes) {
    if (bytes.size() < sizeof magic) return std::nullopt;
    const bool first = std::memcmp(bytes.data(), firstMagic, sizeof firstMagic) == 0;
    const bool earlier = first || std::memcmp(bytes.data(), secondMagic, sizeof secondMagic) == 0;
    if (!earlier && std::memcmp(bytes.data(), magic, sizeof magic) != 0) return std::nullopt;
    try {
        CompactReader in(bytes.data() + sizeof magic, bytes.data() + bytes.size());
        FolderCache cache;
        cache.pathId = in.text();
        // Each map is written in its own order; one that is not is no cache of ours.
        const std::uint64_t keys = in.count(first ? 11 : earlier ? 12 : 28);
        for (std::uint64_t i = 0; i < keys; ++i) {
            std::string key = in.text();
            if (!cache.listings.empty() && !(cache.listings.rbegin()->first < key)) {
                throw Malformed{};
            }
            Listing listing;
            listing.modified = in.real();
            if (earlier) {
                listing.changed = listing.modified;
                listing.listedAt = seenByAnEarlierBuild;
            } else {
                listing.changed = in.real();
                listing.listedAt = in.real();
            }
            listing.racySince = first ? seenByAnEarlierBuild : in.maybeReal();
            listing.entries.resize(in.count(3));
            for (RootedFolder::Entry& entry : listing.entries) {
                entry.name = in.text();
                entry.kind = kindOf(in.byte(2));
            }
            cache.listings.emplace_hint(cache.listings.end(), std::move(key), std::move(listing));
        }
        const std::uint64_t files = in.count(5);
        for (std::uint64_t i = 0; i < files; ++i) {
            std::string fileId = in.text();
            if (!cache.verified.empty() && !(cache.verified.rbegin()->first < fileId)) {
                throw Malformed{};
            }
            PathVerified record;
            record.size = in.integer();
            record.modified = in.maybeReal();
            const std::uint8_t flags = in.byte(3);
            record.endsGroup = (flags & 1) != 0;
            if ((flags & 2) != 0) record.head = in.head();
            cache.verified.emplace_hint(cache.verified.end(), std::move(fileId), std::move(record));
        }
        const std::uint64_t claimCount = in.count(7);
        for (std::uint64_t i = 0; i < claimCount; ++i) {
            std::string claimKey = in.text();
            if (!cache.claims.empty() && !(cache.claims.rbegin()->first < claimKey)) {
                throw Malformed{};
            }
            Claim claim;
            claim.size = in.integer();
            claim.modified = in.maybeReal();
            claim.batch = in.text();
            claim.length = in.integer();
            cache.claims.emplace_hint(cache.claims.end(), std::move(claimKey), std::move(claim));
        }
        if (!in.done()) return std::nullopt;
        return cache;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

}  // namespace quib
