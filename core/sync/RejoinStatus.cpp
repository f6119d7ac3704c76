/*
 * Works out from the database whether this Mac has to rejoin, who forgot it, and which of its
 * files in the folder stand in the way. The chain of keys this Mac has used is the common input:
 * forgets, marks, waiting snapshots and file ids are each matched against it. A status asks first
 * for a standing forget, then for a behind mark, and last compares the waiting snapshots with this
 * Mac's history. That last step alone goes through the cache, keyed by a fingerprint of the state
 * it read. The file checks stand apart from the status and match ids by the key inside them.
 */
#include "sync/RejoinStatus.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "model/ColumnValue.hpp"
#include "support/Uuid.hpp"
#include "sync/ActionSyncSnapshots.hpp"
#include "sync/PathSyncOwnFiles.hpp"

namespace quib {

namespace {

// Five minutes in milliseconds: how far ahead of the present a waiting snapshot's first action may
// lie and still count as close in the fingerprint.
constexpr std::int64_t windowMs = 300'000;

std::string joined(const std::vector<std::string>& texts) {
    std::string result;
    for (const std::string& text : texts) {
        if (!result.empty()) result += ',';
        result += text;
    }
    return result;
}

// Whether this Mac holds an action of an earlier chain key past the point another Mac
// forgot that key, up to where that key's actions are this Mac's own.
bool holdsPastForgotten(Database& db, const std::string& key, std::int64_t forgottenSeq,
                        std::int64_t ownedUpTo) {
    const std::vector<std::string> forms = ActionSync::keySpellings(db, key);
    std::string sql = "SELECT EXISTS(SELECT 1 FROM action WHERE machine IN (";
    // One placeholder for each spelling, so three spellings give "?,?,?"; the action table may
    // hold the same key written in more than one way.
    for (std::size_t i = 0; i < forms.size(); ++i) sql += i == 0 ? "?" : ",?";
    // Open below and closed above: with a forget at 40 and ownership up to 55, actions 41 to 55
    // count. When the forget is at or past the owned end, the range is empty and the answer is
    // false.
    sql += ") AND seq > ? AND seq <= ?)";
    Statement statement = db.prepare(sql);
    int position = 1;
    for (const std::string& form : forms) statement.bind(position++, form);
    statement.bind(position++, forgottenSeq);
    statement.bind(position, ownedUpTo);
    if (!statement.step()) return false;
    const DatabaseValue answer = statement.value(0);
    const auto* value = std::get_if<std::int64_t>(&answer);
    return value != nullptr && *value != 0;
}

// Whether the canonical key is one the chain stands for: one of its keys or a device it
// stated.
bool chainStandsFor(const MachineChain& chain, const std::string& key) {
    // The caller passes `key` already canonical; only the chain's side is converted here, so a key
    // in another spelling would not match.
    for (const std::vector<std::string>* keys : {&chain.keys, &chain.stated}) {
        for (const std::string& each : *keys) {
            if (canonicalMachineKey(each) == key) return true;
        }
    }
    return false;
}

}  // namespace

// Walks the chain from its oldest key to its newest and returns the first one whose forget counts,
// in the spelling the chain holds.
std::optional<std::string> Rejoin::forgottenKey(Database& db, const MachineChain& chain) {
    for (std::size_t i = 0; i < chain.keys.size(); ++i) {
        const std::string& key = chain.keys[i];
        const std::optional<Uuid> id = Uuid::parse(key);
        if (!id) continue;
        const std::optional<Row> row =
            db.queryRow("SELECT forgottenSeq FROM device WHERE id = ?", {columnValue(*id)});
        // A missing device row and a null forgottenSeq mean the same: no forget stands against
        // this key.
        if (!row) continue;
        const std::optional<std::int64_t> forgottenSeq = row->optionalInteger("forgottenSeq");
        if (!forgottenSeq) continue;
        // For the newest key the forget alone decides, whatever numbers the log holds. An earlier
        // key needs the further test below, since a forget that covers all this Mac wrote under it
        // takes nothing away.
        if (i + 1 == chain.keys.size()) return key;
        if (holdsPastForgotten(db, key, *forgottenSeq, chain.ownedUpTo(key))) return key;
    }
    return std::nullopt;
}

std::optional<std::string> Rejoin::forgottenBy(Database& db, const std::string& key,
                                               const MachineChain& chain) {
    const std::optional<Uuid> id = Uuid::parse(key);
    if (!id) return std::nullopt;
    // The first forget in log order stands for the Mac that forgot; a fold that took it into
    // a snapshot leaves no Mac to name.
    for (const Row& row : db.query("SELECT machine, fields FROM action WHERE tbl = 'device' AND "
                                   "target = ? ORDER BY atWall, atCount",
                                   {columnValue(*id)})) {
        std::map<std::string, DatabaseValue> fields;
        try {
            fields = ActionLog::decodeFields(row.text("fields"));
        } catch (const std::exception&) {
            // One row whose fields do not decode is passed over, so that it does not cost the
            // answer the later rows could give.
            continue;
        }
        const auto seq = fields.find("forgottenSeq");
        // An action on the device row that leaves forgottenSeq alone, or sets it to null, is not a
        // forget.
        if (seq == fields.end() || std::holds_alternative<std::monostate>(seq->second)) continue;
        const std::string machine = canonicalMachineKey(row.text("machine"));
        // A forget this Mac's own log wrote under one of its keys names no other Mac.
        if (Compaction::isSnapshotKey(machine) || chainStandsFor(chain, machine)) {
            // Ends the search instead of going on to the next row: the first forget decides, and a
            // later one by another Mac is not named in its place.
            return std::nullopt;
        }
        const MachineNameMap names = MachineService::names(db, std::nullopt);
        const auto name = names.find(machine);
        if (name != names.end()) return name->second;
        return machine.substr(0, 8);
    }
    return std::nullopt;
}

std::optional<std::string> Rejoin::forgottenOn(Database& db, std::string_view key) {
    const MachineChain chain = readMachineChain(db, key);
    const std::optional<std::string> forgotten = forgottenKey(db, chain);
    if (!forgotten) return std::nullopt;
    return forgottenBy(db, *forgotten, chain);
}

std::optional<std::string> Rejoin::forgottenOn(AppDatabase& app) {
    // One read spans the whole lookup, so the chain, the device rows and the actions come from the
    // same state of the database.
    return app.read([&] { return forgottenOn(app.writer(), app.deviceKey().value_or("memory")); });
}

namespace {

// The held snapshot wins over this Mac's head: a later cut, or the same cut by a maker whose
// text sorts first.
bool heldWins(const Compaction::Head& held, const Compaction::Head& mine) {
    // Swapping the two heads flips the answer unless cut and maker both match, so two Macs that
    // hold each other's snapshot settle on the same winner. With equal cut and maker the held one
    // does not win.
    if (held.cut != mine.cut) return held.cut > mine.cut;
    return held.maker != mine.maker && held.maker < mine.maker;
}

}  // namespace

std::map<std::string, PathState::Behind> Rejoin::behindOf(
    const std::map<std::string, PathState::Behind>& marks, const std::set<std::string>& keys) {
    std::map<std::string, PathState::Behind> kept;
    for (const auto& [key, mark] : marks) {
        // `keys` must already be canonical; only the mark's key is converted for the comparison.
        if (keys.contains(canonicalMachineKey(key))) kept.emplace(key, mark);
    }
    return kept;
}

// Builds a list that is compared element by element, so the same state must give the same texts in
// the same order; hence the ORDER BY in both queries.
std::vector<std::string> Rejoin::statusFingerprint(Database& db,
                                                   const std::vector<std::string>& keys,
                                                   const std::vector<std::string>& stated,
                                                   const std::optional<Compaction::Head>& head,
                                                   Instant now) {
    const std::int64_t nowMs = now.time_since_epoch().count();
    std::vector<std::string> read;
    // The keys go in unsorted because their order matters: the snapshot check uses the last one.
    // The union with the stated keys, below, is sorted and freed of duplicates, so a mere
    // reordering of the stated keys changes nothing.
    read.push_back(joined(keys));
    std::vector<std::string> all(keys);
    all.insert(all.end(), stated.begin(), stated.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    read.push_back(joined(all));
    read.push_back(head ? head->key : "-");

    // quote() turns a null into the text NULL; without it a single null column would make the
    // whole concatenated line null and hide changes in the others.
    Statement devices = db.prepare(
        "SELECT quote(id) || ' ' || quote(forgottenSeq) || ' ' || quote(successor) || ' ' || "
        "quote(statedBy) FROM device ORDER BY id");
    while (devices.step()) {
        const DatabaseValue text = devices.value(0);
        const auto* line = std::get_if<std::string>(&text);
        read.push_back(line ? *line : std::string());
    }

    // `first` is the time of the action numbered 1 and stays null while that action has not
    // arrived. Count and highest number together show when more of a snapshot comes in.
    Statement inbox = db.prepare(
        "SELECT machine, COUNT(*) AS n, MAX(seq) AS last, SUM(CASE WHEN seq = 1 THEN atWall END) "
        "AS first\nFROM action_inbox GROUP BY machine ORDER BY machine");
    while (inbox.step()) {
        const Row row = inbox.row();
        const std::optional<std::string> machine = row.optionalText("machine");
        // Held actions of ordinary machines leave the fingerprint unchanged; only snapshot keys go
        // in.
        if (!machine || !Compaction::isSnapshotKey(*machine)) continue;
        const std::optional<std::int64_t> first = row.optionalInteger("first");
        // The difference taken unsigned once first is past now: exact, and no stored value
        // can overflow it.
        const bool close = first && (*first <= nowMs || static_cast<std::uint64_t>(*first) -
                                                                static_cast<std::uint64_t>(nowMs) <=
                                                            static_cast<std::uint64_t>(windowMs));
        read.push_back(*machine + " " + std::to_string(row.integer("n")) + " " +
                       std::to_string(row.integer("last")) + " " + (close ? "true" : "false"));
    }
    return read;
}

std::optional<Rejoin::Reason> Rejoin::status(Database& db, const std::optional<std::string>& key,
                                             Instant now, StatusCache* cache) {
    const std::string machine = key ? *key : MachineIdentity::machineOf(db);
    const MachineChain chain = readMachineChain(db, machine);

    if (forgottenKey(db, chain)) return Reason::forgotten;

    const std::map<std::string, PathState::Behind> marks = PathState::readBehind(db);
    // Marks under keys this Mac does not stand for are no reason to rejoin. The stated keys are
    // read only when there is a mark at all.
    if (!marks.empty() && !behindOf(marks, keysStated(db, chain.keys)).empty()) {
        return Reason::behind;
    }

    const std::optional<Compaction::Head> head = Compaction::latestHead(db);
    std::vector<std::string> fingerprint;
    if (cache != nullptr) {
        fingerprint = statusFingerprint(db, chain.keys, chain.stated, head, now);
        // The lock covers the comparison alone, not the check that follows. Two threads may
        // therefore both work out an answer, and the later store stands.
        const auto kept = cache->store.withLock([&](const std::optional<StatusCache::Kept>& stored)
                                                    -> std::optional<StatusCache::Kept> {
            if (stored && stored->read == fingerprint) return stored;
            return std::nullopt;
        });
        // The outer optional tells a hit from a miss; a stored answer of "no reason" is a hit too
        // and is returned as such.
        if (kept) return kept->reason;
    }

    bool passed = false;
    const std::optional<Reason> answer = movedOnWithout(db, chain, head, now, &passed);

    // An answer is kept only if no snapshot was found to fit on the way, even when a later one
    // gave a reason.
    if (cache != nullptr && !passed) {
        cache->store.withLock([&](std::optional<StatusCache::Kept>& stored) {
            stored = StatusCache::Kept{std::move(fingerprint), answer};
        });
    }
    return answer;
}

// Takes the waiting snapshots in the order they are listed and returns at the first that gives a
// reason. The chain must hold at least one key, as its last is read.
std::optional<Rejoin::Reason> Rejoin::movedOnWithout(Database& db, const MachineChain& chain,
                                                     const std::optional<Compaction::Head>& head,
                                                     Instant now, bool* passed) {
    for (const ActionSync::WaitingSnapshot& held : ActionSync::heldSnapshots(db, now)) {
        if (held.judgement == Compaction::Judgement::duplicate) continue;
        if (held.judgement == Compaction::Judgement::rivals) {
            // Without a head of its own this database has nothing a rival could beat, so the rival
            // is passed over.
            if (head && heldWins(held.head, *head)) return Reason::rivalLost;
            continue;
        }
        if (!ActionSync::ownHistoryFits(db, held.head, chain.keys.back())) {
            return Reason::overtaken;
        }
        // This answer rests on the log as well, which the fingerprint does not cover.
        if (passed != nullptr) *passed = true;
    }
    return std::nullopt;
}

std::optional<Rejoin::Reason> Rejoin::movedOnWithout(Database& db, const MachineChain& chain,
                                                     Instant now) {
    // Most passes end with nothing held, and then no snapshot waits: the question the
    // receive asked of the inbox, kept prepared, answers for the rest.
    Statement any = db.prepare("SELECT EXISTS(SELECT 1 FROM action_inbox)");
    const bool empty = any.step() && any.value(0) == DatabaseValue{std::int64_t{0}};
    // Frees the statement before the further reads, as its single row has been taken.
    any.reset();
    if (empty) return std::nullopt;
    return movedOnWithout(db, chain, Compaction::latestHead(db), now, nullptr);
}

std::optional<Rejoin::Reason> Rejoin::status(AppDatabase& app, Instant now) {
    return app.read(
        [&] { return status(app.writer(), app.deviceKey().value_or("memory"), now, nullptr); });
}

std::vector<std::string> Rejoin::unverifiedFiles(Database& db, std::string_view key) {
    const MachineChain chain = readMachineChain(db, key);
    const std::set<std::string> standsFor = keysStated(db, chain.keys);
    std::vector<std::string> files;
    for (const auto& [id, since] : PathState::readUnverified(db)) {
        (void)since;
        if (standsFor.contains(PathSync::keyOfId(id))) files.push_back(id);
    }
    return files;
}

std::vector<std::string> Rejoin::damagedOnFolder(Database& db, std::string_view key,
                                                 const std::vector<Skipped>& skipped) {
    std::vector<std::string> files;
    std::optional<std::set<std::string>> standsFor;
    for (const Skipped& item : skipped) {
        // Copies, foreign files and claims hold none of this Mac's actions.
        if (item.isClaim || !item.key) continue;
        if (item.why != Skipped::Why::partial && item.why != Skipped::Why::dataless &&
            item.why != Skipped::Why::wrong) {
            continue;
        }
        // Read at the first damaged file and kept for the rest, so a folder without one costs no
        // database read.
        if (!standsFor) standsFor = keysStated(db, readMachineChain(db, key).keys);
        if (standsFor->contains(PathSync::keyOfId(item.id()))) files.push_back(item.id());
    }
    return files;
}

bool Rejoin::folderHoldsUnread(Database& db, std::string_view key, const Fetched& fetched) {
    if (fetched.batches.empty()) return false;
    // Per machine, canonical, the highest seq this database holds, held back or refused.
    std::map<std::string, std::int64_t> known;
    // Keeps the highest number over all sources and spellings: a position of 12, an inbox up to 15
    // and a refusal at 9 give 15.
    const auto note = [&known](const std::string& machine, std::int64_t seq) {
        auto [at, added] = known.try_emplace(canonicalMachineKey(machine), seq);
        if (!added) at->second = std::max(at->second, seq);
    };
    for (const auto& [machine, seq] : ActionSync::position(db)) note(machine, seq);
    for (const Row& row : db.query("SELECT machine, MAX(seq) AS seq FROM action_inbox GROUP BY "
                                   "machine")) {
        note(row.text("machine"), row.integer("seq"));
    }
    for (const Row& row : db.query("SELECT machine, seq FROM log_refused")) {
        note(row.text("machine"), row.integer("seq"));
    }
    const MachineChain chain = readMachineChain(db, canonicalMachineKey(std::string(key)));
    // This Mac's own batches must not count as unread work, so every key tied to it goes in, in
    // canonical form.
    std::set<std::string> own = keysStated(db, chain.keys);
    for (const std::vector<std::string>* keys : {&chain.keys, &chain.stated}) {
        for (const std::string& each : *keys) own.insert(canonicalMachineKey(each));
    }
    const std::map<std::string, std::int64_t> forgotten = ActionSync::forgottenSeqs(db);
    const std::optional<std::string> newestSnapshot =
        fetched.snapshot ? std::optional(canonicalMachineKey(fetched.snapshot->key)) : std::nullopt;
    for (const FetchedBatch& batch : fetched.batches) {
        const std::string machine = canonicalMachineKey(batch.key);
        if (own.contains(machine)) continue;
        if (Compaction::isSnapshotKey(machine) && machine != newestSnapshot) continue;
        std::int64_t last = batch.batch.last;
        if (const auto forget = forgotten.find(machine); forget != forgotten.end()) {
            // With a batch up to 50, a forget at 40 and 40 already known, nothing is unread;
            // without the cap this would stay true after every pass.
            last = std::min(last, forget->second);
        }
        const auto held = known.find(machine);
        // A machine not known here counts from 0, so a batch of it that reaches 1 or more is
        // unread.
        if (last > (held == known.end() ? 0 : held->second)) return true;
    }
    return false;
}

bool Rejoin::unverified(Database& db, std::string_view key) {
    return !unverifiedFiles(db, key).empty();
}

std::optional<std::string> Rejoin::unverifiedFailure(Database& db, std::string_view key,
                                                     Instant now) {
    const std::vector<std::string> files = unverifiedFiles(db, key);
    if (files.empty()) return std::nullopt;
    const PathState state = PathState::read(db);
    for (const std::string& id : files) {
        // One file unreadable for too long is enough for this refusal, even if the others may
        // still arrive.
        if (state.unreadableTooLong(id, now)) return std::string(spoiltRefusal);
    }
    return std::string(unverifiedRefusal);
}

}  // namespace quib
