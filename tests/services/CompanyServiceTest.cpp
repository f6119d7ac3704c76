/*
 * Exercises the company service against the fixture's database: adding, updating, archiving,
 * changing currency, deleting and reordering. Most tests follow one path: seed rows, take a mark
 * in the action log, call the service, then compare both the stored rows and the actions logged
 * since the mark. The log matters as much as the rows, because one call has to form one group,
 * with its steps in a fixed order. Refused calls must leave rows and log as they were. The time is
 * passed in, so stamps can be compared exactly.
 */
#include "services/CompanyService.hpp"

#include <gtest/gtest.h>

#include "ServicesFixture.hpp"
#include "model/AgentStretch.hpp"
#include "model/MoneyLimits.hpp"
#include "model/RescaleOverrun.hpp"

namespace quib {
namespace {

using testing::at;
using CompanyError = CompanyService::CompanyError;

class CompanyServiceTest : public testing::ServicesTest {
protected:
    // Built from the fixture's app, which exists by then because base classes are constructed
    // before members.
    CompanyService service{app};
    Instant now = at("2025-03-10 12:00:00.000");

    // Runs the body and hands back the CompanyError it throws, so that a test can check both kind
    // and sentence. Exceptions of another type pass through and fail the test by themselves.
    template <class Body>
    CompanyError errorOf(Body&& body) {
        try {
            body();
        } catch (const CompanyError& error) {
            return error;
        }
        // ADD_FAILURE rather than FAIL, because FAIL returns without a value and can't be used in
        // a function that returns one. The error below is merely a placeholder to let the caller
        // go on; the test has already failed.
        ADD_FAILURE() << "no CompanyError";
        return CompanyError::notFound();
    }
};

TEST_F(CompanyServiceTest, AddTrimsTheNameUpperCasesTheCodeAndRecordsOneGroup) {
    const std::int64_t before = mark();
    Company company =
        service.add("  Acme Ltd \t", "#ff8800", "eur", CompanyHeaderValue::money, false, true, now);
    EXPECT_EQ(company.name, "Acme Ltd");
    EXPECT_EQ(company.currencyCode, "EUR");
    // The colour is stored as given, unlike the currency code, which is put in upper case.
    EXPECT_EQ(company.colorHex, "#ff8800");
    EXPECT_EQ(company.sortOrder, 0);
    EXPECT_EQ(company.createdAt, now);
    // Compares the returned value with the stored row, so the caller may go on with it without
    // loading it again.
    EXPECT_EQ(load<Company>(company.id), company);
    auto actions = actionsSince(before);
    EXPECT_EQ(kinds(actions), std::vector<std::string>{"company.create company insert"});
}

TEST_F(CompanyServiceTest, AddWithAFirstProjectRecordsBothInOneGroup) {
    const std::int64_t before = mark();
    // The fifth argument asks for a first project, named General, and the sixth decides how it
    // bills: false gives non-billable here, true gives hourly for Beta below.
    Company company = service.add("Acme", "#112233", "JPY", std::nullopt, true, false, now);
    auto projects = fetchRecords<Project>(db(), "companyId = ?", {columnValue(company.id)});
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].name, "General");
    EXPECT_EQ(projects[0].billingType, BillingType::nonBillable);
    EXPECT_EQ(projects[0].currencyCode, "JPY");
    EXPECT_EQ(projects[0].sortOrder, 0);
    EXPECT_FALSE(projects[0].capReset.has_value());
    auto actions = actionsSince(before);
    EXPECT_EQ(kinds(actions), (std::vector<std::string>{"company.create company insert",
                                                        "project.create project insert"}));
    // Both rows belong to one group although they are two actions of different kinds.
    EXPECT_EQ(groups(actions).size(), 1u);

    Company billed = service.add("Beta", "#112233", "USD", std::nullopt, true, true, now);
    auto general = fetchRecords<Project>(db(), "companyId = ?", {columnValue(billed.id)});
    ASSERT_EQ(general.size(), 1u);
    EXPECT_EQ(general[0].billingType, BillingType::hourly);
}

