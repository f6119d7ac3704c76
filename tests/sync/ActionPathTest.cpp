/*
 * Checks the parts of the sync path that need no real transport: the default behaviour of
 * ActionPath's optional calls, the sentences PathError makes, and the JSON form of PathIndexRow. A
 * stub that overrides just the required calls exposes the defaults. The error tests go from a kind
 * and a detail to a sentence, and then from the sentence alone back to whether the folder itself
 * was refused.
 */
#include "sync/ActionPath.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/JsonDecodeError.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathError.hpp"

namespace quib::ActionPathTest {
namespace {

// A transport with only the calls that have no default.
class BarePath final : public ActionPath {
public:
    PathIdentity identify(const std::optional<std::string>&, const std::vector<std::string>&,
                          const std::optional<std::string>&) override {
        return {};
    }
    Seqs position() override { return {}; }
    Fetched fetch(const Seqs&) override { return {}; }
    OwnListing::Shared own(const std::set<std::string>&, const Stamps&, const StampsMark&,
                           const std::set<std::string>&) override {
        // An empty listing behind a pointer that is not null.
        return std::make_shared<const OwnListing>();
    }
    PathState::Stamp send(const Batch&) override { return {}; }
    void setAside(const std::string&, const std::string&) override {}
    std::int64_t prune(const Compaction::Head&, const Seqs&,
                       const std::set<std::string>&) override {
        return 0;
    }
};

TEST(ActionPathTest, ATransportWithoutTheOptionalCallsGetsTheirDefaults) {
    BarePath bare;
    // Calling through the base type reaches the defaults the way code that knows only ActionPath
    // would.
    ActionPath& path = bare;
    EXPECT_NO_THROW(path.setAsideClaim(5, "KEY"));
    EXPECT_FALSE(path.recordsAreWhole());
    EXPECT_EQ(path.recordFormat("name", "KEY"), std::nullopt);
    EXPECT_EQ(path.cursor(), std::nullopt);
    EXPECT_EQ(path.note(), std::nullopt);
    // Counts how often resume asks for the index rows. The default must leave the callback alone,
    // so a transport that keeps nothing between runs does not cause the rows to be read.
    int rowsRead = 0;
    path.resume(Blob{1, 2}, "header", [&]() {
        ++rowsRead;
        return std::vector<PathIndexRow>{};
    });
    EXPECT_EQ(rowsRead, 0);
    EXPECT_NO_THROW(path.restore(PathNote{}));
    EXPECT_NO_THROW(path.beginRun());
    EXPECT_NO_THROW(path.endRun());
}

TEST(PathErrorTest, EachKindReadsAsItsSentence) {
    using Kind = PathError::Kind;
    struct Case {
        PathError error;
        std::string sentence;
    };
    // The detail goes into the sentence as it stands: " P " keeps its spaces, and an empty detail
    // still leaves the colon and the full stop. For unsupportedFolder, cloud and unavailable the
    // detail is the whole sentence.
    const std::vector<Case> cases = {
        {PathError::unreachable("P"), "The sync folder cannot be reached: P."},
        {PathError::unwritable("/sf (Read-only file system)"),
         "The sync folder could not be written to: /sf (Read-only file system)."},
        {PathError::notQuibFolder("P"),
         "P is not a Quib folder: it holds other files and no quib-path.json."},
        {PathError::otherQuibFolder("P"),
         "This is another Quib folder: P was not started from the one this Mac joined."},
        {PathError::clash("P"), "Another Mac wrote P with other actions."},
        {PathError::spoilt("P"), "P on the path cannot be read."},
        {PathError::unsupportedFolder("P is kept by a service."), "P is kept by a service."},
        {PathError::cloud("P."), "P."},
        {PathError::unavailable(" P "), " P "},
        {PathError::unavailable(""), ""},
        {PathError::unreachable(""), "The sync folder cannot be reached: ."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.description(), c.sentence);
        EXPECT_STREQ(c.error.what(), c.sentence.c_str());
    }
    // Two errors are equal only when both the kind and the detail match; the next two lines vary
    // one of them at a time.
    EXPECT_EQ(PathError::clash("a"), PathError(Kind::clash, "a"));
    EXPECT_FALSE(PathError::clash("a") == PathError::spoilt("a"));
    EXPECT_FALSE(PathError::clash("a") == PathError::clash("b"));
}

// The sync state keeps a pass's error as its sentence: a folder refused for what it is must
// be told from one that only failed this time, whose next pass may join.
TEST(PathErrorTest, AStoredErrorTellsAFolderRefusedForWhatItIs) {
    struct Case {
        std::string sentence;
        bool refuses;
    };
    // Only the text is left to judge by, so rewording a PathError sentence also affects
    // refusesTheFolder. The ending of the notQuibFolder sentence with no path before it is not
    // taken for a refusal, nor is an empty text.
    const std::vector<Case> cases = {
        {PathError::unsupportedFolder(FolderPath::probeFailedReason).description(), true},
        {PathError::unsupportedFolder(FolderPath::googleDriveReason).description(), true},
        {PathError::unsupportedFolder(FolderPath::syncthingReason).description(), true},
        {PathError::unsupportedFolder(FolderPath::iCloudDriveReason).description(), true},
        {PathError::notQuibFolder("/sf").description(), true},
        {PathError::otherQuibFolder("/sf").description(), true},
        {PathError::startedTwice("/sf").description(), true},
        {PathError::unreachable("/sf is not there").description(), false},
        {PathError::unwritable("/sf (Read-only file system)").description(), false},
        {PathError::clash("K/a.quibbatch").description(), false},
        {PathError::spoilt("K/a.quibbatch").description(), false},
        {" is not a Quib folder: it holds other files and no quib-path.json.", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathError::refusesTheFolder(c.sentence), c.refuses) << c.sentence;
}

TEST(PathIndexRowTest, OnlyPresentFieldsAreWrittenAndNameAndTypeAreRequired) {
    // Fields without a value are left out of the JSON instead of being written as null.
    const PathIndexRow bare{.name = "n", .type = "batch"};
    EXPECT_EQ(writeJson(bare.toJson()), R"({"name":"n","type":"batch"})");
    EXPECT_EQ(PathIndexRow::fromJson(bare.toJson()), bare);

    PathIndexRow full = bare;
    full.key = "K";
    full.first = 1;
    full.last = 9;
    full.writer = "W";
    full.format = 1;
    full.size = 120;
    // A quarter is exact in binary, so this value can be compared for equality after its trip
    // through text.
    full.modified = 1765875600.25;
    full.endsGroup = true;
    full.head = "{}";
    full.state = "ok";
    full.batch = "b";
    full.length = 120;
    // Goes through real text and not just the JSON value, so writing and parsing of numbers,
    // booleans and nested quotes are covered as well.
    EXPECT_EQ(PathIndexRow::fromJson(parseJson(writeJson(full.toJson()))), full);

    EXPECT_THROW(PathIndexRow::fromJson(parseJson(R"({"name":"n"})")), JsonDecodeError);
    // A number given as text is refused, not converted.
    EXPECT_THROW(PathIndexRow::fromJson(parseJson(R"({"name":"n","type":"t","first":"1"})")),
                 JsonDecodeError);
}

}  // namespace
}  // namespace quib::ActionPathTest
