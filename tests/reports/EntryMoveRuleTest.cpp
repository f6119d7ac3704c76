// The pure rules of carrying an entry to another place: the press, the refusals, the
// destination, the carry value and the finished move.
#include "reports/EntryMoveRule.hpp"

#include <gtest/gtest.h>

#include "reports/EntryMove.hpp"
#include "reports/EntryMoveDrag.hpp"
#include "reports/ReportValues.hpp"
#include "settings/LevelNames.hpp"

namespace quib::testing {
namespace {

using Intent = EntryMoveRule::PressIntent;

// Distances count in either direction. Under 4 the press stays undecided; from 4 on, an edge press
// is a time drag. In the middle, 4 straight down is still open, because it may yet become a carry
// at 8.
TEST(EntryMoveRuleTest, APressBecomesACarryOnlyWhenSteepFarAndFromTheMiddle) {
    struct Case {
        double dx, dy;
        Intent middle, edge;
    };
    // The pairs 4, 8 and 3.9, 8 mark the limit of steepness: at exactly twice as far down as
    // across it is a time drag, and just above that it is a carry.
    const std::vector<Case> cases{
        {3, 0, Intent::undecided, Intent::undecided}, {0, 4, Intent::undecided, Intent::timeDrag},
        {0, 8, Intent::carry, Intent::timeDrag},      {0, -8, Intent::carry, Intent::timeDrag},
        {4, 8, Intent::timeDrag, Intent::timeDrag},   {3.9, 8, Intent::carry, Intent::timeDrag},
        {-3.9, -8, Intent::carry, Intent::timeDrag},  {4, 0, Intent::timeDrag, Intent::timeDrag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
        EXPECT_EQ(EntryMoveRule::intent(c.dx, c.dy, true), c.middle);
        EXPECT_EQ(EntryMoveRule::intent(c.dx, c.dy, false), c.edge);
    }
}

// `carries` answers yes or no with no undecided state. A move of 7.9 is too short, while 5 across
// and 9 down is far enough but too flat.
TEST(EntryMoveRuleTest, TheCarryTestIgnoresTheSlop) {
    struct Case {
        double dx, dy;
        bool carries;
    };
    for (const Case c : {Case{0, 7.9, false}, Case{0, 8, true}, Case{5, 9, false},
                         Case{0, -8, true}, Case{4, 8, false}}) {
        SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
        EXPECT_EQ(EntryMoveRule::carries(c.dx, c.dy), c.carries);
    }
}

// Being an agent's record is tested first and refuses whether or not the entry runs, even on the
// Mac that runs it. The device key matters only for a running entry; an ended one may be moved
// from anywhere.
TEST(EntryMoveRuleTest, AgentRecordsAndOtherMacsTimersAreRefused) {
    // Each variant is copied from an earlier one and changes one field, so all but `keyless` carry
    // the key `OTHER`.
    TimeEntry ended;
    ended.endedAt = at("2025-03-12 10:00:00.000");
    ended.deviceKey = "OTHER";
    TimeEntry agent = ended;
    agent.agentSession = "session";
    TimeEntry running = ended;
    running.endedAt.reset();
    TimeEntry keyless = running;
    keyless.deviceKey.reset();
    TimeEntry runningAgent = running;
    runningAgent.agentSession = "session";

    struct Case {
        const char* name;
        // A reference to the locals above, which outlive the table.
        const TimeEntry& entry;
        std::optional<std::string> here;
        std::optional<EntryMoveRefusal> refusal;
    };
    // With a key on the entry and none on this Mac, the timer can't be shown to be this Mac's own
    // and is refused. An entry without any key names no other Mac and is let through.
    const std::vector<Case> cases{
        {"ended agent record", agent, "HERE", EntryMoveRefusal::agentTime},
        {"running agent record", runningAgent, "OTHER", EntryMoveRefusal::agentTime},
        {"ended on another Mac", ended, "HERE", std::nullopt},
        {"running on another Mac", running, "HERE", EntryMoveRefusal::anotherMac},
        {"running here", running, "OTHER", std::nullopt},
        {"running, this Mac has no key", running, std::nullopt, EntryMoveRefusal::anotherMac},
        {"running without a key", keyless, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EntryMoveRule::refusal(c.entry, c.here), c.refusal);
    }
}

TEST(EntryMoveRuleTest, RefusalSentencesUseTheCompanyWordInsideASentence) {
    EXPECT_EQ(message(EntryMoveRefusal::anotherMac, LevelNames::freelancer()),
              "Running on another Mac. Stop it there first.");
    const std::string head = "That entry is an agent's own record and stays under its ";
    const std::string tail = ". Copy it instead (quib-cli agent copy).";
    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    LevelNames client;
    client.preset = LevelNames::Preset::custom;
    // The spaces around the name must not reach the sentence, but its capital is kept, since it is
    // the user's own word.
    client.custom[LevelNames::Level::company] = {" Client ", "Clients"};
    LevelNames blank = client;
    // A blank plural makes the whole pair unusable, so the singular is passed over too and the
    // default word is used.
    blank.custom[LevelNames::Level::company] = {"Client", "  "};
    struct Case {
        const LevelNames& names;
        const char* word;
    };
    for (const Case c : {Case{LevelNames::freelancer(), "company"}, Case{creator, "channel"},
                         Case{client, "Client"}, Case{blank, "company"}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(message(EntryMoveRefusal::agentTime, c.names), head + c.word + tail);
    }
}

// A place is a project with an optional to-do, and both must match for the entry to count as
// already there.
TEST(EntryMoveRuleTest, TheDestinationIsNoneWhenTheEntryIsThereAlready) {
    const Uuid p = Uuid::random();
    const Uuid t = Uuid::random();
    TimeEntry onProject;
    onProject.projectId = p;
    TimeEntry onToDo = onProject;
    onToDo.planItemId = t;
    EXPECT_EQ(EntryMoveRule::destination(onProject, AgentCopyTarget::project(p)), std::nullopt);
    EXPECT_EQ(EntryMoveRule::destination(onProject, AgentCopyTarget::todo(p, t)), EntryPlace(p, t));
    EXPECT_EQ(EntryMoveRule::destination(onToDo, AgentCopyTarget::project(p)), EntryPlace(p))
        << "off the to-do is a real move";
    EXPECT_EQ(EntryMoveRule::destination(onToDo, AgentCopyTarget::todo(p, t)), std::nullopt);
    EXPECT_NE(EntryPlace(p), EntryPlace(p, t));
    // The hash has to take in the to-do as well, or a project and all of its to-dos would share
    // one hash.
    EXPECT_NE(std::hash<EntryPlace>{}(EntryPlace(p)), std::hash<EntryPlace>{}(EntryPlace(p, t)));
}

// Only the project decides whether the entry is at home: `inside` sits on some to-do of the
// archived project and may still move within it.
TEST(EntryMoveRuleTest, AnArchivedProjectRefusesEveryEntryButItsOwn) {
    Company acme;
    acme.id = Uuid::random();
    acme.name = "Acme";
    Project site;
    site.id = Uuid::random();
    site.companyId = acme.id;
    site.name = "Website";
    site.isArchived = true;
    const EntryPlace inside(site.id, Uuid::random());
    const EntryPlace elsewhere(Uuid::random());
    EXPECT_EQ(EntryMoveRule::archivedRefusal(inside, site, &acme), std::nullopt);
    EXPECT_EQ(EntryMoveRule::archivedRefusal(elsewhere, site, &acme), site.archivedRefusal(&acme));
    // Stops the test before the text is searched, since reading an empty optional is undefined.
    ASSERT_TRUE(EntryMoveRule::archivedRefusal(elsewhere, site, &acme));
    EXPECT_NE(EntryMoveRule::archivedRefusal(elsewhere, site, &acme)->find("Website"),
              std::string::npos);
    site.isArchived = false;
    EXPECT_EQ(EntryMoveRule::archivedRefusal(elsewhere, site, &acme), std::nullopt);
    // The project itself is open again here; an archived company is enough to refuse an entry from
    // elsewhere.
    acme.isArchived = true;
    EXPECT_EQ(EntryMoveRule::archivedRefusal(elsewhere, site, &acme), site.archivedRefusal(&acme));
    EXPECT_TRUE(EntryMoveRule::archivedRefusal(elsewhere, site, &acme));
}

TEST(EntryMoveRuleTest, ACarryNeverRefusesItsOwnProjectAndNeverLandsWhereItIs) {
    const Uuid p = Uuid::random();
    const Uuid q = Uuid::random();
    const Uuid t = Uuid::random();
    const Instant start = at("2025-03-12 09:00:00.000");
    // Both p and q are passed as archived, but the constructor takes the entry's own project out
    // of the set. That is why `accepts` can go by the set alone and still allow another to-do of
    // p.
    const EntryMoveDrag drag(Uuid::random(), EntryPlace(p, t), "Design", "#336699",
                             {start, start + std::chrono::seconds(90)}, false, {p, q});
    EXPECT_EQ(drag.archivedProjects, std::set<Uuid>{q});
    EXPECT_TRUE(drag.accepts(AgentCopyTarget::todo(p, Uuid::random())));
    EXPECT_TRUE(drag.accepts(AgentCopyTarget::project(p)));
    // Refused because the entry is already there, not because of the archive.
    EXPECT_FALSE(drag.accepts(AgentCopyTarget::todo(p, t)));
    EXPECT_FALSE(drag.accepts(AgentCopyTarget::project(q)));
    EXPECT_FALSE(drag.accepts(AgentCopyTarget::todo(q, Uuid::random())));
    EXPECT_TRUE(drag.accepts(AgentCopyTarget::project(Uuid::random())));
    EXPECT_EQ(drag.seconds(), 90);
    // 90 seconds are shown as whole minutes, with the remainder dropped; 3900 seconds below give
    // 1h 05m, with the minutes padded to two digits.
    EXPECT_EQ(drag.amountText(), "1m");

    EntryMoveDrag longer = drag;
    longer.span.upper = start + std::chrono::seconds(3900);
    EXPECT_EQ(longer.amountText(), "1h 05m");
}

TEST(EntryMoveRuleTest, AFinishedMoveIsNamedByANewIdAndTitledWithItsLengthAndPlace) {
    const Uuid entry = Uuid::random();
    const EntryMove a(entry, EntryPlace(Uuid::random()), EntryPlace(Uuid::random()), 3900,
                      "Website \u00B7 Design");
    // Every value is the same as in `a`. The two still differ, because each construction draws a
    // new id and equality includes it, so repeating a move counts as a new one.
    const EntryMove b(entry, a.from, a.to, 3900, a.place);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.title(), "Moved 1h 05m to Website \u00B7 Design");
    EXPECT_EQ(EntryMove::undoButton, "Undo");
}

}  // namespace
}  // namespace quib::testing