TEST_F(CompanyServiceTest, AddRefusesBadNamesAndCodesWithTheirSentencesAndWritesNothing) {
    struct Case {
        std::string name;
        std::string code;
        std::string sentence;
    };
    // The name is checked before the code, so the second case reports the name although both are
    // bad. U+2028 counts as whitespace. The code is put in upper case but not trimmed, hence the
    // leading space in the last sentence.
    const std::vector<Case> cases{
        {" \t ", "USD", "A name is required."},
        {"\n\u2028", "xyz", "A name is required."},
        {"Acme", "xyz", "XYZ is not a currency code."},
        {"Acme", " usd", " USD is not a currency code."},
    };
    for (const Case& c : cases) {
        CompanyError error =
            errorOf([&] { service.add(c.name, "#000000", c.code, std::nullopt, true, true, now); });
        EXPECT_EQ(std::string(error.what()), c.sentence) << c.name << "/" << c.code;
    }
    EXPECT_EQ(count("company"), 0);
    // A refusal must not leave an action behind either.
    EXPECT_EQ(count("action"), 0);
}

TEST_F(CompanyServiceTest, NewCompaniesGoAfterTheLargestOrderOfAllCompanies) {
    // The agent's company counts towards the largest order as well: the orders are 7 and 3, so the
    // next is 8. Skipping it would give 4.
    seedCompany("Agent", "USD", std::string("claude"), 7);
    Company archived = seedCompany("Old", "USD", std::nullopt, 3);
    Company next = service.add("Next", "#000000", "USD", std::nullopt, false, true, now);
    EXPECT_EQ(next.sortOrder, 8);
    (void)archived;
}

TEST_F(CompanyServiceTest, UpdateMergesAgainstWhatWasLoadedAndReturnsTheSavedRow) {
    Company loaded = seedCompany("Acme");
    // Someone else renames it after the user loaded it.
    Company renamed = loaded;
    renamed.name = "Acme Corp";
    app->write([&] {
        ActionScope::scope(db(), ActionKind::companyEdit, [&] { updateRecord(db(), renamed); });
    });
    Company edited = loaded;
    edited.colorHex = "#AABBCC";
    // Works as a three-way merge. The colour differs between edited and loaded, so it is written;
    // the name is the same in both, so the user did not touch it and the stored "Acme Corp"
    // survives. Without loaded, the old name would overwrite the newer one.
    Company saved = service.update(edited, loaded, now, utc);
    EXPECT_EQ(saved.name, "Acme Corp");
    EXPECT_EQ(saved.colorHex, "#AABBCC");
    EXPECT_EQ(saved.updatedAt, now);
    // The caller gets the merged row as stored, not the values it passed in.
    EXPECT_EQ(load<Company>(loaded.id), saved);
}

TEST_F(CompanyServiceTest, UpdateWithoutLoadedKeepsStoredOrderAndAgentMarker) {
    Company stored = seedCompany("Claude", "USD", std::string("claude"), 4);
    Company edited = stored;
    edited.name = "  Renamed ";
    edited.sortOrder = 99;
    edited.agent = std::nullopt;
    // With no loaded copy there is nothing to compare with, so the edited name is taken as it is.
    // The order and the agent marker still come from the stored row: 99 and null are ignored,
    // since neither is changed through this call.
    Company saved = service.update(edited, std::nullopt, now, utc);
    EXPECT_EQ(saved.name, "Renamed");
    EXPECT_EQ(saved.sortOrder, 4);
    EXPECT_EQ(saved.agent, std::optional<std::string>("claude"));
}

TEST_F(CompanyServiceTest, UpdateOfADeletedCompanyFails) {
    Company ghost = seedCompany("Ghost");
    service.remove(ghost.id, now);
    // The caller still holds a full copy, but the row is gone; an update must fail rather than
    // insert it again.
    CompanyError error = errorOf([&] { service.update(ghost, std::nullopt, now, utc); });
    EXPECT_EQ(std::string(error.what()), "That record no longer exists.");
    EXPECT_EQ(error.kind(), CompanyError::Case::notFound);
}

