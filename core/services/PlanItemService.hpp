#pragma once
// The writer of to-dos: add, rename, move, complete or reopen, delete, and the
// roll-over of open to-dos to a new day. A to-do that is gone is never a
// failure; only a project a to-do goes to must exist.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/DayKey.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AppDatabase;
class Calendar;
class Database;

class PlanItemService {
public:
    class PlanItemError : public std::runtime_error, public LevelLabelledError {
    public:
        enum class Case { archived, emptyTitle, noSuchProject };

        explicit PlanItemError(Case kind, std::string name = {});

        Case kind() const { return case_; }
        // The archived project's or company's name; empty for the others.
        const std::string& name() const { return name_; }

        std::string message(const LevelNames& names) const override;

        friend bool operator==(const PlanItemError& a, const PlanItemError& b) {
            return a.case_ == b.case_ && a.name_ == b.name_;
        }

    private:
        Case case_;
        std::string name_;
    };

    explicit PlanItemService(std::shared_ptr<AppDatabase> db) : db_(std::move(db)) {}

    PlanItem add(std::string_view title, const Uuid& projectId, const DayKey& day,
                 Instant now) const;
    // Each of these four answers whether the to-do was there to change: one another process
    // deleted meanwhile is left alone, and the caller must not report a change.
    bool rename(const Uuid& id, std::string_view title, Instant now) const;
    // Puts the to-do at the end of the other project's order; its day stays.
    bool move(const Uuid& id, const Uuid& projectId, Instant now) const;
    // Completing stops the user's timers on the to-do and plans it on the day
    // of `now`; reopening keeps its day.
    bool setCompleted(const Uuid& id, bool completed, Instant now, const Calendar& calendar) const;
    // Reopens the to-do, moving it forward to `day` when it was planned earlier.
    bool reopen(const Uuid& id, const DayKey& day, Instant now) const;
    // Lets go of its link copies, stops its timers and detaches its entries.
    void remove(const Uuid& id, Instant now) const;
    // Moves every open to-do of an earlier day to `day`; answers how many.
    std::int64_t rollover(const DayKey& day) const;

    // The steps inside a write transaction the caller holds.
    // The title is taken as given.
    static PlanItem addInWrite(Database& db, const std::string& title, const Uuid& projectId,
                               const DayKey& day, Instant now);
    static bool setCompletedInWrite(Database& db, const Uuid& id, bool completed, Instant now,
                                    const Calendar& calendar);
    static bool moveInWrite(Database& db, const Uuid& id, const Uuid& projectId, Instant now);
    static void removeInWrite(Database& db, const Uuid& id, Instant now);
    static std::int64_t rolloverInWrite(Database& db, const DayKey& day);

    // Trimmed of white space and line breaks at both ends; throws emptyTitle
    // when nothing is left.
    static std::string requiredTitle(std::string_view title);
    // The project a new to-do goes into: refuses a project that is gone (noSuchProject), or
    // archived itself or through its company (archived, with that one's name).
    static Project projectTakingTodos(Database& db, const Uuid& projectId);
    // One more than the largest order of the project's to-dos, 1 for the first.
    static std::int64_t nextOrder(Database& db, const Uuid& projectId);

private:
    std::shared_ptr<AppDatabase> db_;
};

}  // namespace quib
