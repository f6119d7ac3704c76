#include "sync/RejoinPlan.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "actionlog/ActionKind.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleCausality.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/LoggedTable.hpp"
#include "database/MachineChain.hpp"
#include "support/NumberText.hpp"
#include "sync/ActionSyncClimb.hpp"
#include "sync/CompactionSnapshot.hpp"
#include "sync/RejoinIssuer.hpp"
#include "sync/RejoinPlanSteps.hpp"
#include "sync/RejoinRecords.hpp"
#include "sync/RejoinRows.hpp"
#include "sync/RejoinStated.hpp"

namespace quib::Rejoin {

using ActionSync::Record;

namespace planning {

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

std::int64_t entryOr0(const Seqs& map, const std::string& key) {
    auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

bool isBaselineKind(const std::string& kind) {
    auto endsWith = [&](std::string_view tail) {
        return kind.size() >= tail.size() &&
               kind.compare(kind.size() - tail.size(), tail.size(), tail) == 0;
    };
    return kind == "snapshot.head" || endsWith(".baseline") || endsWith(".snapshot");
}

std::vector<LoggedAction> copies(const Selection& selection) {
    std::vector<LoggedAction> out;
    out.reserve(selection.size());
    for (const LoggedAction* action : selection) out.push_back(*action);
    return out;
}

std::vector<LoggedAction> joined(std::initializer_list<const std::vector<LoggedAction>*> parts) {
    std::vector<LoggedAction> out;
    std::size_t size = 0;
    for (const auto* part : parts) size += part->size();
    out.reserve(size);
    for (const auto* part : parts) out.insert(out.end(), part->begin(), part->end());
    return out;
}

Settle::Fields fieldsOf(const LoggedAction& action) {
    return Settle::fieldTexts(action.fields).value_or(Settle::Fields{});
}

std::string upperRecordId(const Record& record) {
    return record.id.text();
}

// The origin a back wire of a time entry credits: who inserted it, else the device key its
// row names.
std::optional<std::string> backOrigin(const Record& record, const FieldTexts& fields,
                                      const std::map<Record, std::string>& origins) {
    if (record.table != LoggedTable::timeEntry) return std::nullopt;
    if (auto found = origins.find(record); found != origins.end()) return found->second;
    auto key = fields.find("deviceKey");
    if (key == fields.end()) return std::nullopt;
    auto text = Settle::unquoted(key->second);
    if (!text) return std::nullopt;
    auto id = Uuid::parse(*text);
    if (!id) return std::nullopt;
    return id->text();
}

bool listed(const std::vector<CameBack>& list, const Record& record) {
    return std::any_of(list.begin(), list.end(),
                       [&](const CameBack& entry) { return entry.names(record); });
}

std::string newMachineName(const Read& read) {
    for (auto key = read.chain.keys.rbegin(); key != read.chain.keys.rend(); ++key) {
        auto name = deviceName(*key, read);
        if (name && !name->empty()) return *name;
    }
    std::string computer = MachineIdentity::computerName();
    if (!computer.empty()) {
        try {
            return MachineService::normalizedName(computer);
        } catch (const std::exception&) {
        }
    }
    return "This machine";
}

// Everything the steps share while one plan is worked out.
struct Work {
    const Read& read;
    Instant now;
    Plan plan;

    std::vector<std::string> chainKeys;  // keys, then stated
    std::set<std::string> chainKeySet;   // canonical
    std::set<std::string> ownKeySet;     // canonical keys alone
    std::optional<Compaction::Head> head;
    bool othersGiven = false;
    bool keepHeld = false;
    Seqs othersReach;
    // The behind keys whose reach on the others a forget of them cuts (see forgetBounds).
    std::set<std::string> forgetCut;
    std::set<std::string> workLabels;
    std::set<std::string> statedPast;
    std::map<std::string, Settle::Fields> sawOf;
    // Positions in plan.work of the path's versions that come again (see unmetTail): the
    // log has no clock or saw of them, and may hold other actions under their numbers.
    std::set<std::size_t> fromTail;
    std::vector<LoggedAction> heldActions;
    std::vector<LoggedAction> others;
    std::vector<LoggedAction> keptActions;
    std::vector<LoggedAction> writeBackActions;
    Rows afterRows;
    Rows baseRows;
    std::optional<Settle::Causality> settled;
    ActionSync::SeenMap groupSeen;
    std::map<Record, std::set<std::string>> touched;
    Stated stated;
    Rows heldRows;
    std::vector<Change> heldChanges;
    std::vector<Record> heldBack;
    std::map<Record, std::vector<Record>> splits;
    std::set<Record> splitPieces;
    Decided decided;
    std::optional<std::set<std::string>> standing;
    Issuer issuer;
    Issued issued;
    std::map<Uuid, std::pair<const LoggedAction*, bool>> deviceKeyLast;
    std::set<Uuid> staying;
    std::map<Record, std::string> entryOrigins;
    std::vector<CameBack> cameBackList;

    Work(const Read& r, Instant at) : read(r), now(at) {}

    std::int64_t cover(const std::string& key) const { return head ? covered(*head, key) : 0; }

    std::optional<ActionSync::SeenMap> settledClock(const LoggedAction& action) const {
        return settled->clock(action.id());
    }

    // The clock a work action goes out again with, before the counts cap it. A version from
    // the path brings its own: what it had seen, and its key's numbers before it, which the
    // others keep up to where the key is forgotten.
    ActionSync::SeenMap workClock(std::size_t index) const {
        const LoggedAction& action = plan.work[index];
        if (!fromTail.contains(index)) {
            return settledClock(action).value_or(ActionSync::SeenMap{});
        }
        ActionSync::SeenMap clock = ActionSync::seen(action.seen).value_or(ActionSync::SeenMap{});
        const std::string key = canonicalMachineKey(action.machine);
        std::int64_t& before = clock[key];
        before = std::max(before, std::min(action.seq - 1, forgetSeq(key)));
        return clock;
    }

    // The caps for a work action's clock: the counts, and for a version from the path its
    // key where the others keep it.
    Seqs workCaps(std::size_t index) const {
        if (!fromTail.contains(index)) return plan.counts;
        Seqs caps = plan.counts;
        const std::string key = canonicalMachineKey(plan.work[index].machine);
        std::int64_t& cap = caps[key];
        cap = std::max(cap, forgetSeq(key));
        return caps;
    }

    void issue(Issuer::Action action) { issuer.issue(std::move(action)); }

    FieldTexts moved(FieldTexts fields, const std::optional<Uuid>& entry) const {
        return movedDeviceKey(std::move(fields), entry, staying, read.chain.keys, read.chain.stated,
                              plan.newKey);
    }

    void modes() {
        const bool chain = read.chainMode.has_value();
        if (read.taken) {
            head = read.taken->head;
        } else if (!chain) {
            head = read.held;
        }
        othersGiven = read.taken.has_value() || chain;
        keepHeld = (read.taken && read.taken->judgement == Compaction::Judgement::rivals) || chain;
        chainKeys = read.chain.keys;
        chainKeys.insert(chainKeys.end(), read.chain.stated.begin(), read.chain.stated.end());
        for (const auto& key : chainKeys) chainKeySet.insert(canonicalMachineKey(key));
        for (const auto& key : read.chain.keys) ownKeySet.insert(canonicalMachineKey(key));
    }

    const Device* device(const std::string& key) const {
        auto found = read.devices.find(canonicalMachineKey(key));
        return found == read.devices.end() ? nullptr : &found->second;
    }

    // In chain mode without a snapshot on the path, how far the path holds the key inside
    // the time this Mac folded: its own copies left the log with the fold, and the others
    // keep the path's.
    std::int64_t foldedReach(const std::string& key) const {
        if (!read.chainMode || head) return 0;
        const std::string k = canonicalMachineKey(key);
        std::int64_t reach = 0;
        for (const LoggedAction& action : read.chainMode->window) {
            if (canonicalMachineKey(action.machine) == k) reach = std::max(reach, action.seq);
        }
        return reach;
    }

    void counts() {
        for (const std::string& key : std::set<std::string>(chainKeys.begin(), chainKeys.end())) {
            std::int64_t cov = std::max(cover(key), foldedReach(key));
            const Device* dev = device(key);
            std::optional<std::int64_t> forgottenSeq =
                dev ? dev->forgottenSeq : std::optional<std::int64_t>{};
            if (othersGiven) {
                plan.counts[key] = cov;
                auto own = read.chain.ownTo.find(key);
                if (own != read.chain.ownTo.end() && cov >= own->second && forgottenSeq) {
                    plan.counts[key] = std::max(cov, *forgottenSeq);
                }
            } else {
                std::int64_t d = forgottenSeq ? *forgottenSeq : entryOr0(read.last, key);
                plan.counts[key] = std::max(d, cov);
            }
        }
        if (read.endsCount) {
            const std::string& k = read.chain.keys.back();
            plan.counts[k] = std::max(cover(k), *read.endsCount);
        }
    }

    // The first of the key's numbers from above what the snapshot the others took covers up
    // to `upTo` that it overtook: written before its cut and left out of it. Every other Mac
    // refused those, so none of them holds the key's numbers from there, whatever the path
    // holds past them.
    std::optional<std::int64_t> firstOvertaken(const std::string& key, std::int64_t cov,
                                               std::int64_t upTo) const {
        if (!read.taken || read.chainMode) return std::nullopt;
        std::optional<std::int64_t> first;
        for (const LoggedAction& action : read.log) {
            if (action.seq <= cov || action.seq > upTo || (first && action.seq >= *first)) {
                continue;
            }
            if (action.atWall >= read.taken->head.cut) continue;
            if (canonicalMachineKey(action.machine) == key) first = action.seq;
        }
        return first;
    }

    void behindReach() {
        for (const auto& [stored, behind] : read.behind) {
            std::string k = canonicalMachineKey(stored);
            if (!chainKeySet.contains(k)) continue;
            std::int64_t cov = cover(k);
            std::int64_t r = behind.from > 1 ? behind.from - 1 : 0;
            // Below where the log parts from the path, the others hold the key only up to what
            // the snapshot they took overtook of it: the log's copies from there are the last
            // ones, and they come again under the new key with the rest of its work.
            if (const std::optional<std::int64_t> overtaken = firstOvertaken(k, cov, r)) {
                r = *overtaken - 1;
            }
            if (auto lost = read.lostReach.find(k); lost != read.lostReach.end()) {
                std::int64_t l = std::max(lost->second, cov);
                othersReach[k] = l;
                r = std::min(r, l);
            } else if (auto held = read.pathReach.find(k);
                       held != read.pathReach.end() &&
                       (held->second >= behind.from || read.pathUnmet.contains(k))) {
                // The path holds its own versions of the key from where the log parts from
                // it: every Mac takes those in place of the versions it had there, and the
                // numbers above them with them. Past the path's reach no Mac keeps the key,
                // so the forget names that reach: at the open end, a clock that named such
                // numbers before they left would wait for them for good. The reach stops
                // below a version no Mac can apply even when that is the parting's first.
                othersReach[k] = std::max({held->second, r, cov});
            }
            plan.deleteFrom[k] = r;
            plan.counts[k] = std::min(std::max(r, cov), std::max(entryOr0(read.last, k), cov));
        }
    }

    // The smallest seq a forget of a chain key names, in force here or held back, of the
    // same forgets the rejoin's own forget of that key takes the smaller of.
    std::optional<std::int64_t> forgetInForce(const std::string& key) const {
        std::optional<std::int64_t> seq;
        if (const Device* dev = device(key); dev && dev->forgottenSeq) seq = *dev->forgottenSeq;
        if (auto held = read.heldForgets.find(canonicalMachineKey(key));
            held != read.heldForgets.end()) {
            seq = seq ? std::min(*seq, held->second) : held->second;
        }
        return seq;
    }

    // Every Mac has dropped a key's actions past another Mac's forget of it, and the forget
    // this rejoin writes names that seq too, so neither a count nor the point where the path
    // parts from the log may reach past it: this log may hold the last copy of those
    // actions, and past the bound the rejoin takes them out of the log and out of the rows
    // it replays. They come again under the new key instead. Nor do the others keep the
    // path's versions past it, so what the path holds there comes again as well (see
    // unmetTail). What a snapshot covers is held all the same.
    void forgetBounds() {
        for (const auto& [key, count] : plan.counts) {
            const std::optional<std::int64_t> forget = forgetInForce(key);
            if (!forget) continue;
            const std::int64_t bound = std::max({*forget, cover(key), foldedReach(key)});
            if (count > bound) plan.counts[key] = bound;
            const std::string k = canonicalMachineKey(key);
            for (const std::string& spelling : {key, k}) {
                auto from = plan.deleteFrom.find(spelling);
                if (from == plan.deleteFrom.end()) continue;
                if (from->second > bound) from->second = bound;
                auto reach = othersReach.try_emplace(k, largest).first;
                if (reach->second > bound) {
                    reach->second = bound;
                    forgetCut.insert(k);
                }
            }
        }
    }

    // The path's versions of a behind key from the first that no Mac can apply on (see
    // Read::pathUnmet), or past another Mac's forget of the key (see forgetBounds). The key
    // is forgotten below them, so the others drop them; the log does not hold them, being
    // put back to a copy from before, so they would be lost with the user's work in them.
    // They come again under the new key instead.
    std::vector<LoggedAction> unmetTail() const {
        std::vector<LoggedAction> tail;
        if (read.chainMode) return tail;
        for (const LoggedAction& action : read.ownTail) {
            const std::string k = canonicalMachineKey(action.machine);
            if ((read.pathUnmet.contains(k) || forgetCut.contains(k)) && pastOwnForget(action)) {
                tail.push_back(action);
            }
        }
        return tail;
    }

    void selections() {
        Selection work = pastBound(read.log, ownKeySet, plan.deleteFrom, plan.counts, read.chain);
        const std::vector<LoggedAction> tail = unmetTail();
        plan.work.reserve(work.size() + tail.size());
        auto next = tail.begin();
        auto takeTailBefore = [&](const LoggedAction* action) {
            for (; next != tail.end() && (!action || logOrder(*next, *action)); ++next) {
                fromTail.insert(plan.work.size());
                plan.work.push_back(*next);
            }
        };
        for (const LoggedAction* action : work) {
            takeTailBefore(action);
            plan.work.push_back(*action);
            workLabels.insert(action->id());
        }
        takeTailBefore(nullptr);
        for (const LoggedAction* action :
             statedPastBound(read.log, read.chain.stated, plan.deleteFrom, plan.counts)) {
            statedPast.insert(action->id());
        }
        if (!workLabels.empty()) sawOf = Settle::rejoinSeen(read.log, read.schema, workLabels);
        std::optional<std::string> heldKey;
        if (read.held) heldKey = read.held->key;
        heldActions = copies(underKey(read.log, heldKey));
        if (read.taken) {
            others.reserve(read.taken->wires.size());
            for (const auto& wire : read.taken->wires) others.push_back(wire.loggedAction());
        } else if (!read.chainMode) {
            others = heldActions;
        }
        if (read.taken) {
            for (const LoggedAction& action : others) {
                if (action.op != "insert") continue;
                std::optional<std::int64_t> seq = forgetsOther(action);
                if (seq) plan.forgotten[action.target.text()] = *seq;
            }
        }
        // A forget of another Mac among this Mac's own work the path holds and this copy lacks
        // (it was put back to one older than the forget) reached every other Mac from the
        // path as it stands there: they dropped that Mac's actions past its seq, so they
        // leave this log too, however far the forget is sent again.
        for (const LoggedAction& action : tail) {
            if (std::optional<std::int64_t> seq = forgetsOther(action)) {
                auto [entry, made] = plan.forgotten.try_emplace(action.target.text(), *seq);
                if (!made) entry->second = std::min(entry->second, *seq);
            }
        }
        const std::vector<LoggedAction>& back =
            read.chainMode ? read.chainMode->writeBack : read.ownTail;
        for (const LoggedAction& action : back) {
            if (!withinForgotten(action, plan.forgotten)) continue;
            if (!read.chainMode && pastOwnForget(action)) continue;
            if (pastKnownForget(action)) continue;
            writeBackActions.push_back(action);
        }
        // A forget that comes back with this Mac's own work (its copy was put back to one
        // older than the forget, so the forgotten Mac's later actions came in as anyone's)
        // takes that Mac's actions past its seq out of the log, as receiving it would have:
        // the other Macs dropped them, and a copy kept here would replay to other rows.
        Seqs backForgets;
        for (const LoggedAction& action : writeBackActions) {
            if (std::optional<std::int64_t> seq = forgetsOther(action)) {
                backForgets[action.target.text()] = *seq;
            }
        }
        for (const auto& [target, seq] : backForgets) plan.forgotten.emplace(target, seq);
        std::erase_if(writeBackActions, [&](const LoggedAction& action) {
            return !withinForgotten(action, plan.forgotten);
        });
        std::int64_t cut = head ? head->cut : std::numeric_limits<std::int64_t>::min();
        for (const LoggedAction& action : read.log) {
            if (isKept(action, cut, workLabels, statedPast, plan.forgotten)) {
                keptActions.push_back(action);
            }
        }
    }

    // The seq this Mac's forget of another Mac names when the rejoin sends it again. Written
    // on a copy put back to one older than the Mac's own work the path still holds, it may
    // name less of that Mac than this work was built on: a project made in the forgotten
    // Mac's tail would leave the logs, and the Mac's entries on it with it on every Mac,
    // their inserts still logged. So where the Mac's own work that stays names a record
    // nothing here makes, the forget names at least what that work had seen of the other
    // Mac, though no more than another forget of it here names.
    std::int64_t forgetReach(const LoggedAction& forget, std::int64_t seq) const {
        const std::string target = forget.target.text();
        std::set<Record> deleted;
        for (const auto* list : {&others, &keptActions, &writeBackActions}) {
            for (const LoggedAction& action : *list) {
                if (action.op != "delete") continue;
                if (std::optional<Record> gone = record(action)) deleted.insert(*gone);
            }
        }
        // A record with no row after the rejoin's replay that no action here deletes.
        const auto madeNowhere = [&](const Record& parent) {
            return !afterRows.rows.contains(parent) && !deleted.contains(parent);
        };
        std::int64_t reach = seq;
        for (const auto* list : {&keptActions, &writeBackActions}) {
            for (const LoggedAction& action : *list) {
                if (action.op == "delete") continue;
                if (!ownKeySet.contains(canonicalMachineKey(action.machine))) continue;
                const std::vector<Record> needed =
                    parents(action.table, fieldsOf(action), read.schema.cascade);
                if (std::none_of(needed.begin(), needed.end(), madeNowhere)) continue;
                const std::optional<ActionSync::SeenMap> clock = ActionSync::seen(action.seen);
                if (!clock) continue;
                for (const auto& [key, number] : *clock) {
                    if (canonicalMachineKey(key) == target) reach = std::max(reach, number);
                }
            }
        }
        if (reach == seq) return seq;
        const auto under = [&](std::int64_t other) {
            reach = std::min(reach, std::max(seq, other));
        };
        for (const auto* list : {&others, &keptActions, &writeBackActions}) {
            for (const LoggedAction& action : *list) {
                if (action.id() == forget.id() || action.target.text() != target) continue;
                if (std::optional<std::int64_t> other = forgetsOther(action)) under(*other);
            }
        }
        if (auto held = read.heldForgets.find(target); held != read.heldForgets.end()) {
            under(held->second);
        }
        return reach;
    }

    // The seq a device action forgets a machine outside this Mac's chain at.
    std::optional<std::int64_t> forgetsOther(const LoggedAction& action) const {
        if (action.table != "device" || action.op == "delete") return std::nullopt;
        if (chainKeySet.contains(action.target.text())) return std::nullopt;
        auto fields = fieldsOf(action);
        auto seq = fields.find("forgottenSeq");
        if (seq == fields.end()) return std::nullopt;
        return parseWholeNumber(seq->second);
    }

    void rows() {
        afterRows = Rows::replayed(joined({&others, &writeBackActions, &keptActions}));
        afterRows.tombstones.clear();
        baseRows = Rows::fromActions(others);
        if (read.chainMode) {
            baseRows.rows = Rows::replayed(joined({&others, &read.chainMode->window})).rows;
            for (const LoggedAction& action : read.chainMode->window) {
                if (action.op != "delete") continue;
                if (auto rec = record(action)) baseRows.tombstones.insert(*rec);
            }
            for (auto it = baseRows.tombstones.begin(); it != baseRows.tombstones.end();) {
                it = baseRows.rows.contains(*it) ? baseRows.tombstones.erase(it) : std::next(it);
            }
        }
        settled = Settle::run(read.log);
        if (keepHeld) {
            for (const auto& [key, count] : plan.counts) {
                if (count > 0) groupSeen[key] = count;
            }
        } else if (!plan.work.empty()) {
            groupSeen = cappedClock(workClock(0), workCaps(0));
        } else {
            groupSeen = cappedClock(read.seen, plan.counts);
        }
        for (const LoggedAction& action : keptActions) {
            auto rec = record(action);
            if (!rec) continue;
            for (const auto& [unit, fields] : Settle::changedUnits(action)) {
                touched[*rec].insert(unit);
            }
        }
    }

    Selection workSelection() const {
        Selection out;
        out.reserve(plan.work.size());
        for (const LoggedAction& action : plan.work) out.push_back(&action);
        return out;
    }

    void statedValues() {
        if (othersGiven) {
            gatherStated(stated, workSelection(), touched, baseRows.rows, sawOf,
                         read.schema.cascade);
        }
        if (keepHeld) {
            std::set<std::string> shared;
            if (read.chainMode) {
                shared = read.chainMode->shared;
            } else if (head) {
                auto keys = normalizedKeys(head->covers);
                shared.insert(keys.begin(), keys.end());
            }
            std::vector<std::string> heldKeys;
            if (read.held) heldKeys = normalizedKeys(read.held->covers);
            bool disjoint = std::none_of(heldKeys.begin(), heldKeys.end(),
                                         [&](const std::string& k) { return shared.contains(k); });
            heldRows = Rows::fromActions(heldActions);
            Changes held = changes(heldRows.rows, heldRows.tombstones, baseRows.rows,
                                   baseRows.tombstones, disjoint, read.schema.cascade);
            heldChanges = std::move(held.changes);
            heldBack = std::move(held.held);
            if (!disjoint) splits = entrySplits(heldRows.rows, baseRows.rows, heldChanges);
            for (const auto& [entry, pieces] : splits)
                splitPieces.insert(pieces.begin(), pieces.end());
            for (const Change& change : heldChanges) {
                for (const auto& [field, value] : change.stated) {
                    auto unit = Settle::unit(tableName(change.record.table), field);
                    if (!unit) continue;
                    if (holds(change.record, *unit, touched)) continue;
                    addStated(change.record, *unit, FieldTexts{{field, value}}, stated);
                }
            }
        }
        decisions();
    }

    void decisions() {
        std::vector<std::pair<std::string, const LoggedAction*>> pairs;
        for (const LoggedAction* action : labelled(read.log, statedPast)) {
            pairs.emplace_back(action->id(), action);
        }
        auto statedActions = byLabel(pairs);
        for (const LoggedAction& a : plan.work) {
            if (a.table != "decision" || a.op != "insert") continue;
            auto fields = fieldsOf(a);
            auto chosenText = fields.find("chosen");
            if (chosenText == fields.end()) continue;
            auto ch = Settle::unquoted(chosenText->second);
            if (!ch || decided.contains(*ch)) continue;
            auto chosen = statedActions.find(*ch);
            if (chosen == statedActions.end()) continue;
            auto rec = record(*chosen->second);
            if (!rec || !baseRows.rows.contains(*rec)) continue;
            if (!standing) standing = Settle::settle(read.log, read.schema).standing;
            if (!standing->contains(a.id())) continue;
            Settle::Fields vals = fieldsOf(*chosen->second);
            std::vector<std::string> units;
            for (const auto& [unit, unitFields] : Settle::changedUnits(*chosen->second)) {
                FieldTexts set;
                for (const auto& field : unitFields) {
                    if (auto v = vals.find(field); v != vals.end()) set[field] = v->second;
                }
                setStated(*rec, unit, set, stated);
                units.push_back(unit);
            }
            if (!units.empty()) {
                std::sort(units.begin(), units.end());
                decided[*ch] = {*rec, units};
            }
        }
    }

    void keysAndClock() {
        do {
            plan.newKey = newKey();
            plan.statedKey = newKey();
        } while (plan.newKey == plan.statedKey || chainKeySet.contains(plan.newKey) ||
                 chainKeySet.contains(plan.statedKey));
        issuer.atWall = read.clock.wall;
        issuer.atCount = read.clock.count;
        if (read.taken && std::pair(read.clock.wall, read.clock.count) <
                              std::pair(read.taken->head.cut, std::int64_t{0})) {
            issuer.atWall = read.taken->head.cut;
            issuer.atCount = 0;
        }
    }

    void entries() {
        std::vector<std::pair<const LoggedAction*, bool>> all;
        for (const LoggedAction& v : read.log) all.emplace_back(&v, false);
        for (const LoggedAction& v : writeBackActions) all.emplace_back(&v, true);
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return logOrder(*a.first, *b.first); });
        for (const auto& [v, fromWriteBack] : all) {
            if (v->table != "time_entry" || v->op == "delete") continue;
            auto fields = fieldsOf(*v);
            if (!fields.contains("deviceKey")) continue;
            deviceKeyLast[v->target] = {v, fromWriteBack};
        }
        for (const auto& [entry, last] : deviceKeyLast) {
            const auto& [a, fromWriteBack] = last;
            std::string m = canonicalMachineKey(a->machine);
            if (!chainKeySet.contains(m)) continue;
            if (fromWriteBack) {
                if (plan.deleteFrom.contains(m) && entryOr0(plan.counts, m) < a->seq) {
                    staying.insert(entry);
                }
            } else if (!read.chain.owns(m, a->seq)) {
                staying.insert(entry);
            }
        }
        entryOrigins = Rejoin::entryOrigins(read.log);
    }

