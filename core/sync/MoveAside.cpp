#include "sync/MoveAside.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "sync/ActionPath.hpp"
#include "sync/PathNames.hpp"
#include "sync/cloud/CloudNames.hpp"

namespace quib::MoveAside {

Refusal::Refusal(Kind kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

std::string Refusal::describe(Kind kind, const std::string& payload) {
    switch (kind) {
        case Kind::notListed:
            return payload +
                   " is not listed as skipped or unverified by `quib-cli logsync status`.";
        case Kind::newer:
            return payload + " needs a newer Quib; update the Mac that reads it";
        case Kind::locked:
            return std::string(lockedSentence);
        case Kind::gone:
            return payload +
                   " is no longer in the sync folder; the next sync takes it off the list of "
                   "`quib-cli logsync status`.";
        case Kind::notJoined:
            return "This Mac has not joined the folder yet, and its copy may not show which start "
                   "the other Macs are on: set " + payload + " aside from a Mac that has joined.";
        case Kind::joined:
            return payload +
                   " is a start of this folder that Macs have joined: each is told at its next "
                   "sync how to join the start that stands. Set it aside once none is on it.";
    }
    return payload;
}

Skipped check(Database& db, std::string_view id) {
    // A record this Mac cannot read yet is refused before anything else: moving it would
    // lose work another Mac can still read.
    if (const auto record = CloudNames::recordForId(id); record && db.tableExists("path_index")) {
        const auto row = db.queryRow("SELECT state FROM path_index WHERE name = ?", {*record});
        if (row && row->optionalText("state") == "locked") throw Refusal::locked(std::string(id));
    }
    const PathState state = PathState::read(db);
    if (state.pathNote) {
        const auto& locked = state.pathNote->locked;
        if (std::find(locked.begin(), locked.end(), id) != locked.end()) {
            throw Refusal::locked(std::string(id));
        }
    }

    auto listed = std::find_if(state.skipped.begin(), state.skipped.end(),
                               [&](const Skipped& entry) { return entry.id() == id; });
    if (listed != state.skipped.end()) {
        if (listed->why == Skipped::Why::newer) throw Refusal::newer(listed->name);
        // A stray file under no machine's key is nobody's batch: moving it would help no
        // chain, so it is not offered.
        if (listed->why == Skipped::Why::foreign && !listed->key) {
            throw Refusal::notListed(std::string(id));
        }
        return *listed;
    }

    auto unverified = state.unverified.find(std::string(id));
    if (unverified == state.unverified.end()) throw Refusal::notListed(std::string(id));
    const std::size_t slash = id.find('/');
    if (slash == std::string_view::npos) throw Refusal::notListed(std::string(id));

    Skipped named;
    named.key = std::string(id.substr(0, slash));
    named.name = std::string(id.substr(slash + 1));
    named.why = Skipped::Why::partial;
    named.modified = fractionalUnixSeconds(unverified->second);
    if (auto seq = parseClaimName(named.name)) {
        named.first = *seq;
        named.isClaim = true;
    } else if (auto batch = parseBatchName(named.name)) {
        named.first = batch->first;
        named.last = batch->last;
        named.writer = batch->writer;
    }
    return named;
}

namespace {

// The upper-case keys of the Macs this log holds forgotten.
std::set<std::string> keysForgottenHere(Database& db) {
    std::set<std::string> keys;
    for (const auto& [key, seq] : ActionSync::forgottenSeqs(db)) keys.insert(canonicalKey(key));
    return keys;
}

}  // namespace

std::string perform(AppDatabase& app, ActionPath& path, const std::string& id) {
    const Skipped named = app.read([&] { return check(app.writer(), id); });
    if (!named.key && named.why == Skipped::Why::otherPath) {
        // Which start stands is told by the Macs' claims, which a copy that has not served a
        // join yet may lack: moved from there, the start the others are on could go, and with
        // another Mac's move of the other, every start.
        if (!app.read([&] { return PathState::joined(app.writer()); })) {
            throw Refusal::notJoined(named.name);
        }
        const std::set<std::string> forgotten =
            app.read([&] { return keysForgottenHere(app.writer()); });
        path.setAsideOtherPathByHand(named.name, forgotten);
        return id;
    }
    if (!named.key) throw Refusal::notListed(id);
    // A sync client's copy stands under a name of its own, beside the file it copies: the
    // copy is what the user named, and the claim or batch it copies stays.
    if (named.isClaim && named.why != Skipped::Why::conflictCopy) {
        std::optional<std::int64_t> seq = named.first;
        if (!seq) seq = parseClaimName(named.name);
        if (seq) {
            path.setAsideClaimByHand(*seq, *named.key);
            return id;
        }
    }
    path.setAsideByHand(named.name, *named.key);
    return id;
}

}  // namespace quib::MoveAside
