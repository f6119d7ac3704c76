#include "actionlog/SettleParts.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "actionlog/Compaction.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/LoggedTable.hpp"
#include "database/MachineChain.hpp"
#include "support/InPlaceOrder.hpp"

namespace quib::Settle {

namespace {

// Unions of small numbers, one per record id or change group met.
class Links {
public:
    std::size_t add() {
        up_.push_back(up_.size());
        return up_.size() - 1;
    }

    std::size_t top(std::size_t at) {
        while (up_[at] != at) {
            up_[at] = up_[up_[at]];
            at = up_[at];
        }
        return at;
    }

    void join(std::size_t a, std::size_t b) {
        a = top(a);
        b = top(b);
        if (a != b) up_[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<std::size_t> up_;
};

struct UuidHash {
    std::size_t operator()(const Uuid& id) const {
        std::uint64_t value = 0;
        std::memcpy(&value, id.bytes().data(), sizeof value);
        std::uint64_t rest = 0;
        std::memcpy(&rest, id.bytes().data() + 8, sizeof rest);
        return static_cast<std::size_t>(value ^ (rest * 0x9E3779B97F4A7C15ULL));
    }
};

bool settlesWithWholeLog(const LoggedAction& action) {
    const std::string_view kind = action.kind;
    return kind == "snapshot.head" || kind.ends_with(".baseline") || kind.ends_with(".snapshot") ||
           !loggedTableNamed(action.table) || action.table == "snapshot_head";
}

constexpr std::string_view overlapPrefix = "overlap:";

// The fields of the table that name a record settling reads with the action's own: a
// parent, a copy's source, a decision's record or an overlap's other entry.
std::vector<std::string> linkingFields(const Schema& schema, std::string_view table) {
    std::vector<std::string> names;
    if (table == "decision") return {"record", "unit"};
    if (table == "time_entry") names.emplace_back("copiedFromId");
    for (const auto* rules :
         {&Schema::of(schema.cascade, table), &Schema::of(schema.setNull, table)}) {
        for (const auto& [column, parent] : *rules) {
            if (std::find(names.begin(), names.end(), column) == names.end()) {
                names.push_back(column);
            }
        }
    }
    return names;
}

// The record a linking field's text names: an id in any of its forms, or an overlap's
// other entry.
template <typename Found>
void namedRecord(std::string_view literal, Found&& found) {
    if (std::optional<Uuid> id = recordID(literal)) {
        found(*id);
        return;
    }
    if (std::optional<std::string> text = unquoted(literal);
        text && text->starts_with(overlapPrefix)) {
        if (std::optional<Uuid> id =
                Uuid::parse(std::string_view(*text).substr(overlapPrefix.size()))) {
            found(*id);
        }
    }
}

// The string value after a key ending at `at`: a colon, then a quoted text without an
// escape; none when the text there reads otherwise.
std::optional<std::string_view> textAfter(std::string_view text, std::size_t at) {
    const auto skip = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                                    text[at] == '\r')) {
            ++at;
        }
    };
    skip();
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    ++at;
    skip();
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const std::size_t end = text.find('"', at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return text.substr(at + 1, end - at - 1);
}

// A change group's name is nearly always an id in its canonical spelling: such a group is
// keyed by its machine's number and the id's bytes, any other by its text.
struct GroupKey {
    std::uint32_t machine = 0;
    Uuid group;
    friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

struct GroupKeyHash {
    std::size_t operator()(const GroupKey& key) const {
        return UuidHash{}(key.group) ^ (static_cast<std::size_t>(key.machine) * 0x9E3779B97F4A7C15ULL);
    }
};

}  // namespace

// A snapshot's own kinds: its head and the rows it restates.
bool snapshotsOwnAction(const LoggedAction& action) {
    if (action.op != "insert" && action.op != "delete") return false;
    if (action.kind == "snapshot.head") return action.table == "snapshot_head";
    return action.kind.ends_with(".snapshot") && loggedTableNamed(action.table) &&
           action.table != "snapshot_head";
}

struct PartFinder::State {
    State(const Schema& of, PartRules given) : schema(of), rules(given) {}

    std::size_t idNode(const Uuid& id) {
        auto [at, isNew] = ids.try_emplace(id, 0);
        if (isNew) at->second = links.add();
        return at->second;
    }

    // The number of the machine's canonical key.
    std::uint32_t machineNumber(const std::string& machine) {
        auto [at, isNew] = machines.try_emplace(machine, 0);
        if (isNew) {
            const std::string canonical = canonicalMachineKey(machine);
            auto [number, numberIsNew] =
                canonicalNumbers.try_emplace(canonical, static_cast<std::uint32_t>(canonicals.size()));
            if (numberIsNew) canonicals.push_back(canonical);
            at->second = number->second;
        }
        return at->second;
    }