    // An own tail action past the seq its behind key is forgotten at. The other Macs drop
    // the key's actions there, and what the log holds of it there comes again under the new
    // key, so a copy written back would be this Mac's alone, and answering for it would have
    // the Mac forgotten below what it owns.
    bool pastOwnForget(const LoggedAction& action) const {
        const std::string k = canonicalMachineKey(action.machine);
        return plan.deleteFrom.contains(k) && action.seq > forgetSeq(k);
    }

    // An action of another machine past where this Mac already holds that machine
    // forgotten. The path keeps such actions when their Mac sent them before it learned of
    // the forget; this Mac's receive refused them and every other Mac dropped them, so a
    // copy written back would be this Mac's alone.
    bool pastKnownForget(const LoggedAction& action) const {
        const std::string k = canonicalMachineKey(action.machine);
        if (chainKeySet.contains(k)) return false;
        const Device* dev = device(k);
        return dev != nullptr && dev->forgottenSeq && action.seq > *dev->forgottenSeq;
    }

    std::int64_t forgetSeq(const std::string& key) const {
        std::string k = canonicalMachineKey(key);
        if (plan.deleteFrom.contains(k) || plan.deleteFrom.contains(key)) {
            auto reach = othersReach.find(k);
            return reach == othersReach.end() ? largest : reach->second;
        }
        return entryOr0(plan.counts, key);
    }

