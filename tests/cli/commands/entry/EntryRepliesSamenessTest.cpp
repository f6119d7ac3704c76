// The writing entry commands reply, byte for byte, as the files kept in expected/ say: `entry
// add`, `edit`, `split`, `duplicate` and `delete -y`, as text and JSON, on capped, prepaid,
// fixed-fee and other-currency projects across London's clock change and a cap's filling,
// with overlaps, to-dos and a running timer. The files were taken from the tool before its
// replies stopped reading every project; they change only when a reply is meant to change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/SamenessFixture.hpp"
#include "cli/commands/entry/BillingTypesFixture.hpp"

namespace quib::cli::testing {
namespace {

// Runs the writing entry commands against one seeded database and compares their replies with
// stored files. SetUp lays down projects of several billing types and seven entries with known
// ids; the test then hands expectSame a list of cases, which pair a file's name with a command's
// arguments. The cases share the database and build on each other in the order given, so an edit,
// split or delete changes what later ones see. Adding or moving a case in the middle can alter the
// replies that follow it.
class EntryRepliesSamenessTest : public SamenessTest<BillingTypesTest> {
protected:
    EntryRepliesSamenessTest()
        : SamenessTest(std::filesystem::path(__FILE__).parent_path() / "expected") {}

    void SetUp() override {
        // The override replaces the base's SetUp, so it has to be called, and first, before
        // anything is seeded.
        SamenessTest::SetUp();
        now = utc("2024-04-03", "12:00");
        // At 100.00 an hour, three hours fill a cap of 300.00. The two entries seeded below take
        // 2:40, so the hour that the first case adds on 30 March runs past it.
        const Project capped = priced("Capped", BillingType::cappedHourly, 10000, 30000);
        const Project prepaid = priced("Prepaid", BillingType::prepaidHours, 8000, 0, 5 * 3600);
        const Project fixed = priced("Fixed", BillingType::fixedFee, 0, 500000);
        Company globex = acme;
        // The copy of Acme needs a new id, which Support then takes as its company.
        globex.id = Uuid::random();
        globex.name = "Globex";
        globex.currencyCode = "EUR";
        globex.sortOrder = 1;
        Project support = priced("Support", BillingType::hourly, 4000);
        support.companyId = globex.id;
        support.currencyCode = "EUR";
        seed(capped, prepaid, fixed, globex, support);

        entryOn(capped, utc("2024-03-28", "09:00"), utc("2024-03-28", "11:00"), idOf(first));
        entryOn(capped, utc("2024-03-29", "09:00"), utc("2024-03-29", "09:40"), idOf(second));
        entryOn(prepaid, utc("2024-04-01", "08:00"), utc("2024-04-01", "11:00"), idOf(third));
        entryOn(fixed, utc("2024-04-02", "09:00"), utc("2024-04-02", "11:00"), idOf(fourth));
        // London's clocks went forward at 01:00 UTC that day, so 07:00 UTC reads 08:00 there. The
        // times typed in the cases are local ones.
        entryOn(support, utc("2024-03-31", "07:00"), utc("2024-03-31", "08:00"), idOf(fifth));
        entryOn(general, utc("2024-04-03", "09:00"), utc("2024-04-03", "09:30"), idOf(sixth));
        // With no end the entry is left running, an hour old at the noon set above.
        entryOn(general, utc("2024-04-03", "11:00"), std::nullopt, idOf(running));
    }

    // Fixed ids let the cases name an entry by its first eight characters, such as A1000001. Those
    // prefixes are written out in the test, so they have to change along with these and stay
    // different from one another.
    static inline const std::string first = "A1000001-0000-4000-8000-000000000001";
    static inline const std::string second = "A1000002-0000-4000-8000-000000000002";
    static inline const std::string third = "A1000003-0000-4000-8000-000000000003";
    static inline const std::string fourth = "A1000004-0000-4000-8000-000000000004";
    static inline const std::string fifth = "A1000005-0000-4000-8000-000000000005";
    static inline const std::string sixth = "A1000006-0000-4000-8000-000000000006";
    static inline const std::string running = "A1000007-0000-4000-8000-000000000007";
};

// The clock-change cases type 00:30 to 03:30 on 31 March, which lasts two hours, not three,
// because London skips from 01:00 to 02:00.
TEST_F(EntryRepliesSamenessTest, TheWritingCommandsReplyAsBefore) {
    // The unchanged edit relies on the case before it having already set the note to "Again", and
    // the sixth entry is duplicated before it is deleted. The closing list shows what all the
    // writes left behind.
    expectSame({
        {"reply-add-capped-json",
         {"entry", "add", "-p", "Capped", "--start", "2024-03-30 12:00", "--end",
          "2024-03-30 13:00", "--json"}},
        {"reply-add-overlap",
         {"entry", "add", "-p", "Capped", "--start", "2024-03-28 10:00", "--end",
          "2024-03-28 12:00"}},
        {"reply-add-company-json",
         {"entry", "add", "-p", "Support", "-c", "Globex", "--start", "2024-04-02 09:00", "--end",
          "2024-04-02 10:00", "-n", "Call", "--json"}},
        {"reply-add-clock-change",
         {"entry", "add", "-p", "Prepaid", "--start", "2024-03-31 00:30", "--end",
          "2024-03-31 03:30"}},
        {"reply-add-todo",
         {"entry", "add", "-p", "Website", "--todo", "Fix login bug", "--start", "2024-04-02 08:00",
          "--end", "2024-04-02 08:30", "--json"}},
        {"reply-add-unknown",
         {"entry", "add", "-p", "Nowhere", "--start", "09:00", "--end", "10:00"}},
        {"reply-edit-note", {"entry", "edit", "A1000001", "-n", "Edited"}},
        {"reply-edit-note-json", {"entry", "edit", "A1000001", "-n", "Again", "--json"}},
        {"reply-edit-unchanged", {"entry", "edit", "A1000001", "-n", "Again"}},
        {"reply-edit-project-json", {"entry", "edit", "A1000002", "-p", "Prepaid", "--json"}},
        {"reply-edit-company",
         {"entry", "edit", "A1000005", "-p", "Support", "-c", "Globex", "--end",
          "2024-03-31 09:00"}},
        {"reply-edit-todo", {"entry", "edit", "A1000006", "-p", "Website", "--todo", "Write docs"}},
        {"reply-edit-times",
         {"entry", "edit", "A1000002", "--start", "2024-03-31 00:30", "--end", "2024-03-31 03:30"}},
        {"reply-edit-running", {"entry", "edit", "A1000007", "-n", "Still going", "--json"}},
        {"reply-split-json", {"entry", "split", "A1000004", "--json"}},
        {"reply-split-at", {"entry", "split", "A1000003", "--at", "10:00"}},
        {"reply-duplicate-json", {"entry", "duplicate", "A1000006", "--json"}},
        {"reply-duplicate", {"entry", "duplicate", "A1000001"}},
        {"reply-delete", {"entry", "delete", "A1000006", "-y"}},
        {"reply-delete-two-json", {"entry", "delete", "A1000005", "A1000002", "-y", "--json"}},
        {"reply-delete-unknown", {"entry", "delete", "FFFFFFFF", "-y"}},
        {"reply-list-after",
         {"entry", "list", "--from", "2024-03-01", "--to", "2024-04-03", "--json"}},
    });
}

}  // namespace
}  // namespace quib::cli::testing