    std::size_t groupNode(const std::string& machine, const std::string& group) {
        const std::uint32_t number = machineNumber(machine);
        if (std::optional<Uuid> id = Uuid::parse(group); id && id->text() == group) {
            auto [at, isNew] = uuidGroups.try_emplace(GroupKey{number, *id}, 0);
            if (isNew) at->second = links.add();
            return at->second;
        }
        key.assign(canonicals[number]).push_back('\x1f');
        key.append(group);
        auto [at, isNew] = textGroups.try_emplace(key, 0);
        if (isNew) at->second = links.add();
        return at->second;
    }

    // Every action falls in part 0: nothing more need be noted.
    void goWhole() {
        whole = true;
        nodeOf.clear();
        nodeOf.shrink_to_fit();
    }

    // A member of the snapshot the log may open with.
    void addSnapshots(const LoggedAction& action) {
        std::string machine = canonicalMachineKey(action.machine);
        if ((snapshot && *snapshot != machine) || !snapshotsOwnAction(action)) {
            goWhole();
            return;
        }
        if (!snapshot) snapshot = std::move(machine);
        const std::pair<std::int64_t, std::int64_t> at{action.atWall, action.atCount};
        if (!snapshotLast || *snapshotLast < at) snapshotLast = at;
        const std::size_t own = idNode(action.target);
        nodeOf.push_back(own);
        // The head names no record.
        if (action.table != "snapshot_head") linkNamed(action, own);
    }

    void add(const LoggedAction& action) {
        ++count;
        if (whole) return;
        if (rules.leadingSnapshotApart && Compaction::isSnapshotKey(action.machine)) {
            addSnapshots(action);
            return;
        }
        const std::pair<std::int64_t, std::int64_t> at{action.atWall, action.atCount};
        if (!othersFirst || at < *othersFirst) othersFirst = at;
        if (settlesWithWholeLog(action)) {
            goWhole();
            return;
        }
        const std::size_t own = idNode(action.target);
        nodeOf.push_back(own);
        if (action.group) links.join(own, groupNode(action.machine, *action.group));
        linkNamed(action, own);
    }

    // Joins the action's record with every record its linking fields name.
    void linkNamed(const LoggedAction& action, std::size_t own) {
        named.clear();
        const auto found = [&](const Uuid& id) { named.push_back(id); };
        if (lastTable == nullptr || *lastTable != action.table) {
            auto [at, isNew] = fieldsOfTable.try_emplace(action.table);
            if (isNew) at->second = linkingFields(schema, action.table);
            lastTable = &at->first;
            lastFields = &at->second;
        }
        const std::string_view text = action.fields;
        if (!lastFields->empty() && text.find('\\') == std::string_view::npos) {
            // Without an escape a key stands in the text as written: each place a linking
            // field's name stands quoted is read, one inside some other text too, which
            // only joins parts that could have stood apart.
            for (const std::string& name : *lastFields) {
                quoted.assign(1, '"').append(name).push_back('"');
                for (std::size_t at = text.find(quoted); at != std::string_view::npos;
                     at = text.find(quoted, at + 1)) {
                    if (std::optional<std::string_view> value = textAfter(text, at + quoted.size())) {
                        namedRecord(*value, found);
                    }
                }
            }
        } else if (!lastFields->empty()) {
            // Settling reads such fields as parsed, or none at all.
            if (std::optional<Fields> fields = fieldTexts(action.fields)) {
                for (const std::string& name : *lastFields) {
                    if (auto field = fields->find(name); field != fields->end()) {
                        namedRecord(field->second, found);
                    }
                }
            }
        }
        for (const Uuid& id : named) links.join(own, idNode(id));
    }

    std::vector<std::size_t> parts(std::size_t least) {
        std::vector<std::size_t> partOf(count, 0);
        // A snapshot's members stand apart only before everything else, whatever order the
        // actions came in: then every later action has seen them all.
        if (snapshotLast && othersFirst && !(*snapshotLast < *othersFirst)) goWhole();
        if (whole) return partOf;
        std::unordered_map<std::size_t, std::size_t> numbers;
        for (std::size_t i = 0; i < count; ++i) {
            auto [number, isNew] = numbers.try_emplace(links.top(nodeOf[i]), numbers.size());
            partOf[i] = number->second;
        }
        if (least <= 1) return partOf;
        // Linked sets taken together in the order they came, until each part holds `least`.
        std::vector<std::size_t> sizes(numbers.size(), 0);
        for (std::size_t part : partOf) ++sizes[part];
        std::vector<std::size_t> joined(sizes.size(), 0);
        std::size_t current = 0;
        std::size_t held = 0;
        for (std::size_t set = 0; set < sizes.size(); ++set) {
            if (held >= least) {
                ++current;
                held = 0;
            }
            joined[set] = current;
            held += sizes[set];
        }
        for (std::size_t& part : partOf) part = joined[part];
        return partOf;
    }

