#include "cli/commands/todo/TodoFinder.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/FailureText.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/lookup/Lookup.hpp"
#include "model/CaseMapping.hpp"
#include "services/RecordQueries.hpp"
#include "services/TodoSearch.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

// The typed text's id digits as the id lookup reads them (hyphens left out, letters in
// capitals), when they could start an id; none otherwise.
std::optional<std::string> typedIdDigits(std::string_view typed) {
    if (!Lookup::couldBeIdPrefix(typed)) return std::nullopt;
    std::string digits;
    for (char c : casemapping::trimWhitespaceAndNewlines(typed)) {
        if (c == '-') continue;
        digits += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // No id has more digits: then only titles can be named.
    if (digits.size() > 32) return std::nullopt;
    return digits;
}

// A planned day as the to-do records write it, "2024-05-31": then a candidate label's ending
// tells its day, and two to-dos whose labels are the same were planned on the same day.
bool isAsciiKey(std::string_view key) {
    return std::all_of(key.begin(), key.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isPlainDay(std::string_view day) {
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
    for (std::size_t i = 0; i < day.size(); ++i) {
        if (i != 4 && i != 7 && (day[i] < '0' || day[i] > '9')) return false;
    }
    return true;
}

}  // namespace

ArgumentSpec todoTitleWords(std::string help) {
    return positional("title", std::move(help), true, true);
}

std::string todoTitle(const ParsedCommand& command) {
    const std::vector<std::string> words = command.list("title");
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) joined += ' ';
        joined += words[i];
    }
    return joined;
}

TodoFinder::TodoFinder(const CLIContext& context, const DaySnapshot& snapshot, std::string typed,
                       TodoScopeOptions::Scope scope)
    : context_(context), snapshot_(snapshot), typed_(std::move(typed)), scope_(std::move(scope)) {
    // The same projects the scope's narrowing keeps.
    if (scope_.project) {
        scopeProjects_.insert(scope_.project->id);
    } else if (scope_.company) {
        for (const Project& p : snapshot_.allProjects) {
            if (p.companyId == scope_.company->id) scopeProjects_.insert(p.id);
        }
    }
}

std::optional<PlanItem> TodoFinder::soleWholeTitle(const CLIContext& context,
                                                   const std::string& typed,
                                                   const TodoScopeOptions& options) {
    // As `byId` and `wholeTitle` answer without a scope: the text names no id, and these are
    // the to-dos `carrying` reads.
    if (options.company || options.project || Lookup::couldBeIdPrefix(typed)) return std::nullopt;
    const std::string key = Lookup::matchKey(typed);
    std::optional<PlanItem> sole;
    for (PlanItem& item : TodoSearch::mayCarry(*context.db, key, typedIdDigits(typed))) {
        if (Lookup::matchKey(item.title) != key) continue;
        if (sole) return std::nullopt;
        sole = std::move(item);
    }
    return sole;
}

DaySnapshot TodoFinder::snapshotFor(const CLIContext& context,
                                    const std::optional<PlanItem>& sole) {
    return sole ? DaySnapshot::make(context, DaySnapshot::Reach::todo(*sole))
                : DaySnapshot::make(context);
}

const std::vector<PlanItem>& TodoFinder::all() const {
    if (!all_) all_ = scope_.narrowed(RecordQueries::todosNewestDayFirst(*context_.db), snapshot_);
    return *all_;
}

const std::vector<PlanItem>& TodoFinder::carrying() const {
    if (!carrying_) {
        carrying_ = scope_.narrowed(
            TodoSearch::mayCarry(*context_.db, Lookup::matchKey(typed_), typedIdDigits(typed_)),
            snapshot_);
    }
    return *carrying_;
}

bool TodoFinder::inScope(const std::optional<Uuid>& projectId) const {
    if (scope_.isEmpty()) return true;
    return projectId && scopeProjects_.count(*projectId) > 0;
}

std::string TodoFinder::candidateLabel(const PlanItem& item) const {
    return snapshot_.placeLabel(item) + " (" + item.plannedDay +
           (item.isCompleted() ? ", done" : "") + ")";
}

