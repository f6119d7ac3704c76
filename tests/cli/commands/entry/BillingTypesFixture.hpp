#pragma once
// A data folder of capped, prepaid, retainer and fixed-fee projects around the ends of their
// periods, in two currencies, with a running timer, an entry recorded in another zone, a
// to-do, a copy and agent time: what the sameness tests of lists, reports and exports share.
// Its records are made in one order, so the seeded ids every run makes are the same.
#include <cstdint>
#include <optional>
#include <string>

#include "cli/commands/entry/EntryCommandsFixture.hpp"
#include "model/CapReset.hpp"

namespace quib::cli::testing {

class BillingTypesTest : public EntryCommandTest {
protected:
    Project priced(const std::string& name, BillingType type, std::int64_t rateMinor,
                   std::int64_t amountMinor = 0, std::int64_t prepaidSeconds = 0) const {
        Project made = project(name);
        made.billingType = type;
        made.rateMinor = rateMinor;
        made.amountMinor = amountMinor;
        made.prepaidSeconds = prepaidSeconds;
        if (type == BillingType::cappedHourly) made.capReset = CapReset::monthly;
        return made;
    }

    // Now is noon on 3 April 2024, in London.
    void seedBillingTypes() {
        now = utc("2024-04-03", "12:00");
        const Project capped = priced("Capped", BillingType::cappedHourly, 10000, 30000);
        const Project prepaid = priced("Prepaid", BillingType::prepaidHours, 8000, 0, 5 * 3600);
        const Project retainer = priced("Retainer", BillingType::monthlyRetainer, 0, 200000);
        const Project fixed = priced("Fixed", BillingType::fixedFee, 0, 500000);
        Company globex = acme;
        globex.id = Uuid::random();
        globex.name = "Globex";
        globex.currencyCode = "EUR";
        globex.sortOrder = 1;
        Project support = priced("Support", BillingType::hourly, 4000);
        support.companyId = globex.id;
        support.currencyCode = "EUR";
        Company agentCompany = acme;
        agentCompany.id = Uuid::random();
        agentCompany.name = "Agent";
        agentCompany.agent = "claude";
        agentCompany.sortOrder = 2;
        Project repository = project("quib");
        repository.companyId = agentCompany.id;
        seed(capped, prepaid, retainer, fixed, globex, support, agentCompany, repository);

        // The cap of 300.00 fills on 30 March; April starts a new cap period.
        entryOn(capped, utc("2024-03-28", "09:00"), utc("2024-03-28", "11:00"));
        entryOn(capped, utc("2024-03-30", "09:00"), utc("2024-03-30", "11:30"));
        // Across the clock change: 00:30 GMT to 03:30 BST, two hours.
        entryOn(capped, utc("2024-03-31", "00:30"), utc("2024-03-31", "02:30"));
        // Across the month's end: 23:00 BST on the 31st to 01:00 BST on 1 April.
        entryOn(capped, utc("2024-03-31", "22:00"), utc("2024-04-01", "00:00"));
        entryOn(capped, utc("2024-04-02", "09:00"), utc("2024-04-02", "10:15"));

        // Five prepaid hours run out on 1 April.
        entryOn(prepaid, utc("2024-03-29", "13:00"), utc("2024-03-29", "16:00"));
        entryOn(prepaid, utc("2024-04-01", "08:00"), utc("2024-04-01", "11:00"));
        entryOn(prepaid, utc("2024-04-02", "14:00"), utc("2024-04-02", "14:00:40"));

        entryOn(retainer, utc("2024-03-15", "10:00"), utc("2024-03-15", "12:00"));
        entryOn(retainer, utc("2024-04-01", "10:00"), utc("2024-04-01", "11:00"));
        entryOn(fixed, utc("2024-03-31", "12:00"), utc("2024-03-31", "13:00"));
        entryOn(fixed, utc("2024-04-02", "12:00"), utc("2024-04-02", "13:30"));

        TimeEntry berlin = entryOn(support, utc("2024-03-31", "07:00"), utc("2024-03-31", "08:00"));
        entryOn(support, utc("2024-04-03", "11:00"), std::nullopt);
        entry(login, utc("2024-04-01", "15:00"), utc("2024-04-01", "15:45"));
        entryOn(repository, utc("2024-04-02", "16:00"), utc("2024-04-02", "17:00"));
        TimeEntry copy = entryOn(general, utc("2024-04-02", "16:00"), utc("2024-04-02", "17:00"));
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::entryEdit, [&] {
                app->writer().execute(
                    "UPDATE time_entry SET startZone = 'Europe/Berlin', note = 'Call, \"late\"' "
                    "WHERE id = ?",
                    {columnValue(berlin.id)});
                app->writer().execute(
                    "UPDATE time_entry SET copiedFromId = ?, agent = 'claude' WHERE id = ?",
                    {columnValue(berlin.id), columnValue(copy.id)});
            });
        });
    }
};

}  // namespace quib::cli::testing
