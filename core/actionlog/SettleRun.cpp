/*
 * Gives a run's items their causal clocks and answers from them what one action had seen of
 * another. Seen texts become per-machine pairs, the pairs become clock rows, and each item is
 * pointed at a row in the run's own clocks or in the given ones. Stamping has to come before
 * hasSeen and whatever rests on it: the value lookups, the anchor and the closing of a question.
 * The record lookups work on item indexes, and several of them pass over items set out and fields
 * dropped. runClocks builds clocks from bare actions, with no Run.
 */
#include "actionlog/SettleRun.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>

#include "actionlog/ActionSync.hpp"
#include "actionlog/ReplayError.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleParts.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/MachineChain.hpp"
#include "support/Json.hpp"

namespace quib::Settle {

namespace {

// Lets the record lookups return a reference even for a record they do not hold.
const std::vector<std::size_t> noItems;

// A seen text that does not read counts as no entries. The actions of one change group
// carry one seen text, and a log names a few machines: both are read once.
class SeenReader {
public:
    // The reference points into the reader and its contents change at the next call with another
    // text, so a caller that needs the pairs longer must copy them.
    const ActionSync::SeenPairs& pairs(const std::optional<std::string>& text) {
        if (!text || text->empty()) return none_;
        if (hasLast_ && *text == lastText_) return lastPairs_;
        lastText_ = *text;
        hasLast_ = true;
        lastPairs_.clear();
        try {
            if (std::optional<ActionSync::SeenMap> map = ActionSync::seen(text)) {
                lastPairs_.reserve(map->size());
                for (const auto& [key, seq] : *map) lastPairs_.emplace_back(canonical(key), seq);
            }
        } catch (const JsonParseError&) {
            // Pairs gathered before the throw are discarded too, so a text counts either in full
            // or not at all.
            lastPairs_.clear();
        } catch (const ReplayError&) {
            lastPairs_.clear();
        }
        return lastPairs_;
    }

    // The same rule as ActionSync::seenPairs, remembered per key.
    const std::string& canonical(const std::string& key) {
        // The returned reference outlives later insertions, because an unordered_map keeps its
        // elements in place when it rehashes.
        auto [at, isNew] = canonicalKeys_.try_emplace(key);
        if (isNew) at->second = canonicalMachineKey(key);
        return at->second;
    }

private:
    const ActionSync::SeenPairs none_{};
    bool hasLast_ = false;
    std::string lastText_;
    ActionSync::SeenPairs lastPairs_;
    std::unordered_map<std::string, std::string> canonicalKeys_;
};

// The seen pairs of `count` actions in the order a run takes them, `seenOf(k)` the k-th
// one's seen text: each run of equal texts is read once. `read` holds the pairs found, its
// first element none; `pairsOf[k]` is the k-th action's place in it.
template <class SeenOf>
void readSeenPairs(SeenReader& reader, std::size_t count, SeenOf seenOf,
                   std::vector<ActionSync::SeenPairs>& read, std::vector<std::size_t>& pairsOf) {
    pairsOf.assign(count, 0);
    read.emplace_back();
    const std::string* lastText = nullptr;
    std::size_t lastIndex = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::optional<std::string>& text = seenOf(k);
        if (!text || text->empty()) continue;
        // For the texts S, S, none, S, T, where T gives no pairs, `read` ends as the blank and S's
        // pairs, and `pairsOf` as 0, 1, 0, 1, 0. An action without a text does not end the run of
        // S, but S coming back after T would be stored again.
        if (lastText == nullptr || *lastText != *text) {
            const ActionSync::SeenPairs& pairs = reader.pairs(text);
            lastText = &*text;
            lastIndex = 0;
            if (!pairs.empty()) {
                read.push_back(pairs);
                lastIndex = read.size() - 1;
            }
        }
        pairsOf[k] = lastIndex;
    }
}

}  // namespace

