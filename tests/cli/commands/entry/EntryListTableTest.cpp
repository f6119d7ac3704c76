// The entry list's table over records made by hand: the cells a listed record gets from the
// marks the report gives it (archived, copies, open questions), which a seeded database
// cannot all carry yet.
#include "cli/commands/entry/EntryListTable.hpp"

#include <gtest/gtest.h>

#include "cli/commands/entry/EntryCommandsFixture.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "model/Agent.hpp"

namespace quib::cli::testing {
namespace {

// Builds records and report entries by hand, turns them into a table through EntryListTable and
// checks the cells, without running a command. The first test reads single cells of a table made
// from EntryDTO records. The second starts from ReportEntry values and holds three routes
// together: the table made from the entries, the table made from their converted records, and the
// text drawn straight from the entries have to agree. A change to how a cell is built therefore
// has to reach the direct drawing as well as the table.
EntryDTO record(const std::string& start, const std::string& end) {
    EntryDTO made;
    made.id = Uuid::random();
    made.company = "Acme";
    made.project = "Website";
    made.startedAt = utc("2024-03-04", start);
    made.endedAt = utc("2024-03-04", end);
    // The difference counts milliseconds, so 09:00 to 10:00 is 3,600,000, which becomes 3600
    // seconds.
    made.setLength(double((*made.endedAt - made.startedAt).count()) / 1000);
    return made;
}

// The From cell depends on two fields. Without copiedFromId it is empty; with it, a known agent
// shows its display name, an unknown one shows its raw key, and a copy with no agent reads
// "agent".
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
    // Copies the record above, copiedFromId included, so the agent's key is what changes the From
    // cell.
    EntryDTO unknown = unnamed;
    unknown.agent = "someagent";
    unknown.earned = MoneyDTO::make(1200, "USD");
    EntryDTO euros = record("11:30", "11:45");
    euros.earned = MoneyDTO::make(8000, "EUR");
    EntryDTO more = euros;
    more.earned = MoneyDTO::make(118800, "USD");

