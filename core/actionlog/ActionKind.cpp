/*
 * Ties each action kind to its kind text and to the logged table it belongs to. The enum value is
 * the index into one text table, so kind to text is a lookup and text to kind a scan that returns
 * the index it stopped at. The table comes from the text alone: a kind is first turned into its
 * text, then read by the same noun rule that serves texts with no kind of their own.
 */
#include "actionlog/ActionKind.hpp"

namespace quib {

namespace {

// Position is the only tie to ActionKind, so an entry added or moved here needs the same change in
// the enum. The names need not agree: copySkip is value 48, and entry 48 is "skip.create".
constexpr std::array<std::string_view, actionKindCount> kindTexts = {
    "company.create",   "company.edit",     "company.archive",   "company.unarchive",
    "company.reorder",  "company.delete",   "company.ensure",    "project.create",
    "project.edit",     "project.archive",  "project.unarchive", "project.reorder",
    "project.delete",   "project.rescale",  "project.ensure",    "todo.create",
    "todo.edit",        "todo.rename",      "todo.move",         "todo.reorder",
    "todo.complete",    "todo.reopen",      "todo.delete",       "todo.rollover",
    "todo.autoname",    "entry.start",      "entry.stop",        "entry.add",
    "entry.edit",       "entry.duplicate",  "entry.split",       "entry.delete",
    "entry.create",     "entry.trim",       "entry.unlink",      "entry.refile",
    "entry.stretch",    "entry.adopt",      "entry.copy",        "entry.skipped",
    "link.create",      "link.edit",        "link.set",          "link.ignore",
    "link.delete",      "machine.announce", "machine.rename",    "machine.forget",
    "skip.create",      "skip.delete",      "decision.create",   "company.baseline",
    "project.baseline", "todo.baseline",    "entry.baseline",    "link.baseline",
    "skip.baseline",    "machine.baseline", "decision.baseline", "company.snapshot",
    "project.snapshot", "todo.snapshot",    "entry.snapshot",    "link.snapshot",
    "skip.snapshot",    "machine.snapshot", "decision.snapshot", "snapshot.head",
    "unscoped",
};

}  // namespace

const std::array<ActionKind, actionKindCount>& allActionKinds() {
    // Built once, on the first call; the casts hold because the enum numbers its values from 0
    // without gaps.
    static const std::array<ActionKind, actionKindCount> kinds = [] {
        std::array<ActionKind, actionKindCount> all{};
        for (std::size_t i = 0; i < actionKindCount; ++i) all[i] = static_cast<ActionKind>(i);
        return all;
    }();
    return kinds;
}

std::string_view kindText(ActionKind kind) {
    // A value cast from outside the enum gets an empty text instead of a read past the array.
    auto index = static_cast<std::size_t>(kind);
    return index < kindTexts.size() ? kindTexts[index] : std::string_view{};
}

std::optional<ActionKind> actionKindFromText(std::string_view text) {
    for (std::size_t i = 0; i < kindTexts.size(); ++i) {
        if (kindTexts[i] == text) return static_cast<ActionKind>(i);
    }
    return std::nullopt;
}

LoggedTable tableOfKindText(std::string_view text) {
    // The first non-empty piece between dots.
    std::string_view noun;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        std::string_view piece =
            text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (!piece.empty()) {
            noun = piece;
            break;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (noun == "company") return LoggedTable::company;
    if (noun == "project") return LoggedTable::project;
    if (noun == "todo") return LoggedTable::planItem;
    if (noun == "link") return LoggedTable::repositoryLink;
    if (noun == "skip") return LoggedTable::linkCopySkip;
    if (noun == "machine") return LoggedTable::device;
    if (noun == "decision") return LoggedTable::decision;
    if (noun == "snapshot") return LoggedTable::snapshotHead;
    return LoggedTable::timeEntry;
}

LoggedTable kindTable(ActionKind kind) {
    return tableOfKindText(kindText(kind));
}

}  // namespace quib