// Sets on each item the row its clock is read from and its machine's column in either table. When
// the given clocks lack even one item, own clocks are built over all of them, and the items that
// were found still read their given rows.
void Run::stampClocks() {
    // Given clocks that hold every item say all a run asks; its own would go unread.
    if (given && !items.empty()) {
        std::vector<std::size_t> rows;
        rows.reserve(items.size());
        for (const Item& item : items) {
            std::optional<std::size_t> row = given->find(item.id);
            if (!row) break;
            rows.push_back(*row);
        }
        // The loop above stops at the first id not found, so equal sizes mean that every item has
        // a given row.
        if (rows.size() == items.size()) {
            own = Clocks{};
            for (std::size_t i = 0; i < items.size(); ++i) {
                Item& item = items[i];
                // Not read in this state: hasSeen uses own columns only for a seer whose row is in
                // `own`, and here no item's is.
                item.ownColumn = 0;
                item.clockFromGiven = true;
                item.clockRow = rows[i];
                item.givenColumn = given->columnOf(item.machine);
            }
            return;
        }
    }
    // The stamps view the items' texts; each group's seen pairs are read once and kept
    // until the clocks are built.
    SeenReader reader;
    std::vector<ActionSync::SeenPairs> pairsRead;
    std::vector<std::size_t> pairsOf;
    readSeenPairs(
        reader, items.size(),
        [&](std::size_t i) -> const std::optional<std::string>& { return items[i].action->seen; },
        pairsRead, pairsOf);
    std::vector<Clocks::StampView> stamps;
    stamps.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        stamps.push_back({item.id, item.machine, item.action->seq, pairsRead[pairsOf[i]]});
    }
    own = Clocks::build(std::span<const Clocks::StampView>(stamps));
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        // Needed even for items whose row is in the given clocks, since a seer with an own row
        // looks them up by this column. Every item's machine was stamped, so the column is
        // expected to exist.
        item.ownColumn = *own.columnOf(item.machine);
        item.clockFromGiven = false;
        item.clockRow = i;
        item.givenColumn.reset();
        if (given) {
            item.givenColumn = given->columnOf(item.machine);
            if (std::optional<std::size_t> row = given->find(item.id)) {
                item.clockFromGiven = true;
                item.clockRow = *row;
            }
        }
    }
}

namespace {

// `order` lists the actions in settling order; the accessors read the k-th action's
// machine as written, its seq and its seen text.
template <typename MachineAt, typename SeqAt, typename SeenAt>
Clocks clocksInOrder(const std::vector<std::size_t>& order, MachineAt&& machineAt, SeqAt&& seqAt,
                     SeenAt&& seenAt) {
    // The stamps a run over these actions makes for its items, in its order.
    SeenReader reader;
    std::vector<ActionSync::SeenPairs> pairsRead;
    std::vector<std::size_t> pairsOf;
    readSeenPairs(
        reader, order.size(),
        [&](std::size_t k) -> const std::optional<std::string>& { return seenAt(order[k]); },
        pairsRead, pairsOf);
    // Each id is "<key as written>:<seq>"; the stamps name its two halves instead.
    std::vector<Clocks::KeyedStampView> stamps;
    stamps.reserve(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string& machine = machineAt(order[k]);
        stamps.push_back(
            {machine, reader.canonical(machine), seqAt(order[k]), pairsRead[pairsOf[k]]});
    }
    return Clocks::build(std::span<const Clocks::KeyedStampView>(stamps));
}

}  // namespace

Clocks runClocks(const std::vector<LoggedAction>& actions) {
    return clocksInOrder(
        settlingOrder(actions),
        [&](std::size_t i) -> const std::string& { return actions[i].machine; },
        [&](std::size_t i) { return actions[i].seq; },
        [&](std::size_t i) -> const std::optional<std::string>& { return actions[i].seen; });
}