TEST_F(CompanyServiceTest, ArchivingStopsRunningTimersAndKeepsItsTimeOnLaterSaves) {
    Company company = seedCompany();
    Project project = seedProject(company);
    TimeEntry running = seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt);
    // Starts an hour after now, to see what stopping does to a timer that has not begun yet.
    TimeEntry future = seedEntry(project, at("2025-03-10 13:00:00.000"), std::nullopt);
    TimeEntry agent = seedEntry(project, at("2025-03-10 10:00:00.000"), std::nullopt, std::nullopt,
                                std::string("session-1"));
    {
        // Gives the agent's entry a stretch that is still open. The write goes through an action
        // scope of its own, before the mark below, so it does not show up among the actions
        // checked later.
        TimeEntry withStretch = agent;
        withStretch.stretches = AgentStretch::encode(
            {{AgentStretch::Kind::waiting, at("2025-03-10 11:30:00.000"), std::nullopt}});
        app->write([&] {
            ActionScope::scope(db(), ActionKind::entryStretch,
                               [&] { updateRecord(db(), withStretch); });
        });
    }
    // Puts in a heartbeat for the running timer, so the later count of zero shows that stopping
    // removed it.
    db().execute("INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, ?)",
                 {columnValue(running.id), columnValue(now)});

    const std::int64_t before = mark();
    Company edited = company;
    edited.isArchived = true;
    Company saved = service.update(edited, company, now, utc);
    EXPECT_EQ(saved.archivedAt, std::optional<Instant>(now));
    EXPECT_EQ(load<TimeEntry>(running.id)->endedAt, std::optional<Instant>(now));
    // An end may not lie before its start, so this entry ends at its own start, 13:00, with a
    // length of zero instead of minus one hour.
    EXPECT_EQ(load<TimeEntry>(future.id)->endedAt, std::optional<Instant>(future.startedAt));
    TimeEntry stoppedAgent = *load<TimeEntry>(agent.id);
    EXPECT_EQ(stoppedAgent.endedAt, std::optional<Instant>(now));
    auto stretches = AgentStretch::decode(stoppedAgent.stretches);
    ASSERT_EQ(stretches.size(), 1u);
    // The open stretch is closed at the same moment as its entry; left open, it would have no end
    // within a finished entry.
    EXPECT_EQ(stretches[0].end, std::optional<Instant>(now));
    EXPECT_EQ(count("heartbeat"), 0);

    auto actions = actionsSince(before);
    // All three timers stop first and the archive action comes last, in the same group.
    EXPECT_EQ(kinds(actions),
              (std::vector<std::string>{
                  "entry.stop time_entry update", "entry.stop time_entry update",
                  "entry.stop time_entry update", "company.archive company update"}));
    EXPECT_EQ(groups(actions).size(), 1u);

    // Saved again while archived: the archive time stays.
    Company again = saved;
    again.name = "Acme 2";
    // The archive time marks the change to archived, not the last save, so a save a day later must
    // not move it.
    Company later = service.update(again, saved, at("2025-03-11 09:00:00.000"), utc);
    EXPECT_EQ(later.archivedAt, std::optional<Instant>(now));

    Company unarchive = later;
    unarchive.isArchived = false;
    const std::int64_t beforeUnarchive = mark();
    // Taking the company out of the archive clears the time and is logged under a kind of its own.
    // The timers that were stopped do not start again, as the log holds just the company's update.
    Company active = service.update(unarchive, later, at("2025-03-12 09:00:00.000"), utc);
    EXPECT_FALSE(active.archivedAt.has_value());
    EXPECT_EQ(kinds(actionsSince(beforeUnarchive)),
              std::vector<std::string>{"company.unarchive company update"});
}

