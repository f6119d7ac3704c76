#pragma once
// The writer of the user's own changes to time entries: its error with the
// sentences, the one rule for where an entry may go, adding, editing,
// duplicating, splitting and deleting entries, and the overlap warning.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/EntryFields.hpp"
#include "model/EntryOverlaps.hpp"
#include "model/EntryValidation.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AppDatabase;
class Calendar;
class Database;

// A user's edit of one entry.
struct EntryEdit {
    Uuid id{};
    Uuid projectId{};
    std::optional<Uuid> planItemId{};
    Instant startedAt{};
    std::optional<Instant> endedAt{};   // none leaves or makes the entry running
    std::optional<std::string> note{};  // as typed
    // Keep an end the stored entry got meanwhile when the edit leaves the end empty.
    bool keepingStop = false;
    std::optional<std::string> startZone{};  // none keeps the stored zone
    // The five fields as the caller read them before the user edited them;
    // fields the user left alone then take what is stored now.
    std::optional<EntryFields> loaded{};
    // Refuse when the user's edit and a change made meanwhile meet on the
    // same start, end or place.
    bool refusingStale = false;
};

class TimeEntryService {
public:
    class TimeEntryError : public std::runtime_error, public LevelLabelledError {
    public:
        enum class Case {
            archived,
            completedToDo,
            alreadyRunning,
            notFound,
            projectNotFound,
            planItemNotFound,
            planItemMismatch,
            endBeforeStart,
            zeroLength,
            futureEnd,
            startInFuture,
            entryRunning,
            tooShortToSplit,
            splitOutsideEntry,
            copyEndsInFuture,
            nothingToCopy,
            agentTimeStays,
            changedMeanwhile,
        };

        // The cases without a text.
        explicit TimeEntryError(Case kind);
        // archived, completedToDo and alreadyRunning carry a name or title.
        TimeEntryError(Case kind, std::string text);
        // The refusal of the same name.
        explicit TimeEntryError(EntryValidation refusal);

        Case kind() const { return case_; }
        const std::string& text() const { return text_; }

        // The sentence worded with the given level names.
        std::string message(const LevelNames& names) const override;

        friend bool operator==(const TimeEntryError& a, const TimeEntryError& b) {
            return a.case_ == b.case_ && a.text_ == b.text_;
        }

    private:
        Case case_;
        std::string text_;
    };

    explicit TimeEntryService(std::shared_ptr<AppDatabase> db) : db_(std::move(db)) {}

    // Adds a finished entry of this machine after the time and target checks.
    TimeEntry add(const Uuid& projectId, const std::optional<Uuid>& planItemId, Instant startedAt,
                  Instant endedAt, const std::optional<std::string>& note,
                  const std::optional<std::string>& startZone, Instant now) const;
    // The part of add inside a write transaction the caller holds; the caller
    // has checked the times. `deviceKey` is the machine key the database holds.
    static TimeEntry addInWrite(Database& db, const std::optional<std::string>& deviceKey,
                                const Uuid& projectId, const std::optional<Uuid>& planItemId,
                                Instant startedAt, Instant endedAt,
                                const std::optional<std::string>& note,
                                const std::optional<std::string>& startZone, Instant now);
    // The same, reading the machine key the open database holds; call it
    // inside a write of `app`.
    static TimeEntry addInWrite(AppDatabase& app, const Uuid& projectId,
                                const std::optional<Uuid>& planItemId, Instant startedAt,
                                Instant endedAt, const std::optional<std::string>& note,
                                const std::optional<std::string>& startZone, Instant now);
    // Saves the edit in one write.
    void update(const EntryEdit& edit, Instant now, const Calendar& calendar) const;
    // The edit inside a write the caller holds; `heldKey` is the machine key
    // the database holds.
    static void updateInWrite(Database& db, const std::optional<std::string>& heldKey,
                              const EntryEdit& edit, Instant now);

    // A copy of a stopped entry placed right after it.
    TimeEntry duplicate(const Uuid& id, Instant now) const;
    static TimeEntry duplicateInWrite(Database& db, const Uuid& id, Instant now);
    // Cuts a stopped entry in two at `at`, or in the middle without it.
    std::pair<TimeEntry, TimeEntry> split(const Uuid& id, std::optional<Instant> at,
                                          Instant now) const;
    static std::pair<TimeEntry, TimeEntry> splitInWrite(Database& db, const Uuid& id,
                                                        std::optional<Instant> at, Instant now);
    // Deletes the entries in order; a missing id is no failure. A link copy, and an ordinary
    // entry that came from one while the link would copy its source there again, are let go
    // as a skip of the source in that project, which removes every link copy of it there.
    void remove(const std::vector<Uuid>& ids) const;
    void remove(const Uuid& id) const { remove(std::vector<Uuid>{id}); }
    static void removeInWrite(Database& db, const std::vector<Uuid>& ids);
    // What deleting the entries removes besides them, in the order of the ids: the link
    // copies of each entry that is their source, and the other link copies of the sources
    // their skips name, each source's pieces by start.
    std::vector<TimeEntry> removedAlong(const std::vector<Uuid>& ids) const;
    static std::vector<TimeEntry> removedAlongInRead(Database& db, const std::vector<Uuid>& ids);

    // The entries on the same target that an entry from `start` to `end`
    // (none: running, so until now) would share at least a second with.
    EntryOverlaps overlaps(const std::optional<Uuid>& excluding, const Uuid& projectId,
                           const std::optional<Uuid>& planItemId, Instant start,
                           std::optional<Instant> end, Instant now) const;
    // The same inside a read the caller holds, with the end already chosen.
    static EntryOverlaps overlapsInRead(Database& db, const Uuid& projectId,
                                        const std::optional<Uuid>& planItemId, Instant endToUse,
                                        Instant start, const std::optional<Uuid>& excluding,
                                        Instant now);

    // Where an entry may go: the project and the to-do must exist and belong
    // together (unless the to-do is `keeping`); an entry left running may not
    // go to an archived project or company or a finished to-do.
    static Project checkedTarget(Database& db, const Uuid& projectId,
                                 const std::optional<Uuid>& planItemId, bool leftRunning,
                                 const std::optional<Uuid>& keeping);
    // A note trimmed at both ends; none when nothing is left.
    static std::optional<std::string> trimmedNote(const std::optional<std::string>& note);

private:
    std::shared_ptr<AppDatabase> db_;
};

}  // namespace quib
