/*
 * Runs ProjectService against the fixture's database: adding, updating, archiving, removing and
 * reordering projects, with what this does to timers, entries and the action log. update takes the
 * edited project and the one it was loaded from; given the latter, it merges the edits into the
 * row now stored, and given nullopt it has no base to merge from. Refusals arrive as CompanyError,
 * and the tests compare their sentences. As in the other service tests, mark() follows the
 * seeding, so that the log holds only the tested call's actions.
 */
#include "services/ProjectService.hpp"

#include <gtest/gtest.h>

#include "ServicesFixture.hpp"
#include "model/MoneyLimits.hpp"

namespace quib {
namespace {

using testing::at;
using CompanyError = CompanyService::CompanyError;

class ProjectServiceTest : public testing::ServicesTest {
protected:
    ProjectService service{app};
    Instant now = at("2025-03-10 12:00:00.000");

    // Catches CompanyError alone and returns its sentence. A DatabaseError passes through, so a
    // test that expects one uses EXPECT_THROW. "no error" matches none of the expected sentences,
    // so a call that wrongly succeeds fails the comparison.
    template <class Body>
    std::string sentenceOf(Body&& body) {
        try {
            body();
        } catch (const CompanyError& error) {
            return error.what();
        }
        return "no error";
    }
};

TEST_F(ProjectServiceTest, AddTakesTheCompanysCurrencyAndTheNextOrderWithinTheCompany) {
    Company company = seedCompany("Acme", "EUR");
    Company other = seedCompany("Other");
    Project far = seedProject(other);
    // Puts a high order on another company's project. If orders were counted across companies, the
    // next project would get 41, not 0.
    app->write([&] {
        db().execute("UPDATE project SET sortOrder = 40 WHERE id = ?", {columnValue(far.id)});
    });

    const std::int64_t before = mark();
    // add is given no currency and takes the company's. An hourly project gets no cap reset, while
    // the capped one below falls back to monthly.
    Project first = service.add(company.id, " Website ", BillingType::hourly, 9500, 0, 0,
                                std::nullopt, std::string("#FF0000"), now);
    EXPECT_EQ(first.name, "Website");
    EXPECT_EQ(first.sortOrder, 0);
    EXPECT_EQ(first.currencyCode, std::optional<std::string>("EUR"));
    EXPECT_FALSE(first.capReset.has_value());
    EXPECT_EQ(load<Project>(first.id), first);
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"project.create project insert"});

    Project second = service.add(company.id, "Capped", BillingType::cappedHourly, 100, 5000, 0,
                                 std::nullopt, std::nullopt, now);
    EXPECT_EQ(second.sortOrder, 1);
    EXPECT_EQ(second.capReset, std::optional<CapReset>(CapReset::monthly));
}

TEST_F(ProjectServiceTest, AddRefusalsComeInOrderAndWriteNothing) {
    Company company = seedCompany();
    const std::int64_t before = mark();
    // Both the name and the rate of -1 are wrong here, and the sentence about the name shows that
    // the name is checked first.
    EXPECT_EQ(sentenceOf([&] {
                  service.add(company.id, "  ", BillingType::hourly, -1, 0, 0, std::nullopt,
                              std::nullopt, now);
              }),
              "A name is required.");
    EXPECT_EQ(sentenceOf([&] {
                  service.add(company.id, "Site", BillingType::hourly, 9500, -1, 0, std::nullopt,
                              std::nullopt, now);
              }),
              "Rates and amounts can't be negative.");
    // Negative prepaid seconds fall under the same sentence as rates and amounts.
    EXPECT_EQ(sentenceOf([&] {
                  service.add(company.id, "Site", BillingType::prepaidHours, 0, 0, -3600,
                              std::nullopt, std::nullopt, now);
              }),
              "Rates and amounts can't be negative.");
    // A rate of zero gets past the service, which refuses only negative ones. What stops this call
    // is the unknown company.
    EXPECT_EQ(sentenceOf([&] {
                  service.add(Uuid::random(), "Site", BillingType::hourly, 0, 0, 0, std::nullopt,
                              std::nullopt, now);
              }),
              "That record no longer exists.");
    EXPECT_EQ(count("project"), 0);
    EXPECT_TRUE(actionsSince(before).empty());
}

TEST_F(ProjectServiceTest, AgentCompaniesGetNonBillableProjectsWithoutMoney) {
    Company agent = seedCompany("Claude", "USD", std::string("claude"));
    // Money asked for in an agent's company isn't refused but dropped: type and amounts are
    // replaced, while the cap reset is kept as given.
    Project project = service.add(agent.id, "repo", BillingType::cappedHourly, 9500, 100, 3600,
                                  CapReset::never, std::nullopt, now);
    EXPECT_EQ(project.billingType, BillingType::nonBillable);
    EXPECT_EQ(project.rateMinor, 0);
    EXPECT_EQ(project.amountMinor, 0);
    EXPECT_EQ(project.prepaidSeconds, 0);
    EXPECT_EQ(project.capReset, std::optional<CapReset>(CapReset::never));

    Company mine = seedCompany("Mine");
    Project billed = seedProject(mine, "Billed", BillingType::hourly, 9500);
    Project moved = billed;
    // Moving a billed project into the agent's company has to strip its money too, or an update
    // would get round the rule that add keeps.
    moved.companyId = agent.id;
    Project saved = service.update(moved, billed, now, utc);
    EXPECT_EQ(saved.billingType, BillingType::nonBillable);
    EXPECT_EQ(saved.rateMinor, 0);
    EXPECT_FALSE(saved.capReset.has_value());
}