Clocks runClocks(const std::vector<ClockSource>& actions) {
    std::vector<std::size_t> order(actions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts by wall time, then count, machine and seq. textLess never ties two different machine
    // texts, so only entries equal in all four keep their incoming order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const ClockSource& a = actions[x];
        const ClockSource& b = actions[y];
        if (a.atWall != b.atWall) return a.atWall < b.atWall;
        if (a.atCount != b.atCount) return a.atCount < b.atCount;
        if (*a.machine != *b.machine) return textLess(*a.machine, *b.machine);
        return a.seq < b.seq;
    });
    return clocksInOrder(
        order, [&](std::size_t i) -> const std::string& { return *actions[i].machine; },
        [&](std::size_t i) { return actions[i].seq; },
        [&](std::size_t i) -> const std::optional<std::string>& { return *actions[i].seen; });
}

// Compares the seer's count for the other's machine with the other's seq: a count of 4 covers that
// machine's actions up to 4, not 5. An action has not seen itself. An earlier base item counts as
// seen by every item that is not a base one, whatever its clock holds.
bool Run::hasSeen(std::size_t a, std::size_t b) const {
    if (a == b) return false;
    const Item& seer = items[a];
    const Item& seen = items[b];
    if (seen.isBase && b < a && !seer.isBase) return true;
    std::int64_t value = 0;
    // Columns are numbered per table, so the column must come from the table that holds the seer's
    // row. A machine the given clocks do not know reads as 0.
    if (seer.clockFromGiven) {
        if (seen.givenColumn) value = given->row(seer.clockRow)[*seen.givenColumn];
    } else {
        value = own.row(seer.clockRow)[seen.ownColumn];
    }
    return value >= seen.action->seq;
}

std::int64_t Run::clockValue(std::size_t i, const std::string& machine) const {
    const Item& item = items[i];
    const Clocks& source = item.clockFromGiven ? *given : own;
    std::optional<std::size_t> column = source.columnOf(machine);
    if (!column) return 0;
    return source.row(item.clockRow)[*column];
}

std::map<std::string, std::int64_t> Run::clock(std::size_t i) const {
    const Item& item = items[i];
    return item.clockFromGiven ? given->clock(item.clockRow) : own.clock(item.clockRow);
}

const std::vector<std::size_t>& Run::itemsOf(const Rec& rec) const {
    auto at = byRecord.find(rec);
    return at == byRecord.end() ? noItems : at->second;
}

const std::vector<std::size_t>& Run::deletesOfRecord(const Rec& rec) const {
    auto at = deletesOf.find(rec);
    return at == deletesOf.end() ? noItems : at->second;
}

bool Run::isDropped(std::size_t i, const std::string& field) const {
    if (dropped.empty()) return false;
    auto at = dropped.find(i);
    return at != dropped.end() && at->second.count(field) != 0;
}

bool Run::carries(std::size_t i, const std::string& field) const {
    return !isOut(i) && !isDropped(i, field) && items[i].fields.count(field) != 0;
}

// One undropped field is enough: an action on "end" with endedAt dropped but stretches left still
// touches the unit. A delete touches none.
bool Run::touches(std::size_t i, const std::string& unitName) const {
    const Item& item = items[i];
    if (item.isDelete || isOut(i)) return false;
    auto at = item.units->find(unitName);
    if (at == item.units->end()) return false;
    return std::any_of(at->second.begin(), at->second.end(),
                       [&](const std::string& field) { return !isDropped(i, field); });
}

namespace {

std::vector<std::string> sortedOnce(std::vector<std::string> names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return textLess(a, b); });
    // unique removes only neighbours; equal names are neighbours here because textLess ties only
    // identical texts.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace

std::vector<std::string> Run::unitNames(const Rec& rec) const {
    // A record's actions mostly change the same few units: each name is placed once, in
    // text order, instead of sorting a copy per action.
    std::vector<std::string> names;
    for (std::size_t i : itemsOf(rec)) {
        for (const auto& entry : *items[i].units) {
            // The search relies on `names` being in textLess order, which inserting at the found
            // place preserves. Items set out and dropped fields contribute names too.
            auto at = std::lower_bound(
                names.begin(), names.end(), entry.first,
                [](const std::string& a, const std::string& b) { return textLess(a, b); });
            if (at == names.end() || *at != entry.first) names.insert(at, entry.first);
        }
    }
    return names;
}

