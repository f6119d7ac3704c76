#pragma once
// Link copies: derived, unlogged time entries that mirror an agent's finished
// time in a linked repository into the user's project the repository is linked
// to. Every value comes from stored rows and derived ids, never from the
// clock, so every Mac computes the same rows and none of them travel.
//
// Every operation takes a connection inside a write transaction and throws the
// database's errors unchanged.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/QuibFold.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;

struct LinkCopies {
    // A source entry and a target project; one skip row stands for one pair.
    struct Pair {
        Uuid source{};
        Uuid target{};
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    struct PairHash {
        std::size_t operator()(const Pair& pair) const noexcept;
    };

    // The to-dos of the target projects met in one computation, grouped by
    // their folded titles; lives for that computation only.
    struct ToDoCache {
        std::unordered_map<Uuid, std::unordered_map<FoldKey, std::vector<PlanItem>>> byProject;
    };

    // The link copies that must exist now, sources in order of their end,
    // each source's pieces in time order. Inserts the link to-dos it needs
    // (logged, as background "todo.create") and writes nothing else.
    static std::vector<TimeEntry> computeLinkCopies(Database& db);

    // The to-do of `target` on which the copies of `source` are booked: the
    // target's to-do with the same folded title, else the derived link to-do,
    // made when missing. None without a title, or when the derived to-do was
    // moved to another project.
    static std::optional<Uuid> linkToDo(Database& db, const TimeEntry& source,
                                        const std::optional<std::string>& title,
                                        const Project& target, ToDoCache& cache);

    // Marks the connection as refreshing while it lives, so that a refresh on it returns at
    // once; released on every way out. A mark taken while another holds the connection
    // holds nothing and releases nothing.
    class HoldRefresh {
    public:
        explicit HoldRefresh(Database& db);
        ~HoldRefresh();
        HoldRefresh(const HoldRefresh&) = delete;
        HoldRefresh& operator=(const HoldRefresh&) = delete;

        // Whether this mark is the one holding the connection.
        bool holds() const { return holds_; }

    private:
        std::uint64_t connection_;
        bool holds_;
    };

    // Brings the stored link copies in line with the computation, writing the
    // difference in the quiet "derived" stretch. A refresh started again on a
    // connection that is already refreshing returns at once.
    static void refreshLinkCopies(Database& db);

    // The same at the end of a change group, from what the group wrote: the sources it
    // changed and those whose time meets theirs are computed again, every other copy is left
    // as it is. Where the group wrote what that cannot follow (a row moved or deleted, a
    // target's own entry or to-do, a link, a skip, a settled question), everything is.
    static void refreshAfterGroup(Database& db);

    // The id of the skip row of a pair.
    static Uuid skipId(const Uuid& source, const Uuid& project);

    // Records that the user removed `copy` (a link copy of `source`) and
    // deletes every link copy of that source in the copy's project. Callers
    // run it inside a "skip.create" scope whose kind for time_entry is
    // "entry.skipped" (see skipScope).
    static void skipLinkCopy(Database& db, const Uuid& source, const TimeEntry& copy);

    // Runs skipLinkCopy in a scope of its own, "skip.create", not background,
    // with "entry.skipped" for time_entry.
    static void skipInScope(Database& db, const Uuid& source, const TimeEntry& copy);

    // Skips the link copies booked on a to-do, one scope per copy still there.
    static void skipLinkCopies(Database& db, const Uuid& todoId);

    // Skips the entry when it is a link copy with a source; answers whether.
    static bool skipIfLinkCopy(Database& db, const Uuid& entryId);

    // What deleting `entry` must record so that its time is not copied there again: the
    // pair of a link copy, and of an ordinary entry that came from one (adopted, split,
    // duplicated, or copied by hand) while the rule would copy its source into its project;
    // with the skip row's createdAt, the source's end where it has one, so that every Mac
    // that deletes a copy of it writes the same row. None for any other entry.
    struct DeleteSkip {
        Pair pair;
        Instant createdAt;
    };
    static std::optional<DeleteSkip> skipOfDelete(Database& db, const TimeEntry& entry);

    // Records the skip of a pair and deletes every link copy of it, in a scope of its own
    // as skipInScope does.
    static void skipPairInScope(Database& db, const DeleteSkip& skip);

    // The link copies of a pair, by start: the pieces a skip of it deletes.
    static std::vector<TimeEntry> linkCopiesOf(Database& db, const Pair& pair);

    // Whether the rule would copy the source entry into the project: the source is one (an
    // agent session's entry, not frozen; finished or not) and its repository's link target
    // is that project.
    static bool copiesInto(Database& db, const Uuid& sourceId, const Uuid& projectId);

    // Makes a link copy an ordinary entry with the same id and fields, logged
    // as an "entry.edit" insert, so a following edit lands on a row the
    // refresh no longer owns. Anything else is left alone.
    static void adoptLinkCopy(Database& db, const Uuid& entryId);

    // Adopts every link copy booked on the to-do, so that it stays, as an ordinary entry,
    // when the to-do goes.
    static void adoptLinkCopies(Database& db, const Uuid& todoId);

    // The project each repository with a usable link copies into, by repository key.
    static std::map<std::string, Uuid> linkTargetsByRepository(Database& db);

    // Run after a change of rules, projects or companies inside the change's own scope, with
    // the targets read before it: every repository whose target went or moved keeps what its
    // link already made. Each of its finished agent entries that is still a source has its
    // link copies adopted as ordinary entries where they stand and is marked copiesFrozen
    // (logged, in the background), so that nothing of it is copied anywhere again: a skip
    // stays a skip, and only later agent time follows the new rule. All of it is logged in
    // the change's group, so every Mac holds the same entries once the change arrives.
    static void keepCopiesOfChangedLinks(Database& db, const std::map<std::string, Uuid>& before);

    // Makes the link copies of agent entries that ended before `before`
    // ordinary and marks those entries copiesFrozen, except in repositories
    // whose target has a running entry. Answers the frozen ids in id order.
    static std::vector<Uuid> freezeLinkCopies(Database& db, Instant before);
};

}  // namespace quib