TEST_F(ProjectServiceTest, UpdateMergesTheRateSomeoneElseRaised) {
    Company company = seedCompany();
    Project loaded = seedProject(company, "Site", BillingType::hourly, 9000);
    // Stands for a change saved by someone else after `loaded` was read.
    Project raised = loaded;
    raised.rateMinor = 12000;
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectEdit, [&] { updateRecord(db(), raised); });
    });
    Project edited = loaded;
    edited.name = "Website";
    // The merge compares three versions. The edit still has the loaded rate of 9000, so the stored
    // 12000 wins, while the name differs from the loaded one and is taken from the edit. Writing
    // the edited project as it stands would undo the raise.
    Project saved = service.update(edited, loaded, now, utc);
    EXPECT_EQ(saved.name, "Website");
    EXPECT_EQ(saved.rateMinor, 12000);
    EXPECT_EQ(load<Project>(loaded.id), saved);
}

TEST_F(ProjectServiceTest, BecomingCappedWithoutACapResetResetsMonthly) {
    Company company = seedCompany();
    Project hourly = seedProject(company, "Site", BillingType::hourly, 9000);
    Project edited = hourly;
    edited.billingType = BillingType::cappedHourly;
    edited.amountMinor = 500000;
    // The edit changes the type and the amount but leaves the cap reset empty, so the service has
    // to fill it in.
    Project saved = service.update(edited, hourly, now, utc);
    EXPECT_EQ(saved.capReset, std::optional<CapReset>(CapReset::monthly));
}

TEST_F(ProjectServiceTest, AnEditedCurrencyIsConvertedBackToTheStoredOne) {
    Company company = seedCompany("Acme", "USD");
    Project stored = seedProject(company, "Site", BillingType::hourly, 9500, 0);
    Project yen = stored;
    yen.currencyCode = "JPY";
    // Yen have no decimals and dollars have two, so 95 yen units become 95 × 100 = 9500 when
    // rescaled. Only the scale changes; no exchange rate is applied.
    yen.rateMinor = 95;
    Project saved = service.update(yen, std::nullopt, now, utc);
    EXPECT_EQ(saved.currencyCode, std::optional<std::string>("USD"));
    EXPECT_EQ(saved.rateMinor, 9500);

    Project euro = saved;
    euro.currencyCode = "EUR";
    // Euros and dollars both have two decimals, so the rate needs no rescaling and the edited code
    // is stored as given.
    Project kept = service.update(euro, std::nullopt, now, utc);
    EXPECT_EQ(kept.currencyCode, std::optional<std::string>("EUR"));
    EXPECT_EQ(kept.rateMinor, 9500);
}

TEST_F(ProjectServiceTest, AnEditedCurrencyIsNotConvertedPastTheBound) {
    // A draft made in yen, saved after its company moved to dinars.
    Company company = seedCompany("Acme", "KWD");
    Project stored = seedProject(company, "Site", BillingType::hourly, 9'500, 0);
    Project yen = stored;
    yen.currencyCode = "JPY";
    // Dinars have three decimals, so coming from yen multiplies the number by 1000. The largest
    // rate, 10,000,000,000, would become 10,000,000,000,000 minor units, a thousand times over the
    // bound.
    yen.rateMinor = MoneyLimits::maxRateMinor;
    const std::int64_t before = mark();
    try {
        service.update(yen, std::nullopt, now, utc);
        ADD_FAILURE() << "no refusal";
    } catch (const CompanyError& error) {
        EXPECT_EQ(error.kind(), CompanyError::Case::rescaleTooLarge);
        EXPECT_EQ(std::string(error.what()),
                  "Changing the currency to KWD would make the hourly rate of Site "
                  "10000000000.000 KWD (now 10000000000 JPY), more than the most it takes, "
                  "10000000.000 KWD, which keeps every total a report makes exact. Lower it "
                  "first.");
    }
    EXPECT_EQ(load<Project>(stored.id), stored);
    EXPECT_TRUE(actionsSince(before).empty());

    // A thousandth of the bound is 10,000,000, and times 1000 it lands exactly on the bound. That
    // is accepted, so the limit itself is a valid rate.
    yen.rateMinor = MoneyLimits::maxRateMinor / 1'000;
    EXPECT_EQ(service.update(yen, std::nullopt, now, utc).rateMinor, MoneyLimits::maxRateMinor);
}

TEST_F(ProjectServiceTest, ArchivingStopsItsTimerAndUnarchivingClearsTheTime) {
    Company company = seedCompany();
    Project project = seedProject(company);
    TimeEntry running = seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt);
    const std::int64_t before = mark();
    Project edited = project;
    edited.isArchived = true;
    // The edit only sets isArchived. The service fills in archivedAt from `now` and ends the
    // project's running timer at the same time.
    Project archived = service.update(edited, project, now, utc);
    EXPECT_EQ(archived.archivedAt, std::optional<Instant>(now));
    EXPECT_EQ(load<TimeEntry>(running.id)->endedAt, std::optional<Instant>(now));
    auto actions = actionsSince(before);
    // The timer's stop is logged before the archiving, and both belong to one group, so they stand
    // in the log as one step.
    EXPECT_EQ(kinds(actions), (std::vector<std::string>{"entry.stop time_entry update",
                                                        "project.archive project update"}));
    EXPECT_EQ(groups(actions).size(), 1u);

    Project back = archived;
    back.isArchived = false;
    Project active = service.update(back, archived, now, utc);
    EXPECT_FALSE(active.archivedAt.has_value());
}

