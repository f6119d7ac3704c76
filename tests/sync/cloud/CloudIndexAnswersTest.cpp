// The stored form of a cloud path's answers: the database keeps these bytes between runs, so
// a build that wrote them otherwise would make every stored answer unreadable.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "support/Crypto.hpp"
#include "sync/cloud/CloudIndexAnswers.hpp"

namespace quib {
namespace {

// Gives nearly every field a small value and fills the optionals, so the encoding has to pass
// through nested structs and lists with content; the empty object in the first test covers the
// other end. Any change to a value here changes the bytes that StoredBytesStayAsTheyWere expects.
CloudIndexAnswers smallAnswers() {
    CloudIndexAnswers answers;
    answers.token = "t";
    answers.pathFormat = -2;
    answers.rows = 3;
    answers.anyUnread = true;
    answers.batchlessClaims = {"k/1"};
    PathIndexRow row;
    row.name = "p";
    row.type = "path";
    row.size = 9;
    row.modified = 1.5;
    row.endsGroup = false;
    answers.pathRow = row;
    // fromListing is true here and false in own below, so both values of the flag are written.
    answers.position = CloudIndexAnswers::Position{.fromListing = true, .position = {{"k", 4}}};
    CloudIndexAnswers::Fetch fetch;
    fetch.lacking = {{"k", -1}};
    Skipped skipped;
    skipped.name = "k/x";
    skipped.why = Skipped::Why::foreign;
    skipped.isClaim = true;
    fetch.fetched.skipped = {skipped};
    fetch.fetched.chain.editListed() = {"k/a", "k/b"};
    fetch.fetched.chain.editBatches() = {"k/b", "k/c"};
    fetch.fetched.chain.editClaims() = {{"k/1", "a"}, {"k/2", "q"}};
    Compaction::Head head;
    head.key = "h";
    head.cut = 5;
    head.maker = "k";
    head.covers = {{"k", 2}};
    head.folded = {{"k", {"n"}}};
    fetch.fetched.snapshot = head;
    fetch.fetched.keys = {"k"};
    fetch.fetched.unclaimed = {{"k", "b", 5, 6, 1.5}};
    fetch.fetched.oldClaims = {{"k", 2, "q", "b"}};
    answers.fetch = fetch;
    OwnListing listing;
    listing.ids = {"k/a", "k/b"};
    listing.chain = {"k/a"};
    // A stamp that is present but has no modification time, which must stay distinct from having
    // no stamp at all.
    listing.stamps = {{"k/a", PathState::Stamp{.size = 7, .modified = std::nullopt}}};
    // The listing sits behind a shared pointer, so encoding has to write what it points to; an
    // address would differ from run to run.
    answers.own = CloudIndexAnswers::Own{.fromListing = false,
                                         .keys = {"k"},
                                         .checked = {},
                                         .mark = "m",
                                         .own = std::make_shared<const OwnListing>(listing)};
    return answers;
}

TEST(CloudIndexAnswers, StoredBytesStayAsTheyWere) {
    // An object with nothing set still has a fixed stored form.
    EXPECT_EQ(hexLower(CloudIndexAnswers{}.encode()), "5149410300000000000000000000000000");
    EXPECT_EQ(hexLower(smallAnswers().encode()),
              "514941030100017400030300010100036b2f31000100017001036174680000000000011201000000"
              "000000f83f0100000000000001010100016b080100010100010101022f78000007666f726569676e"
              "00000000000100000200036b2f610201620201020163020201310102013200000171010001680a00"
              "016b01010004000101000100016e0100016b0101000001620a0c01000000000000f83f0100016b04"
              "00017100016201000100016b000100016d0200036b2f6102016200010001020161010e00000000");
}

// Comparing a second encoding with the first checks the round trip without needing equality on the
// nested types.
TEST(CloudIndexAnswers, WhatIsEncodedDecodesAsItWas) {
    const Blob bytes = smallAnswers().encode();
    const std::optional<CloudIndexAnswers> back = CloudIndexAnswers::decode(bytes);
    // Stops the test here if decoding failed, since the next line dereferences the optional.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->encode(), bytes);
}

}  // namespace
}  // namespace quib
