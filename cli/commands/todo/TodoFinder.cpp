#include "cli/commands/todo/TodoFinder.hpp"

#include <utility>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/lookup/Lookup.hpp"
#include "services/RecordQueries.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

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
    : snapshot_(snapshot), typed_(std::move(typed)), scope_(std::move(scope)) {
    all_ = scope_.narrowed(RecordQueries::todosNewestDayFirst(*context.db), snapshot_);
}

std::string TodoFinder::candidateLabel(const PlanItem& item) const {
    return snapshot_.placeLabel(item) + " (" + item.plannedDay +
           (item.isCompleted() ? ", done" : "") + ")";
}

std::optional<PlanItem> TodoFinder::byId() const {
    return Lookup::todoByIdPrefix(typed_, all_, snapshot_.names,
                                  [&](const PlanItem& item) { return snapshot_.placeLabel(item); });
}

std::optional<PlanItem> TodoFinder::byIdToday() const {
    try {
        return Lookup::todoByIdPrefix(
            typed_, today(), snapshot_.names,
            [&](const PlanItem& item) { return snapshot_.placeLabel(item); });
    } catch (const CLIError&) {
        return std::nullopt;
    }
}

std::vector<PlanItem> TodoFinder::wholeTitle() const {
    const std::string key = Lookup::matchKey(typed_);
    std::vector<PlanItem> same;
    for (const PlanItem& item : all_) {
        if (Lookup::matchKey(item.title) == key) same.push_back(item);
    }
    return same;
}

PlanItem TodoFinder::askForId(const std::vector<PlanItem>& sameTitle) const {
    return byTitle(sameTitle);
}

PlanItem TodoFinder::byTitle(const std::vector<PlanItem>& among) const {
    NameMatch<PlanItem> how;
    how.id = [](const PlanItem& item) { return item.id; };
    how.label = [this](const PlanItem& item) { return candidateLabel(item); };
    return Lookup::byTitle(typed_, among, Level::todo, snapshot_.names, how);
}

std::optional<PlanItem> TodoFinder::quietlyByTitle(const std::vector<PlanItem>& among) const {
    try {
        return byTitle(among);
    } catch (const CLIError&) {
        return std::nullopt;
    }
}

std::vector<PlanItem> TodoFinder::today() const { return scope_.narrowed(snapshot_.items, snapshot_); }

}  // namespace quib::cli