std::optional<PlanItem> TodoFinder::byId() const {
    // The lookup weighs only the to-dos whose id starts with the digits and those the whole
    // title names: every other to-do changes nothing of its answer.
    if (!Lookup::couldBeIdPrefix(typed_)) return std::nullopt;
    return Lookup::todoByIdPrefix(typed_, carrying(), snapshot_.names,
                                  [&](const PlanItem& item) { return snapshot_.placeLabel(item); });
}

std::optional<PlanItem> TodoFinder::byIdToday() const {
    try {
        return Lookup::todoByIdPrefix(typed_, today(), snapshot_.names, [&](const PlanItem& item) {
            return snapshot_.placeLabel(item);
        });
    } catch (const CLIError&) {
        return std::nullopt;
    }
}

std::vector<PlanItem> TodoFinder::wholeTitle() const {
    const std::string key = Lookup::matchKey(typed_);
    std::vector<PlanItem> same;
    for (const PlanItem& item : carrying()) {
        if (Lookup::matchKey(item.title) == key) same.push_back(item);
    }
    return same;
}

PlanItem TodoFinder::askForId(const std::vector<PlanItem>& sameTitle) const {
    return byTitle(sameTitle);
}

NameMatch<PlanItem> TodoFinder::matching(const std::optional<std::string>& exactFor) const {
    NameMatch<PlanItem> how;
    how.id = [](const PlanItem& item) { return item.id; };
    how.exactFor = exactFor;
    how.label = [this](const PlanItem& item) { return candidateLabel(item); };
    return how;
}

PlanItem TodoFinder::byTitle(const std::vector<PlanItem>& among) const {
    return Lookup::byTitle(typed_, among, Level::todo, snapshot_.names, matching(std::nullopt));
}

