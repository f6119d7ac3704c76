// The simulation's Macs over one emulated cloud record store: each Mac's handle and path, the
// store's faults, the records a foreign writer plants, and the closing checks of the store.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "SimWorld.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"
#include "database/Database.hpp"
#include "sync/FolderPath.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncIndex.hpp"
#include "sync/PathSyncLeave.hpp"
#include "sync/cloud/CloudNames.hpp"

namespace quib::testing {

namespace {

// The paths, the planter, the history and deletion faults and the closing readers all name the
// zone through this constant; a second name anywhere would leave the checks looking at a different
// zone than the Macs write to.
const std::string simZone = "QuibActions-test-sim";
// Keys no Mac of the run holds, under which the foreign writer plants.
const std::vector<std::string> foreignKeys = {"F0F0F0F0-0000-4000-8000-0000000000F1",
                                              "F0F0F0F0-0000-4000-8000-0000000000F2",
                                              "F0F0F0F0-0000-4000-8000-0000000000F3"};

// Every record of the zone as a reader holding the account's keys gets it from the feed.
std::vector<CloudRecord> simZoneRecords(EmulatedCloudStore& reader) {
    std::vector<CloudRecord> all;
    std::optional<std::string> token;
    // The first call passes no token, so the feed starts from its beginning; each page's token
    // then asks for the next. With three pages, moreComing is true twice and the third call ends
    // the loop. An error from the store passes through to the callers, which treat it as a zone
    // that cannot be read.
    for (bool more = true; more;) {
        CloudChanges page = reader.changes(simZone, token, true);
        for (auto& record : page.changed) all.push_back(std::move(record));
        token = page.token;
        more = page.moreComing;
    }
    return all;
}

// The plain fields a store answers: never a plain copy of a key that is only encrypted.
CloudFields simAnsweredFields(const CloudFields& fields) {
    CloudFields answered;
    for (const auto& [key, value] : fields) {
        if (!EmulatedCloudStore::encryptedOnlyKeys().contains(key)) answered.emplace(key, value);
    }
    return answered;
}

}  // namespace

// The references stay good only until the path is replaced: openCloudPath puts a new CloudPath in
// place of the old one, so a caller must not keep the result across a leave and rejoin.
ActionPath& SimWorld::pathOf(Machine& machine) {
    if (options_.transport == SimTransport::cloud) return *machine.cloud;
    return *machine.path;
}

void SimWorld::openCloudPath(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    // The clock looks the Mac up by index at each call instead of holding a reference, so it stays
    // right even if the vector of machines moves its elements. It does hold this, so the world
    // must outlive the stores and paths that use it.
    const auto clock = [this, index] {
        return machineNow(machines_.at(static_cast<std::size_t>(index)));
    };
    // The store is made once and kept when the path is reopened, so the account it is signed into
    // and its faults carry over. Only the CloudPath on top of it is new.
    if (!machine.store) machine.store = std::make_shared<EmulatedCloudStore>(backing_, clock);
    machine.cloud =
        std::make_unique<CloudPath>(machine.store, simZone, "development",
                                    ICloudAvailability::Answer{true, std::nullopt}, clock, "UTC");
}

// Picks at most one fault from a number the caller drew. The chances lie end to end above the
// bound passed in: with bound 10, noNetwork 5 and busy 3, a fault of 12 falls below 15 and cuts
// the network, while 16 passes that and falls below 18, so the store is busy. On false, bound has
// grown by the sum of all chances, so the caller can test further spans after it. The number must
// not lie below the bound on entry, or the first branch takes it whatever its chance.
bool SimWorld::cloudFault(int index, std::uint64_t fault, std::uint64_t& bound) {
    const SimCloudFaults& faults = options_.cloudFaults;
    auto within = [&](int chance) {
        // A negative chance counts as zero; cast to unsigned as it is, it would wrap to a huge
        // number and spoil the spans that follow.
        bound += static_cast<std::uint64_t>(std::max(chance, 0));
        return fault < bound;
    };
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    EmulatedCloudStore& store = *machine.store;
    const std::string name = "mac" + std::to_string(index);
    std::string what;
    if (within(faults.noNetwork)) {
        store.faults().noNetwork = true;
        what = name + " loses its network";
    } else if (within(faults.busy)) {
        // One to three busy calls, under one of the three codes below. The retry time is set only
        // half the time, from 1.0 to 600.0; otherwise that field stays as it was.
        store.faults().busyCalls = 1 + static_cast<int>(below(3));
        const CloudErrorCode codes[] = {CloudErrorCode::zoneBusy,
                                        CloudErrorCode::serviceUnavailable,
                                        CloudErrorCode::requestRateLimited};
        store.faults().busyCode = codes[below(3)];
        if (chance(50)) store.faults().busyRetryAfter = 1.0 + static_cast<double>(below(600));
        what =
            name + "'s store answers busy " + std::to_string(store.faults().busyCalls) + " time(s)";
    } else if (within(faults.lostAnswer)) {
        if (chance(50)) {
            store.faults().loseAnswers = 1;
            what = name + "'s next write loses its answer";
        } else {
            store.faults().leaveOut = std::string(CloudNames::pathRecord);
            what = name + "'s next answer leaves the path record out";
        }
    } else if (within(faults.failedName)) {
        // The failure is keyed by record name, so it is set for the path record alone and not for
        // the zone's other records.
        store.faults().failNames[std::string(CloudNames::pathRecord)] =
            chance(50) ? CloudErrorCode::networkFailure : CloudErrorCode::serviceUnavailable;
        what = name + "'s store fails the path record";
    } else if (within(faults.account)) {
        // These three change the store's account state and not its Faults value, which is why
        // clearCloudFaults has to sign in again and reset the not-ready flag by separate calls.
        switch (below(3)) {
            case 0:
                store.signOut();
                what = name + " signs out of the account";
                break;
            case 1:
                store.signIn("_quib-sim-other-user");
                what = name + " switches to another account";
                break;
            default:
                store.setNotReady(true);
                what = name + "'s account is not ready";
                break;
        }
    } else if (within(faults.keysMissing)) {
        store.faults().keysMissing = true;
        what = name + " lacks the account's keys";
    } else if (within(faults.expired)) {
        try {
            store.expireHistory(simZone);
        } catch (const std::exception&) {
            // No zone yet: nothing to expire.
        }
        what = "the zone's change history expires";
    } else if (within(faults.foreign)) {
        // plantRecord logs its own step and counts in report_.planted, so this returns before the
        // shared lines at the end. It returns true even when nothing could be planted: the draw is
        // spent either way.
        plantRecord();
        return true;
    } else if (within(faults.zoneGone)) {
        if (chance(50)) {
            store.userDeletesZone(simZone);
            what = "the user deletes the zone";
        } else {
            store.resetEncryptedData();
            what = "the account's encrypted data is reset";
        }
        // The planted records went with the zone, and left in the map each would be reported as
        // gone by cloudProblems. The ids in plantedIds_ stay.
        plantedRecords_.clear();
        ++report_.zonesGone;
    } else {
        return false;
    }
    // Reached by each fault except a planting. An expiry that found no zone is counted and logged
    // here as well, since its exception was swallowed above.
    ++report_.storeFaults;
    step(what);
    return true;
}

// Needs openCloudPath to have run for this Mac, since the pointer is followed unchecked. Although
// the method is const, the store it returns can be changed.
EmulatedCloudStore& SimWorld::storeOf(int machine) const {
    return *machines_.at(static_cast<std::size_t>(machine)).store;
}

void SimWorld::plantRecord() {
    // Only once every Mac joined the one path: a record that cannot be read holds a first
    // join back, and must.
    if (!allJoined()) return;
    // Collects the distinct path ids of the syncing Macs. Two Macs on one path give a set of one
    // and planting goes on; two ids, or one id beside a Mac without any, give two and stop it. So
    // does an empty set, when no Mac is syncing.
    std::set<std::optional<std::string>> paths;
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        if (!syncing(i)) continue;
        AppDatabase& app = *machines_[i].app;
        paths.insert(app.read([&] { return PathState::readPathId(app.writer()); }));
    }
    if (paths.size() != 1) return;
    const std::string& key = foreignKeys[below(foreignKeys.size())];
    const std::string writer = key;
    CloudRecord record;
    std::string what;
    // The result is followed unchecked, so the foreign keys must be ones that batchRecord accepts
    // together with the name Batch::name builds.
    const auto batchName = [&](std::int64_t first, std::int64_t last) {
        return *CloudNames::batchRecord(key, Batch::name(first, last, writer));
    };
    // The shapes that carry numbers use separate ranges (1-3, 4-6, 7-9, 10-12, 13-15), so
    // different shapes under one foreign key do not meet in one record name or claim one another's
    // batch. The same shape drawn again for the same key gives the same name.
    switch (below(7)) {
        case 0:
            // The count of plantings so far makes the name unique: it rises after each success, so
            // a later record of this shape takes another number.
            record = {"notes-" + std::to_string(report_.planted),
                      "Note",
                      {{"text", CloudValue::ofString("hello")}},
                      {},
                      std::nullopt};
            what = "a record of a foreign type";
            break;
        case 1:
            record = {"not-a-batch-" + std::to_string(report_.planted),
                      std::string(CloudNames::batchType),
                      {{"format", CloudValue::ofInt(1)}},
                      {},
                      std::nullopt};
            what = "a batch record of a foreign name";
            break;
        case 2:
            // The numbers agree with the record's name; what differs from the other batch shapes
            // is that the payload sits among the plain fields, and that the encrypted ones are
            // empty.
            record = {batchName(1, 3),
                      std::string(CloudNames::batchType),
                      {{"format", CloudValue::ofInt(1)},
                       {"first", CloudValue::ofInt(1)},
                       {"last", CloudValue::ofInt(3)},
                       {"payload", CloudValue::ofBytes("{\"wires\":[]}")}},
                      {},
                      std::nullopt};
            what = "a batch record with a plain payload";
            break;
        case 3:
            // The parts disagree on purpose: the encrypted machine field names the foreign key
            // while the payload names mac0's, and the wires are a bare number.
            record = {batchName(4, 6),
                      std::string(CloudNames::batchType),
                      {{"format", CloudValue::ofInt(1)},
                       {"first", CloudValue::ofInt(4)},
                       {"last", CloudValue::ofInt(6)}},
                      {{"machine", CloudValue::ofString(key)},
                       {"writer", CloudValue::ofString(writer)},
                       {"payload", CloudValue::ofBytes("{\"machine\":\"" + machines_[0].key +
                                                       "\",\"wires\":[7]}")}},
                      std::nullopt};
            what = "a batch record of wrong wires";
            break;
        case 4:
            // Names batch 7-9, which no shape here plants. cloudProblems passes over claims under
            // foreign keys, so this one is not reported as a claim without its batch.
            record = {CloudNames::claimRecord(key, 7),
                      std::string(CloudNames::claimType),
                      {{"format", CloudValue::ofInt(1)},
                       {"length", CloudValue::ofInt(120)},
                       {"batch", CloudValue::ofString(Batch::name(7, 9, writer))}},
                      {},
                      std::nullopt};
            what = "a claim without its batch";
            break;
        case 5:
            record = {CloudNames::claimRecord(key, 10),
                      std::string(CloudNames::claimType),
                      {{"format", CloudValue::ofInt(1)},
                       {"length", CloudValue::ofInt(-5)},
                       {"batch", CloudValue::ofString(Batch::name(10, 12, writer))}},
                      {},
                      std::nullopt};
            what = "a claim of negative length";
            break;
        default:
            // The range and the encrypted fields are in order, leaving the size as the point: the
            // payload is 1000 bytes over Batch::maxBytes.
            record = {batchName(13, 15),
                      std::string(CloudNames::batchType),
                      {{"format", CloudValue::ofInt(1)},
                       {"first", CloudValue::ofInt(13)},
                       {"last", CloudValue::ofInt(15)}},
                      {{"machine", CloudValue::ofString(key)},
                       {"writer", CloudValue::ofString(writer)},
                       {"payload", CloudValue::ofBytes(std::string(Batch::maxBytes + 1000, 'x'))}},
                      std::nullopt};
            what = "an oversized batch record";
            break;
    }
    try {
        // The Macs' own account, whichever one mac0 happens to be signed into just now.
        EmulatedCloudStore planter(backing_, [this] { return machineNow(machines_[0]); });
        planter.plant(record, simZone);
    } catch (const std::exception&) {
        // No zone yet, or none any more.
        step("nothing planted: the zone is not there");
        return;
    }
    // Past the try block the record is in the zone, so a failed planting adds nothing to the
    // count, the ids or the records checked at the end.
    ++report_.planted;
    // A record of a foreign type or name is skipped under its name alone.
    plantedIds_.insert(key);
    plantedIds_.insert(record.name);
    // A repeated shape and key reuse a name, so the newest copy must replace the older one here as
    // the version to compare with.
    plantedRecords_.insert_or_assign(record.name, record);
    step("planted " + what + ": " + record.name);
}

