/*
 * Seeds a small, fixed data set into a database before each test and offers helpers that add more
 * rows or read them back. SetUp fills the member records and saves them; tests then build further
 * records from them, since a project takes its company from acme and a to-do its project from
 * website. Each read or write helper asks for its own database handle, so a command run in between
 * works on the stored rows. Time stands at 10:30 through the inherited now, which makes running
 * durations predictable.
 */
#pragma once
// A data folder with Acme's Website and two to-dos on 2024-05-01, and another Mac named devbox
// whose timers are entries under its own machine key.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "database/RecordAccess.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"

namespace quib::cli::testing {

inline const std::string devboxKey = "DDDDDDDD-0000-4000-8000-000000000004";

// The parse result is dereferenced unchecked, so hhmm needs two digits on each side: "09:12"
// becomes "2024-05-01 09:12:00.000".
inline Instant clockAt(const std::string& hhmm, const std::string& day = "2024-05-01") {
    return *parseStoredInstant(day + " " + hhmm + ":00.000");
}

class TimerCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        now = clockAt("10:30");
        acme.id = Uuid::random();
        acme.name = "Acme";
        acme.colorHex = "#336699";
        acme.currencyCode = "USD";
        acme.createdAt = acme.updatedAt = clockAt("08:00");
        website = project("Website");
        login = todo("Fix login bug");
        docs = todo("Write docs");
        // The two tie on order and creation, so lists give them by id: login first.
        if (docs.id < login.id) std::swap(login.id, docs.id);
        seed(acme, website, login, docs);
    }

    Project project(const std::string& name) const {
        Project made;
        made.id = Uuid::random();
        made.companyId = acme.id;
        made.name = name;
        made.currencyCode = "USD";
        made.createdAt = made.updatedAt = clockAt("08:00");
        return made;
    }

    PlanItem todo(const std::string& title, std::optional<Instant> finished = std::nullopt,
                  const std::string& day = "2024-05-01") const {
        PlanItem item;
        item.id = Uuid::random();
        item.projectId = website.id;
        item.title = title;
        item.plannedDay = day;
        item.completedAt = finished;
        item.createdAt = item.updatedAt = clockAt("08:00", day);
        return item;
    }

    // All records go into one write and one action scope. The comma fold inserts them in argument
    // order, so pass a parent before the records that point to it.
    template <class... Records>
    void seed(const Records&... records) const {
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::entryCreate,
                               [&] { (insertRecord(app->writer(), records), ...); });
        });
    }

    TimeEntry entry(const PlanItem& item, Instant start, std::optional<Instant> end = std::nullopt,
                    std::optional<std::string> deviceKey = std::nullopt) const {
        TimeEntry made;
        made.id = Uuid::random();
        made.projectId = item.projectId;
        made.planItemId = item.id;
        made.startedAt = start;
        made.endedAt = end;
        made.deviceKey = std::move(deviceKey);
        made.createdAt = made.updatedAt = start;
        seed(made);
        return made;
    }

    // devbox, known by its name, running the to-do since 09:12.
    TimeEntry devboxRuns(const PlanItem& item) const {
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::entryCreate, [&] {
                // OR IGNORE lets a test call this for several to-dos although the device row
                // already exists.
                app->writer().execute(
                    "INSERT OR IGNORE INTO device(id, name, createdAt, updatedAt) VALUES (?, "
                    "'devbox', '2024-05-01 08:00:00.000', '2024-05-01 08:00:00.000')",
                    {columnValue(*Uuid::parse(devboxKey))});
            });
        });
        return entry(item, clockAt("09:12"), std::nullopt, devboxKey);
    }

    std::vector<TimeEntry> entries(std::string_view condition = {}) const {
        auto db = openDatabase();
        return fetchRecords<TimeEntry>(db->writer(), condition, {}, "startedAt");
    }
    // The id must be in the database, as the result is dereferenced unchecked.
    TimeEntry stored(const Uuid& id) const {
        auto db = openDatabase();
        return *fetchRecord<TimeEntry>(db->writer(), columnValue(id));
    }
    std::size_t actionCount() const { return actions().size(); }

    // A run with a terminal that answers every question with `reply`.
    CLIResult answering(std::optional<std::string> reply, std::vector<std::string> arguments) {
        RunInputs given = inputs(std::move(arguments));
        // Questions pile up in asked over all runs of one test, in the order they were put.
        given.ask = [this, reply](const std::string& question) {
            asked.push_back(question);
            return reply;
        };
        return QuibCLI::run(given);
    }

    Company acme;
    Project website;
    PlanItem login;
    PlanItem docs;
    std::vector<std::string> asked;
};

}  // namespace quib::cli::testing