std::vector<std::string> Run::fieldNames(const Rec& rec) const {
    std::vector<std::string> names;
    for (std::size_t i : itemsOf(rec)) {
        for (const auto& entry : *items[i].units) {
            names.insert(names.end(), entry.second.begin(), entry.second.end());
        }
    }
    return sortedOnce(std::move(names));
}

void Run::dropUnit(std::size_t i, const std::string& unitName) {
    auto at = items[i].units->find(unitName);
    // Returning before dropped[i] is reached avoids an empty entry for an action that does not
    // change the unit.
    if (at == items[i].units->end()) return;
    std::set<std::string>& entry = dropped[i];
    entry.insert(at->second.begin(), at->second.end());
}

// Walks the record's items from the latest back, passing over those at or after `at` and those it
// had not seen. The first one that carries the field gives the value.
std::optional<std::string> Run::valueBefore(const Rec& rec, const std::string& field,
                                            std::size_t at) const {
    const std::vector<std::size_t>& list = itemsOf(rec);
    for (auto b = list.rbegin(); b != list.rend(); ++b) {
        if (*b >= at) continue;
        if (!hasSeen(at, *b)) continue;
        // A standing delete ends the search, so a value from before it does not come back: insert
        // with 5, then delete, gives none. A delete that is set out is passed over and the 5 is
        // found.
        if (items[*b].isDelete && !isOut(*b)) return std::nullopt;
        if (carries(*b, field)) return items[*b].fields.at(field);
    }
    return std::nullopt;
}

// Unlike valueBefore, this reads what the actions say regardless of their fate: deletes do not
// stop it, and items set out or fields dropped still give their value.
std::optional<std::string> Run::lastSeenValue(const Rec& rec, const std::string& field,
                                              std::size_t at) const {
    const std::vector<std::size_t>& list = itemsOf(rec);
    for (auto b = list.rbegin(); b != list.rend(); ++b) {
        if (*b >= at) continue;
        if (!hasSeen(at, *b)) continue;
        if (auto value = items[*b].fields.find(field); value != items[*b].fields.end()) {
            return value->second;
        }
    }
    return std::nullopt;
}

// The first member the decision had not seen, or the first member when there is no decision or it
// saw them all. With members 3, 5 and 8 and a decision that saw only 3, the answer is 5. `members`
// must not be empty.
std::size_t Run::anchor(const std::vector<std::size_t>& members,
                        std::optional<std::size_t> decision) const {
    if (decision) {
        for (std::size_t m : members) {
            if (!hasSeen(*decision, m)) return m;
        }
    }
    return members.front();
}

void Run::askBetween(Kind kind, const Rec& rec, const std::string& unit, Side a, Side b,
                     bool aFirst, bool aStands, std::optional<std::size_t> decision,
                     std::vector<std::size_t> members) {
    Question question;
    question.kind = kind;
    question.table = rec.table;
    question.record = rec.id;
    question.unit = unit;
    if (aFirst) {
        question.sides = {std::move(a), std::move(b)};
    } else {
        question.sides = {std::move(b), std::move(a)};
    }
    // The index of the side that stands, after ordering: when b is listed first and a stands, a is
    // at 1, and the two flags differ.
    question.provisional = aFirst == aStands ? 0 : 1;
    // A decision closes the question only if it had seen every member; one made without knowing
    // some of them leaves it open.
    if (decision && std::all_of(members.begin(), members.end(),
                                [&](std::size_t m) { return hasSeen(*decision, m); })) {
        question.closedBy = items[*decision].id;
    }
    // The id follows the anchor, so a member the decision had not seen gives the question another
    // id than the first member would. This has to run before `members` is moved from.
    question.id = questionId(rec.id, unit, items[anchor(members, decision)].id);
    questions.push_back(std::move(question));
    // Grows in step with `questions`: the entry at an index holds the members of the question
    // added with it.
    apartOf.push_back(std::move(members));
}

}  // namespace quib::Settle
