// The `todo` commands give, byte for byte, the outputs kept in expected/: the lists (today's,
// every day's, narrowed, searched, as tables and JSON) and the verbs that find a to-do by its
// title or id, with the failures and suggestions of titles that match nothing or several. The
// files were taken from the tool before its to-do commands stopped reading every project and
// every to-do's place; they change only when a command is meant to change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/SamenessFixture.hpp"
#include "cli/commands/todo/TodoCommandsFixture.hpp"

namespace quib::cli::testing {
namespace {

class TodoSamenessTest : public SamenessTest<TodoCommandTest> {
protected:
    TodoSamenessTest() : SamenessTest(std::filesystem::path(__FILE__).parent_path() / "expected") {}

    // Two companies besides an archived one and an agent's, with to-dos of today, of earlier
    // days (open and finished), of tomorrow and of an archived project; titles shared between
    // companies and titles that are not ASCII; time today and a timer running.
    void SetUp() override {
        SamenessTest::SetUp();
        general = seededProject("General", acme);
        globex = seededCompany("Globex", false, 1);
        shop = seededProject("Shop", globex);
        const Project old = seededProject("Old site", acme, true);
        const Company initech = seededCompany("Initech", true, 2);
        const Project legacy = seededProject("Legacy", initech);
        const Company agent = seededCompany("Agent", false, 3, "claude");
        const Project repository = seededProject("quib", agent);

        seededTodo("Invoice March", general, clockAt("09:00"));
        call = seededTodo("Call the bank", shop);
        seededTodo("Review", website);
        seededTodo("Review", shop);
        seededTodo("Caf\u00E9 menu", shop);
        seededTodo("Old report", website, clockAt("17:00", "2024-04-29"), "2024-04-29");
        seededTodo("Plan sprint", general, std::nullopt, "2024-04-30");
        seededTodo("\u00DCn\u00EFcode \U0001F389 party", general, std::nullopt, "2024-04-28");
        seededTodo("Future thing", website, std::nullopt, "2024-05-02");
        seededTodo("Archive me", old);
        seededTodo("Legacy task", legacy, clockAt("12:00", "2024-04-20"), "2024-04-20");
        seededTodo("Agent chore", repository);

        entry(login, clockAt("08:00"), clockAt("09:00"));
        entry(docs, clockAt("09:15"), clockAt("09:40"));
        entry(docs, clockAt("10:00"));
    }