TEST_F(CompanyServiceTest, ACurrencyChangeRescalesProjectsOnlyWhenDigitsDiffer) {
    Company company = seedCompany("Acme", "USD");
    Project project = seedProject(company, "Site", BillingType::cappedHourly, 9550, 100049);

    // Dollars and euros both have two decimals, so the figures mean the same and the project row
    // stays untouched, down to its update time.
    Company euro = company;
    euro.currencyCode = "eur";
    Company saved = service.update(euro, company, now, utc);
    EXPECT_EQ(saved.currencyCode, "EUR");
    EXPECT_EQ(load<Project>(project.id), project);

    const std::int64_t before = mark();
    Company yen = saved;
    yen.currencyCode = "JPY";
    service.update(yen, saved, now, utc);
    Project moved = *load<Project>(project.id);
    // Two decimals become none: 9550 is 95.50 and rounds to 96, 100049 is 1000.49 and rounds to
    // 1000.
    EXPECT_EQ(moved.rateMinor, 96);
    EXPECT_EQ(moved.amountMinor, 1000);
    EXPECT_EQ(moved.currencyCode, std::optional<std::string>("JPY"));
    EXPECT_EQ(moved.updatedAt, now);
    auto actions = actionsSince(before);
    // The projects are rescaled before the company is saved, and both updates share a group.
    EXPECT_EQ(kinds(actions), (std::vector<std::string>{"project.rescale project update",
                                                        "company.edit company update"}));
    EXPECT_EQ(groups(actions).size(), 1u);
}

