/*
 * Checks when a time entry counts as running on another machine and which name is reported for it,
 * using rows written straight into the device table.
 */
#include "cli/lookup/MachineNames.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cli/lookup/LookupFixture.hpp"

namespace quib::cli {
namespace {

class MachineNamesTest : public testing::LookupDatabaseTest {
protected:
    // The id is stored as the raw bytes of the parsed key, so upper and lower case spellings of a
    // key stand for the same row.
    void device(const std::string& key, const std::string& name) {
        const Uuid id = *Uuid::parse(key);
        app->write([&] {
            ActionScope::scope(db(), ActionKind::entryCreate, [&] {
                db().execute(
                    "INSERT INTO device(id, name, createdAt, updatedAt) "
                    "VALUES (?, ?, '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000')",
                    {Blob(id.bytes().begin(), id.bytes().end()), name});
            });
        });
    }
};

const std::string keyB = "3F2A5B7C-0000-4000-8000-00000000000B";
const std::string keyC = "3F2A5B7C-0000-4000-8000-00000000000C";

TEST_F(MachineNamesTest, EntryRunsElsewhereName) {
    device(keyB, "devbox");
    device(keyC, "");
    TimeEntry entry;
    EXPECT_FALSE(entryRunsElsewhereName(entry, *app));  // no key: this machine's
    // Lower-case form of keyB: the machine must be found whatever the letter case of the stored
    // key.
    entry.deviceKey = "3f2a5b7c-0000-4000-8000-00000000000b";
    EXPECT_EQ(entryRunsElsewhereName(entry, *app), "devbox");
    entry.deviceKey = keyC;
    EXPECT_FALSE(entryRunsElsewhereName(entry, *app));  // nameless machine
    entry.deviceKey = "not-a-key";
    EXPECT_FALSE(entryRunsElsewhereName(entry, *app));
}

}  // namespace
}  // namespace quib::cli
