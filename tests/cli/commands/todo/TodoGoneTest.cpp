// The reply to a to-do that another process deleted between its finding and the write.
#include <gtest/gtest.h>

#include <optional>

#include "actionlog/ActionLog.hpp"
#include "cli/commands/todo/TodoRename.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/LookupFixture.hpp"
#include "services/PlanItemService.hpp"

namespace quib::cli::testing {
namespace {

// Calls the rename directly with a to-do that has already been removed, since a whole command
// would look it up again and never reach the write.
class TodoGoneTest : public LookupDatabaseTest {
protected:
    CLIContext context{app,   false,        at("2026-03-10 12:00:00.000"), Calendar::utc(),
                       std::nullopt, std::nullopt, std::nullopt, Branding()};
};

TEST_F(TodoGoneTest, ARenameOfAToDoDeletedSinceItWasFoundReportsNoWrite) {
    const Company acme = seedCompany("Acme");
    const Project site = seedProject(acme, "Site");
    PlanItem gone = seedTodo(site, "Login");
    // Taken while the to-do still exists, so the snapshot is stale once the next line removes it.
    const DaySnapshot snapshot = DaySnapshot::make(context);
    PlanItemService(app).remove(gone.id, context.now);
    // Counted after the removal, which may log actions of its own.
    const std::size_t before = ActionLog::actions(db(), std::nullopt, std::nullopt).size();
    try {
        renameFoundTodo(context, snapshot, gone, "Logout");
        // Without this, a rename that returned normally would skip the checks in the handler.
        ADD_FAILURE() << "reported a rename that did not happen";
    } catch (const CLIError& error) {
        EXPECT_EQ(error.kind(), CLIError::Case::notFound);
        EXPECT_EQ(error.message(), "To-do no longer exists.");
        EXPECT_EQ(error.exitCode(), 2);
    }
    // The failed rename must leave no trace in the log either.
    EXPECT_EQ(ActionLog::actions(db(), std::nullopt, std::nullopt).size(), before);
}

}  // namespace
}  // namespace quib::cli::testing