TEST_F(CompanyServiceTest, ACurrencyChangeThatWouldCarryAFigurePastItsBoundIsRefused) {
    struct Case {
        const char* from;
        const char* to;
        BillingType type;
        std::int64_t rate;
        std::int64_t amount;
        bool refused;
    };
    // The factor follows from the decimals: yen has none, KWD three and CLF four, so figures grow
    // by 1,000 or 10,000. The largest rate divided by 1,000 just fits after growing; a fee one
    // above the largest amount divided by 10,000 ends up past the bound. Going from dollars to yen
    // shrinks the figures, so even the largest values are accepted.
    const Case cases[] = {
        {"JPY", "KWD", BillingType::hourly, MoneyLimits::maxRateMinor, 0, true},
        {"JPY", "KWD", BillingType::hourly, MoneyLimits::maxRateMinor / 1'000, 0, false},
        {"JPY", "CLF", BillingType::fixedFee, 0, MoneyLimits::maxAmountMinor / 10'000 + 1, true},
        {"USD", "JPY", BillingType::cappedHourly, MoneyLimits::maxRateMinor,
         MoneyLimits::maxAmountMinor, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        Company company = seedCompany(std::string("Acme ") + c.from + c.to, c.from);
        Project project = seedProject(company, "Site", c.type, c.rate, c.amount);
        // Archiving in the same edit stops the timer first; a refusal must take that back too.
        TimeEntry running = seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt);
        Company edited = company;
        edited.currencyCode = c.to;
        edited.isArchived = true;
        const std::int64_t before = mark();
        if (!c.refused) {
            service.update(edited, company, now, utc);
            const Project moved = *load<Project>(project.id);
            EXPECT_EQ(moved.rateMinor,
                      project.rescaled(Currency(c.from), Currency(c.to)).rateMinor);
            EXPECT_LE(moved.rateMinor, MoneyLimits::maxRateMinor);
            EXPECT_LE(moved.amountMinor, MoneyLimits::maxAmountMinor);
            EXPECT_EQ(load<Company>(company.id)->currencyCode, c.to);
            continue;
        }
        const CompanyError error = errorOf([&] { service.update(edited, company, now, utc); });
        // The kind tells this refusal from the others, and the sentence is built from the list of
        // figures that would be too large, computed here from the unchanged project.
        EXPECT_EQ(error.kind(), CompanyError::Case::rescaleTooLarge);
        EXPECT_EQ(std::string(error.what()),
                  RescaleOverrun::sentence(
                      RescaleOverrun::list({project}, Currency(c.from), Currency(c.to)),
                      Currency(c.from), Currency(c.to)));
        // The call is all or nothing: company, project and timer equal their earlier state, and
        // the log has no entry for the stop that came first.
        EXPECT_EQ(load<Company>(company.id), company);
        EXPECT_EQ(load<Project>(project.id), project);
        EXPECT_EQ(load<TimeEntry>(running.id), running);
        EXPECT_TRUE(actionsSince(before).empty());
    }
}

TEST_F(CompanyServiceTest, DeleteStopsAndUnlinksEntriesOnItsTodosThenCascades) {
    Company company = seedCompany("Acme");
    Project project = seedProject(company);
    PlanItem todo = seedTodo(project);
    Company other = seedCompany("Other");
    Project elsewhere = seedProject(other, "Elsewhere");
    // A timer of another project running on one of the deleted company's to-dos.
    TimeEntry stray = seedEntry(elsewhere, at("2025-03-10 11:00:00.000"), std::nullopt, todo.id);
    // This entry belongs to the company's own project, so it goes with it. The one above belongs
    // to another company and merely points at the to-do.
    seedEntry(project, at("2025-03-09 09:00:00.000"), at("2025-03-09 10:00:00.000"), todo.id);

    const std::int64_t before = mark();
    service.remove(company.id, now);
    TimeEntry kept = *load<TimeEntry>(stray.id);
    // The foreign timer is stopped and loses its link, but its time is kept, as it belongs to a
    // company that stays.
    EXPECT_EQ(kept.endedAt, std::optional<Instant>(now));
    EXPECT_FALSE(kept.planItemId.has_value());
    EXPECT_FALSE(load<Company>(company.id).has_value());
    EXPECT_FALSE(load<Project>(project.id).has_value());
    EXPECT_EQ(count("plan_item"), 0);
    EXPECT_EQ(count("time_entry"), 1);

    auto actions = actionsSince(before);
    ASSERT_GE(actions.size(), 3u);
    // Stop and unlink come before the deletions: while the to-do still exists, the entry can be
    // found through it and let go.
    EXPECT_EQ(actions[0].kind, "entry.stop");
    EXPECT_EQ(actions[1].kind, "entry.unlink");
    EXPECT_EQ(groups(actions).size(), 1u);
    // A set, because the order of the deletions is left open here; what counts is that each kind
    // of row is logged.
    std::set<std::string> deleted;
    for (const auto& a : actions) {
        if (a.op == "delete") deleted.insert(a.kind);
    }
    EXPECT_TRUE(deleted.contains("company.delete"));
    EXPECT_TRUE(deleted.contains("project.delete"));
    EXPECT_TRUE(deleted.contains("todo.delete"));
    EXPECT_TRUE(deleted.contains("entry.delete"));

    // Deleting an unknown id does nothing and does not throw, unlike updating one.
    EXPECT_NO_THROW(service.remove(Uuid::random(), now));
}

TEST_F(CompanyServiceTest, ReorderWritesOnlyRowsThatMove) {
    Company a = seedCompany("a", "USD", std::nullopt, 0);
    Company b = seedCompany("b", "USD", std::nullopt, 1);
    Company c = seedCompany("c", "USD", std::nullopt, 2);
    Company d = seedCompany("d", "USD", std::nullopt, 5);
    const std::int64_t before = mark();
    // The position in the list becomes the order. c moves from 2 to 0, a from 0 to 1 and b from 1
    // to 2, which makes three writes. The unknown id is passed over, and d, which is not named,
    // keeps its 5.
    service.reorder({c.id, a.id, b.id, Uuid::random()}, now);
    EXPECT_EQ(load<Company>(c.id)->sortOrder, 0);
    EXPECT_EQ(load<Company>(a.id)->sortOrder, 1);
    EXPECT_EQ(load<Company>(b.id)->sortOrder, 2);
    EXPECT_EQ(load<Company>(d.id)->sortOrder, 5);
    EXPECT_EQ(load<Company>(c.id)->updatedAt, now);
    auto actions = actionsSince(before);
    EXPECT_EQ(actions.size(), 3u);

    const std::int64_t again = mark();
    // The same order again changes no row, so nothing is written and no action is logged.
    service.reorder({c.id, a.id, b.id}, now);
    EXPECT_TRUE(actionsSince(again).empty());
}

TEST(CompanyServiceRules, NameAndTextRules) {
    // No-break space and U+0085 are trimmed from the ends like ordinary blanks, while the two
    // spaces inside the name stay.
    EXPECT_EQ(CompanyService::requiredName("\u00A0 Inner  space \u0085"), "Inner  space");
    // An accented letter as one character equals the same letter followed by a combining accent,
    // so names typed in different ways match. The accent itself still counts, as the next line
    // shows.
    EXPECT_TRUE(CompanyService::sameText("Caf\u00E9", "Cafe\u0301"));
    EXPECT_FALSE(CompanyService::sameText("Cafe", "Caf\u00E9"));
}

}  // namespace
}  // namespace quib
