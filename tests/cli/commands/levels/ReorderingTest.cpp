/*
 * Runs `company reorder` and `project reorder` and checks the reply, the stored sort orders and
 * the logged actions. The records named go first in the order typed, and the rest follow as they
 * were. The first fixture seeds three companies, and the second builds on it with projects for two
 * of them. The table tests run their cases on one database without resetting it, so each case
 * starts from the order the last one left, and moving or removing a case changes what later ones
 * expect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/SeededCommandTest.hpp"

namespace quib::cli::testing {
namespace {

class ReorderingTest : public SeededCommandTest {
protected:
    // Creation order gives the companies the sort orders 0, 1 and 2, the starting point for the
    // expected values in the tests.
    void SetUp() override {
        SeededCommandTest::SetUp();
        acme = company("Acme");
        baker = company("Baker");
        carter = company("Carter");
    }

    // The places in the result are fixed as Acme, Baker, Carter, and the values are their
    // positions. So {1, 2, 0} means that Carter comes first, then Acme, then Baker.
    std::vector<std::int64_t> companyOrders() const {
        return {stored<Company>(acme.id).sortOrder, stored<Company>(baker.id).sortOrder,
                stored<Company>(carter.id).sortOrder};
    }
    static std::vector<std::string> names(const Json& list) {
        std::vector<std::string> found;
        for (const Json& record : list) found.push_back(record["name"].get<std::string>());
        return found;
    }

    // Copies from SetUp, never refreshed. Their ids stay good, but for current values read the
    // record with stored(); the old values serve for comparing before and after.
    Company acme;
    Company baker;
    Company carter;
};

struct CompanyCase {
    std::vector<std::string> typed;
    // Given without the final line break. Its first word also decides whether an action is
    // expected.
    std::string reply;
    std::vector<std::int64_t> orders;  // Acme, Baker, Carter after the run
};

TEST_F(ReorderingTest, CompanyOrders) {
    // Traced: the first two cases leave 0, 1, 2. Carter moves to the front, giving Carter, Acme,
    // Baker. Baker and Acme then go first and push Carter last, and the final case restores the
    // starting order.
    const std::vector<CompanyCase> cases = {
        {{"Acme"}, "Unchanged: Acme, Baker, Carter", {0, 1, 2}},
        {{"acme", "Baker", "carter"}, "Unchanged: Acme, Baker, Carter", {0, 1, 2}},
        {{"Carter"}, "Reordered: Carter, Acme, Baker", {1, 2, 0}},
        {{"Baker", "Acme"}, "Reordered: Baker, Acme, Carter", {1, 0, 2}},
        {{"Acme", "Baker"}, "Reordered: Acme, Baker, Carter", {0, 1, 2}},
    };
    for (const CompanyCase& c : cases) {
        std::vector<std::string> arguments = {"company", "reorder"};
        arguments.insert(arguments.end(), c.typed.begin(), c.typed.end());
        const std::size_t before = actionCount();
        EXPECT_EQ(ok(arguments), c.reply + "\n") << c.reply;
        EXPECT_EQ(companyOrders(), c.orders) << c.reply;
        // rfind with position 0 can only match at the start, so this tests for a prefix.
        const bool wrote = c.reply.rfind("Reordered: ", 0) == 0;
        // Exactly one action for a whole reorder, however many rows moved, and none for an
        // unchanged order.
        EXPECT_EQ(kindsAfter(before),
                  wrote ? std::vector<std::string>{"company.reorder"} : std::vector<std::string>{})
            << c.reply;
    }
    expectNoUnscoped();
}

TEST_F(ReorderingTest, CompanyJsonMarksAnUnchangedOrder) {
    // Naming one company still returns the full list, in its resulting order.
    const Json same = okJson({"company", "reorder", "Acme"});
    ASSERT_TRUE(same.is_array());
    EXPECT_EQ(names(same), (std::vector<std::string>{"Acme", "Baker", "Carter"}));
    for (const Json& record : same) EXPECT_EQ(record["unchanged"], true);

    const Json changed = okJson({"company", "reorder", "Carter", "Baker"});
    EXPECT_EQ(names(changed), (std::vector<std::string>{"Carter", "Baker", "Acme"}));
    // The mark speaks for the whole list, not for one row: Baker is second before and after, yet
    // carries no mark because the others moved.
    for (const Json& record : changed) EXPECT_FALSE(record.contains("unchanged"));
    EXPECT_EQ(changed[0]["id"], carter.id.text());
}

TEST_F(ReorderingTest, OnlyRowsOutOfPlaceAreWritten) {
    ok({"company", "reorder", "Baker"});  // Baker, Acme, Carter: Carter stays at 2
    EXPECT_EQ(companyOrders(), (std::vector<std::int64_t>{1, 0, 2}));
    // `carter` holds the time from SetUp, so an equal value shows that its row was not written
    // again.
    EXPECT_EQ(stored<Company>(carter.id).updatedAt, carter.updatedAt);
    EXPECT_EQ(stored<Company>(baker.id).updatedAt, now);
    EXPECT_EQ(stored<Company>(acme.id).updatedAt, now);
}

// Whether anything changed is judged by the sequence, not by the numbers. 5, 5, 9 already lists
// Acme, Baker, Carter, so the tie and the gap are left alone.
TEST_F(ReorderingTest, ASharedSortOrderKeepsItsValuesWhenNothingMoves) {
    setSortOrder("company", acme.id, 5);
    setSortOrder("company", baker.id, 5);
    setSortOrder("company", carter.id, 9);
    // Counted after the sort orders are set up, so only the command's own actions can show.
    const std::size_t before = actionCount();
    EXPECT_EQ(ok({"company", "reorder", "Acme"}), "Unchanged: Acme, Baker, Carter\n");
    EXPECT_EQ(companyOrders(), (std::vector<std::int64_t>{5, 5, 9}));
    EXPECT_EQ(actionCount(), before);

    // Any move stores the whole list without gaps.
    EXPECT_EQ(ok({"company", "reorder", "Baker"}), "Reordered: Baker, Acme, Carter\n");
    EXPECT_EQ(companyOrders(), (std::vector<std::int64_t>{1, 0, 2}));
}

// An archived company can still be named, takes a place in the order like the others, and is
// marked in the reply.
TEST_F(ReorderingTest, ArchivedRecordsMoveAndAreMarked) {
    archive(baker);
    EXPECT_EQ(ok({"company", "reorder", "Baker"}), "Reordered: Baker (archived), Acme, Carter\n");
    EXPECT_EQ(companyOrders(), (std::vector<std::int64_t>{1, 0, 2}));
}

TEST_F(ReorderingTest, CompanyRefusalsWriteNothing) {
    struct Refusal {
        std::vector<std::string> typed;
        int exitCode;
        std::string message;  // empty: only the exit code is checked
    };
    // Acme is given once by name and once by the start of its id: repeats are found by the company
    // matched, not by the text typed.
    const std::vector<Refusal> refusals = {
        {{}, 1, "Name at least one company."},
        {{"Acme", acme.id.text().substr(0, 8)}, 1, "Acme is named twice."},
        {{"Carter", "carter"}, 1, "Carter is named twice."},
        {{"Carter", "Zeta"}, 2, ""},
        {{"Zeta", "Acme", "Acme"}, 2, ""},  // names are tried in the order typed
    };
    const std::size_t before = actionCount();
    for (const Refusal& r : refusals) {
        std::vector<std::string> arguments = {"company", "reorder"};
        arguments.insert(arguments.end(), r.typed.begin(), r.typed.end());
        const CLIResult result = run(arguments);
        EXPECT_EQ(result.exitCode, r.exitCode) << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        if (!r.message.empty()) {
            // Compares all of standard error, so nothing may follow the message, not even usage
            // lines.
            EXPECT_EQ(result.standardError, "error: " + r.message + "\n");
        }
    }
    // Checked once after the loop, since no case may have moved or logged anything.
    EXPECT_EQ(companyOrders(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(actionCount(), before);
}

// Acme gets General, Website and the archived Old site at 0, 1 and 2; Baker gets Blog and Website
// at 0 and 1. The name Website exists in both, so it needs a company to be found.
class ProjectReorderingTest : public ReorderingTest {
protected:
    void SetUp() override {
        ReorderingTest::SetUp();
        general = project(acme, "General");
        website = project(acme, "Website");
        old = project(acme, "Old site");
        archive(old);
        blog = project(baker, "Blog");
        bakerSite = project(baker, "Website");
    }
    // Places are fixed as General, Website, Old site; the values are their positions.
    std::vector<std::int64_t> acmeOrders() const {
        return {stored<Project>(general.id).sortOrder, stored<Project>(website.id).sortOrder,
                stored<Project>(old.id).sortOrder};
    }

    Project general;
    Project website;
    Project old;
    Project blog;
    Project bakerSite;
};

TEST_F(ProjectReorderingTest, ProjectOrders) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reply;
        std::vector<std::int64_t> orders;  // General, Website, Old site
    };
    // Each case starts where the last one ended. "Old" is enough to find Old site, and that
    // project settles the company without -c. This gives Old site, General, Website. The third
    // case then puts Website and General first, and the fourth asks for that same order, so it
    // writes nothing.
    const std::vector<Case> cases = {
        {{"General", "-c", "Acme"},
         "Unchanged: Acme: General, Website, Old site (archived)",
         {0, 1, 2}},
        {{"Old"}, "Reordered: Acme: Old site (archived), General, Website", {1, 2, 0}},
        // Options may follow the names.
        {{"Website", "General", "-c", "Acme"},
         "Reordered: Acme: Website, General, Old site (archived)",
         {1, 0, 2}},
        {{"--company", "acme", "website", "general"},
         "Unchanged: Acme: Website, General, Old site (archived)",
         {1, 0, 2}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"project", "reorder"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const std::size_t before = actionCount();
        EXPECT_EQ(ok(arguments), c.reply + "\n") << c.reply;
        EXPECT_EQ(acmeOrders(), c.orders) << c.reply;
        const bool wrote = c.reply.rfind("Reordered: ", 0) == 0;
        EXPECT_EQ(kindsAfter(before),
                  wrote ? std::vector<std::string>{"project.reorder"} : std::vector<std::string>{})
            << c.reply;
    }
    // Baker's projects were never touched.
    EXPECT_EQ(stored<Project>(blog.id).sortOrder, 0);
    // Blog and Website in Baker keep the positions SetUp gave them, although a Website was moved
    // in Acme.
    EXPECT_EQ(stored<Project>(bakerSite.id).sortOrder, 1);
    expectNoUnscoped();
}

TEST_F(ProjectReorderingTest, ProjectJsonListsTheCompanysProjects) {
    const Json same = okJson({"project", "reorder", "General", "-cAcme"});
    EXPECT_EQ(names(same), (std::vector<std::string>{"General", "Website", "Old site"}));
    for (const Json& record : same) {
        EXPECT_EQ(record["unchanged"], true);
        EXPECT_EQ(record["company"], "Acme");
    }

    // With the company given, Website can only be Baker's; the id checked below proves it was not
    // Acme's.
    const Json changed = okJson({"project", "reorder", "Website", "--company", "Baker"});
    EXPECT_EQ(names(changed), (std::vector<std::string>{"Website", "Blog"}));
    for (const Json& record : changed) EXPECT_FALSE(record.contains("unchanged"));
    EXPECT_EQ(changed[0]["id"], bakerSite.id.text());
    EXPECT_EQ(changed[0]["company"], "Baker");
    EXPECT_EQ(changed[0]["archived"], false);
}

TEST_F(ProjectReorderingTest, ProjectRefusalsWriteNothing) {
    struct Refusal {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    // A clash of companies is reported with the first project typed and the one that doesn't
    // belong with it: General and Blog, not Old. With -c Acme, Blog is looked for in Acme alone
    // and matches nothing, hence code 2, while a Website in two companies gives code 1.
    const std::vector<Refusal> refusals = {
        {{}, 1, "Name at least one project."},
        {{"-c", "Acme"}, 1, "Name at least one project."},
        {{"General", "general", "-c", "Acme"}, 1, "General is named twice."},
        {{"Blog", website.id.text().substr(0, 8)},
         1,
         "Baker · Blog and Acme · Website belong to different companies; reorder one company's "
         "projects at a time."},
        // The second company's project last still fails before anything is written.
        {{"General", "Old", "Blog"},
         1,
         "Acme · General and Baker · Blog belong to different companies; reorder one "
         "company's projects at a time."},
        // The twice test comes first.
        {{"Blog", blog.id.text().substr(0, 8), "General"}, 1, "Blog is named twice."},
        // Two companies have a Website.
        {{"Website"}, 1, ""},
        {{"Blog", "-c", "Acme"}, 2, ""},
    };
    const std::size_t before = actionCount();
    for (const Refusal& r : refusals) {
        std::vector<std::string> arguments = {"project", "reorder"};
        arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
        const CLIResult result = run(arguments);
        EXPECT_EQ(result.exitCode, r.exitCode) << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        if (!r.message.empty()) {
            EXPECT_EQ(result.standardError, "error: " + r.message + "\n");
        }
    }
    // Covers Acme's projects only; a write to Baker's would show in the action count below.
    EXPECT_EQ(acmeOrders(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(actionCount(), before);
}

// The company's own mark stands before the colon and says nothing about its projects, which are
// marked one by one.
TEST_F(ProjectReorderingTest, AProjectOfAnArchivedCompanyIsMarkedWithIt) {
    archive(baker);
    EXPECT_EQ(ok({"project", "reorder", "Website", "-c", "Baker"}),
              "Reordered: Baker (archived): Website, Blog\n");
    // The project list marks only projects archived themselves.
    archive(blog);
    // Archiving Blog did not move it, so the same request now finds the order already in place.
    EXPECT_EQ(ok({"project", "reorder", "Website", "-c", "Baker"}),
              "Unchanged: Baker (archived): Website, Blog (archived)\n");
}

TEST_F(ProjectReorderingTest, RefusalsUseTheUsersLevelWords) {
    // The preset changes the words in messages, singular and plural (channel, channels, video,
    // videos). The commands are still typed as `company` and `project`.
    ok({"config", "set", "names.preset", "creator"});
    const CLIResult empty = run({"company", "reorder"});
    EXPECT_EQ(empty.standardError, "error: Name at least one channel.\n");
    const CLIResult none = run({"project", "reorder"});
    EXPECT_EQ(none.standardError, "error: Name at least one video.\n");
    const CLIResult mixed = run({"project", "reorder", "General", "Blog"});
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_EQ(mixed.standardError,
              "error: Acme · General and Baker · Blog belong to different channels; reorder one "
              "channel's videos at a time.\n");
}

TEST_F(ReorderingTest, HelpShowsWhatEachCommandDoes) {
    // Within this test the name `company` now means the help text and hides the fixture's helper
    // of the same name; `project` below does the same.
    const std::string company = ok({"company", "reorder", "--help"});
    // Fragments are searched for one at a time, so the rest of the help may change. Those holding
    // runs of spaces also fix the column layout.
    for (const std::string part :
         {"Put companies in a new order.", "Names (or ids) of companies, in the order wanted.",
          "The lists follow this order.\n\nEXAMPLES:\n"
          "  quib-cli company reorder Acme          # Acme first, the rest as they were\n"
          "  quib-cli company list                  # shows the order they are in"}) {
        EXPECT_NE(company.find(part), std::string::npos) << part << "\n---\n" << company;
    }
    const std::string project = ok({"project", "reorder", "--help"});
    for (const std::string part :
         {"Put a company's projects in a new order.",
          "<projects>              Names (or ids) of projects of one company",
          "Name (or id) of the company, to narrow the matches.",
          "  quib-cli project reorder Website General -c Acme"}) {
        EXPECT_NE(project.find(part), std::string::npos) << part << "\n---\n" << project;
    }
}

}  // namespace
}  // namespace quib::cli::testing