// Answers whether some batch in the zone could carry this action, and leans towards true where it
// cannot tell: for other transports, and for a batch whose writer is unknown here. False means
// that the zone could not be read, or that its batches all belong to known writers and none under
// this key covers the number.
bool SimWorld::pathMayHold(const std::string& key, std::int64_t seq) {
    if (options_.transport != SimTransport::cloud) return true;
    EmulatedCloudStore reader(backing_, [this] { return now_; });
    std::vector<CloudRecord> records;
    try {
        records = simZoneRecords(reader);
    } catch (const std::exception&) {
        // Deleted or reset, the zone holds nothing any Mac can read.
        return false;
    }
    // The foreign keys go in as written while the Macs' keys pass through canonicalKey, so the
    // constants must already have the form that CloudNames::parse gives back.
    std::set<std::string> writers(foreignKeys.begin(), foreignKeys.end());
    for (const Machine& machine : machines_) {
        writers.insert(canonicalKey(machine.key));
        // Batches written under a key the Mac has since given up may still be in the zone. Without
        // the old keys they would count as an unknown writer's, and the answer would be true for
        // any number.
        for (const std::string& earlier : machine.oldKeys) {
            writers.insert(canonicalKey(earlier));
        }
    }
    const std::string wanted = canonicalKey(key);
    for (const CloudRecord& record : records) {
        const auto parsed = CloudNames::parse(record.name, record.type);
        // Claims and names that do not parse are passed over: only a batch record counts as
        // holding an action.
        if (!parsed || !std::holds_alternative<CloudNames::BatchRecord>(*parsed)) continue;
        const auto& batch = std::get<CloudNames::BatchRecord>(*parsed);
        if (!writers.contains(batch.key)) return true;
        // Both ends belong to the batch: one of 4-6 holds 4 and 6, but not 7.
        if (batch.key == wanted && batch.first <= seq && seq <= batch.last) return true;
    }
    return false;
}

