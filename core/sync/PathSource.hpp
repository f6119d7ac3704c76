#pragma once
// What the shared analysis and readers ask of a transport, and the scratch record of one
// path operation. Every operation makes an empty session, lists and analyses the storage,
// then calls one reader with the same session and the transport as the source; the session
// lets each batch and claim be read at most once per operation.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actionlog/Batch.hpp"
#include "actionlog/Skipped.hpp"
#include "sync/OwnListing.hpp"
#include "sync/PathListing.hpp"

namespace quib {

struct PathSession {
    std::map<std::string, PathVerified> verified;  // by file id
    std::map<std::string, Batch> read;             // by file id
    std::map<std::string, Skipped> unreadable;     // by file id
    std::map<std::string, PathClaimRead> claims;   // by the transport's claim key
    std::set<std::string> unchanged;               // keys the transport's caches answer for
    // Set by a reader that asks for each batch once and no more: the source may then hand
    // over the batch it keeps in `read` instead of copying it.
    bool readOnce = false;
};

class PathSource {
public:
    struct BatchRead {
        std::optional<Batch> batch;
        std::optional<Skipped> skipped;  // why it could not be used
    };
    struct FileStamp {
        std::optional<std::int64_t> size;
        std::optional<double> modified;  // seconds since 1970
    };
    using Items = std::vector<std::pair<std::string, PathEntry>>;

    virtual ~PathSource() = default;

    // The claim at seq of the key, recorded in session.claims.
    virtual PathClaimRead readClaim(const std::string& key, std::int64_t seq,
                                    PathSession& session) = 0;
    // Whether the listed batch exists as listed and can be trusted without reading its
    // actions again; uses and fills session.verified.
    virtual std::optional<PathVerified> verify(const std::string& key, const PathEntry& entry,
                                               PathSession& session) = 0;
    // Whether verify would trust the listed batch, for a reader that needs no more than the
    // answer; a source may answer from what it keeps without filling session.verified.
    virtual bool verifies(const std::string& key, const PathEntry& entry, PathSession& session) {
        return verify(key, entry, session).has_value();
    }
    // The batch's actions, or why not; recorded in session.read or session.unreadable, and
    // answered from there when already there. Throws only when the storage itself fails.
    virtual BatchRead readBatch(const std::string& key, const PathEntry& entry,
                                PathSession& session) = 0;
    // The stored file's or record's current size and modification time.
    virtual FileStamp stamp(const std::string& key, const std::string& name) = 0;
    // This Mac's clock, seconds since 1970, where the stamps are their writers' clocks and
    // something may wait a while on them; none where the store stamps them itself.
    virtual std::optional<double> ownClock() { return std::nullopt; }
    // This Mac's view of a copy of one of its own files.
    virtual OwnCopy ownCopy(const std::string& key, const PathCopy& copy) = 0;
    // A hint that these batches are about to be read; may load them into the session.
    virtual void prefetch(const Items& items, PathSession& session) = 0;
    // Whether the own reader hands its batches to prefetch first.
    virtual bool prefetchesOwn() const = 0;
};

}  // namespace quib
