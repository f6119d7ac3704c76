// The entry list's table over records made by hand: the cells a listed record gets from the
// marks the report gives it (archived, copies, open questions), which a seeded database
// cannot all carry yet.
#include "cli/commands/entry/EntryListTable.hpp"

#include <gtest/gtest.h>

#include "cli/commands/entry/EntryCommandsFixture.hpp"
#include "model/Agent.hpp"

namespace quib::cli::testing {
namespace {

EntryDTO record(const std::string& start, const std::string& end) {
    EntryDTO made;
    made.id = Uuid::random();
    made.company = "Acme";
    made.project = "Website";
    made.startedAt = utc("2024-03-04", start);
    made.endedAt = utc("2024-03-04", end);
    made.setLength(double((*made.endedAt - made.startedAt).count()) / 1000);
    return made;
}

TEST(EntryListTableTest, PlaceAndFromCellsCarryTheRecordsMarks) {
    const CLIContext context(AppDatabase::inMemory(), false, utc("2024-03-04", "12:00"),
                             Calendar("Europe/London"), std::nullopt, std::nullopt, std::nullopt,
                             Branding());
    EntryDTO decided = record("09:00", "10:00");
    decided.archived = true;
    decided.todo = "Login";
    decided.questions = std::vector<Uuid>{Uuid::random()};
    EntryDTO copied = record("10:00", "10:30");
    copied.copiedFromId = Uuid::random();
    copied.agent = "claude";
    EntryDTO unnamed = record("11:00", "11:15");
    unnamed.copiedFromId = Uuid::random();
    EntryDTO unknown = unnamed;
    unknown.agent = "someagent";
    unknown.earned = MoneyDTO::make(1200, "USD");
    EntryDTO euros = record("11:30", "11:45");
    euros.earned = MoneyDTO::make(8000, "EUR");
    EntryDTO more = euros;
    more.earned = MoneyDTO::make(118800, "USD");

    const Table table =
        EntryListTable{false, 0}.make({decided, copied, unnamed, unknown, euros, more}, context);
    const auto column = [&](const std::string& title) {
        return std::size_t(std::find(table.header.begin(), table.header.end(), title) -
                           table.header.begin());
    };
    const std::size_t place = 3;
    EXPECT_EQ(table.rows[0][place], "Acme \u00B7 Website (archived) \u00B7 Login (decide)");
    EXPECT_EQ(table.rows[0][column("From")], "");
    EXPECT_EQ(table.rows[1][column("From")], Agent::named("claude")->name);
    EXPECT_EQ(table.rows[2][column("From")], "agent");
    EXPECT_EQ(table.rows[3][column("From")], "someagent");
    EXPECT_EQ(table.rows[3][column("Earned")], "12.00 USD");
    EXPECT_EQ(column("Billed"), table.header.size());
    EXPECT_EQ(column("Status"), table.header.size());
    ASSERT_TRUE(table.total);
    EXPECT_EQ((*table.total)[0], "6 entries");
    EXPECT_EQ((*table.total)[column("Earned")], "1200.00 USD \u00B7 80.00 EUR");
    EXPECT_EQ(table.right, (std::set<std::size_t>{2, column("Earned")}));
    EXPECT_EQ(table.text, (std::set<std::size_t>{place, column("Note")}));
}

}  // namespace
}  // namespace quib::cli::testing
