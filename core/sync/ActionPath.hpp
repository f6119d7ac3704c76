#pragma once
// The one interface through which a sync pass moves batches between this Mac and the others.
// Nothing above it knows which transport is in use. The first eight calls touch the place
// and may throw (a PathError for every situation the transport recognises); the last eight
// cannot fail, and a transport without the matching capability keeps their defaults.
//
// Within one pass: beginRun; resume and restore with the stored state; identify; then
// fetch, own, setAside, send and prune as the pass decides; note read before the pass ends
// on success and failure alike; cursor when the final state is written; endRun last, also
// after a failure.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/Batch.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/PathNote.hpp"
#include "actionlog/PathState.hpp"
#include "model/ColumnValue.hpp"
#include "sync/Fetched.hpp"
#include "sync/OwnListing.hpp"
#include "sync/PathIndexRow.hpp"

namespace quib {

struct PathIdentity {
    std::string id;                 // as the path stores it
    std::vector<std::string> from;  // the paths this one was started from
    bool created = false;           // this very call created the identity
    // The marker of the probe the path has now passed; a transport probes only when the
    // marker handed in differs from its current one.
    std::optional<std::string> probed;

    friend bool operator==(const PathIdentity&, const PathIdentity&) = default;
};

class ActionPath {
public:
    using Seqs = std::map<std::string, std::int64_t>;
    using Stamps = std::map<std::string, PathState::Stamp>;
    using StampsMark = std::optional<std::string>;
    // Reads the stored index rows; may throw.
    using IndexRows = std::function<std::vector<PathIndexRow>()>;
    // Reads what the path stored beside the rows (PathCursorChange::answers); may throw.
    using IndexAnswers = std::function<std::optional<Blob>()>;

    virtual ~ActionPath() = default;

    // Reads the path's identity, creating it on an empty path, and checks this Mac may use
    // the path: known is the identity this Mac joined, from what it knows the path was
    // started from, probed the marker returned last time.
    virtual PathIdentity identify(const std::optional<std::string>& known,
                                  const std::vector<std::string>& from,
                                  const std::optional<std::string>& probed) = 0;
    // Per machine key (canonical), the seq up to which the path holds its actions.
    virtual Seqs position() = 0;
    // The batches holding actions beyond lacking (per machine, the last seq this Mac holds;
    // empty asks for everything), and what was passed over.
    virtual Fetched fetch(const Seqs& lacking) = 0;
    // Takes one batch's wires.
    using WiresTaken = std::function<void(std::vector<ActionSync::Wire>&&)>;
    // The same, each batch's wires handed to `take` in batch order and left out of the
    // batches, which keep the rest. A path that reads batch by batch hands them on as each
    // is read, so that a join of a long path never holds them all; this form reads the whole
    // answer first.
    virtual Fetched fetch(const Seqs& lacking, const WiresTaken& take) {
        Fetched fetched = fetch(lacking);
        fetched.handOverWires(take);
        return fetched;
    }
    // This Mac's own files: keys it writes for, the stamps earlier passes verified by file
    // id, the mark those stamps were stored under, and the keys whose places the path should
    // tidy of left-over temporaries. Two calls handed one mark hand equal stamps, so a path
    // keeping its last answer may know the stamps again by the mark alone; none means
    // unknown.
    virtual OwnListing::Shared own(const std::set<std::string>& keys, const Stamps& checked,
                                   const StampsMark& mark,
                                   const std::set<std::string>& tidying) = 0;
    // Publishes one batch so that no other batch at the same seq of the same machine can
    // stand; succeeds without writing when the very same batch is in place. Throws
    // PathError::clash when another Mac published other actions there.
    virtual PathState::Stamp send(const Batch& batch) = 0;
    // Moves one unreadable batch out of the way of the chain.
    virtual void setAside(const std::string& name, const std::string& key) = 0;
    // Moves one claim out of the way; a transport that keeps no claims does nothing.
    virtual void setAsideClaim(std::int64_t /*seq*/, const std::string& /*key*/) {}
    // Whether an unreadable batch under `name` could still be one cut short or arriving: its
    // bytes so far may begin the very batch the name promises. A file that cannot (plain
    // text, or the head of another batch copied under the name) was never placed there by
    // any Mac. A transport that cannot tell answers true.
    virtual bool mayBeABatch(const std::string& /*name*/, const std::string& /*key*/) {
        return true;
    }
    // The bytes of one of this Mac's files as they stand, to hold against what its log
    // would write; none when they cannot be had whole now (a placeholder, a read that fails,
    // a transport that cannot tell).
    virtual std::optional<std::string> fileBytes(const std::string& /*name*/,
                                                 const std::string& /*key*/) {
        return std::nullopt;
    }
    // Whether the bytes of the file under `name` so far are the start of `bytes`: a batch cut
    // short keeps the start of what was placed. A transport that cannot tell answers true.
    virtual bool beginsWith(const std::string& /*name*/, const std::string& /*key*/,
                            const std::string& /*bytes*/) {
        return true;
    }
    // The same moves at a person's request: a batch takes the claim that stands for it
    // along, so that no claim without its batch is left to hold the chain back. A transport
    // that can tell throws MoveAside::Refusal::gone when the file is no longer there.
    virtual void setAsideByHand(const std::string& name, const std::string& key) {
        setAside(name, key);
    }
    virtual void setAsideClaimByHand(std::int64_t seq, const std::string& key) {
        setAsideClaim(seq, key);
    }
    // Moves aside an identity of the path that another one stands before (a skipped entry
    // of why otherPath, under no key), never one a Mac is on but for the `forgotten`
    // (upper-case keys). A transport that never lists one has none to move.
    virtual void setAsideOtherPathByHand(const std::string& /*name*/,
                                         const std::set<std::string>& /*forgotten*/) {}
    // Removes what the head covers and what forgotten machines wrote; the count removed.
    virtual std::int64_t prune(const Compaction::Head& coveredBy, const Seqs& refused,
                               const std::set<std::string>& forgotten) = 0;

    // Bracket one pass; a transport may keep what it reads in between.
    virtual void beginRun() {}
    virtual void endRun() {}
    // Whether a batch is stored as one record that is never seen half-written.
    virtual bool recordsAreWhole() const { return false; }
    // The batch's format from the path's own index, without reading it.
    virtual std::optional<std::int64_t> recordFormat(const std::string& /*name*/,
                                                     const std::string& /*key*/) const {
        return std::nullopt;
    }
    // What the path asked to store after the last pass; rows is called only when the path
    // needs the stored index rows, answers only when it may answer from them instead. The
    // path may keep rows and call it later, until the next resume hands another.
    virtual void resume(const std::optional<Blob>& /*token*/,
                        const std::optional<std::string>& /*header*/, const IndexRows& /*rows*/,
                        const IndexAnswers& /*answers*/ = {}) {}
    // For a caller that only reads, in place of identify: takes back what resume handed
    // over while the path is still the one it was learnt from, and from then on writes
    // nothing to the path of its own accord. Gives the identity the path holds (its id and
    // what it was started from), none where it holds none or the transport cannot tell.
    // Throws when the path's identity cannot be read.
    virtual std::optional<PathIdentity> recognise() { return std::nullopt; }
    // What the sync state must store about the path's index now; none means nothing.
    virtual std::optional<PathCursorChange> cursor() { return std::nullopt; }
    virtual std::optional<PathNote> note() { return std::nullopt; }
    virtual void restore(const std::optional<PathNote>& /*note*/) {}
};

}  // namespace quib