    // The seq the forget of a key of the chain names. Another Mac's forget of that key may
    // already be in force, or held back here: the smaller seq rules either way, and every
    // Mac has dropped that key's later actions under it. Naming it again here keeps that
    // cut should the other forget leave the logs, as it does when its writer's tail is
    // forgotten: the key would count past it again, and a clock that names its dropped
    // actions would be held for good.
    std::int64_t forgetWritten(const std::string& key) const {
        std::int64_t seq = forgetSeq(key);
        if (const Device* dev = device(key); dev && dev->forgottenSeq) {
            seq = std::min(seq, *dev->forgottenSeq);
        }
        if (auto held = read.heldForgets.find(canonicalMachineKey(key));
            held != read.heldForgets.end()) {
            seq = std::min(seq, held->second);
        }
        return seq;
    }

    void machineWires() {
        struct MachineAction {
            Uuid id;
            ActionKind kind;
            FieldTexts fields;
        };
        std::vector<MachineAction> actions;
        for (const std::string& key : chainKeys) {
            auto u = Uuid::parse(key);
            if (!u) continue;
            const Device* dev = device(key);
            actions.push_back({*u, ActionKind::machineAnnounce,
                               deviceFields(*u, dev ? dev->name : std::string(),
                                            dev ? dev->statedBy : std::nullopt,
                                            dev ? dev->createdAt : now, now)});
        }
        Uuid fresh = *Uuid::parse(plan.newKey);
        Uuid statedId = *Uuid::parse(plan.statedKey);
        actions.push_back({fresh, ActionKind::machineAnnounce,
                           deviceFields(fresh, newMachineName(read), std::nullopt, now, now)});
        actions.push_back({statedId, ActionKind::machineAnnounce,
                           deviceFields(statedId, "your other Macs", plan.newKey, now, now)});
        const auto& keys = read.chain.keys;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto u = Uuid::parse(keys[i]);
            if (!u) continue;
            std::string successor = i + 1 < keys.size() ? keys[i + 1] : plan.newKey;
            actions.push_back({*u, ActionKind::machineForget,
                               forgetFields(forgetWritten(keys[i]), successor, now)});
        }
        for (const std::string& key : read.chain.stated) {
            auto u = Uuid::parse(key);
            if (!u) continue;
            actions.push_back({*u, ActionKind::machineForget,
                               forgetFields(forgetWritten(key), std::nullopt, now)});
        }
        actions.push_back(
            {statedId, ActionKind::machineForget,
             forgetFields(static_cast<std::int64_t>(statedCount(stated)), std::nullopt, now)});
        const std::string group = "rejoin:" + plan.newKey + ":machines";
        for (std::size_t n = 0; n < actions.size(); ++n) {
            const MachineAction& m = actions[n];
            issue({.machine = plan.newKey,
                   .kind = std::string(kindText(m.kind)),
                   .group = group,
                   .table = "device",
                   .target = m.id,
                   .op = m.kind == ActionKind::machineAnnounce ? "insert" : "update",
                   .fields = encodeFieldsJSON(m.fields),
                   .background = true,
                   .seen = groupSeen,
                   .groupEnd = n + 1 == actions.size(),
                   .origin = std::nullopt,
                   .saw = std::nullopt});
        }
    }

