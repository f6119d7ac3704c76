/*
 * Runs the archive and unarchive commands of companies and projects through the command line and
 * checks both what they print and what they store. Apart from the help test, the tests seed
 * records through the fixture, run a command with ok, okJson or run, and often read the records
 * back with stored. Where actionCount is taken first, a later count or kindsAfter shows which
 * kinds of action the command logged, or that it logged none, so the count has to come after the
 * seeding. A company's archived flag and those of its projects are stored apart, and many
 * expectations rest on that.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/SeededCommandTest.hpp"

namespace quib::cli::testing {
namespace {

using ArchivingTest = SeededCommandTest;

const std::string devbox = "3F2A5B7C-0000-4000-8000-00000000000B";
// This id is never given to nameMachine, so a timer started there can only be reported as running
// on another Mac.
const std::string nameless = "3F2A5B7C-0000-4000-8000-00000000000C";

// Covers four kinds of timer in one archive: on this Mac, on a named Mac, on an unnamed Mac and in
// an agent session. All four must end, but only the first three are counted and listed.
TEST_F(ArchivingTest, CompanyArchiveStopsTheTimersOfEveryMacAndNamesThem) {
    const Company acme = company("Acme");
    const Project site = project(acme, "Website");
    const Project old = project(acme, "Old site");
    // The project is archived before its timer starts below, which shows that archiving the
    // company also reaches timers under projects that were archived already.
    archive(old);
    nameMachine(devbox, "devbox");
    const TimeEntry here = running(site, 90);
    const TimeEntry onDevbox = running(site, 60, devbox);
    const TimeEntry onOld = running(old, 30, nameless);
    // The session id is what sets this timer apart: it runs 20 minutes on the same project as the
    // first, yet the reply still says 3 timers, not 4.
    const TimeEntry agent = running(site, 20, std::nullopt, "session-1");
    // Taken after all the seeding, so that the set-up's own actions stay out of the kinds compared
    // at the end.
    const std::size_t before = actionCount();

    EXPECT_EQ(ok({"company", "archive", "Acme"}),
              "Archived: Acme; stopped 3 timers:\n"
              "  Acme · Website (01:30:00)\n"
              "  Acme · Website (01:00:00), started on devbox\n"
              "  Acme · Old site (00:30:00), started on another Mac\n");

    const Company after = stored<Company>(acme.id);
    EXPECT_TRUE(after.isArchived);
    EXPECT_EQ(after.archivedAt, now);
    // The loop goes over copies made before the command ran, so only their ids are used and each
    // entry is read again from the database.
    for (const TimeEntry& entry : {here, onDevbox, onOld, agent}) {
        EXPECT_EQ(stored<TimeEntry>(entry.id).endedAt, now);  // the agent's ends too, unnamed
    }
    // The projects keep their own flags; only the company turns archived.
    EXPECT_FALSE(stored<Project>(site.id).isArchived);
    // Four entries end, yet entry.stop is expected once: the list names the kinds that were
    // logged, not how many actions there were.
    EXPECT_EQ(kindsAfter(before), (std::vector<std::string>{"company.archive", "entry.stop"}));
    expectNoUnscoped();
}

TEST_F(ArchivingTest, CompanyArchiveJsonListsTheStoppedTimers) {
    const Company acme = company("Acme");
    const Project site = project(acme, "Website");
    nameMachine(devbox, "devbox");
    running(site, 45, devbox);
    running(site, 15);

    // The company is named by the start of its id here, where the test above uses its name; the
    // command takes either.
    const Json reply = okJson({"company", "archive", idPrefix(acme.id)});
    EXPECT_EQ(reply["id"], acme.id.text());
    EXPECT_EQ(reply["name"], "Acme");
    EXPECT_EQ(reply["archived"], true);
    EXPECT_EQ(reply["projects"], Json::array({"Website"}));
    EXPECT_FALSE(reply.contains("unchanged"));
    // An assertion that ends the test, because the lines below index into the list and need both
    // elements to be there.
    ASSERT_EQ(reply["stopped"].size(), 2u);
    // The timers are checked by position: the 45-minute one on devbox, created first, is expected
    // before the 15-minute one.
    EXPECT_EQ(reply["stopped"][0]["duration"], "00:45:00");
    EXPECT_EQ(reply["stopped"][0]["onAnotherMac"], true);
    EXPECT_EQ(reply["stopped"][0]["machine"], "devbox");
    EXPECT_EQ(reply["stopped"][1]["duration"], "00:15:00");
    EXPECT_EQ(reply["stopped"][1]["onAnotherMac"], false);
    // A timer of this Mac leaves the machine key out altogether instead of giving it an empty
    // value, so a reader of the JSON has to test for the key.
    EXPECT_FALSE(reply["stopped"][1].contains("machine"));
}

TEST_F(ArchivingTest, CompanyWithNothingRunningIsArchivedWithoutASentence) {
    const Company solo = company("Solo");
    // The lower-case argument finds the company, and the answer spells the name as it is stored.
    // With no timers to report, the line ends right after the name.
    EXPECT_EQ(ok({"company", "archive", "solo"}), "Archived: Solo\n");
    EXPECT_TRUE(stored<Company>(solo.id).isArchived);

    const Company other = company("Other");
    const Json reply = okJson({"company", "archive", "Other"});
    // The text answer drops the part about timers, but the JSON keeps both keys with empty lists,
    // so a script can read them without checking first.
    EXPECT_EQ(reply["stopped"], Json::array());
    EXPECT_EQ(reply["projects"], Json::array());
    EXPECT_TRUE(stored<Company>(other.id).isArchived);
    expectNoUnscoped();
}

TEST_F(ArchivingTest, ArchivingWhatIsArchivedWritesNothing) {
    const Company acme = company("Acme");
    const Project site = project(acme, "Website");
    const Project blog = project(acme, "Blog");
    archive(acme);
    archive(blog);
    // A timer left running under the archived company is not this command's to end.
    const TimeEntry left = running(site, 10);
    // Taken after the two archive calls and the new timer, all of which belong to the set-up. Four
    // commands follow, and the count must not move for any of them.
    const std::size_t before = actionCount();

    EXPECT_EQ(ok({"company", "archive", "Acme"}), "Already archived: Acme\n");
    // From here on this variable hides the fixture's company helper, and project below does the
    // same, so any further seeding has to go above.
    const Json company = okJson({"company", "archive", "Acme"});
    EXPECT_EQ(company["unchanged"], true);
    EXPECT_EQ(company["stopped"], Json::array());

    // Both the project and its company are archived, and the project is still found by name; an
    // archived record is not hidden from the lookup.
    EXPECT_EQ(ok({"project", "archive", "Blog"}), "Already archived: Acme · Blog\n");
    const Json project = okJson({"project", "archive", "Blog", "-c", "Acme"});
    EXPECT_EQ(project["unchanged"], true);
    EXPECT_EQ(project["stopped"], Json::array());
    EXPECT_EQ(project["archived"], true);

    EXPECT_EQ(actionCount(), before);
    // Ending the timer would have been a change to the data under a reply that says nothing
    // changed, so it must still have no end.
    EXPECT_FALSE(stored<TimeEntry>(left.id).endedAt.has_value());
}

TEST_F(ArchivingTest, ProjectArchiveEndsOnlyThatProjectsTimers) {
    const Company acme = company("Acme");
    const Project site = project(acme, "Website");
    const Project general = project(acme, "General");
    const Company baker = company("Baker");
    // Its only purpose is to make the name Website match twice, so the returned project is not
    // kept.
    project(baker, "Website");
    const TimeEntry onSite = running(site, 30);
    const TimeEntry onGeneral = running(general, 20);
    const std::size_t before = actionCount();

    // Two companies have a Website: the joined short option narrows the match.
    EXPECT_EQ(ok({"project", "archive", "Website", "-cAcme"}),
              "Archived: Acme · Website; stopped 1 timer:\n  Acme · Website (00:30:00)\n");
    // The stored flag and time are read back by id, which proves that Acme's Website was the one
    // archived and not Baker's.
    EXPECT_TRUE(stored<Project>(site.id).isArchived);
    EXPECT_EQ(stored<Project>(site.id).archivedAt, now);
    EXPECT_EQ(stored<TimeEntry>(onSite.id).endedAt, now);
    // General belongs to the same company, so this shows that the timers are chosen by project and
    // not by company.
    EXPECT_FALSE(stored<TimeEntry>(onGeneral.id).endedAt.has_value());
    EXPECT_EQ(kindsAfter(before), (std::vector<std::string>{"entry.stop", "project.archive"}));

    // The long form of the company option, after the joined short one above. The General timer was
    // left running by the first command, so it is the one stopped here.
    const Json reply = okJson({"project", "archive", "General", "--company", "Acme"});
    EXPECT_EQ(reply["name"], "General");
    EXPECT_EQ(reply["company"], "Acme");
    EXPECT_EQ(reply["archived"], true);
    ASSERT_EQ(reply["stopped"].size(), 1u);
    EXPECT_EQ(reply["stopped"][0]["duration"], "00:20:00");
    expectNoUnscoped();
}

// "Already archived" depends on the project's own flag alone. An archived company does not set it,
// so the command still has something to write.
TEST_F(ArchivingTest, AProjectUnderAnArchivedCompanyIsStillArchived) {
    const Company acme = company("Acme");
    const Project site = project(acme, "Website");
    archive(acme);
    const std::size_t before = actionCount();
    EXPECT_EQ(ok({"project", "archive", "Website"}), "Archived: Acme · Website\n");
    EXPECT_TRUE(stored<Project>(site.id).isArchived);
    // No timer was running, so entry.stop is missing from the log as well as from the answer.
    EXPECT_EQ(kindsAfter(before), (std::vector<std::string>{"project.archive"}));
}

TEST_F(ArchivingTest, CompanyUnarchiveBringsItBackWithoutItsArchivedProjects) {
    const Company acme = company("Acme");
    // This project stays active throughout, so the company comes back with one active and one
    // archived project.
    project(acme, "Website");
    const Project old = project(acme, "Old site");
    archive(old);
    archive(acme);
    const std::size_t before = actionCount();

    EXPECT_EQ(ok({"company", "unarchive", "acme"}), "Unarchived: Acme\n");
    const Company after = stored<Company>(acme.id);
    EXPECT_FALSE(after.isArchived);
    // Unarchiving clears the time along with the flag, so an active company carries no archivedAt
    // from its earlier archiving.
    EXPECT_FALSE(after.archivedAt.has_value());
    EXPECT_TRUE(stored<Project>(old.id).isArchived);
    EXPECT_EQ(kindsAfter(before), (std::vector<std::string>{"company.unarchive"}));
    expectNoUnscoped();

    // Counted again because the unarchive above logged an action of its own; the two commands that
    // follow must add nothing to it.
    const std::size_t again = actionCount();
    EXPECT_EQ(ok({"company", "unarchive", "Acme"}), "Already active: Acme\n");
    const Json reply = okJson({"company", "unarchive", "Acme"});
    EXPECT_EQ(reply["unchanged"], true);
    EXPECT_EQ(reply["archived"], false);
    // The key is absent even when nothing changed, unlike archive, which answers the same case
    // with an empty list.
    EXPECT_FALSE(reply.contains("stopped"));
    EXPECT_EQ(actionCount(), again);
}

TEST_F(ArchivingTest, CompanyUnarchiveJsonHasNoStoppedList) {
    const Company acme = company("Acme");
    archive(acme);
    const Json reply = okJson({"company", "unarchive", "Acme"});
    EXPECT_EQ(reply["archived"], false);
    EXPECT_FALSE(reply.contains("stopped"));
    EXPECT_FALSE(reply.contains("unchanged"));
}

// At most one active company may hold a name, compared without regard to case. The clash is looked
// for when a company comes back, since its name may have been taken while it was archived.
TEST_F(ArchivingTest, CompanyUnarchiveIsRefusedWhileAnActiveCompanyHasTheName) {
    const Company acme = company("Acme");
    archive(acme);
    const Company older = company("Acme");  // an archived namesake never blocks
    archive(older);
    company("ACME");
    const std::size_t before = actionCount();

    // Three companies now share the name in one spelling or another, so the id prefix is what
    // picks out the first of them.
    const CLIResult refused = run({"company", "unarchive", idPrefix(acme.id)});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardOutput, "");
    // The sentence quotes the active company as it is spelled, ACME, and not the Acme that was
    // asked for, so the user can see which record stands in the way.
    EXPECT_EQ(refused.standardError,
              "error: Another company called \"ACME\" is active already; rename one of them "
              "first (`quib-cli company edit <id> --name`).\n");
    EXPECT_TRUE(stored<Company>(acme.id).isArchived);
    EXPECT_EQ(actionCount(), before);

    // Without the active one, the archived namesake lets it through.
    const Company lone = company("Lone");
    archive(lone);
    const Company loneOld = company("lone");
    archive(loneOld);
    EXPECT_EQ(ok({"company", "unarchive", idPrefix(lone.id)}), "Unarchived: Lone\n");
}

TEST_F(ArchivingTest, ProjectUnarchiveLooksOnlyAtItsOwnCompany) {
    const Company acme = company("Acme");
    const Project site = project(acme, "Website");
    archive(site);
    // Spaces and lower case do not make this a different name: it still clashes with the archived
    // Website. The expected sentence below is built from taken.name, so it quotes whatever the
    // database holds.
    const Project taken = project(acme, " website ");
    const Company baker = company("Baker");
    const Project bakers = project(baker, "Website");
    archive(bakers);
    const std::size_t before = actionCount();

    const CLIResult refused = run({"project", "unarchive", idPrefix(site.id)});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardError,
              "error: Acme already has an active project called \"" + taken.name +
                  "\"; rename one of them first (`quib-cli project edit <id> --name`).\n");
    EXPECT_TRUE(stored<Project>(site.id).isArchived);
    EXPECT_EQ(actionCount(), before);

    // Acme's active Website does not block Baker's.
    EXPECT_EQ(ok({"project", "unarchive", "Website", "-c", "Baker"}),
              "Unarchived: Baker · Website\n");
    EXPECT_FALSE(stored<Project>(bakers.id).isArchived);
    // The baseline was taken before the refused command, so a single kind here also confirms that
    // the refusal logged nothing.
    EXPECT_EQ(kindsAfter(before), (std::vector<std::string>{"project.unarchive"}));
    expectNoUnscoped();

    EXPECT_EQ(ok({"project", "unarchive", "Website", "-c", "Baker"}),
              "Already active: Baker · Website\n");
    const Json reply = okJson({"project", "unarchive", "Website", "-c", "Baker"});
    EXPECT_EQ(reply["unchanged"], true);
    EXPECT_FALSE(reply.contains("stopped"));
}

TEST_F(ArchivingTest, ProjectUnarchiveSaysWhenItsCompanyIsStillArchived) {
    const Company acme = company("Acme");
    const Project site = project(acme, "Website");
    archive(site);
    archive(acme);

    // The note in brackets is needed because the command worked and yet the project is still out
    // of use: its own flag is cleared while the company's stays set.
    EXPECT_EQ(ok({"project", "unarchive", "Website"}),
              "Unarchived: Acme · Website (Acme is still archived)\n");
    EXPECT_FALSE(stored<Project>(site.id).isArchived);
    EXPECT_TRUE(stored<Company>(acme.id).isArchived);

    // The record is read again first, so that the helper starts from the row as the last command
    // left it and not from the copy made at creation.
    archive(stored<Project>(site.id));
    const Json reply = okJson({"project", "unarchive", "Website"});
    EXPECT_EQ(reply["name"], "Website");
    // In a project's JSON, archived is true when either the project or its company is archived. So
    // it can stay true after a successful unarchive, and the missing unchanged key is what tells
    // that apart from a command that did nothing.
    EXPECT_EQ(reply["archived"], true);  // its company still is
    EXPECT_FALSE(reply.contains("unchanged"));
}

// The exit code tells the failures apart: 2 when nothing matches, 1 when the text matches more
// than one record.
TEST_F(ArchivingTest, LookupFailuresChangeNothing) {
    company("Acme");
    company("Acorn");
    const std::size_t before = actionCount();

    const CLIResult missing = run({"company", "archive", "Zeta"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.standardError.find("No company matches \"Zeta\"."), std::string::npos)
        << missing.standardError;

    // Both Acme and Acorn start with these letters, so the command has to refuse instead of
    // picking one.
    const CLIResult several = run({"company", "archive", "Ac"});
    EXPECT_EQ(several.exitCode, 1);

    const CLIResult noProject = run({"project", "unarchive", "Nothing"});
    EXPECT_EQ(noProject.exitCode, 2);

    // Only a non-zero code is asked for, because a missing argument is a usage error and this test
    // does not fix its number.
    const CLIResult noArgument = run({"company", "archive"});
    EXPECT_NE(noArgument.exitCode, 0);
    EXPECT_EQ(actionCount(), before);
}

TEST_F(ArchivingTest, RefusalsUseTheUsersLevelWordsButKeepTheCommandWords) {
    const Company acme = company("Acme");
    const Project site = project(acme, "Intro");
    // The order matters: Intro is archived before the second intro is made, and the first Acme
    // before the second, so each old record has an active namesake.
    archive(site);
    project(acme, "intro");
    archive(acme);
    company("Acme");
    // The preset turns company into channel and project into video in sentences. The suggested
    // commands must keep the real words, because those are what the user has to type.
    ok({"config", "set", "names.preset", "creator"});

    const CLIResult company = run({"company", "unarchive", idPrefix(acme.id)});
    EXPECT_EQ(company.exitCode, 1);
    EXPECT_EQ(company.standardError,
              "error: Another channel called \"Acme\" is active already; rename one of them "
              "first (`quib-cli company edit <id> --name`).\n");

    // The company is itself archived here, and the clash between its two projects is refused all
    // the same.
    const CLIResult project = run({"project", "unarchive", idPrefix(site.id)});
    EXPECT_EQ(project.exitCode, 1);
    EXPECT_EQ(project.standardError,
              "error: Acme already has an active video called \"intro\"; rename one of them "
              "first (`quib-cli project edit <id> --name`).\n");
}

TEST_F(ArchivingTest, HelpShowsWhatEachCommandDoes) {
    struct Help {
        // The words of the command, to which --help is added when it runs.
        std::vector<std::string> command;
        // Pieces that must each appear in the help, checked one by one, so their order is not
        // tested. A piece that spans two lines also fixes the line break and the column of the
        // comment.
        std::vector<std::string> parts;
    };
    const std::vector<Help> helps = {
        {{"company", "archive"},
         {"Archive a company and stop its timers; its time stays in reports.",
          "Name (or id) of the company.",
          "EXAMPLES:\n  quib-cli company archive Acme\n"
          "  quib-cli company unarchive Acme        # brings it back"}},
        {{"company", "unarchive"},
         {"Bring an archived company back.", "rename one of them first.",
          "  quib-cli company list --all            # archived companies are marked"}},
        {{"project", "archive"},
         {"Archive a project and stop its timers; its time stays in reports.",
          "Name (or id) of the project.", "Name (or id) of the company, to narrow the match.",
          "  quib-cli project archive Website -c Acme\n"
          "  quib-cli project unarchive Website     # brings it back"}},
        {{"project", "unarchive"},
         {"Bring an archived project back.", "unless its company is still archived.",
          "  quib-cli project unarchive Website -c Acme"}},
    };
    for (const Help& help : helps) {
        std::vector<std::string> arguments = help.command;
        arguments.push_back("--help");
        const std::string text = ok(arguments);
        for (const std::string& part : help.parts) {
            // On failure this prints the missing piece and then the full help, since the position
            // alone would not tell which wording changed.
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
        }
    }
}

}  // namespace
}  // namespace quib::cli::testing