    const Schema& schema;
    PartRules rules;
    std::size_t count = 0;
    bool whole = false;
    // The leading snapshot's key (normal form), the latest wall and count among its actions,
    // and the earliest among all others.
    std::optional<std::string> snapshot;
    std::optional<std::pair<std::int64_t, std::int64_t>> snapshotLast;
    std::optional<std::pair<std::int64_t, std::int64_t>> othersFirst;
    Links links;
    std::unordered_map<Uuid, std::size_t, UuidHash> ids;
    std::unordered_map<GroupKey, std::size_t, GroupKeyHash> uuidGroups;
    std::unordered_map<std::string, std::size_t> textGroups;
    std::unordered_map<std::string, std::uint32_t> machines;
    std::unordered_map<std::string, std::uint32_t> canonicalNumbers;
    std::vector<std::string> canonicals;
    std::vector<std::size_t> nodeOf;
    std::string key;
    std::string quoted;
    std::vector<Uuid> named;
    std::unordered_map<std::string, std::vector<std::string>> fieldsOfTable;
    const std::string* lastTable = nullptr;
    const std::vector<std::string>* lastFields = nullptr;
};

PartFinder::PartFinder(const Schema& schema, PartRules rules)
    : state_(std::make_unique<State>(schema, rules)) {}

PartFinder::~PartFinder() = default;

void PartFinder::add(const LoggedAction& action) { state_->add(action); }

std::size_t PartFinder::count() const { return state_->count; }

std::vector<std::size_t> PartFinder::parts(std::size_t least) { return state_->parts(least); }

namespace {

// `actionAt(i)` is the i-th of `count` actions.
template <typename At>
std::vector<std::size_t> partsOf(std::size_t count, At&& actionAt, const Schema& schema,
                                 std::size_t least, PartRules rules) {
    PartFinder finder(schema, rules);
    for (std::size_t i = 0; i < count; ++i) finder.add(actionAt(i));
    return finder.parts(least);
}

}  // namespace

std::vector<std::size_t> linkedParts(const std::vector<LoggedAction>& actions,
                                     const Schema& schema, std::size_t least, PartRules rules) {
    return partsOf(
        actions.size(), [&](std::size_t i) -> const LoggedAction& { return actions[i]; }, schema,
        least, rules);
}

std::vector<std::size_t> linkedParts(const std::vector<const LoggedAction*>& actions,
                                     const Schema& schema, std::size_t least, PartRules rules) {
    return partsOf(
        actions.size(), [&](std::size_t i) -> const LoggedAction& { return *actions[i]; }, schema,
        least, rules);
}

Outcome settleInParts(std::vector<LoggedAction>& actions, const Schema& schema,
                      std::shared_ptr<const Clocks> given, std::size_t least, PartRules rules) {
    const std::vector<std::size_t> partOf = linkedParts(actions, schema, least, rules);
    const std::size_t partCount =
        partOf.empty() ? 0 : *std::max_element(partOf.begin(), partOf.end()) + 1;
    if (partCount <= 1) return settleHandingBack(actions, schema, std::move(given));

    // One part's run knows only its own actions; the clocks of all of them say what each
    // had seen as one run would.
    if (!given) given = std::make_shared<const Clocks>(runClocks(actions));

    // The actions of each part side by side, each part's in the order they came.
    std::vector<std::size_t> order(actions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return partOf[a] < partOf[b]; });
    putInOrder(actions, order);

    Outcome outcome;
    std::vector<LoggedAction> part;
    // Where each action now standing in the list stood when it came.
    std::vector<std::size_t> cameFrom(actions.size());
    for (std::size_t start = 0; start < actions.size();) {
        std::size_t end = start + 1;
        while (end < actions.size() && partOf[order[end]] == partOf[order[start]]) ++end;
        part.assign(std::make_move_iterator(actions.begin() + static_cast<std::ptrdiff_t>(start)),
                    std::make_move_iterator(actions.begin() + static_cast<std::ptrdiff_t>(end)));
        // The run hands the part back in this order.
        const std::vector<std::size_t> inner = settlingOrder(part);
        for (std::size_t j = 0; j < inner.size(); ++j) cameFrom[start + j] = order[start + inner[j]];
        Outcome settled = settleHandingBack(part, schema, given);
        outcome.fields.merge(settled.fields);
        outcome.questions.insert(outcome.questions.end(),
                                 std::make_move_iterator(settled.questions.begin()),
                                 std::make_move_iterator(settled.questions.end()));
        outcome.standing.merge(settled.standing);
        std::move(part.begin(), part.end(),
                  actions.begin() + static_cast<std::ptrdiff_t>(start));
        part.clear();
        start = end;
    }
    // Back in the order they came, in place: a caller that had them in log order keeps it.
    std::vector<std::size_t> back(actions.size());
    for (std::size_t k = 0; k < cameFrom.size(); ++k) back[cameFrom[k]] = k;
    putInOrder(actions, back);
    std::stable_sort(outcome.questions.begin(), outcome.questions.end(), questionLess);
    return outcome;
}

}  // namespace quib::Settle
