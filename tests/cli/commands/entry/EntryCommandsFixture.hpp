#pragma once
// The timer commands' data folder on a London calendar in March 2024 (London then shows UTC's
// clock), with an hourly project General at 90.00 USD beside Acme's Website.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/BillingType.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
// After the records it seeds.
#include "cli/commands/timer/TimerCommandsFixture.hpp"

namespace quib::cli::testing {

// An instant from its UTC day and clock, "2024-03-04", "09:00" or "09:00:30".
inline Instant utc(const std::string& day, const std::string& clock) {
    const std::string full = clock.size() == 5 ? clock + ":00" : clock;
    return *parseStoredInstant(day + " " + full + ".000");
}

class EntryCommandTest : public TimerCommandTest {
protected:
    // The lines of a command's plain table: the header, a rule, the rows, a rule and the total.
    std::vector<std::string> lines(std::vector<std::string> arguments) const {
        arguments.push_back("--style");
        arguments.push_back("plain");
        const std::string text = ok(std::move(arguments));
        std::vector<std::string> result;
        std::size_t from = 0;
        while (from < text.size()) {
            const std::size_t to = text.find('\n', from);
            result.push_back(text.substr(from, to - from));
            if (to == std::string::npos) break;
            from = to + 1;
        }
        return result;
    }

    void SetUp() override {
        TimerCommandTest::SetUp();
        zone = "Europe/London";
        environment["TZ"] = "Europe/London";
        now = utc("2024-03-04", "12:00");
        general = project("General");
        general.billingType = BillingType::hourly;
        general.rateMinor = 9000;
        seed(general);
    }

    // A finished or running entry on a project without a to-do, with a chosen id when given.
    TimeEntry entryOn(const Project& on, Instant start, std::optional<Instant> end,
                      std::optional<Uuid> id = std::nullopt,
                      std::optional<std::string> deviceKey = std::nullopt) const {
        TimeEntry made;
        made.id = id.value_or(Uuid::random());
        made.projectId = on.id;
        made.startedAt = start;
        made.endedAt = end;
        made.deviceKey = std::move(deviceKey);
        made.createdAt = made.updatedAt = start;
        seed(made);
        return made;
    }

    // The actions logged since `before`: all of one group and one kind, none unscoped.
    void expectOneGroup(std::size_t before, const std::string& kind) const {
        const std::vector<LoggedAction> all = actions();
        ASSERT_GT(all.size(), before) << "nothing was logged";
        std::set<std::optional<std::string>> groups;
        for (std::size_t i = before; i < all.size(); ++i) {
            EXPECT_EQ(all[i].kind, kind);
            groups.insert(all[i].group);
        }
        EXPECT_EQ(groups.size(), 1u);
    }

    // devbox, known by its name, running Fix login bug since `start`.
    TimeEntry devboxTimer(Instant start) const {
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::entryCreate, [&] {
                app->writer().execute(
                    "INSERT OR IGNORE INTO device(id, name, createdAt, updatedAt) VALUES (?, "
                    "'devbox', '2024-03-01 08:00:00.000', '2024-03-01 08:00:00.000')",
                    {columnValue(*Uuid::parse(devboxKey))});
            });
        });
        return entry(login, start, std::nullopt, devboxKey);
    }

    static Uuid idOf(const std::string& text) { return *Uuid::parse(text); }

    static std::string failure(const std::string& message) { return "error: " + message + "\n"; }

    Project general;
};

}  // namespace quib::cli::testing