PlanItem TodoFinder::byTitleAmongAll(const std::optional<std::string>& exactFor) const {
    const NameMatch<PlanItem> how = matching(exactFor);
    const auto overAll = [&] {
        return Lookup::byTitle(typed_, all(), Level::todo, snapshot_.names, how);
    };
    const std::string typedKey = Lookup::matchKey(typed_);
    // JSON lists every candidate, and an empty title fails before any is weighed.
    if (context_.json || typedKey.empty()) return overAll();

    // One read for the titles and the records they lead to; none when the lookup over every
    // record must answer instead (read after this one, outside it).
    AppDatabase& app = *context_.db;
    const std::optional<PlanItem> found = app.read([&]() -> std::optional<PlanItem> {
        Database& db = app.writer();
        // The keys of the scope's titles, with their rows, whichever way they are read.
        std::vector<std::int64_t> rows;
        std::vector<std::string> keys;
        // Without a scope, an ASCII key (with no carriage return, which joins the line feed
        // after it into one character) is weighed against every title's key as the title index
        // keeps it, and only the rows the failure lists are read in their order. Otherwise every
        // title is read in the order.
        const bool fromIndex =
            scope_.isEmpty() && isAsciiKey(typedKey) && typedKey.find('\r') == std::string::npos;
        // Every title's, or only those near the key: the others share no start with it.
        std::size_t total = 0;
        if (fromIndex) {
            for (TodoSearch::Keyed& one : TodoSearch::keyedNear(db, typedKey)) {
                rows.push_back(one.row);
                keys.push_back(one.key ? std::move(*one.key) : Lookup::matchKey(one.title));
            }
            total = TodoSearch::count(db);
        } else {
            for (const TodoSearch::Title& t : TodoSearch::titles(db)) {
                if (!inScope(t.projectId)) continue;
                rows.push_back(t.row);
                keys.push_back(Lookup::matchKey(t.title));
            }
            total = keys.size();
        }
        std::vector<std::int64_t> holding;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == typedKey) return std::nullopt;
            if (keys[i].find(typedKey) != std::string::npos) holding.push_back(rows[i]);
        }
        // The titles that hold the text are all the lookup weighs, and all it names.
        if (!holding.empty()) {
            return Lookup::byTitle(typed_, TodoSearch::ofRows(db, holding), Level::todo,
                                   snapshot_.names, how);
        }

        // None holds it: the failure lists the nearest few, closest start first and then in
        // the order, and counts the rest, as its text shows no more.
        const std::size_t shown = std::min(notFoundListLimit, total);
        std::vector<std::int64_t> listed;
        if (fromIndex) {
            std::vector<std::size_t> shared(keys.size());
            for (std::size_t i = 0; i < keys.size(); ++i) {
                shared[i] = Lookup::sharedStart(keys[i], typedKey);
            }
            // The shortest shared start that still makes the list; with fewer keys near, the
            // list goes on with keys that share nothing.
            std::vector<std::size_t> longest = shared;
            std::sort(longest.begin(), longest.end(), std::greater<>());
            const std::size_t least = longest.size() >= shown && shown > 0 ? longest[shown - 1] : 0;
            // Those sharing more than the least come first, closest first and then in the
            // order; they are fewer than the list holds.
            std::unordered_map<std::int64_t, std::size_t> sharing;
            std::vector<std::int64_t> above;
            std::unordered_set<std::int64_t> level;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (shared[i] == 0 || sharing.count(rows[i]) > 0) continue;
                sharing[rows[i]] = shared[i];
                if (shared[i] > least) above.push_back(rows[i]);
                if (shared[i] == least) level.insert(rows[i]);
            }
            listed = TodoSearch::inOrder(db, above);
            std::stable_sort(listed.begin(), listed.end(), [&](std::int64_t a, std::int64_t b) {
                return sharing.at(a) > sharing.at(b);
            });
            // Then those sharing the least, in the order: a walk of the order while they are
            // many, or their rows put in order while few. Sharing nothing, every other row is
            // of that level.
            const std::size_t left = shown - listed.size();
            std::vector<std::int64_t> rest;
            if (least == 0) {
                rest = TodoSearch::firstInOrder(
                    db, left, [&](std::int64_t row) { return sharing.count(row) == 0; });
            } else if (level.size() > 2000) {
                rest = TodoSearch::firstInOrder(
                    db, left, [&](std::int64_t row) { return level.count(row) > 0; });
            } else {
                rest = TodoSearch::inOrder(db, {level.begin(), level.end()});
                if (rest.size() > left) rest.resize(left);
            }
            listed.insert(listed.end(), rest.begin(), rest.end());
            if (listed.size() != shown) return std::nullopt;
        } else {
            const std::vector<std::size_t> order = Lookup::nearest(keys, typedKey);
            for (std::size_t k = 0; k < shown; ++k) listed.push_back(rows[order[k]]);
        }

        // A label borne by two to-dos carries the id; the two were planned on the same day.
        std::map<std::string, std::vector<std::string>> labelsOfDay;
        std::vector<std::string> lines;
        for (std::int64_t row : listed) {
            const std::optional<PlanItem> item = TodoSearch::ofRow(db, row);
            if (!item || !isPlainDay(item->plannedDay)) return std::nullopt;
            const std::string label = candidateLabel(*item);
            auto day = labelsOfDay.find(item->plannedDay);
            if (day == labelsOfDay.end()) {
                std::vector<std::string> labels;
                for (const PlanItem& other :
                     scope_.narrowed(TodoSearch::plannedOn(db, item->plannedDay), snapshot_)) {
                    labels.push_back(candidateLabel(other));
                }
                day = labelsOfDay.emplace(item->plannedDay, std::move(labels)).first;
            }
            const auto bearers = std::count(day->second.begin(), day->second.end(), label);
            lines.push_back(bearers < 2 ? label : Lookup::candidateLine(label, item->id));
        }
        throw CLIError::notFound(Lookup::noneMatches(typed_, Level::todo, snapshot_.names),
                                 std::move(lines))
            .withUnlisted(total - shown);
    });
    return found ? *found : overAll();
}

std::optional<PlanItem> TodoFinder::quietlyByTitle(const std::vector<PlanItem>& among) const {
    try {
        return byTitle(among);
    } catch (const CLIError&) {
        return std::nullopt;
    }
}

std::vector<PlanItem> TodoFinder::today() const {
    return scope_.narrowed(snapshot_.items, snapshot_);
}

}  // namespace quib::cli