    Project general;
    Company globex;
    Project shop;
    PlanItem call;
};

TEST_F(TodoSamenessTest, TheListsReadAsBefore) {
    expectSame({
        {"list", {"todo", "list"}},
        {"list-json", {"todo", "list", "--json"}},
        {"list-ids", {"todo", "list", "--ids"}},
        {"list-boxed", {"todo", "list", "--style", "boxed"}},
        {"list-company", {"todo", "list", "-c", "Globex"}},
        {"list-project-json", {"todo", "list", "-p", "Website", "--json"}},
        {"list-search", {"todo", "list", "--search", "bank"}},
        {"list-search-company", {"todo", "list", "--search", "globex", "--ids"}},
        {"list-search-none", {"todo", "list", "--search", "zzz"}},
        {"list-search-none-json", {"todo", "list", "--search", "zzz", "--json"}},
        {"list-unknown-project", {"todo", "list", "-p", "Nowhere"}},
        {"list-all", {"todo", "list", "--all"}},
        {"list-all-json", {"todo", "list", "--all", "--json"}},
        {"list-all-ids", {"todo", "list", "--all", "--ids", "--style", "plain"}},
        {"list-all-archived-company", {"todo", "list", "--all", "-c", "Initech"}},
        {"list-all-archived-project", {"todo", "list", "--all", "-p", "Old site", "--json"}},
        {"list-all-search", {"todo", "list", "--all", "--search", "re"}},
        {"todo", {"todo"}},
    });
}

TEST_F(TodoSamenessTest, TheVerbsFindAndReplyAsBefore) {
    const std::string callId = call.id.text().substr(0, 8);
    expectSame({
        {"done-running", {"todo", "done", "Write", "docs"}},
        {"done-part-json", {"todo", "done", "login", "--json"}},
        {"done-already", {"todo", "done", "Fix login bug"}},
        {"done-two-whole", {"todo", "done", "Review"}},
        {"done-many-parts", {"todo", "done", "a"}},
        {"done-no-match", {"todo", "done", "Nothing called this"}},
        {"done-no-match-json", {"todo", "done", "Nothing called this", "--json"}},
        {"done-near-accent", {"todo", "done", "Cafx"}},
        {"done-near-emoji", {"todo", "done", "\u00DCn\u00EFcode \U0001F389 pizza"}},
        {"done-scoped", {"todo", "done", "Review", "-p", "Shop", "--json"}},
        {"done-by-id", {"todo", "done", callId}},
        {"done-unknown-company", {"todo", "done", "Review", "-c", "Nowhere"}},
        {"reopen-json", {"todo", "reopen", "Old report", "--json"}},
        {"reopen-part", {"todo", "reopen", "login"}},
        {"reopen-open", {"todo", "reopen", "Plan sprint"}},
        {"reopen-by-id", {"todo", "reopen", callId, "--json"}},
        {"reopen-no-match", {"todo", "reopen", "Nothing"}},
        {"rename-json", {"todo", "rename", "Plan sprint", "Plan the sprint", "--json"}},
        {"rename-unchanged", {"todo", "rename", "Plan the sprint", "Plan the sprint"}},
        {"rename-two-whole", {"todo", "rename", "Review", "Look again"}},
        {"rename-no-match", {"todo", "rename", "Nope", "Anything"}},
        {"move", {"todo", "move", "Plan the sprint", "-p", "Website"}},
        {"move-json", {"todo", "move", "Caf\u00E9", "menu", "-p", "General", "--json"}},
        {"move-archived", {"todo", "move", "Call the bank", "-p", "Old site"}},
        {"move-no-match", {"todo", "move", "Nothing called this", "-p", "Website"}},
        {"delete-part", {"todo", "delete", "Inv", "-y"}},
        {"delete", {"todo", "delete", "Invoice March", "-y"}},
        {"delete-by-id-json", {"todo", "delete", callId, "-y", "--json"}},
        {"delete-no-match", {"todo", "delete", "Nothing called this", "-y"}},
        {"add-json", {"todo", "add", "Bench", "item", "-p", "Website", "--json"}},
        {"add-company", {"todo", "add", "Order", "stock", "-c", "Globex"}},
        {"list-all-after", {"todo", "list", "--all", "--ids"}},
        {"list-after-json", {"todo", "list", "--json"}},
    });
}

// Every way an add finds its project: both options, a name two companies share, a company
// alone, none (the running timer's project, then the one last added to, then the first), an
// archived or unknown project, with a start and as JSON, and the lists after them.
TEST_F(TodoSamenessTest, TheAddsFindTheirProjectAndReplyAsBefore) {
    seededProject("Shop", acme);
    expectSame({
        {"add-both", {"todo", "add", "Stock", "up", "-c", "Globex", "-p", "Shop"}},
        {"add-both-json", {"todo", "add", "Price", "list", "-c", "Acme", "-p", "Shop", "--json"}},
        {"add-shared-name", {"todo", "add", "Which", "one", "-p", "Shop"}},
        {"add-company-many", {"todo", "add", "Which", "one", "-c", "Acme"}},
        {"add-company-agent", {"todo", "add", "Which", "one", "-c", "Agent"}},
        {"add-archived", {"todo", "add", "Dust", "off", "-p", "Old site"}},
        {"add-unknown", {"todo", "add", "Nowhere", "job", "-p", "Nowhere"}},
        {"add-not-in-company", {"todo", "add", "Wrong", "place", "-c", "Globex", "-p", "General"}},
        {"add-blank", {"todo", "add", "-p", "Website"}},
        {"add-running-json", {"todo", "add", "Quick", "one", "--json"}},
        {"add-start", {"todo", "add", "Go", "now", "-c", "Globex", "-p", "Shop", "--start"}},
        {"add-last-used-project", {"todo", "add", "Note", "this", "-p", "General"}},
        {"add-running-again", {"todo", "add", "Follow", "up"}},
        {"add-stop", {"stop"}},
        {"add-last-used", {"todo", "add", "Then", "this"}},
        {"add-start-json", {"todo", "add", "Go", "again", "--start", "--json"}},
        {"add-list-after", {"todo", "list", "--ids"}},
        {"add-list-all-after-json", {"todo", "list", "--all", "--json", "-c", "Globex"}},
    });
}

// With no timer running and nothing added before, the first project of the first company.
TEST_F(TodoSamenessTest, AnAddWithNoProjectTakesTheFirstAsBefore) {
    expectSame({
        {"add-first-stop", {"stop"}},
        {"add-first", {"todo", "add", "First", "thing"}},
        {"add-first-json", {"todo", "add", "Second", "thing", "--json"}},
    });
}

// The first company in the list holds only an archived project, and the project last added
// to is archived since: the first project is the next company's.
TEST_F(TodoSamenessTest, AnAddWithNoProjectPassesOverWhatIsArchivedAsBefore) {
    const Company first = seededCompany("Aardvark", false, -1);
    seededProject("Shelved", first, true);
    seededProject("Depot", globex);
    expectSame({
        {"add-past-stop", {"stop"}},
        {"add-past-depot", {"todo", "add", "Count", "boxes", "-c", "Globex", "-p", "Depot"}},
        {"add-past-archive", {"project", "archive", "Depot", "-c", "Globex"}},
        {"add-past-archived", {"todo", "add", "Where", "now", "--json"}},
        {"add-past-company-alone", {"todo", "add", "Sort", "post", "-c", "Globex"}},
    });
}

// A to-do of a company with no time today, found by its whole title, and one of an agent's
// project: the replies read only the to-do's own company besides the day.
TEST_F(TodoSamenessTest, TheVerbsReplyAsBeforeOnACompanyQuietToday) {
    seededProject("Depot", globex);
    expectSame({
        {"quiet-done-json", {"todo", "done", "Call the bank", "--json"}},
        {"quiet-reopen", {"todo", "reopen", "Call the bank"}},
        {"quiet-rename", {"todo", "rename", "Call the bank", "Ring the bank"}},
        {"quiet-move", {"todo", "move", "Ring the bank", "-p", "Depot"}},
        {"quiet-move-json", {"todo", "move", "Ring the bank", "-p", "Shop", "--json"}},
        {"quiet-move-unknown", {"todo", "move", "Ring the bank", "-p", "Nowhere"}},
        {"quiet-move-elsewhere", {"todo", "move", "Ring the bank", "-p", "General"}},
        {"quiet-delete-json", {"todo", "delete", "Caf\u00E9 menu", "-y", "--json"}},
        {"quiet-done-agent", {"todo", "done", "Agent chore"}},
        {"quiet-delete-archived", {"todo", "delete", "Legacy task", "-y"}},
    });
}

}  // namespace
}  // namespace quib::cli::testing
