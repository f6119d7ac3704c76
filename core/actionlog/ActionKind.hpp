#pragma once
// What an action did, as its kind text "noun.verb".
#include <array>
#include <optional>
#include <string_view>

#include "database/LoggedTable.hpp"

namespace quib {

enum class ActionKind {
    companyCreate,
    companyEdit,
    companyArchive,
    companyUnarchive,
    companyReorder,
    companyDelete,
    companyEnsure,
    projectCreate,
    projectEdit,
    projectArchive,
    projectUnarchive,
    projectReorder,
    projectDelete,
    projectRescale,
    projectEnsure,
    todoCreate,
    todoEdit,
    todoRename,
    todoMove,
    todoReorder,
    todoComplete,
    todoReopen,
    todoDelete,
    todoRollover,
    todoAutoname,
    entryStart,
    entryStop,
    entryAdd,
    entryEdit,
    entryDuplicate,
    entrySplit,
    entryDelete,
    entryCreate,
    entryTrim,
    entryUnlink,
    entryRefile,
    entryStretch,
    entryAdopt,
    entryCopy,
    entrySkipped,
    linkCreate,
    linkEdit,
    linkSet,
    linkIgnore,
    linkDelete,
    machineAnnounce,
    machineRename,
    machineForget,
    copySkip,
    skipDelete,
    decisionCreate,
    companyBaseline,
    projectBaseline,
    todoBaseline,
    entryBaseline,
    linkBaseline,
    copyBaseline,
    machineBaseline,
    decisionBaseline,
    companySnapshot,
    projectSnapshot,
    todoSnapshot,
    entrySnapshot,
    linkSnapshot,
    copySnapshot,
    machineSnapshot,
    decisionSnapshot,
    snapshotHead,
    unscoped,
};

inline constexpr std::size_t actionKindCount = 69;

// Every kind in declaration order.
const std::array<ActionKind, actionKindCount>& allActionKinds();
std::string_view kindText(ActionKind kind);
// Exact, case-sensitive; the triggers' fallback texts (machine.edit) are no kind.
std::optional<ActionKind> actionKindFromText(std::string_view text);
// The table a kind belongs to, by the noun before the first dot.
LoggedTable kindTable(ActionKind kind);
// The same rule on any kind text, fallback kinds included: unknown nouns
// (entry, unscoped, anything else) belong to time_entry.
LoggedTable tableOfKindText(std::string_view text);

}  // namespace quib
