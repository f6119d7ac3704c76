/*
 * Runs LastTimer::lastStopped() over a table of small histories and checks which stopped entry, if
 * any, it picks. Each row lists Made values, which entry() turns into TimeEntry records; the call
 * also gets the active projects, the to-dos and this Mac's key. An entry that a rule should refuse
 * is usually given the latest end in its row, so it would win if that rule were not applied.
 */
#include "timers/LastTimer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quib {
namespace {

const Uuid website = *Uuid::parse("00000000-0000-4000-8000-000000000001");
const Uuid archivedProject = *Uuid::parse("00000000-0000-4000-8000-000000000002");
const Uuid openTodo = *Uuid::parse("00000000-0000-4000-8000-0000000000A1");
const Uuid doneTodo = *Uuid::parse("00000000-0000-4000-8000-0000000000A2");
const Uuid goneTodo = *Uuid::parse("00000000-0000-4000-8000-0000000000A3");

// 2024-05-01 at hh:mm:ss.mmm UTC.
Instant at(int hour, int minute, int second = 0, int millisecond = 0) {
    return Instant{Milliseconds{1714521600000}} + std::chrono::hours{hour} +
           std::chrono::minutes{minute} + std::chrono::seconds{second} + Milliseconds{millisecond};
}

// A row names only what matters to it; otherwise an entry is on the active project, still running,
// and has no key, to-do or session. Designated initializers must follow declaration order, so
// reordering these fields can stop the rows from compiling.
struct Made {
    std::string name{};
    Instant start{};
    std::optional<Instant> end{};
    Uuid project = website;
    std::optional<std::string> key{};
    std::optional<Uuid> todo{};
    std::optional<std::string> session{};
    std::optional<Instant> copiedAt{};  // a copy, made at this time
};

TimeEntry entry(const Made& made) {
    TimeEntry e;
    e.id = Uuid::random();
    e.note = made.name;
    e.projectId = made.project;
    e.startedAt = made.start;
    e.endedAt = made.end;
    e.deviceKey = made.key;
    e.planItemId = made.todo;
    e.agentSession = made.session;
    e.createdAt = made.start;
    // A copy gets a source id and its own creation time, while an ordinary entry counts as created
    // at its start. The rows about copies turn on how that time compares with the end.
    if (made.copiedAt) {
        e.copiedFromId = Uuid::random();
        e.createdAt = *made.copiedAt;
    }
    return e;
}

TEST(LastTimer, PicksTheLatestStopOfThisMacOnAnActiveProject) {
    PlanItem open;
    open.id = openTodo;
    PlanItem done;
    done.id = doneTodo;
    done.completedAt = at(12, 0);
    // goneTodo has no item here, so an entry on it refers to a to-do that cannot be looked up.
    const std::vector<PlanItem> items = {open, done};

    struct Case {
        std::string what;
        std::vector<Made> entries;
        std::optional<std::string> deviceKey;
        std::optional<std::string> picked;  // the note of the entry expected
    };
    // Length is taken between whole seconds, not from the raw span: "tick" lasts 200 ms, from
    // 10:00:00.900 to 10:00:01.100, and counts as 1 - 0 = 1 s, while "blink" lasts 700 ms inside
    // one second and counts as 0. A copy is refused when createdAt >= endedAt: "late copy" has
    // 12:00 against 12:00, "live copy" 09:00 against 11:00.
    const std::vector<Case> cases = {
        {"only running timers",
         {{.name = "a", .start = at(9, 0)}, {.name = "b", .start = at(10, 0)}},
         "HERE",
         std::nullopt},
        {"the latest end wins, not the latest start",
         {{.name = "long", .start = at(8, 0), .end = at(11, 0)},
          {.name = "short", .start = at(10, 0), .end = at(10, 30)}},
         "HERE",
         "long"},
        {"under a whole second is no timer",
         {{.name = "blink", .start = at(10, 0, 0, 200), .end = at(10, 0, 0, 900)},
          {.name = "earlier", .start = at(9, 0), .end = at(9, 30)}},
         "HERE",
         "earlier"},
        {"a whole second across the boundary counts",
         {{.name = "tick", .start = at(10, 0, 0, 900), .end = at(10, 0, 1, 100)},
          {.name = "earlier", .start = at(9, 0), .end = at(9, 30)}},
         "HERE",
         "tick"},
        {"a tie on the end goes to the one listed first",
         {{.name = "first", .start = at(9, 0), .end = at(10, 0)},
          {.name = "second", .start = at(9, 30), .end = at(10, 0)}},
         "HERE",
         "first"},
        {"another Mac's entry is skipped; one without a key is anyone's",
         {{.name = "other", .start = at(9, 0), .end = at(11, 0), .key = "THERE"},
          {.name = "unkeyed", .start = at(9, 0), .end = at(10, 0)},
          {.name = "mine", .start = at(8, 0), .end = at(9, 0), .key = "HERE"}},
         "HERE",
         "unkeyed"},
        {"without a key of its own this Mac counts only unkeyed entries",
         {{.name = "keyed", .start = at(9, 0), .end = at(11, 0), .key = "HERE"},
          {.name = "unkeyed", .start = at(8, 0), .end = at(9, 0)}},
         std::nullopt,
         "unkeyed"},
        {"a finished to-do is passed over; one not listed is not",
         {{.name = "done", .start = at(9, 0), .end = at(12, 0), .todo = doneTodo},
          {.name = "unlisted", .start = at(9, 0), .end = at(11, 0), .todo = goneTodo},
          {.name = "open", .start = at(9, 0), .end = at(10, 0), .todo = openTodo}},
         "HERE",
         "unlisted"},
        {"a copy made at or after its end is skipped; one made before counts",
         {{.name = "late copy", .start = at(9, 0), .end = at(12, 0), .copiedAt = at(12, 0)},
          {.name = "live copy", .start = at(9, 0), .end = at(11, 0), .copiedAt = at(9, 0)},
          {.name = "own", .start = at(8, 0), .end = at(9, 0)}},
         "HERE",
         "live copy"},
        {"agent time is never resumed",
         {{.name = "agent", .start = at(9, 0), .end = at(12, 0), .session = "s1"},
          {.name = "own", .start = at(8, 0), .end = at(9, 0)}},
         "HERE",
         "own"},
        {"a project outside the active set is never picked",
         {{.name = "archived", .start = at(9, 0), .end = at(12, 0), .project = archivedProject},
          {.name = "own", .start = at(8, 0), .end = at(9, 0)}},
         "HERE",
         "own"},
    };
    for (const Case& c : cases) {
        std::vector<TimeEntry> entries;
        for (const Made& made : c.entries) entries.push_back(entry(made));
        // Only website is active, which puts archivedProject outside the set.
        const auto picked = LastTimer::lastStopped(entries, {website}, items, c.deviceKey);
        // A mismatch ends the whole test here, before an empty result could be dereferenced. When
        // a row expects nothing and gets nothing, the loop moves on.
        ASSERT_EQ(picked.has_value(), c.picked.has_value()) << c.what;
        if (!picked) continue;
        EXPECT_EQ(picked->note, c.picked) << c.what;
        // A copy of the entry as given, not a changed one.
        const auto same = std::find(entries.begin(), entries.end(), *picked);
        EXPECT_NE(same, entries.end()) << c.what;
    }
}

TEST(LastTimer, AnEmptyActiveSetKeepsNothing) {
    const std::vector<TimeEntry> entries = {
        entry({.name = "a", .start = at(9, 0), .end = at(10, 0)})};
    // An empty set means that no project is active, not that the filter is off: this entry is
    // stopped, an hour long and unkeyed, so only its project rules it out.
    EXPECT_EQ(LastTimer::lastStopped(entries, {}, {}, std::nullopt), std::nullopt);
    EXPECT_EQ(LastTimer::lastStopped({}, {website}, {}, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quib
