#pragma once
// The reads that find one to-do among years of them: by the title's match key through the
// title index, by the leading digits of an id through the primary key, and, for a search that
// must weigh every title, the titles alone without their records. Every read gives its rows in
// the order of `RecordQueries::todosNewestDayFirst`, so a lookup over a few of them words its
// answer as it would over all.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/Database.hpp"
#include "model/PlanItem.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AppDatabase;

struct TodoSearch {
    // The to-dos that may carry `key` (a title trimmed and folded for case, as a lookup
    // compares titles): those of an ASCII title whose key is `key`, and every to-do of a title
    // outside ASCII, whose key only the caller's folding tells. With `idDigits` (the upper-case
    // hexadecimal digits of an id's start, hyphens left out, 1 to 32 of them) also every to-do
    // whose id starts with them, in whichever form its row stores the id.
    static std::vector<PlanItem> mayCarry(Database& db, std::string_view key,
                                          const std::optional<std::string>& idDigits = {});
    static std::vector<PlanItem> mayCarry(AppDatabase& app, std::string_view key,
                                          const std::optional<std::string>& idDigits = {});

    // One to-do's title and what tells it apart, without the rest of its record.
    struct Title {
        std::int64_t row = 0;
        std::string title;
        std::optional<Uuid> projectId;
        std::string plannedDay;
        bool completed = false;
    };
    // Every to-do's, in the order. These three read in the caller's transaction, so that what
    // one finds the others still find.
    static std::vector<Title> titles(Database& db);
    // The to-dos of the rows, in the order.
    static std::vector<PlanItem> ofRows(Database& db, const std::vector<std::int64_t>& rows);
    // The to-dos planned on the day, in the order.
    static std::vector<PlanItem> plannedOn(Database& db, std::string_view day);

    // From the title index alone, the keys of the ASCII titles that hold `key` (ASCII) or
    // begin with its first character (`key` set, `title` empty); and every title that has no
    // key there (`key` unset), in no order. Any other title shares no start with `key`.
    struct Keyed {
        std::int64_t row = 0;
        std::optional<std::string> key;
        std::string title;
    };
    static std::vector<Keyed> keyedNear(Database& db, std::string_view key);
    // The rows in the order.
    static std::vector<std::int64_t> inOrder(Database& db, const std::vector<std::int64_t>& rows);
    // The first `count` rows in the order that `keeps` keeps: a walk that stops there.
    static std::vector<std::int64_t> firstInOrder(Database& db, std::size_t count,
                                                  const std::function<bool(std::int64_t)>& keeps);
    // The to-do of one row.
    static std::optional<PlanItem> ofRow(Database& db, std::int64_t row);
    static std::size_t count(Database& db);
};

}  // namespace quib