    void statedWires() {
        for (const Record& r : sortedRecords(stated)) {
            const auto& units = stated.at(r);
            std::size_t n = 0;
            for (const auto& [unit, fields] : units) {
                ++n;
                issue({.machine = plan.statedKey,
                       .kind = kind(r, "update"),
                       .group = "rejoin:" + plan.statedKey + ":" + upperRecordId(r),
                       .table = std::string(tableName(r.table)),
                       .target = r.id,
                       .op = "update",
                       .fields = encodeFieldsJSON(fields),
                       .background = false,
                       .seen = groupSeen,
                       .groupEnd = n == units.size(),
                       .origin = std::nullopt,
                       .saw = std::nullopt});
                issued[r][unit] = {issuer.wires.back().id(), issuer.seqs.at(plan.statedKey)};
            }
        }
    }

    void backWires() {
        std::vector<Record> bringBack;
        if (read.taken) {
            std::set<Record> insSet;
            for (const Change& change : inserts(heldChanges)) insSet.insert(change.record);
            for (const LoggedAction& a : read.log) {
                if (a.op != "insert") continue;
                std::string m = canonicalMachineKey(a.machine);
                if (!ownKeySet.contains(m)) continue;
                if (!read.chain.owns(m, a.seq)) continue;
                if (bound(m, plan.deleteFrom, plan.counts) < a.seq) continue;
                if (covered(read.taken->head, m) < a.seq) continue;
                auto rec = record(a);
                if (!rec || !isUnknown(*rec, baseRows)) continue;
                if (afterRows.rows.contains(*rec) || !read.mine.rows.contains(*rec)) continue;
                if (insSet.contains(*rec)) continue;
                bool missing = ActionSync::climbParents(
                    *rec, [&](const Record& p) { return hasRow(p, baseRows); },
                    [&](const Record& p) { return isTombstone(p, baseRows); }, read.schema.cascade,
                    read.mine);
                if (missing) bringBack.push_back(*rec);
            }
        }
        Rows backRows = neededRows(workSelection(), read.mine.rows, afterRows.rows,
                                   read.schema.cascade, bringBack, read, plan.work, *settled);
        for (const auto& [rec, row] : backRows.rows) backRecords.insert(rec);
        Changes back = changes(backRows.rows, backRows.tombstones, afterRows.rows,
                               afterRows.tombstones, false, read.schema.cascade);
        for (const Change& t : back.changes) {
            if (!splitPieces.contains(t.record)) {
                issue({.machine = plan.newKey,
                       .kind = kind(t.record, t.op),
                       .group = "rejoin:" + plan.newKey + ":back:" + upperRecordId(t.record),
                       .table = std::string(tableName(t.record.table)),
                       .target = t.record.id,
                       .op = t.op,
                       .fields = encodeFieldsJSON(moved(t.fields, t.record.id)),
                       .background = false,
                       .seen = groupSeen,
                       .groupEnd = true,
                       .origin = backOrigin(t.record, t.fields, entryOrigins),
                       .saw = std::string("{}")});
            }
            cameBackList.push_back(cameBack(t.record, t.fields));
        }
    }

