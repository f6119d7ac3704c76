/*
 * Stores devices with different statedBy values in an in-memory database, then checks which keys
 * Rejoin::keysStated gathers from the list it is handed. The last key in the list counts as the
 * newest, and only devices stated by that key join it in the result.
 */
#include <gtest/gtest.h>

#include "MergeReadsFixture.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Rejoin.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

TEST(RejoinKeysTest, TheNewestKeyAndTheDevicesItStated) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    const std::string older = "AAAAAAAA-0000-4000-8000-000000000001";
    const std::string newest = "BBBBBBBB-0000-4000-8000-000000000002";
    const Uuid statedByNewest = *Uuid::parse("CCCCCCCC-0000-4000-8000-000000000003");
    const Uuid statedLowerCase = *Uuid::parse("DDDDDDDD-0000-4000-8000-000000000004");
    const Uuid statedByOlder = *Uuid::parse("EEEEEEEE-0000-4000-8000-000000000005");
    const Uuid statesNothing = *Uuid::parse("FFFFFFFF-0000-4000-8000-000000000006");
    struct StatedRow {
        Uuid id;
        DatabaseValue statedBy;
    };
    // One row for each way to match or miss: the same text, the same key in lower case, another
    // key, and no key at all.
    const StatedRow rows[] = {
        {statedByNewest, newest},
        {statedLowerCase, std::string("bbbbbbbb-0000-4000-8000-000000000002")},
        {statedByOlder, older},
        {statesNothing, std::monostate{}},
    };
    writeTransaction(db, [&] {
        for (const auto& row : rows) {
            testing::writeUnlogged(db,
                                   "INSERT INTO device(id, name, statedBy, createdAt, "
                                   "updatedAt) VALUES (?, 'Mac', ?, 'c', 'u')",
                                   {columnValue(row.id), row.statedBy});
        }
    });
    // With the B key last, the result is that key plus the C and D devices; the older key and its
    // E device stay out. Swapping the list below gives the A key and E instead.
    EXPECT_EQ(Rejoin::keysStated(db, {older, newest}),
              (std::set<std::string>{newest, statedByNewest.text(), statedLowerCase.text()}));
    // The newest key stands as given, even when it is no UUID.
    EXPECT_EQ(Rejoin::keysStated(db, {"memory"}), (std::set<std::string>{"memory"}));
    EXPECT_EQ(Rejoin::keysStated(db, {newest, older}),
              (std::set<std::string>{older, statedByOlder.text()}));
    // An empty list has no newest key to start from, so it is refused instead of giving an empty
    // set.
    EXPECT_THROW(Rejoin::keysStated(db, {}), std::invalid_argument);
}

}  // namespace
}  // namespace quib
