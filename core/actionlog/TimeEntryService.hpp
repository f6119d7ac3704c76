#pragma once
// The writer of the user's own changes to time entries: its error with the
// sentences, the one rule for where an entry may go, and adding an entry.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/EntryValidation.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AppDatabase;
class Database;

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