    std::set<Record> backRecords;

    static const FieldTexts& rowOr(const RowMap& rows, const Record& record) {
        static const FieldTexts none;
        auto found = rows.find(record);
        return found == rows.end() ? none : found->second;
    }

    void heldWires() {
        if (!keepHeld) return;
        std::vector<std::pair<Record, Change>> pairs;
        for (const Change& change : inserts(heldChanges)) pairs.emplace_back(change.record, change);
        auto heldInserts = byRecord(pairs);
        std::vector<std::string> endFields = Settle::fieldsOfUnit("end", "time_entry");
        endFields.push_back("updatedAt");
        for (const Change& c : heldChanges) {
            if (c.op == "insert" && backRecords.contains(c.record)) continue;
            if (splitPieces.contains(c.record)) continue;
            const std::string group = "rejoin:" + plan.newKey + ":rows:" + upperRecordId(c.record);
            const std::string table(tableName(c.record.table));
            auto pieces = splits.find(c.record);
            if (pieces == splits.end() || pieces->second.empty()) {
                std::optional<std::string> origin;
                if (c.op == "insert" && c.record.table == LoggedTable::timeEntry) {
                    if (auto o = entryOrigins.find(c.record); o != entryOrigins.end()) {
                        origin = o->second;
                    }
                }
                issue({.machine = plan.newKey,
                       .kind = kind(c.record, c.op),
                       .group = group,
                       .table = table,
                       .target = c.record.id,
                       .op = c.op,
                       .fields = encodeFieldsJSON(moved(c.fields, c.record.id)),
                       .background = false,
                       .seen = std::nullopt,
                       .groupEnd = true,
                       .origin = origin,
                       .saw = sawText(c.record, c.op, heldRows.rows, baseRows.rows)});
            } else {
                FieldTexts rest = c.fields;
                for (const auto& field : endFields) rest.erase(field);
                std::string saw = encodeFieldsJSON(rowOr(heldRows.rows, c.record));
                if (!rest.empty()) {
                    issue({.machine = plan.newKey,
                           .kind = kind(c.record, "update"),
                           .group = group,
                           .table = "time_entry",
                           .target = c.record.id,
                           .op = "update",
                           .fields = encodeFieldsJSON(moved(rest, c.record.id)),
                           .background = false,
                           .seen = std::nullopt,
                           .groupEnd = false,
                           .origin = std::nullopt,
                           .saw = saw});
                }
                issue({.machine = plan.newKey,
                       .kind = std::string(kindText(ActionKind::entrySplit)),
                       .group = group,
                       .table = "time_entry",
                       .target = c.record.id,
                       .op = "update",
                       .fields = encodeFieldsJSON(restricted(c.fields, endFields)),
                       .background = false,
                       .seen = std::nullopt,
                       .groupEnd = false,
                       .origin = std::nullopt,
                       .saw = saw});
                const auto& list = pieces->second;
                for (std::size_t n = 0; n < list.size(); ++n) {
                    const Record& p = list[n];
                    auto insert = heldInserts.find(p);
                    FieldTexts fields =
                        insert == heldInserts.end() ? FieldTexts{} : insert->second.fields;
                    std::optional<std::string> origin;
                    if (auto o = entryOrigins.find(p); o != entryOrigins.end()) origin = o->second;
                    issue({.machine = plan.newKey,
                           .kind = std::string(kindText(ActionKind::entrySplit)),
                           .group = group,
                           .table = "time_entry",
                           .target = p.id,
                           .op = "insert",
                           .fields = encodeFieldsJSON(moved(fields, p.id)),
                           .background = false,
                           .seen = std::nullopt,
                           .groupEnd = n + 1 == list.size(),
                           .origin = origin,
                           .saw = encodeFieldsJSON(rowOr(heldRows.rows, p))});
                }
            }
            if (c.reported && !listed(cameBackList, c.record)) {
                cameBackList.push_back(cameBack(c.record, c.fields));
            }
        }
        for (const Record& r : heldBack) {
            auto row = baseRows.rows.find(r);
            if (row != baseRows.rows.end()) cameBackList.push_back(cameBack(r, row->second));
        }
    }