TEST_F(ProjectServiceTest, DeleteStopsAndUnlinksButLinkCopiesKeepTheirTodo) {
    Company company = seedCompany();
    Project project = seedProject(company);
    PlanItem todo = seedTodo(project);
    Project other = seedProject(company, "Other");
    // Booked to another project but on this project's to-do. The entry must outlive the deletion,
    // so it is stopped and unlinked instead of removed with the project.
    TimeEntry stray = seedEntry(other, at("2025-03-10 11:00:00.000"), std::nullopt, todo.id);
    TimeEntry copy =
        seedEntry(other, at("2025-03-09 09:00:00.000"), at("2025-03-09 10:00:00.000"), todo.id);
    // Written quietly as derived data, so the log has no action for turning this entry into a link
    // copy.
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::derived, [&] {
            // A link copy always names its source; this one's is gone.
            db().execute("UPDATE time_entry SET linkCopy = 1, copiedFromId = ? WHERE id = ?",
                         {columnValue(Uuid::random()), columnValue(copy.id)});
        });
    });

    const std::int64_t before = mark();
    service.remove(project.id, now);
    TimeEntry stopped = *load<TimeEntry>(stray.id);
    EXPECT_EQ(stopped.endedAt, std::optional<Instant>(now));
    EXPECT_FALSE(stopped.planItemId.has_value());
    // The unlink step leaves link copies to the cascade; no source asks for
    // this one, so the group's link-copy refresh then removes it, unlogged.
    EXPECT_FALSE(load<TimeEntry>(copy.id).has_value());
    EXPECT_FALSE(load<Project>(project.id).has_value());
    auto actions = actionsSince(before);
    // Stops the test here if there are fewer than three actions, since the lines below index into
    // the list. The stop must come before the unlink; what follows them is checked only for being
    // in the same group.
    ASSERT_GE(actions.size(), 3u);
    EXPECT_EQ(actions[0].kind + " " + actions[0].op, "entry.stop update");
    EXPECT_EQ(actions[1].kind + " " + actions[1].op, "entry.unlink update");
    EXPECT_EQ(groups(actions).size(), 1u);
    // Removing a project that doesn't exist is no error, unlike updating one, which is refused.
    EXPECT_NO_THROW(service.remove(Uuid::random(), now));
}

TEST_F(ProjectServiceTest, UpdateFailuresLeaveNothingBehind) {
    Company company = seedCompany();
    Project project = seedProject(company);
    TimeEntry running = seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt);
    const std::int64_t before = mark();

    // An id without a stored row is refused by the service with its own sentence, even though no
    // loaded version is passed.
    Project ghost = project;
    ghost.id = Uuid::random();
    EXPECT_EQ(sentenceOf([&] { service.update(ghost, std::nullopt, now, utc); }),
              "That record no longer exists.");

    // Archiving while moving to a company that is gone: the stopped timer is
    // rolled back with the failed save.
    Project lost = project;
    lost.companyId = Uuid::random();
    lost.isArchived = true;
    // The missing company comes up as a DatabaseError, not as a CompanyError, so sentenceOf would
    // not catch it.
    EXPECT_THROW(service.update(lost, std::nullopt, now, utc), DatabaseError);
    EXPECT_EQ(load<Project>(project.id), project);
    EXPECT_FALSE(load<TimeEntry>(running.id)->endedAt.has_value());
    EXPECT_TRUE(actionsSince(before).empty());
}

TEST_F(ProjectServiceTest, ReorderNumbersTheListAcrossCompanies) {
    Company a = seedCompany("A");
    Company b = seedCompany("B");
    Project p1 = seedProject(a, "1");
    Project p2 = seedProject(b, "2");
    Project p3 = seedProject(a, "3");
    // Orders follow the place in the given list, 0, 1, 2, even though p2 belongs to another
    // company. This differs from add, which counts within one company.
    service.reorder({p3.id, p2.id, p1.id}, now);
    EXPECT_EQ(load<Project>(p3.id)->sortOrder, 0);
    EXPECT_EQ(load<Project>(p2.id)->sortOrder, 1);
    EXPECT_EQ(load<Project>(p1.id)->sortOrder, 2);
}

}  // namespace
}  // namespace quib
