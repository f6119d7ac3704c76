#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Compaction.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "sync/ActionSyncAdopt.hpp"
#include "sync/ActionSyncJoin.hpp"
#include "sync/ActionSyncReceive.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncGuard.hpp"
#include "sync/PathSyncOwnCheck.hpp"
#include "sync/PathSyncOwnFiles.hpp"
#include "sync/PathSyncPass.hpp"
#include "sync/PathSyncReads.hpp"
#include "sync/PathSyncSnapshots.hpp"

namespace quib::PathSync {

namespace {

bool isPassCurrentKey(const Keys& keys, const std::string& key) {
    const std::string canonical = canonicalMachineKey(key);
    for (const auto& current : keys.current) {
        if (canonicalMachineKey(current) == canonical) return true;
    }
    return false;
}

// Whether this Mac's files under `key` (canonical) can speak to `from`: the gapless chain of
// its batches reaches that far, so the check read every number up to it. A batch past a gap,
// or a file that cannot be read whole, tells nothing of what the log holds there: a mark
// found by files that read then stands while they cannot be read now.
bool chainReaches(const OwnListing& own, const std::string& key, std::int64_t from) {
    for (const auto& [listed, reach] : own.reach) {
        if (reach >= from && canonicalMachineKey(listed) == key) return true;
    }
    return false;
}

// The other machines (canonical keys) a forget among `incoming` names, this Mac's own chain
// and snapshots apart.
std::set<std::string> forgottenBy(const ActionSync::PathWires& incoming,
                                  const std::set<std::string>& chainKeys) {
    std::set<std::string> named;
    incoming.forEach([&](const ActionSync::Wire& wire) {
        if (wire.kind != "machine.forget" || wire.table != "device") return;
        const std::string target = canonicalMachineKey(wire.target.text());
        if (chainKeys.contains(target) || Compaction::isSnapshotKey(target)) return;
        named.insert(target);
    });
    return named;
}

// The batches on the path's chain of a machine forgotten here, off this Mac's chain, holding
// numbers this log holds, that this Mac has not compared with its log yet: their file ids by
// machine. Every Mac that holds a forgotten Mac's numbers answers for them on a path made
// anew, and the first batch to claim a range is the one every reader takes: the machine's
// own, or another Mac's copy. This log may hold other versions of those numbers than the
// chain's: a Mac put back to an older copy wrote them again, and the log took the first ones
// in through a path since made anew; or the chain's start was folded into a snapshot not on
// the path yet when the forget came, so nobody could read it then. Nothing else tells this
// Mac to look again: a forget of its own brings no fetch, and the numbers are no longer
// past its position. A batch compared once (its id kept among the checked files) is not
// read again.
std::map<std::string, std::vector<std::string>> uncomparedOfForgotten(
    Database& db, const Fetched& fetched, const std::set<std::string>& chainKeys,
    const std::map<std::string, PathState::Stamp>& checked) {
    std::map<std::string, std::vector<std::string>> found;
    std::map<std::string, std::int64_t> forgotten;
    for (const auto& [key, seq] : ActionSync::forgottenSeqs(db)) {
        const std::string canonical = canonicalMachineKey(key);
        if (seq > 0 && !chainKeys.contains(canonical)) forgotten.emplace(canonical, seq);
    }
    if (forgotten.empty()) return found;
    // How far the path reads each of them, whatever the spelling of its key there.
    std::map<std::string, std::int64_t> reaches;
    for (const auto& [key, seq] : fetched.position) {
        const std::string canonical = canonicalMachineKey(key);
        if (!forgotten.contains(canonical)) continue;
        std::int64_t& reach = reaches[canonical];
        reach = std::max(reach, seq);
    }
    for (const std::string& id : fetched.chain.batches()) {
        if (checked.contains(id)) continue;
        const std::string key = keyOfId(id);
        const auto forget = forgotten.find(key);
        if (forget == forgotten.end()) continue;
        const auto reach = reaches.find(key);
        if (reach == reaches.end()) continue;
        const std::optional<BatchName> name = parseBatchName(nameOfId(id));
        if (!name || name->first > std::min(reach->second, forget->second)) continue;
        // This Mac's own copies are what it holds.
        if (chainKeys.contains(canonicalMachineKey(name->writer))) continue;
        if (countActions(db, key, name->first, std::min(name->last, forget->second)) > 0) {
            found[key].push_back(id);
        }
    }
    return found;
}

// Per machine (canonical key), the highest number this log refuses for good: what the sync
// status lists as refused.
using RefusedTo = std::map<std::string, std::int64_t>;
RefusedTo storedRefusals(Database& db) {
    RefusedTo refused;
    for (const Row& row : db.query("SELECT machine, seq FROM log_refused")) {
        const std::int64_t seq = row.integer("seq");
        const auto [entry, added] =
            refused.try_emplace(canonicalMachineKey(row.text("machine")), seq);
        if (!added) entry->second = std::max(entry->second, seq);
    }
    return refused;
}

bool refusedUpTo(const RefusedTo& refused, const std::string& key, std::int64_t seq) {
    const auto entry = refused.find(key);
    return entry != refused.end() && entry->second >= seq;
}

// A pass tells of the refusals the status lists, and only of those new there. A forgotten
// Mac's numbers past its forget stay on the path, and so do numbers a snapshot overtook:
// every pass fetches them and the merge refuses them again, so telling of every refusal
// would say on each pass for good what the user was told long ago, or what the status never
// lists. A clash is listed nowhere either: with a key of this Mac's it makes the Mac behind,
// which the pass tells in its own words; with another Mac's key it gives way to the path's
// version. Kept, each once: the overtaken actions the stored set holds now and did not hold
// before the receive. Those ahead of `fromReceive` came with this pass's join, which began
// the set afresh.
void keepNewStandingRefusals(std::vector<ActionSync::Refusal>& refused, std::size_t fromReceive,
                             const RefusedTo& before, const RefusedTo& after) {
    std::vector<ActionSync::Refusal> kept;
    std::set<std::string> told;
    for (std::size_t index = 0; index < refused.size(); ++index) {
        const ActionSync::Refusal& refusal = refused[index];
        if (refusal.reason != ActionSync::Reason::overtaken) continue;
        const auto keyAndSeq = refusalKeyAndSeq(refusal.id);
        if (!keyAndSeq) continue;
        const std::string key = canonicalMachineKey(keyAndSeq->first);
        if (!refusedUpTo(after, key, keyAndSeq->second)) continue;
        if (index >= fromReceive && refusedUpTo(before, key, keyAndSeq->second)) continue;
        if (told.insert(key + ":" + std::to_string(keyAndSeq->second)).second) {
            kept.push_back(refusal);
        }
    }
    refused = std::move(kept);
}

// The fetch brings none of the numbers this log holds, so with a forget of another Mac among
// `incoming`, or a batch of a forgotten Mac's numbers on the chain not compared yet, the path's
// versions of that Mac's numbers come along, from the first that differs from the log's up:
// the receive refuses them as clashes and takes the path's versions in their place, added to
// `added`. Answers the ids of the batches compared, for the caller to keep once the receive is
// done.
std::vector<std::string> addPathsVersionsOfForgotten(Pass& pass, const Fetched& fetched,
                                                     const std::set<std::string>& chainKeys,
                                                     const ActionSync::PathWires& incoming,
                                                     std::vector<ActionSync::Wire>& added) {
    Database& db = pass.app.writer();
    std::set<std::string> named = forgottenBy(incoming, chainKeys);
    const std::map<std::string, std::vector<std::string>> uncompared = pass.app.read(
        [&] { return uncomparedOfForgotten(db, fetched, chainKeys, pass.state.ownChecked); });
    for (const auto& [key, ids] : uncompared) named.insert(key);
    if (named.empty()) return {};
    ActionPath::Seqs onlyThose = fetched.position;
    for (const std::string& key : named) onlyThose[key] = 0;
    const Fetched again = pass.path.fetch(onlyThose);
    // Only a batch the fetch could read was compared.
    std::set<std::string> read;
    for (const FetchedBatch& batch : again.batches) read.insert(batch.key + "/" + batch.name);
    std::vector<std::string> compared;
    for (const auto& [key, ids] : uncompared) {
        for (const std::string& id : ids) {
            if (read.contains(id)) compared.push_back(id);
        }
    }
    pass.app.read([&] {
        std::map<std::string, std::vector<std::string>> spellings;
        for (const std::string& key : named) {
            spellings.emplace(key, ActionSync::keySpellings(db, key));
        }
        // Per machine, the lowest number whose version on the path differs from the log's.
        std::map<std::string, std::int64_t> from;
        Statement logged = db.prepare("SELECT * FROM action WHERE machine = ? AND seq = ?");
        for (const FetchedBatch& batch : again.batches) {
            for (const ActionSync::Wire& wire : batch.batch.wires) {
                const std::string key = canonicalMachineKey(wire.machine);
                const auto forms = spellings.find(key);
                if (forms == spellings.end()) continue;
                if (const auto lowest = from.find(key);
                    lowest != from.end() && lowest->second <= wire.seq) {
                    continue;
                }
                bool differs = false;
                for (const std::string& form : forms->second) {
                    logged.bind(1, form).bind(2, wire.seq);
                    if (logged.step()) differs = !(ActionSync::Wire::fromRow(logged.row()) == wire);
                    logged.reset();
                    if (differs) break;
                }
                if (differs) from[key] = wire.seq;
            }
        }
        std::set<std::string> present;
        incoming.forEach([&](const ActionSync::Wire& wire) { present.insert(wire.id()); });
        for (const FetchedBatch& batch : again.batches) {
            for (const ActionSync::Wire& wire : batch.batch.wires) {
                const auto lowest = from.find(canonicalMachineKey(wire.machine));
                if (lowest == from.end() || wire.seq < lowest->second) continue;
                if (present.insert(wire.id()).second) added.push_back(wire);
            }
        }
    });
    return compared;
}

// The unreadable files under this Mac's keys that need not wait: never a batch, or placed
// by this database (its kept stamps say so), judged after the check confirmed what agrees.
// A key this Mac left by a rejoin counts too: its files stand for good, so nothing else
// would ever mend them.
std::map<std::string, OwnDamage> judgeOwnFiles(Pass& pass) {
    std::map<std::string, OwnDamage> judged;
    // A path of whole records never shows a record half-written, and keeps no claims.
    if (pass.listing->unverified.empty() || pass.path.recordsAreWhole()) return judged;
    std::set<std::string> chainKeys;
    for (const std::string& key : pass.keys.chain) chainKeys.insert(canonicalMachineKey(key));
    std::set<std::string> unreadable;
    for (const Skipped& file : pass.listing->unverified) unreadable.insert(file.id());
    for (const Skipped& file : pass.listing->unverified) {
        if (!file.key || !chainKeys.contains(canonicalMachineKey(*file.key))) continue;
        const bool mayBeABatch = !needsALook(file) || pass.path.mayBeABatch(file.name, *file.key);
        const OwnDamage damage =
            judgeOwnDamage(file, mayBeABatch, pass.state.ownChecked, unreadable, pass.listing->ids);
        if (damage.kind != OwnDamage::Kind::waits) judged.emplace(file.id(), damage);
    }
    return judged;
}

// A mark that spans just what own files which could not be read whole held was lifted with
// them; but where the other Macs' clocks show those numbers written again after they had seen
// them, the files were never its cause, and it stands until the rejoin. The clocks that made
// it came with an earlier fetch and wait in the inbox or stand in the log by now, while the
// folder may no longer hand them out again, so they are asked there too: only for such a
// mark, which no other check of this pass set again. Inside the caller's read.
void keepMarksTheClocksShow(Pass& pass, const BehindMap& start, const Fetched& fetched) {
    for (const auto& [key, entry] : start) {
        if (!entry.lost || !isPassCurrentKey(pass.keys, key) ||
            !markOfUnreadableFiles(entry, key, pass.state.unverified)) {
            continue;
        }
        const std::string canonical = canonicalMachineKey(key);
        if (std::any_of(pass.behind.begin(), pass.behind.end(), [&](const auto& marked) {
                return canonicalMachineKey(marked.first) == canonical;
            })) {
            continue;
        }
        const std::optional<std::int64_t> rewritten =
            rewrittenFrom(pass.app.writer(), canonical, pass.keys.chain, fetched);
        if (!rewritten) continue;
        markBehind(pass.behind, key, std::min(entry.from, *rewritten));
        PathState::Behind& mark = pass.behind.at(key);
        mark.lost = std::max(mark.lost.value_or(0), *entry.lost);
    }
}

}  // namespace

void ownFilesAndReceive(Pass& pass) {
    AppDatabase& app = pass.app;
    Database& db = app.writer();
    PathState& state = pass.state;
    const BehindMap behindAfterIdentify = pass.behind;

    pass.keys = app.read([&] { return readKeys(db, pass.machine); });
    std::set<std::string> tidying;
    for (const auto& [key, seq] : pass.keys.own) tidying.insert(key);
    pass.listing = pass.path.own(pass.keys.chain, state.ownChecked, state.ownCheckedMark, tidying);

    // Stamps of this Mac's files that are no longer listed are forgotten; other machines'
    // stamps stay.
    std::set<std::string> chainKeys;
    for (const auto& key : pass.keys.chain) chainKeys.insert(canonicalMachineKey(key));
    // Both are sorted by id: the listed ids are walked beside the stamps, and a key folder's
    // key is made once for all its files.
    {
        const std::set<std::string>& listed = pass.listing->ids;
        auto next = listed.begin();
        // Held as its own text: the entry it came from may be erased.
        std::optional<std::string> folder;
        bool folderOwn = false;
        std::erase_if(state.ownChecked, [&](const auto& entry) {
            const std::string_view id = entry.first;
            const std::string_view prefix = id.substr(0, id.find('/'));
            if (!folder || *folder != prefix) {
                folder = std::string(prefix);
                folderOwn = chainKeys.contains(keyOfId(id));
            }
            while (next != listed.end() && *next < entry.first) ++next;
            if (!folderOwn) return false;
            return next == listed.end() || *next != entry.first;
        });
    }

    const Checked checked =
        app.read([&] { return checkOwnBatches(db, *pass.listing, pass.keys, state.ownChecked); });
    for (const auto& id : checked.dropped) state.ownChecked.erase(id);
    for (const auto& [id, stamp] : checked.confirmed) state.ownChecked[id] = stamp;
    pass.behind = checked.behind;
    pass.ownDamage = judgeOwnFiles(pass);
    behindFromOwnFiles(pass.behind, behindAfterIdentify, state.unverified, *pass.listing, pass.keys,
                       app);
    // A mark that nothing of this Mac's on the path can speak to stands until the rejoin: the
    // Mac left the path it was found behind on, and sends nothing under the key while behind.
    // So does one whose key this pass's own files still find behind, only from higher up:
    // the files that showed the lower parting may have left the path since (a fold took
    // them), and the numbers between are no less written twice for that. One that only own
    // files which could not be read whole made is no mark: it goes with them.
    for (const auto& [key, entry] : behindAfterIdentify) {
        if (!isPassCurrentKey(pass.keys, key) ||
            markOfUnreadableFiles(entry, key, state.unverified)) {
            continue;
        }
        const std::string canonical = canonicalMachineKey(key);
        const bool stillBehind =
            std::any_of(pass.behind.begin(), pass.behind.end(), [&](const auto& marked) {
                return canonicalMachineKey(marked.first) == canonical;
            });
        if (!stillBehind && chainReaches(*pass.listing, canonical, entry.from)) continue;
        markBehind(pass.behind, key, entry.from);
    }

    pass.unverifiedOwn = currentKeyFiles(pass.listing->unverified, pass.keys);
    for (const auto& id : checked.unverified) {
        if (Skipped::anyWithId(pass.unverifiedOwn, id)) continue;
        Skipped entry;
        entry.name = nameOfId(id);
        entry.key = keyOfId(id);
        entry.why = Skipped::Why::partial;
        pass.unverifiedOwn.push_back(std::move(entry));
    }

    ActionSync::Position lacking = app.read([&] { return ActionSync::position(db); });
    // Refusals before these came with this pass's join.
    const std::size_t refusedBefore = pass.outcome.refused.size();
    RefusedTo storedBefore;
    if (!pass.behind.empty()) {
        // A Mac behind on its own keys must not take its own numbers back from the path
        // until it knows which copy is right.
        for (const auto& key : pass.keys.current) {
            lacking[key] = std::numeric_limits<std::int64_t>::max();
        }
    }
    // What a join in this pass took from the path is in the log by now, so the fetch below
    // no longer brings it; its clocks still tell what the other Macs had seen.
    std::optional<Fetched> joinedFrom;
    if (pass.outcome.joined && pass.fetched) joinedFrom = std::move(pass.fetched);
    // The wires go apart from the batches as each is read, and to a scratch file once they
    // grow long: a snapshot of years is never held whole.
    auto handed = std::make_shared<ActionSync::PathWires>();
    std::vector<std::size_t> counts;
    pass.fetched = pass.path.fetch(lacking, [&](std::vector<ActionSync::Wire>&& batch) {
        counts.push_back(batch.size());
        handed->add(std::move(batch));
    });
    pass.fetched->handed = handed;
    pass.fetched->handedCounts = std::move(counts);
    const Fetched& fetched = *pass.fetched;
    const ActionSync::PathWires& incoming = *handed;
    pass.outcome.skipped = fetched.skipped;
    app.read([&] {
        checkSnapshots(db, fetched, pass.keys, state.ownChecked, pass.behind);
        // After a path made anew (a zone reset, a new folder) nothing of this Mac's may be
        // left on it to compare with; the other Macs' clocks still tell what they had.
        checkSeenClocks(db, fetched, pass.keys, state.ownChecked, pass.behind);
        if (joinedFrom) checkSeenClocks(db, *joinedFrom, pass.keys, state.ownChecked, pass.behind);
        keepMarksTheClocksShow(pass, behindAfterIdentify, fetched);
    });

    if (pass.skipReceive) {
        pass.receiveDone = true;
    } else {
        // The receive takes the fetch's wires as they stand, but for what follows: a Mac behind
        // on its own keys takes none of its own numbers from the path, and the path's versions
        // of a forgotten Mac's numbers may come along.
        const auto remade = [&](const ActionSync::PathWires& from,
                                std::vector<ActionSync::Wire>&& more, bool ownToo) {
            ActionSync::PathWires made;
            std::vector<ActionSync::Wire> part;
            from.forEach([&](const ActionSync::Wire& wire) {
                if (!ownToo && isPassCurrentKey(pass.keys, wire.machine)) return;
                part.push_back(wire);
                if (part.size() < ActionSync::PathWires::keptWires) return;
                made.add(std::move(part));
                part.clear();
            });
            made.add(std::move(part));
            made.add(std::move(more));
            return made;
        };
        std::optional<ActionSync::PathWires> othersOnly;
        if (!pass.behind.empty()) othersOnly = remade(incoming, {}, false);
        // A clock that could tell a Mac put back it wrote its numbers again kept this log's
        // first versions of them against the path's second ones, until that Mac's key is
        // forgotten: from then on the path's versions stand, as they do on every Mac that
        // took the forget first.
        std::vector<ActionSync::Wire> added;
        const std::vector<std::string> compared = addPathsVersionsOfForgotten(
            pass, fetched, chainKeys, othersOnly ? *othersOnly : incoming, added);
        std::optional<ActionSync::PathWires> extended;
        if (!added.empty()) {
            extended = remade(othersOnly ? *othersOnly : incoming, std::move(added), true);
        }
        ActionSync::PathWires& wires = extended ? *extended : othersOnly ? *othersOnly : *handed;
        const bool held = app.read([&] {
            return db.scalarInteger(
                       "SELECT EXISTS(SELECT 1 FROM action_inbox) OR "
                       "EXISTS(SELECT 1 FROM log_clock)") != 0;
        });
        if (wires.empty() && !held) {
            pass.receiveDone = true;
        } else {
            const bool ownClean = pass.behind.empty() && pass.unverifiedOwn.empty();
            const auto unverifiedKeys = keysOfFiles(pass.unverifiedOwn);
            const auto reach =
                confirmedReach(pass.keys, state.ownChecked, pass.behind,
                               std::set<std::string>(unverifiedKeys.begin(), unverifiedKeys.end()));
            const ActionSync::ChainContradicts onChain = [&fetched](const Compaction::Head& head) {
                return fetched.chain.contradicts(head);
            };
            // Wires written out are too many to be held once more for a preparation.
            std::optional<ActionSync::PreparedAdoption> prepared;
            if (!wires.writtenOut()) {
                prepared = ActionSync::prepareAdoption(db, wires.whole(), pass.now, ownClean,
                                                       onChain, pass.machine);
            }
            const std::optional<ActionSync::Receipt> receipt = guardedReceive(
                app, state, pass.outcome, app.fileURL(), pass.now,
                [&](const ActionSync::BeforeAdopt& beforeAdopt) {
                    return app.write([&] {
                        storedBefore = storedRefusals(db);
                        // A refused first attempt leaves the wires for the second.
                        ActionSync::PathWires attempt = ActionSync::PathWires::viewing(wires);
                        ActionSync::Receipt got = ActionSync::receiveBody(
                            db, attempt, pass.now, beforeAdopt, ownClean, onChain, prepared,
                            reach);
                        // A writer that cannot tell it wrote its numbers a second time, or
                        // one forgotten since, would leave this Mac alone for good with the
                        // first versions the others never had. Only a clash asks for them.
                        if (std::any_of(got.refused.begin(), got.refused.end(),
                                        [](const ActionSync::Refusal& refusal) {
                                            return refusal.reason == ActionSync::Reason::clash;
                                        })) {
                            std::vector<ActionSync::Wire> readBack;
                            const std::vector<ActionSync::Wire>& path =
                                wires.writtenOut() ? (readBack = wires.list()) : wires.whole();
                            ActionSync::takePathsVersions(db, path, pass.machine, pass.now,
                                                          beforeAdopt, onChain, got,
                                                          ActionSync::Refused::byReceive);
                        }
                        return got;
                    });
                });
            // A refused adoption took nothing in: the pass must not count as having received.
            if (receipt) addReceipt(*receipt, pass.outcome);
            pass.receiveDone = receipt.has_value();
        }
        // Compared with the log, and taken in where they differed: not read again.
        if (pass.receiveDone) {
            for (const std::string& id : compared) state.ownChecked.emplace(id, PathState::Stamp{});
        }
    }

    markRefusedOwn(pass.behind, pass.outcome.refused, pass.keys);
    if (!pass.outcome.refused.empty()) {
        const RefusedTo storedAfter = app.read([&] { return storedRefusals(db); });
        keepNewStandingRefusals(pass.outcome.refused, refusedBefore, storedBefore, storedAfter);
    }
    pass.outcome.skipped = mergeSkipped(pass.outcome.skipped, pass.listing->skipped);
}

}  // namespace quib::PathSync