// Undoes what cloudFault set on this one Mac's store. Changes to the zone itself, such as a
// deletion, an expired history or a planted record, stay.
void SimWorld::clearCloudFaults(int index) {
    EmulatedCloudStore& store = *machines_.at(static_cast<std::size_t>(index)).store;
    store.faults() = EmulatedCloudStore::Faults{};
    store.signIn(std::string(EmulatedCloudStore::defaultAccount));
    store.setNotReady(false);
}

// Plays the user's part after a pass: reads the error the Mac recorded and acts on it, by leaving
// and syncing again or by moving records aside. True means that something was done, false that
// there was nothing to do or that it did not work.
bool SimWorld::afterCloudPass(int index) {
    // Comes before the rest because the account comparison below needs the store back on the
    // default account, and because a killed Mac's store is to be cleared too.
    clearCloudFaults(index);
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    if (machine.killed) return false;
    const PathState state =
        machine.app->read([&] { return PathState::read(machine.app->writer()); });
    // Another path where this Mac joined one is what the zone holds once another Mac left
    // and joined again before this one passed.
    const bool stopped = state.lastError == CloudPath::deletedSentence ||
                         state.lastError == CloudPath::keysResetSentence ||
                         state.lastError == CloudPath::otherPathSentence;
    // A Mac that joined while switched to another account is held to that account, and the
    // user, back on their own, never signs into the other one again: they take the
    // sentence's other way. One that joined with their own account is back on it already.
    const auto probe = CloudPath::parseProbe(state.probed);
    // Without a readable probe there is no account to compare, and the Mac does not leave. A probe
    // naming the other user differs from the default account and leads to leaving; one naming the
    // default account falls through, and the recorded error then makes moveAsideWhatHoldsTheJoin
    // return false.
    const bool joinedElsewhere = state.lastError == CloudPath::accountChangedSentence && probe &&
                                 probe->account != machine.store->account();
    if (!stopped && !joinedElsewhere) return moveAsideWhatHoldsTheJoin(index);
    // As the sentence tells the user: leave, and turn sync on again.
    PathSync::leave(*machine.app);
    // Follows the leave so that the next pass starts on a new CloudPath, with nothing the old
    // object held in memory.
    openCloudPath(index);
    ++report_.leaves;
    step("mac" + std::to_string(index) + " leaves the zone, and syncs again");
    return true;
}

