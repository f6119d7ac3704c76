#pragma once
// How the verbs that change one existing to-do find it among every to-do of the database,
// narrowed by their scope: the pieces each verb puts together in its own order, since the order
// decides which message a user sees.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/commands/todo/TodoScopeOptions.hpp"
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/Lookup.hpp"
#include "model/PlanItem.hpp"

namespace quib::cli {

// The title positional of the verbs that take the remaining words, required.
ArgumentSpec todoTitleWords(std::string help);
// Those words joined with single spaces.
std::string todoTitle(const ParsedCommand& command);

class TodoFinder {
public:
    // Reads nothing yet: each step below reads what it needs of the scope's to-dos, so that a
    // whole title or an id costs the few rows that carry it, however many years are kept.
    TodoFinder(const CLIContext& context, const DaySnapshot& snapshot, std::string typed,
               TodoScopeOptions::Scope scope);

    // The one to-do whose title is the typed title, trimmed and folded for case, when the text
    // cannot start an id and no scope is given: what the verbs find first then, known before
    // the day is read, so that the day is read only for what the reply about it shows. None
    // when the text could be an id, a scope is given or the title names none or several.
    static std::optional<PlanItem> soleWholeTitle(const CLIContext& context,
                                                  const std::string& typed,
                                                  const TodoScopeOptions& options);
    // The day as a reply about `sole` needs it, or whole when the to-do is still to be found.
    static DaySnapshot snapshotFor(const CLIContext& context, const std::optional<PlanItem>& sole);

    // Every to-do of the scope, newest planned day first, read on first use.
    const std::vector<PlanItem>& all() const;
    const std::string& typed() const { return typed_; }

    // The place, then " (" + day + ", done" when finished + ")".
    std::string candidateLabel(const PlanItem& item) const;
    // The to-do the text names by id among every candidate; throws the id lookup's failures.
    std::optional<PlanItem> byId() const;
    // The same among today's to-dos of the scope, failures dropped.
    std::optional<PlanItem> byIdToday() const;
    // The candidates whose title is the typed title, trimmed and folded for case.
    std::vector<PlanItem> wholeTitle() const;
    // Several to-dos share the whole title: the failure asking for the id of the one meant.
    PlanItem askForId(const std::vector<PlanItem>& sameTitle) const;
    // Part of a title allowed, ids available, candidate labels; throws the lookup's failures.
    PlanItem byTitle(const std::vector<PlanItem>& among) const;
    // The same among every to-do of the scope (`exactFor` as the lookup takes it), once the
    // whole title has named none: the titles are weighed alone, and only the records of the
    // to-dos the answer names are read.
    PlanItem byTitleAmongAll(const std::optional<std::string>& exactFor = std::nullopt) const;
    // The same, a failure giving none.
    std::optional<PlanItem> quietlyByTitle(const std::vector<PlanItem>& among) const;
    // Today's to-dos of the snapshot in the scope.
    std::vector<PlanItem> today() const;

private:
    NameMatch<PlanItem> matching(const std::optional<std::string>& exactFor) const;
    // The scope's to-dos that may carry the typed title or id, through the indexes.
    const std::vector<PlanItem>& carrying() const;
    bool inScope(const std::optional<Uuid>& projectId) const;

    const CLIContext& context_;
    const DaySnapshot& snapshot_;
    std::string typed_;
    TodoScopeOptions::Scope scope_;
    // The projects a non-empty scope keeps.
    std::set<Uuid> scopeProjects_;
    mutable std::optional<std::vector<PlanItem>> all_;
    mutable std::optional<std::vector<PlanItem>> carrying_;
};

}  // namespace quib::cli
