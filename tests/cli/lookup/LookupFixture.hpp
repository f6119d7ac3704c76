/*
 * Gives each test its own in-memory database and turns a lookup's failure into a value that can be
 * compared whole. The seeding helpers build a record, set the fields its builder does not take,
 * insert it and return it, so that the next call can link to it: company first, then project, then
 * to-do or entry. On the failure side, failureOf catches the CLIError and copies out what it
 * shows, and usage, notFound and ambiguous build the value to expect.
 */
#pragma once
// A migrated in-memory database with helpers to seed companies, projects, to-dos and
// entries, for the lookups and the day snapshot.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "cli/frame/CLIError.hpp"
#include "database/RecordAccess.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/DataServices.hpp"
#include "services/RecordBuilders.hpp"
#include "services/ServicesFixture.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib::cli::testing {

using quib::testing::at;

// What the user is shown of a failure, to compare whole.
struct Failure {
    CLIError::Case kind = CLIError::Case::usage;
    std::string message;
    std::vector<std::string> candidates;

    // Candidates are compared in order, so the same names listed differently do not match.
    friend bool operator==(const Failure&, const Failure&) = default;
    // GoogleTest prints a value through this operator when a comparison fails; without it the
    // message would show raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Failure& f) {
        out << "case " << static_cast<int>(f.kind) << ": " << f.message;
        for (const std::string& c : f.candidates) out << "\n  " << c;
        return out;
    }
};

// Expects an empty candidate list, so a usage error that offers candidates does not match.
inline Failure usage(std::string message) {
    return {CLIError::Case::usage, std::move(message), {}};
}
inline Failure notFound(std::string message, std::vector<std::string> candidates) {
    return {CLIError::Case::notFound, std::move(message), std::move(candidates)};
}
inline Failure ambiguous(std::string message, std::vector<std::string> candidates) {
    return {CLIError::Case::ambiguous, std::move(message), std::move(candidates)};
}

// Runs a lookup that must fail and hands back what its failure shows.
template <class Body>
Failure failureOf(Body&& body) {
    // Only a CLIError is turned into a Failure; any other exception passes through to the caller.
    try {
        body();
    } catch (const CLIError& error) {
        return {error.kind(), error.message(), error.candidates()};
    }
    // ADD_FAILURE records the failure without returning, which a function with a return value
    // needs, as FAIL works only in void ones. The default Failure that follows has the usage kind
    // and an empty message.
    ADD_FAILURE() << "expected a CLIError";
    return {};
}

class LookupDatabaseTest : public ::testing::Test {
protected:
    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory(DataServices::groupEndSteps());
    Calendar utc = Calendar::utc();

    Database& db() { return app->writer(); }

    template <class Record>
    void seed(const Record& record) {
        // The insert runs in an action scope inside the write. The scope's kind is entryCreate for
        // every record type, companies and projects included.
        app->write([&] {
            ActionScope::scope(db(), ActionKind::entryCreate, [&] { insertRecord(db(), record); });
        });
    }

    Company seedCompany(const std::string& name, std::int64_t sortOrder = 0, bool archived = false,
                        std::optional<std::string> agent = std::nullopt,
                        const std::string& code = "usd") {
        Company c = quib::testing::newCompany(name, code, std::move(agent), sortOrder);
        // Fields are changed before the insert, so the returned copy holds the same values that
        // were handed to the database.
        c.isArchived = archived;
        if (archived) c.archivedAt = at("2025-01-01 00:00:00.000");
        seed(c);
        return c;
    }

    Project seedProject(const Company& company, const std::string& name,
                        BillingType type = BillingType::hourly, std::int64_t rate = 0,
                        bool archived = false, std::int64_t sortOrder = 0) {
        Project p = quib::testing::newProject(company, name, type, rate);
        p.sortOrder = sortOrder;
        p.isArchived = archived;
        // The archive time is set only together with the flag, so a seeded project never has one
        // without the other.
        if (archived) p.archivedAt = at("2025-01-01 00:00:00.000");
        seed(p);
        return p;
    }

    PlanItem seedTodo(const Project& project, const std::string& title,
                      const std::string& plannedDay = "2026-03-10",
                      std::optional<Instant> completedAt = std::nullopt, std::int64_t sortOrder = 0,
                      Instant createdAt = at("2025-01-01 00:00:00.000")) {
        PlanItem t = quib::testing::newTodo(project, title, plannedDay);
        t.completedAt = completedAt;
        t.sortOrder = sortOrder;
        // Both stamps take the same time, so a seeded to-do looks never edited.
        t.createdAt = t.updatedAt = createdAt;
        seed(t);
        return t;
    }

    // Passing nullopt as the end seeds a running entry.
    TimeEntry seedEntry(const Project& project, Instant start, std::optional<Instant> end,
                        std::optional<Uuid> todo = std::nullopt,
                        std::optional<std::string> deviceKey = std::nullopt,
                        std::optional<std::string> agentSession = std::nullopt) {
        TimeEntry e = quib::testing::newEntry(project, start, end, todo, std::move(deviceKey),
                                              std::move(agentSession));
        seed(e);
        return e;
    }
};

}  // namespace quib::cli::testing
