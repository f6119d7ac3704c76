/*
 * Drives CloudLaunch::exitCodeIfAsked with hand-built environments and checks the exit code, the
 * lines sent to the two sinks and what reached the store. The fixture's launch helper adds a
 * temporary HOME, a factory that counts its calls, and sinks that append to out and err. These
 * collect across launches within a test, so a test that launches again clears what it wants to
 * compare. The codes pinned here are 0 for done, 1 for a failed run or deletion, 2 for a refused
 * request, 3 for a build that cannot serve it and 4 for an unwritten report.
 */
#include "sync/contract/CloudLaunch.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "ContractStore.hpp"
#include "support/Files.hpp"

namespace quib::CloudLaunchTest {
namespace {

namespace fs = std::filesystem;
using contract_testing::ContractStore;
using Lines = std::vector<std::string>;

class CloudLaunchTest : public ::testing::Test {
protected:
    Lines out;
    Lines err;
    int storesMade = 0;
    std::shared_ptr<ContractStore> store = std::make_shared<ContractStore>();
    fs::path home;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quib-launch-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so pattern holds the real directory name only
        // after this call and must be a writable string.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
    }
    void TearDown() override { fs::remove_all(home); }

    std::optional<int> launch(Environment environment, std::string_view cloud = "development",
                              bool withStore = true) {
        // emplace keeps a HOME that the caller already put in; otherwise "~" in a report path
        // leads into the temporary directory.
        environment.emplace("HOME", home.string());
        // Without a store the factory stays empty, which the launch answers with code 3.
        CloudLaunch::MakeStore make;
        if (withStore) {
            make = [this]() -> std::shared_ptr<CloudStore> {
                // Each call hands out the same store, so a zone dropped by one launch is still
                // gone in the next one of the test.
                ++storesMade;
                return store;
            };
        }
        return CloudLaunch::exitCodeIfAsked(
            environment, cloud, make,
            {[this](std::string_view line) { out.emplace_back(line); },
             [this](std::string_view line) { err.emplace_back(line); }},
            {});
    }
};

TEST_F(CloudLaunchTest, NothingAskedIsNothingDone) {
    // Here the factory and both sinks are empty too, so the answer must come before they are
    // needed. The second launch shows that an unrelated variable does not count as asking.
    EXPECT_EQ(CloudLaunch::exitCodeIfAsked({}, "development", {}, {}, {}), std::nullopt);
    EXPECT_EQ(launch({{"PATH", "/bin"}}), std::nullopt);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(err.empty());
    EXPECT_EQ(storesMade, 0);
}

TEST_F(CloudLaunchTest, RefusalsAndUnavailableBuildsDoNothing) {
    struct Case {
        const char* name;
        Environment environment;
        std::string cloud;
        bool withStore;
        int code;
        std::string sentence;
    };
    // Several cases also pin the order of the checks. "both" sets two empty values, so presence
    // alone counts as asking. "no file" runs in production yet gives 2, not 3, so the path is
    // looked at before the environment. "drop alone" shows that the bare prefix is no zone name.
    // "drop without a store" gets past production, which stops a contract run but not a drop.
    const std::vector<Case> cases = {
        {"both",
         {{"QUIB_CLOUDKIT_CONTRACT", ""}, {"QUIB_CLOUDKIT_DROP_ZONE", ""}},
         "development",
         true,
         2,
         "Set QUIB_CLOUDKIT_CONTRACT or QUIB_CLOUDKIT_DROP_ZONE, not both: nothing was done."},
        {"no file",
         {{"QUIB_CLOUDKIT_CONTRACT", ""}},
         "production",
         true,
         2,
         "QUIB_CLOUDKIT_CONTRACT names no file for the report: nothing was done."},
        {"production",
         {{"QUIB_CLOUDKIT_CONTRACT", "~/r.json"}},
         "production",
         true,
         3,
         CloudLaunch::productionSentence},
        {"no store",
         {{"QUIB_CLOUDKIT_CONTRACT", "~/r.json"}},
         "development",
         false,
         3,
         "iCloud cannot be reached: this build is not signed for iCloud."},
        {"drop alone",
         {{"QUIB_CLOUDKIT_DROP_ZONE", "QuibActions-test-"}},
         "development",
         true,
         2,
         "QUIB_CLOUDKIT_DROP_ZONE deletes only a zone whose name starts QuibActions-test-; "
         "\"QuibActions-test-\" was refused."},
        {"drop contract zone",
         {{"QUIB_CLOUDKIT_DROP_ZONE", "QuibContract-1"}},
         "development",
         true,
         2,
         "QUIB_CLOUDKIT_DROP_ZONE deletes only a zone whose name starts QuibActions-test-; "
         "\"QuibContract-1\" was refused."},
        {"drop in another environment",
         {{"QUIB_CLOUDKIT_DROP_ZONE", "QuibActions-test-1"}},
         "sandbox",
         true,
         3,
         "The zone drop runs only in a build signed for iCloud's Development or Production "
         "environment; this build is signed for \"sandbox\". Nothing was done."},
        {"drop without a store",
         {{"QUIB_CLOUDKIT_DROP_ZONE", "QuibActions-test-1"}},
         "production",
         false,
         3,
         "iCloud cannot be reached: this build is not signed for iCloud."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        err.clear();
        storesMade = 0;
        EXPECT_EQ(launch(c.environment, c.cloud, c.withStore), c.code);
        EXPECT_EQ(err, Lines{c.sentence});
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(storesMade, 0);
        // calls is not reset between cases, so it has to stay at zero through the whole table.
        EXPECT_EQ(store->calls, 0);
    }
}

TEST_F(CloudLaunchTest, AFaithfulRunPrintsItsLinesAndWritesAReportThatReadsBack) {
    EXPECT_EQ(launch({{"QUIB_CLOUDKIT_CONTRACT", "~/report.json"}}), 0);
    EXPECT_TRUE(err.empty());
    ASSERT_EQ(out.size(), 14u);
    EXPECT_TRUE(out.front().starts_with("Contract in QuibContract-"));
    EXPECT_TRUE(out.front().ends_with(": passed"));
    EXPECT_EQ(out[1], "  pass userRecord");
    EXPECT_EQ(out[12], "  pass staleToken");
    EXPECT_EQ(out.back(), "Report written to " + (home / "report.json").string() + ".");
    const auto report = CloudContract::Report::fromJson(readFile(home / "report.json"));
    EXPECT_TRUE(report.passed);
    // The closing line belongs to the launch, not to the report, so it is left out of the
    // comparison.
    EXPECT_EQ(report.lines(), Lines(out.begin(), out.end() - 1));
}

TEST_F(CloudLaunchTest, AFailedRunIsWrittenAndAnUnwritableReportSaysSo) {
    // The hook stays set for both launches below, so both runs fail at saving a zone.
    store->onSaveZone = [](const std::string&) { throw CloudError(CloudErrorCode::quotaExceeded); };
    const fs::path report = home / "report.json";
    EXPECT_EQ(launch({{"QUIB_CLOUDKIT_CONTRACT", report.string()}}), 1);
    EXPECT_TRUE(out.front().ends_with(": FAILED"));
    EXPECT_EQ(out.back(), "Report written to " + report.string() + ".");
    EXPECT_FALSE(CloudContract::Report::fromJson(readFile(report)).passed);

    // err is not cleared, so finding a single line there later also shows that the first launch
    // wrote none.
    out.clear();
    // The run fails here as well, but the unwritable report decides the code: 4 rather than 1.
    EXPECT_EQ(launch({{"QUIB_CLOUDKIT_CONTRACT", "~/missing/report.json"}}), 4);
    EXPECT_TRUE(out.front().ends_with(": FAILED"));  // the lines come first
    ASSERT_EQ(err.size(), 1u);
    EXPECT_TRUE(err[0].starts_with("The report could not be written to ~/missing/report.json: "));
    // The launch must not create the missing folder to make the write succeed.
    EXPECT_FALSE(fs::exists(home / "missing"));
}

TEST_F(CloudLaunchTest, ATestZoneIsDroppedOrFoundGone) {
    store->inner->saveZone("QuibActions-test-a");
    EXPECT_EQ(launch({{"QUIB_CLOUDKIT_DROP_ZONE", "QuibActions-test-a"}}), 0);
    EXPECT_EQ(out, Lines{"Deleted the zone QuibActions-test-a."});
    out.clear();
    // The zone went with the launch before, and finding it gone still counts as success, in
    // production too.
    EXPECT_EQ(launch({{"QUIB_CLOUDKIT_DROP_ZONE", "QuibActions-test-a"}}, "production"), 0);
    EXPECT_EQ(out, Lines{"The zone QuibActions-test-a was already gone."});

    store->onDeleteZone = [](const std::string&) {
        throw CloudError(CloudErrorCode::networkFailure, std::nullopt, std::nullopt,
                         std::string("offline"));
    };
    EXPECT_EQ(launch({{"QUIB_CLOUDKIT_DROP_ZONE", "QuibActions-test-b"}}), 1);
    // The error reads as its code name followed by its detail in brackets.
    EXPECT_EQ(err, Lines{"The zone QuibActions-test-b could not be deleted: networkFailure "
                         "(offline)."});
}

}  // namespace
}  // namespace quib::CloudLaunchTest
