/*
 * Builds small chains of machine keys in a migrated in-memory database and reads them back. Rows
 * of `log_rejoined` lead from an old key to its successor, with a limit on what is owned under the
 * old one, and `device` rows add ids stated by a key of the chain. The last test covers a JSON
 * decoder that needs no database.
 */
#include "database/MachineChain.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "database/AppMigrations.hpp"
#include "database/Database.hpp"
#include "support/Uuid.hpp"

namespace quib {
namespace {

const std::string A = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string B = "BBBBBBBB-0000-4000-8000-000000000002";
const std::string C = "CCCCCCCC-0000-4000-8000-000000000003";
constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

class MachineChainTest : public ::testing::Test {
protected:
    void SetUp() override { appMigrator().migrate(db); }
    void rejoined(const std::string& oldKey, const std::string& newKey, DatabaseValue ownTo) {
        db.execute("INSERT OR REPLACE INTO log_rejoined(old, new, ownTo) VALUES (?, ?, ?)",
                   {oldKey, newKey, ownTo});
    }
    Database db = Database::openInMemory();
};

TEST_F(MachineChainTest, AKeyWithoutLinksIsItsOwnChain) {
    // Asked for in lower case, the key comes back in upper case; `memory`, which is no UUID, comes
    // back unchanged.
    MachineChain chain = readMachineChain(db, "aaaaaaaa-0000-4000-8000-000000000001");
    EXPECT_EQ(chain.keys, std::vector<std::string>{A});
    EXPECT_TRUE(chain.ownTo.empty());
    EXPECT_EQ(chain.ownedUpTo(A), unlimited);
    EXPECT_EQ(chain.ownedUpTo(B), 0);
    EXPECT_EQ(readMachineChain(db, "memory").keys, std::vector<std::string>{"memory"});
}

TEST_F(MachineChainTest, FollowsRejoinsBothWays) {
    rejoined(A, B, std::int64_t{5});
    rejoined(B, C, std::int64_t{9});
    // Starting in the middle shows both directions, and the result runs from oldest to newest. A
    // limit belongs to the key that was replaced: 5 to A, 9 to B. C has no successor and so no
    // limit. The limit itself is still owned: 5 is, 6 is not.
    MachineChain chain = readMachineChain(db, B);
    EXPECT_EQ(chain.keys, (std::vector<std::string>{A, B, C}));
    EXPECT_EQ(chain.ownedUpTo(A), 5);
    EXPECT_EQ(chain.ownedUpTo("bbbbbbbb-0000-4000-8000-000000000002"), 9);
    EXPECT_EQ(chain.ownedUpTo(C), unlimited);
    EXPECT_TRUE(chain.owns(A, 5));
    EXPECT_FALSE(chain.owns(A, 6));
}

TEST_F(MachineChainTest, ALoopEndsTheWalkAndBadRowsAreIgnored) {
    rejoined(A, B, std::int64_t{1});
    rejoined(B, A, std::int64_t{2});
    rejoined(C, "not-a-key", std::int64_t{3});
    // B leads to A, so it comes first; the link from A back to B meets a key already in the list
    // and ends the walk.
    EXPECT_EQ(readMachineChain(db, A).keys, (std::vector<std::string>{B, A}));
    EXPECT_EQ(readMachineChain(db, C).keys, std::vector<std::string>{C});
}

TEST_F(MachineChainTest, DevicesStatedByTheChainAreOwned) {
    Uuid stated = *Uuid::parse("DDDDDDDD-0000-4000-8000-000000000004");
    Blob id(stated.bytes().begin(), stated.bytes().end());
    // `statedBy` is stored in lower case while the chain holds the key in upper case; the two
    // still have to match.
    db.execute(
        "INSERT INTO device(id, name, createdAt, updatedAt, statedBy) VALUES (?, '', "
        "'2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000', ?)",
        {id, std::string("aaaaaaaa-0000-4000-8000-000000000001")});
    MachineChain chain = readMachineChain(db, A);
    EXPECT_EQ(chain.stated, std::vector<std::string>{stated.text()});
    EXPECT_EQ(chain.ownedUpTo(stated.text()), unlimited);
    EXPECT_TRUE(readMachineChain(db, B).stated.empty());
}

TEST(DecodeStringMap, ReadsOnlyObjectsOfTexts) {
    EXPECT_EQ(decodeStringMap(R"({"a":"1","b":"x"})"),
              (std::map<std::string, std::string>{{"a", "1"}, {"b", "x"}}));
    // A number as a value, an array and broken JSON give an empty map, not an exception.
    EXPECT_TRUE(decodeStringMap(R"({"a":1})").empty());
    EXPECT_TRUE(decodeStringMap("[\"a\"]").empty());
    EXPECT_TRUE(decodeStringMap("not json").empty());
}

}  // namespace
}  // namespace quib
