#pragma once
// The timer commands' data folder (Acme's Website with Fix login bug and Write docs on
// 2024-05-01, now 10:30) with a preferences file of its own, for the `todo` verbs.
#include <set>
#include <string>
#include <vector>

#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
// After the records it builds.
#include "cli/commands/timer/TimerCommandsFixture.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli::testing {

class TodoCommandTest : public TimerCommandTest {
protected:
    void SetUp() override {
        TimerCommandTest::SetUp();
        environment["QUIB_DEFAULTS_SUITE"] = (root / "suite.plist").string();
    }

    // A Mac known by `name` running the to-do since 09:12 under its own key.
    TimeEntry runsOn(const PlanItem& item, const std::string& key, const std::string& name) const {
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::entryCreate, [&] {
                app->writer().execute(
                    "INSERT OR IGNORE INTO device(id, name, createdAt, updatedAt) VALUES (?, ?, "
                    "'2024-05-01 08:00:00.000', '2024-05-01 08:00:00.000')",
                    {columnValue(*Uuid::parse(key)), name});
            });
        });
        return entry(item, clockAt("09:12"), std::nullopt, key);
    }

    UserDefaults store() const { return UserDefaults::file(root / "suite.plist"); }

    // A project of Acme, or of another company, seeded now.
    Project seededProject(const std::string& name, const Company& owner,
                          bool archived = false) const {
        Project made = project(name);
        made.companyId = owner.id;
        made.isArchived = archived;
        if (archived) made.archivedAt = clockAt("08:00");
        seed(made);
        return made;
    }
    Company seededCompany(const std::string& name, bool archived = false,
                          std::int64_t sortOrder = 0,
                          std::optional<std::string> agent = std::nullopt) const {
        Company made = acme;
        made.id = Uuid::random();
        made.name = name;
        made.isArchived = archived;
        made.sortOrder = sortOrder;
        made.agent = std::move(agent);
        if (archived) made.archivedAt = clockAt("08:00");
        seed(made);
        return made;
    }
    PlanItem seededTodo(const std::string& title, const Project& on,
                        std::optional<Instant> finished = std::nullopt,
                        const std::string& day = "2024-05-01") const {
        PlanItem made = todo(title, finished, day);
        made.projectId = on.id;
        seed(made);
        return made;
    }
    std::optional<PlanItem> storedTodo(const Uuid& id) const {
        auto db = openDatabase();
        return fetchRecord<PlanItem>(db->writer(), columnValue(id));
    }
    std::vector<PlanItem> storedTodos() const {
        auto db = openDatabase();
        return fetchRecords<PlanItem>(db->writer(), "", {}, "createdAt");
    }
    // The actions logged after the first `before`: one group, exactly these kinds, and
    // nothing written outside a scope.
    void expectOneGroup(std::size_t before, const std::set<std::string>& expected) const {
        const std::vector<LoggedAction> all = actions();
        ASSERT_LT(before, all.size());
        std::set<std::string> kinds;
        for (std::size_t i = before; i < all.size(); ++i) {
            kinds.insert(all[i].kind);
            ASSERT_TRUE(all[i].group.has_value());
            EXPECT_EQ(all[i].group, all[before].group);
        }
        EXPECT_EQ(kinds, expected);
        EXPECT_EQ(kinds.count("unscoped"), 0u);
    }
    void expectFailure(const CLIResult& result, int code, const std::string& error) const {
        EXPECT_EQ(result.exitCode, code) << result.standardOutput;
        EXPECT_EQ(result.standardError, error);
        EXPECT_EQ(result.standardOutput, "");
    }
};

}  // namespace quib::cli::testing
