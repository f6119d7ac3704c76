#pragma once
// Action scopes: every write to a logged table runs inside one, opened within
// the caller's write transaction. The outermost scope of a transaction makes a
// change group: it announces this Mac, stamps the group with the hybrid clock,
// a group id and the machine key, and closes the group when its body returns.
#include <compare>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "actionlog/ActionKind.hpp"
#include "database/LoggedTable.hpp"
#include "support/Instant.hpp"

namespace quib {

class Database;

using ScopeClock = std::function<Instant()>;

// The system clock in whole milliseconds.
Instant systemNow();

// Tests only: while one lives, systemNow answers `clock` instead of the system clock,
// process-wide, so that a simulated run stamps every group on its virtual time and
// replays exactly. Clocks nest; the previous one is back when this one ends.
class TestClock {
public:
    explicit TestClock(std::function<Instant()> clock);
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

private:
    std::function<Instant()> previous_;
};

struct ScopeSettings {
    bool background = false;
    // Kinds given to changes of tables other than the kind's own.
    std::map<LoggedTable, ActionKind> kinds;
    // The current time; empty means the system clock.
    ScopeClock clock;
};

// The hybrid clock of a change group: orders groups across machines.
struct HybridClock {
    std::int64_t atWall = 0;
    std::int64_t atCount = 0;
    friend auto operator<=>(const HybridClock&, const HybridClock&) = default;
};

// Work that the areas above the log add to the end of every change group on a connection
// (the link-copy refresh, for one), run in order inside the group's transaction after its
// body. The log itself knows none of them: whoever opens the connection hands them down.
using GroupEndStep = std::function<void(Database&)>;
using GroupEndSteps = std::vector<GroupEndStep>;

// Why the logging triggers are silenced for a while.
enum class QuietReason { replaying, derived };

struct ActionScope {
    // The form without a kind or without the size check, for the row sync.
    struct Internal {
        bool checkSize = true;
        // Given, the steps handed down for the group's end (setGroupEndSteps) run in a
        // savepoint of their own: their error rolls back only that savepoint and comes here,
        // and the body's changes commit all the same.
        std::function<void(const std::exception_ptr&)> onGroupEndFailure;
    };

    // Runs `body` inside a scope of `kind` on `db`, which must be inside a
    // transaction, and answers the body's result. Throws the body's error, a
    // database error, ChangeTooLarge, or an error of the group's end; the
    // caller's transaction then rolls back.
    template <class Body>
    static auto scope(Database& db, ActionKind kind, Body&& body, ScopeSettings settings = {}) {
        using Result = std::invoke_result_t<Body&>;
        if constexpr (std::is_void_v<Result>) {
            run(db, kind, settings, Internal{}, [&] { body(); });
        } else {
            std::optional<Result> result;
            run(db, kind, settings, Internal{}, [&] { result.emplace(body()); });
            return std::move(*result);
        }
    }

    static void run(Database& db, std::optional<ActionKind> kind, const ScopeSettings& settings,
                    const Internal& internal, const std::function<void()>& body);

    // The steps every change group on `db` ends with, from now on; empty removes them.
    static void setGroupEndSteps(Database& db, GroupEndSteps steps);

    // The clock of a new group at time `t`: greater than every clock in the log.
    static HybridClock nextClock(Database& db, Instant t);

    // The per-connection count of open scopes and quiet stretches.
    static void enterScope(Database& db);
    static void exitScope(Database& db, std::int64_t depth) noexcept;
    static bool isInScope(Database& db);
    static std::int64_t openCount(Database& db);
    // The same count for a connection known by its number.
    static std::int64_t openCount(std::uint64_t connection);

    // Runs `work` with the triggers silent for `why`, counted as a scope, and
    // always closes the stretch, whether the work succeeds or throws.
    template <class Work>
    static auto quiet(Database& db, QuietReason why, Work&& work) {
        bool existedBefore = beginQuiet(db, why);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                work();
                endQuiet(db, existedBefore, why);
            } else {
                auto result = work();
                endQuiet(db, existedBefore, why);
                return result;
            }
        } catch (...) {
            endQuiet(db, existedBefore, why);
            throw;
        }
    }
    // The opening half of a quiet stretch: answers whether the reason row was
    // already there.
    static bool beginQuiet(Database& db, QuietReason why);
    static void endQuiet(Database& db, bool existedBefore, QuietReason why) noexcept;
};

std::string_view quietReasonText(QuietReason why);

}  // namespace quib