    void reissue() {
        std::vector<const LoggedAction*> toReissue;
        std::vector<std::size_t> indices;
        for (std::size_t index = 0; index < plan.work.size(); ++index) {
            const LoggedAction& p = plan.work[index];
            if (p.table == "device") {
                if (isBaselineKind(p.kind)) {
                    plan.leftOut[p.id()] =
                        "a machine's baseline: the group that names the machines speaks";
                    continue;
                }
                if (p.kind == "machine.announce" && chainKeySet.contains(p.target.text())) {
                    plan.leftOut[p.id()] =
                        "an announce of a key of the chain: the group that names the machines "
                        "speaks";
                    continue;
                }
            }
            toReissue.push_back(&p);
            indices.push_back(index);
        }
        for (std::size_t i = 0; i < toReissue.size(); ++i) {
            const LoggedAction& a = *toReissue[i];
            std::string oldGroup = a.group ? *a.group : a.id();
            Settle::Fields fields0 = fieldsOf(a);
            FieldTexts fields = moved(fields0, std::nullopt);
            const bool pathVersion = fromTail.contains(indices[i]);
            ActionSync::SeenMap seen = cappedClock(workClock(indices[i]), workCaps(indices[i]));
            if (a.table == "decision") {
                auto chosenText = fields.find("chosen");
                std::optional<std::string> ch;
                if (chosenText != fields.end()) ch = Settle::unquoted(chosenText->second);
                if (ch) {
                    if (auto re = plan.reissues.find(*ch); re != plan.reissues.end()) {
                        fields["chosen"] = sqlLiteral(DatabaseValue(re->second));
                    } else {
                        std::optional<std::string> unit;
                        if (auto u = fields.find("unit"); u != fields.end()) {
                            unit = Settle::unquoted(u->second);
                        }
                        if (auto wire = statedWire(*ch, unit, decided, issued)) {
                            fields["chosen"] = sqlLiteral(DatabaseValue(wire->first));
                            std::int64_t& s = seen[plan.statedKey];
                            s = std::max(s, wire->second);
                        }
                    }
                }
            }
            if (std::optional<std::int64_t> forgotten = forgetsOther(a)) {
                const std::int64_t reach = forgetReach(a, *forgotten);
                if (reach != *forgotten) fields["forgottenSeq"] = std::to_string(reach);
            }
            std::string kindOut = a.kind;
            if (isBaselineKind(a.kind)) {
                auto table = loggedTableNamed(a.table);
                kindOut = (table ? std::string(tableNoun(*table)) : a.table) + ".create";
            }
            std::string fieldsText = fields == fields0 ? a.fields : encodeFieldsJSON(fields);
            std::string sawText;
            if (pathVersion) {
                sawText = a.saw.value_or("{}");
            } else {
                auto saw = sawOf.find(a.id());
                sawText = encodeFieldsJSON(saw == sawOf.end() ? FieldTexts{} : saw->second);
            }
            bool groupEnd =
                i + 1 == toReissue.size() || startsNewGroup(*toReissue[i + 1], oldGroup);
            std::optional<std::string> origin;
            if (a.table == "time_entry" && a.op == "insert") {
                origin = canonicalMachineKey(a.origin ? *a.origin : a.machine);
            }
            issue({.machine = plan.newKey,
                   .kind = kindOut,
                   .group = "reissue:" + plan.newKey + ":" + oldGroup,
                   .table = a.table,
                   .target = a.target,
                   .op = a.op,
                   .fields = fieldsText,
                   .background = a.background,
                   .seen = seen,
                   .groupEnd = groupEnd,
                   .origin = origin,
                   .saw = sawText});
            // A log action under the same number is the one this log's decisions name.
            if (pathVersion) {
                plan.reissues.try_emplace(a.id(), issuer.wires.back().id());
            } else {
                plan.reissues[a.id()] = issuer.wires.back().id();
            }
            if (read.taken && a.op == "insert") {
                auto rec = record(a);
                if (rec && isTombstone(*rec, baseRows) && !hasRow(*rec, baseRows) &&
                    !listed(cameBackList, *rec)) {
                    cameBackList.push_back(cameBack(*rec, fields));
                }
            }
        }
    }