bool SimWorld::moveAsideWhatHoldsTheJoin(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    Database& db = machine.app->writer();
    // Both values come from one read, so the joined flag and the skipped list describe the same
    // moment.
    const auto [joined, state] =
        machine.app->read([&] { return std::pair(PathState::joined(db), PathState::read(db)); });
    // "Waiting to join: a record in iCloud cannot be read; move it aside, or forget its Mac
    // if it is gone." The status lists each such record by its id; after a pass that failed
    // the list is the one an earlier pass left, so the user waits for one that gets through.
    if (joined || state.lastError || !Skipped::anyStopsAJoin(state.skipped)) return false;
    const std::string name = "mac" + std::to_string(index);
    bool moved = false;
    // Walks the list as it was read above, so the moves cannot disturb the loop. A record that
    // fails to move is logged and the rest are still tried: with two that stop the join and one
    // failure, joinsCleared rises by one and the result is true.
    for (const Skipped& item : state.skipped) {
        if (!item.stopsAJoin()) continue;
        const std::string id = item.id();
        try {
            MoveAside::perform(*machine.app, pathOf(machine), id);
        } catch (const std::exception& error) {
            step(name + "'s user cannot move " + id + " aside: " + error.what());
            continue;
        }
        // Gone by the user's hand: no longer a record that must stand as planted.
        if (const auto record = CloudNames::recordForId(id)) plantedRecords_.erase(*record);
        moved = true;
        ++report_.joinsCleared;
        step(name + "'s user moves " + id + " aside, which held its first join back");
    }
    return moved;
}

