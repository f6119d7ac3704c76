// The `todo` verbs find a to-do among many as before, byte for byte with the outcomes kept in
// expected/ (the files named "find-…"), taken from the tool while it still read every to-do for
// each of them: titles kept with white space around them or with letters that fold into other
// letters, ids kept as text in either case, a title that is also the start of another to-do's
// id, scopes, and titles that match nothing among more to-dos than a failure lists, two of
// them bearing the same label.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/SamenessFixture.hpp"
#include "cli/commands/todo/TodoCommandsFixture.hpp"

namespace quib::cli::testing {
namespace {

class TodoFindSamenessTest : public SamenessTest<TodoCommandTest> {
protected:
    TodoFindSamenessTest()
        : SamenessTest(std::filesystem::path(__FILE__).parent_path() / "expected") {}

    void SetUp() override {
        SamenessTest::SetUp();
        const Project general = seededProject("General", acme);
        const Company globex = seededCompany("Globex", false, 1);
        const Project shop = seededProject("Shop", globex);

        seededTodo(" Padded title\t", website);
        seededTodo("Stra\u00DFe plan", general);
        seededTodo("Twin", website);
        seededTodo("Twin", website);
        seededTodo("Twine", shop, clockAt("09:00", "2024-04-29"), "2024-04-29");
        seededTodo("DEADBEEF", general);
        seededTodo("Lower text id", shop, std::nullopt, "2024-04-30");
        seededTodo("Upper text id", general, std::nullopt, "2024-04-28");
        for (int i = 1; i <= 6; ++i) {
            seededTodo("Old chore " + std::to_string(i), general,
                       clockAt("10:00", "2024-03-0" + std::to_string(i)),
                       "2024-03-0" + std::to_string(i));
        }
        // Rows an older version or another Mac wrote: ids kept as text, not as bytes.
        retitleId("Lower text id", "deadbeef-0000-4000-8000-00000000000a");
        retitleId("Upper text id", "DEADBEEF-1111-4000-8000-00000000000b");
    }

    void retitleId(const std::string& title, const std::string& textId) const {
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::todoEdit, [&] {
                app->writer().execute("UPDATE plan_item SET id = ? WHERE title = ?",
                                      {ColumnValue(textId), ColumnValue(title)});
            });
        });
    }
};

TEST_F(TodoFindSamenessTest, TheVerbsFindAmongManyAsBefore) {
    expectSame({
        {"find-padded", {"todo", "done", "padded TITLE"}},
        {"find-folded", {"todo", "done", "STRASSE PLAN", "--json"}},
        {"find-folded-as-kept", {"todo", "reopen", "stra\u00DFe plan"}},
        {"find-twins", {"todo", "rename", "twin", "Twin again"}},
        {"find-part-scoped", {"todo", "done", "twi", "-c", "Globex"}},
        {"find-part-many", {"todo", "move", "e", "-p", "General"}},
        {"find-title-and-id", {"todo", "done", "DEADBEEF"}},
        {"find-lower-text-id", {"todo", "done", "deadbeef-0000"}},
        {"find-text-ids", {"todo", "reopen", "DEADBEEF1"}},
        {"find-upper-text-id-json", {"todo", "done", "deadbeef-1111-4", "--json"}},
        {"find-none-twins", {"todo", "done", "Twix"}},
        {"find-none-many", {"todo", "reopen", "Old chorx"}},
        {"find-none-scoped", {"todo", "rename", "Nothing", "Else", "-p", "General"}},
        {"find-none-company", {"todo", "move", "Nothing", "-c", "Globex", "-p", "Shop"}},
        {"find-none-json", {"todo", "done", "Twix", "--json"}},
        {"find-delete-part", {"todo", "delete", "Twi", "-y"}},
        {"find-delete-none", {"todo", "delete", "Zebra", "-y"}},
        {"find-delete-folded", {"todo", "delete", "strasse plan", "-y", "--json"}},
        {"find-blank", {"todo", "done", " "}},
    });
}

}  // namespace
}  // namespace quib::cli::testing
