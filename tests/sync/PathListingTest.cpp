/*
 * Builds small listings in memory and checks the two orders PathListing produces: the entries
 * under one batch key, and the files reported as skipped.
 */
#include "sync/PathListing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quib::PathListingTest {
namespace {

TEST(PathListingTest, EntriesSortByFirstThenLastThenName) {
    PathListing listing;
    // z leads on its first of 1 despite a last of 20. The others share first 5, so last puts 7
    // before 9, and a and b tie until the name decides.
    listing.batches["K"] = {
        {"c", 5, 9, "W"}, {"b", 5, 7, "W"}, {"a", 5, 7, "W"}, {"z", 1, 20, "W"}};
    listing.sortEntries();
    std::vector<std::string> names;
    for (const PathEntry& entry : listing.batches["K"]) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "b", "c"}));
}

TEST(PathListingTest, SkippedListsForeignThenWaitingThenCopies) {
    EXPECT_TRUE(PathListing{}.skipped().empty());
    PathListing listing;
    const Skipped copy{.name = "x 2.quibbatch", .key = "K", .why = Skipped::Why::conflictCopy};
    const Skipped waiting{.name = "b", .key = "K", .why = Skipped::Why::dataless};
    const Skipped foreign{.name = "notes.txt", .why = Skipped::Why::foreign};
    // The lists are filled in the reverse of the expected order, so insertion order cannot pass.
    listing.copies["K"].push_back(PathCopy{.skipped = copy});
    listing.waiting.push_back(waiting);
    listing.foreign.push_back(foreign);
    EXPECT_EQ(listing.skipped(), (std::vector<Skipped>{foreign, waiting, copy}));
}

}  // namespace
}  // namespace quib::PathListingTest