    void timers() {
        ActionSync::SeenMap timersSeen;
        if (head) timersSeen = head->covers;
        for (const auto* list : {&keptActions, &writeBackActions}) {
            for (const LoggedAction& u : *list) {
                std::int64_t& s = timersSeen[canonicalMachineKey(u.machine)];
                s = std::max(s, u.seq);
            }
        }
        timersSeen = cappedClock(timersSeen, plan.counts);
        if (std::size_t count = statedCount(stated); count >= 1) {
            timersSeen[plan.statedKey] = static_cast<std::int64_t>(count);
        }
        std::set<Uuid> adopted;
        for (const auto& wire : issuer.wires) {
            if (setsDeviceKey(wire, plan.newKey, "time_entry")) adopted.insert(wire.target);
        }
        std::vector<Record> running;
        for (const Record& r : sortedRecords(read.mine.rows)) {
            if (runsOnChain(r, adopted, staying, read.mine.rows, afterRows.rows, ownKeySet)) {
                running.push_back(r);
            }
        }
        const std::string group = "rejoin:" + plan.newKey + ":timers";
        for (std::size_t i = 0; i < running.size(); ++i) {
            issue({.machine = plan.newKey,
                   .kind = std::string(kindText(ActionKind::entryAdopt)),
                   .group = group,
                   .table = "time_entry",
                   .target = running[i].id,
                   .op = "update",
                   .fields = encodeFieldsJSON(
                       FieldTexts{{"deviceKey", sqlLiteral(DatabaseValue(plan.newKey))}}),
                   .background = true,
                   .seen = timersSeen,
                   .groupEnd = i + 1 == running.size(),
                   .origin = std::nullopt,
                   .saw = std::nullopt});
        }
    }