// Returns one sentence for each mismatch, and an empty list when the zone, the Macs' indexes and
// the planted records agree. Macs that are not syncing are left out of the index comparison.
std::vector<std::string> SimWorld::cloudProblems() {
    std::vector<std::string> problems;
    EmulatedCloudStore reader(backing_, [this] { return now_; });
    std::vector<CloudRecord> records;
    try {
        records = simZoneRecords(reader);
    } catch (const std::exception& error) {
        problems.push_back(std::string("the zone does not read: ") + error.what());
        // Each later check rests on these records, so an unreadable zone is reported once and ends
        // the checks.
        return problems;
    }
    std::map<std::string, const CloudRecord*> byName;
    // The map points into records, which must therefore not grow or be moved from for the rest of
    // the method.
    for (const CloudRecord& record : records) byName[record.name] = &record;

    // What a new path lists from the zone, against each Mac's stored index.
    CloudPath fresh(
        std::make_shared<EmulatedCloudStore>(backing_, [this] { return now_; }), simZone,
        "development", ICloudAvailability::Answer{true, std::nullopt}, [this] { return now_; },
        "UTC");
    std::map<std::string, PathIndexRow> listed;
    try {
        fresh.refresh(std::nullopt);
        listed = fresh.withState([](const CloudPath::State& s) { return s.index; });
    } catch (const std::exception& error) {
        // The checks go on with an empty listing, so after this problem each row in a syncing
        // Mac's index is reported as well.
        problems.push_back(std::string("a new path cannot list the zone: ") + error.what());
    }
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        if (!syncing(i)) continue;
        const std::string name = "mac" + std::to_string(i);
        AppDatabase& app = *machines_[i].app;
        const std::vector<PathIndexRow> kept =
            app.read([&] { return PathSync::readPathIndex(app.writer()); });
        // Remembers the names the Mac holds so that the second loop can look the other way. If the
        // Mac holds A and B and the zone lists B and C, the first loop reports A and the second C.
        std::set<std::string> seen;
        for (const PathIndexRow& row : kept) {
            seen.insert(row.name);
            const auto found = listed.find(row.name);
            if (found == listed.end()) {
                problems.push_back(name + "'s index holds " + row.name + ", the zone does not");
            } else if (found->second.type != row.type || found->second.modified != row.modified) {
                problems.push_back(name + "'s index row of " + row.name +
                                   " is not what a relist gives");
            }
        }
        for (const auto& [record, row] : listed) {
            if (!seen.contains(record)) {
                problems.push_back(name + "'s index lacks " + record);
            }
        }
    }

    // Every claim of a Mac with its batch, of its payload's length.
    std::set<std::string> foreign(foreignKeys.begin(), foreignKeys.end());
    for (const CloudRecord& record : records) {
        if (record.type != CloudNames::claimType) continue;
        const auto parsed = CloudNames::parse(record.name, record.type);
        if (!parsed) continue;
        // Relies on parse giving a ClaimRecord for the claim type; another alternative would make
        // std::get throw out of the whole check.
        const auto& claim = std::get<CloudNames::ClaimRecord>(*parsed);
        // The planted claims are broken by design, without a batch or with a negative length, and
        // are held only to standing unchanged.
        if (foreign.contains(claim.key)) continue;
        const auto field = record.fields.find("batch");
        const auto batchFile = field == record.fields.end() ? std::nullopt : field->second.string();
        const auto batch =
            batchFile ? CloudNames::batchRecord(claim.key, *batchFile) : std::nullopt;
        // A missing batch field, one that is not a string, a name batchRecord refuses and a batch
        // not in the zone all end at byName.end(), and so give the same problem. The name is built
        // with the claim's own key, so another Mac's batch of the same range does not satisfy it.
        const auto there = batch ? byName.find(*batch) : byName.end();
        if (there == byName.end()) {
            problems.push_back("claim " + record.name + " without its batch");
            continue;
        }
        const auto payload = there->second->encrypted.find("payload");
        const auto length = record.fields.find("length");
        // Only an encrypted payload counts; a batch without one gives no bytes and is reported. So
        // is a claim of length 120 over a payload of 118 bytes.
        const std::optional<std::string> bytes =
            payload == there->second->encrypted.end() ? std::nullopt : payload->second.bytes();
        if (!bytes || length == record.fields.end() ||
            length->second.intValue() != static_cast<std::int64_t>(bytes->size())) {
            problems.push_back("claim " + record.name + "'s length is not its batch's size");
        }
    }

    // The planted records stand as they were planted.
    for (const auto& [name, planted] : plantedRecords_) {
        // Plain fields are filtered on both sides, or a field planted in plain under an
        // encrypted-only key would look changed merely because the store does not answer it. The
        // encrypted fields are compared whole.
        const auto found = byName.find(name);
        if (found == byName.end()) {
            problems.push_back("planted " + name + " is gone");
        } else if (found->second->type != planted.type ||
                   simAnsweredFields(found->second->fields) != simAnsweredFields(planted.fields) ||
                   found->second->encrypted != planted.encrypted) {
            problems.push_back("planted " + name + " changed");
        }
    }
    return problems;
}

}  // namespace quib::testing
