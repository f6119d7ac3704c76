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
#include "cli/frame/CLIError.hpp"
#include "support/Json.hpp"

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

// A failure in text lists what its JSON lists first, however few of the to-dos it reads: here
// many titles share a start with the text, more than the list holds, or share none.
class TodoNearestTest : public TodoCommandTest {
protected:
    void SetUp() override {
        TodoCommandTest::SetUp();
        const Project general = seededProject("General", acme);
        for (int day = 1; day <= 9; ++day) {
            const std::string date = "2024-04-0" + std::to_string(day);
            seededTodo("Errand " + std::to_string(day), day % 2 ? general : website,
                       clockAt("10:00", date), date);
            seededTodo("Errands again", general, clockAt("11:00", date), date);
        }
        seededTodo("Erase", website);
        seededTodo("Errand 3", general, clockAt("10:00", "2024-04-03"), "2024-04-03");
    }
};

TEST_F(TodoNearestTest, TheTextListsTheFirstOfTheCandidatesTheJSONLists) {
    const std::vector<std::vector<std::string>> typed = {
        {"done", "Errandx"},     {"done", "Errands againx"},
        {"reopen", "Erx"},       {"move", "Ex", "-p", "General"},
        {"delete", "Zzz", "-y"}, {"done", "Errandx", "-c", "Acme"},
    };
    for (const std::vector<std::string>& words : typed) {
        std::vector<std::string> arguments = {"todo"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        const CLIResult text = run(arguments);
        arguments.push_back("--json");
        const CLIResult json = run(arguments);
        ASSERT_EQ(text.exitCode, ExitStatus::notFound) << text.standardError;
        ASSERT_EQ(json.exitCode, ExitStatus::notFound) << json.standardError;

        const Json failure = Json::parse(json.standardError);
        const std::vector<std::string> all = failure.at("candidates");
        ASSERT_GT(all.size(), 8u) << words[1];
        std::string expected = "error: " + failure.at("error").get<std::string>() + "\n";
        for (std::size_t i = 0; i < 8; ++i) expected += "  " + all[i] + "\n";
        expected += "  \u2026 and " + std::to_string(all.size() - 8) + " more\n";
        EXPECT_EQ(text.standardError, expected) << words[1];
    }
}

}  // namespace
}  // namespace quib::cli::testing