    // What this Mac answers for of its current key after the rejoin: what stays of it, and
    // then the written-back actions of that key that follow on without a gap. They were
    // this Mac's own before its data was put back, and only the Mac that answers for a key
    // sends it to a path made anew.
    std::int64_t ownedThrough(const std::string& key) const {
        std::int64_t top = entryOr0(plan.counts, key);
        const std::string canonical = canonicalMachineKey(key);
        std::set<std::int64_t> back;
        for (const LoggedAction& action : writeBackActions) {
            if (canonicalMachineKey(action.machine) == canonical) back.insert(action.seq);
        }
        for (auto next = back.upper_bound(top); next != back.end() && *next == top + 1; ++next) {
            ++top;
        }
        return top;
    }

    void finish() {
        std::vector<LoggedAction> issuedActions;
        issuedActions.reserve(issuer.wires.size());
        for (const auto& wire : issuer.wires) issuedActions.push_back(wire.loggedAction());
        plan.replayed = ActionSync::scratchReplay(
            joined({&others, &writeBackActions, &keptActions, &issuedActions}));
        for (const CameBack& entry : cameBackList) {
            if (isPresent(entry, plan.replayed.rows)) plan.cameBack.push_back(entry);
        }
        for (const LoggedAction& action : writeBackActions) {
            plan.writeBack.emplace_back(action);
        }
        if (read.chainMode && !read.taken && read.held) plan.dropping = read.held->key;
        plan.ownTo = ownedThrough(read.chain.keys.back());
        plan.kept.reserve(keptActions.size());
        for (const LoggedAction& action : keptActions) plan.kept.push_back(action.id());
        plan.wires = std::move(issuer.wires);
    }
};

}  // namespace planning

Plan makePlan(const Read& read, Instant now) {
    planning::Work work(read, now);
    work.modes();
    work.counts();
    work.behindReach();
    work.forgetBounds();
    work.selections();
    work.rows();
    work.statedValues();
    work.keysAndClock();
    work.entries();
    work.machineWires();
    work.statedWires();
    work.backWires();
    work.heldWires();
    work.reissue();
    work.timers();
    work.finish();
    return std::move(work.plan);
}

}  // namespace quib::Rejoin
