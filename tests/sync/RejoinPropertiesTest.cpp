// Properties of the row comparisons over many small generated logs (fixed seeds): a row set
// compared with itself changes nothing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "sync/RejoinRows.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::rejoinPropertiesTest {
namespace {

using ActionSync::Record;

// Each child table maps its reference column to the parent table. The columns match the ones
// generatedLog fills in for projects and entries.
const std::map<std::string, Settle::Schema::Rules> cascade = {
    {"project", {{"companyId", "company"}}},
    {"time_entry", {{"projectId", "project"}}},
};

// The number goes into the first byte alone, so ids stay distinct only for 0 to 255. Bytes 6 and 8
// carry the version 4 and variant bits of a UUID.
Uuid idOf(int n) {
    Uuid::Bytes bytes{};
    bytes[0] = static_cast<std::uint8_t>(n);
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    return Uuid(bytes);
}

// A log of inserts, edits and deletes over three companies, projects and entries.
std::vector<LoggedAction> generatedLog(std::uint32_t seed) {
    // The standard fixes this engine's output, so a seed printed by a failure gives the same draws
    // again. Adding or moving a draw changes the log of every seed.
    std::mt19937 random(seed);
    const std::vector<std::string> tables = {"company", "project", "time_entry"};
    std::vector<LoggedAction> log;
    for (int n = 1; n <= 40; ++n) {
        const int table = static_cast<int>(random() % 3);
        const int record = static_cast<int>(random() % 3);
        LoggedAction a;
        a.machine = random() % 2 ? "AAAAAAAA-0000-4000-8000-00000000000A"
                                 : "BBBBBBBB-0000-4000-8000-00000000000B";
        // Both machines share one count, so the seqs of either one can have gaps.
        a.seq = n;
        a.atWall = n * 10;
        a.table = tables[static_cast<std::size_t>(table)];
        // Table 2 with record 1 gives id 21; forty actions fall on at most nine records, so they
        // keep hitting the same ones.
        a.target = idOf(table * 10 + record);
        // Half the draws are updates, and nothing makes an insert come first.
        const unsigned op = random() % 4;
        a.op = op == 0 ? "delete" : (op == 1 ? "insert" : "update");
        Rejoin::FieldTexts fields = {
            {"id", Rejoin::sqlLiteral(columnValue(a.target))},
            {"name", "'" + std::to_string(random() % 3) + "'"},
            {"updatedAt", "'" + std::to_string(n) + "'"},
        };
        // The parent is one of company ids 0 to 2, whether or not the log ever inserts it.
        if (table == 1) fields["companyId"] = Rejoin::sqlLiteral(columnValue(idOf(random() % 3)));
        if (table == 2) {
            fields["projectId"] = Rejoin::sqlLiteral(columnValue(idOf(10 + random() % 3)));
            fields["endedAt"] = random() % 2 ? "NULL" : "'" + std::to_string(n) + "'";
        }
        a.fields = a.op == "delete" ? "{}" : encodeFieldsJSON(fields);
        log.push_back(a);
    }
    return log;
}

TEST(RejoinPropertiesTest, ARowSetComparedWithItselfChangesNothing) {
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        const Rejoin::Rows rows = Rejoin::Rows::fromActions(generatedLog(seed));
        for (bool keepTheirs : {false, true}) {
            const Rejoin::Changes changes = Rejoin::changes(rows.rows, rows.tombstones, rows.rows,
                                                            rows.tombstones, keepTheirs, cascade);
            // A record that is both a row and a tombstone is deleted and brought back.
            for (const Rejoin::Change& change : changes.changes) {
                EXPECT_TRUE(rows.rows.contains(change.record) &&
                            rows.tombstones.contains(change.record))
                    << "seed " << seed;
            }
        }
        // With tombstoned records taken out and no tombstones passed, the exception above cannot
        // arise, so both lists must be empty.
        Rejoin::RowMap live = rows.rows;
        for (const Record& gone : rows.tombstones) live.erase(gone);
        const Rejoin::Changes none = Rejoin::changes(live, {}, live, {}, false, cascade);
        EXPECT_TRUE(none.changes.empty()) << "seed " << seed;
        EXPECT_TRUE(none.held.empty()) << "seed " << seed;
    }
}

}  // namespace
}  // namespace quib::rejoinPropertiesTest