    const Table table =
        EntryListTable{false, 0}.make({decided, copied, unnamed, unknown, euros, more}, context);
    // A title that isn't in the header gives header.size(). The checks on Billed and Status use
    // this to show that those columns are absent.
    const auto column = [&](const std::string& title) {
        return std::size_t(std::find(table.header.begin(), table.header.end(), title) -
                           table.header.begin());
    };
    // With ids off, the place follows start, end and length; an Id column in front would shift it.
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
    // The 12.00 and 1188.00 USD records add up to 1200.00, while the 80.00 EUR stays apart.
    EXPECT_EQ((*table.total)[column("Earned")], "1200.00 USD \u00B7 80.00 EUR");
    EXPECT_EQ(table.right, (std::set<std::size_t>{2, column("Earned")}));
    EXPECT_EQ(table.text, (std::set<std::size_t>{place, column("Note")}));
}

// Entries that reach every cell the list can show: wide and combining texts, a note over
// several lines, a running entry, one over midnight, one under a minute, one cut by the
// range, a copy, another zone, billed time and two currencies.
std::vector<ReportEntry> awkwardEntries(Instant now) {
    const auto entry = [](const std::string& day, const std::string& start,
                          const std::string& end) {
        ReportEntry e;
        e.id = Uuid::random();
        e.companyId = Uuid::random();
        e.projectId = Uuid::random();
        e.companyName = "Acme";
        e.projectName = "Website";
        e.startedAt = utc(day, start);
        e.endedAt = utc(day, end);
        // Length and billed length are set from the times given here. A caller that moves endedAt
        // or seconds afterwards leaves billedSeconds as it was.
        e.seconds = double((*e.endedAt - e.startedAt).count()) / 1000;
        e.billedSeconds = e.seconds;
        e.amountMinor = 1250;
        return e;
    };
    std::vector<ReportEntry> list;
    ReportEntry wide = entry("2024-03-04", "09:00", "10:00");
    wide.companyName = "\u6771\u4EAC\u5546\u4E8B";
    // The accent is a combining mark that takes no column of its own and the emoji takes two, so
    // neither bytes nor code points give the width to pad to.
    wide.planItemTitle = "Cafe\u0301 \U0001F600";
    wide.note = "first line\nsecond\tline";
    wide.questionIds = {Uuid::random()};
    wide.isArchived = true;
    list.push_back(wide);
    ReportEntry running = entry("2024-03-04", "11:00", "11:30");
    // The helper needs an end, so 11:30 is only a placeholder; the length is then counted up to
    // now, an hour at noon.
    running.endedAt.reset();
    running.seconds = double((now - running.startedAt).count()) / 1000;
    running.billedSeconds.reset();
    running.startZone = "Asia/Tokyo";
    running.planItemTitle = "Login";
    list.push_back(running);
    ReportEntry overnight = entry("2024-03-03", "22:00", "23:00");
    // From 22:00 to 01:30 is three and a half hours, but seconds says two, and that gap is what
    // makes the entry partial.
    overnight.endedAt = utc("2024-03-04", "01:30");
    overnight.seconds = 2 * 3600;  // cut by the range: partial
    overnight.currency = Currency("EUR");
    overnight.billingType = BillingType::monthlyRetainer;
    overnight.note = "trailing spaces   ";
    overnight.isArchived = true;
    overnight.questionIds = {Uuid::random()};
    list.push_back(overnight);
    ReportEntry brief = entry("2024-03-04", "08:00", "08:00");
    brief.endedAt = brief.startedAt + std::chrono::seconds(42);
    // The fraction goes beyond the 42 seconds between start and end, so both ways of drawing have
    // to treat it alike.
    brief.seconds = 42.7;
    brief.note =
        "a rub\x7F"
        "out";
    brief.copiedFromId = Uuid::random();
    brief.agent = "claude";
    brief.currency = Currency("EUR");
    list.push_back(brief);
    return list;
}

TEST(EntryListTableTest, DrawnTextIsTheTablesRendering) {
    const Instant now = utc("2024-03-04", "12:00");
    CLIContext context(AppDatabase::inMemory(), false, now, Calendar("Europe/London"), std::nullopt,
                       std::nullopt, std::nullopt, Branding());
    const std::vector<ReportEntry> entries = awkwardEntries(now);
    struct Case {
        bool ids;
        int increment;
        bool billing;
    };
    for (const Case& c : {Case{false, 0, false}, Case{true, 15, true}, Case{false, 0, true}}) {
        SCOPED_TRACE(::testing::Message() << c.ids << " " << c.increment << " " << c.billing);
        // Converting and drawing take the billing flag as an argument, but making a table from
        // records gets only the context, so the two have to change together for the tables to
        // match.
        context.billingEnabled = c.billing;
        const EntryListTable list{c.ids, c.increment};
        const Table table = list.make(entries, c.billing, now, context);
        // The table of the entries is the one of their records.
        std::vector<EntryDTO> records;
        for (const ReportEntry& e : entries) records.push_back(entryDTO(e, c.billing, now));
        EXPECT_EQ(table, list.make(records, context));
        for (const bool boxed : {false, true}) {
            EXPECT_EQ(list.text(entries, c.billing, now, context, boxed), table.rendered(boxed));
        }
    }
    context.billingEnabled = true;
    const std::string text = EntryListTable{false, 15}.text(entries, true, now, context, false);
    EXPECT_NE(text.find("first line\u23CEsecond\u21E5line"), std::string::npos);
    EXPECT_NE(text.find("running"), std::string::npos);
    EXPECT_NE(text.find("(Tokyo)"), std::string::npos);
    EXPECT_NE(text.find("partial"), std::string::npos);
    // The two USD entries give 12.50 each. Two entries are in EUR at 12.50 as well, but the total
    // counts one, as the overnight entry belongs to a monthly retainer.
    EXPECT_NE(text.find("25.00 USD \u00B7 12.50 EUR"), std::string::npos);
}

}  // namespace
}  // namespace quib::cli::testing
