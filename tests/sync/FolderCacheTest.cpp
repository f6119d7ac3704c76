/*
 * Round-trips a FolderCache through its byte encoding and checks that decoding gives nothing for
 * bytes that are not exactly one encoded cache. Both cases use one sample that mixes filled and
 * absent optionals, empty and filled lists, and keys of several shapes. The second case starts
 * from that sample's bytes and spoils them in one respect at a time.
 */
#include "sync/FolderCache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quib::foldercachetest {
namespace {

const std::string keyA = "A1B2C3D4-0000-4000-8000-00000000000A";

FolderCache sample() {
    FolderCache cache;
    cache.pathId = "0F0E0D0C-0000-4000-8000-000000000001";
    cache.listings[keyA] = FolderCache::Listing{
        1797411600.25,
        {{"0000000000000000001-0000000000000000005-X.quibbatch", RootedFolder::Kind::file},
         {"odd", RootedFolder::Kind::other},
         {"inner", RootedFolder::Kind::folder}}};
    PathVerified plain{.size = 812, .modified = 1797411600.5, .head = std::nullopt,
                       .endsGroup = true};
    Compaction::Head head;
    head.key = "00000000-0000-4000-8000-000000000009";
    head.cut = 1797379200000;
    head.maker = keyA;
    // A negative number and a key that is no UUID, so the encoding may assume neither a sign nor a
    // key's form.
    head.covers = {{keyA, 40}, {"B", -3}};
    head.walls = {{keyA, 1797379100000}};
    // The empty list under "B" has to come back as an entry with nothing in it, not disappear.
    head.folded = {{keyA, {"one", "two"}}, {"B", {}}};
    PathVerified snapshot{.size = 4096, .modified = std::nullopt, .head = head,
                          .endsGroup = false};
    cache.verified[keyA + "/1"] = plain;
    cache.verified[keyA + "/2"] = snapshot;
    cache.claims[keyA + "/0000000000000000001"] =
        FolderCache::Claim{.size = 120, .modified = 1797411600.75, .batch = "b", .length = 812};
    cache.claims[keyA + "/0000000000000000006"] =
        FolderCache::Claim{.size = 121, .modified = std::nullopt, .batch = "c", .length = 0};
    return cache;
}

TEST(FolderCache, WhatIsEncodedDecodesAsItWas) {
    // The default cache goes the same way, so that empty maps and an empty path id are covered
    // too.
    for (const FolderCache& cache : {FolderCache{}, sample()}) {
        const Blob bytes = cache.encode();
        EXPECT_EQ(FolderCache::decode(bytes), cache);
    }
}

TEST(FolderCache, BytesOfAnyOtherLayoutReadAsNone) {
    const Blob bytes = sample().encode();
    EXPECT_EQ(FolderCache::decode({}), std::nullopt);
    // Every shortened form fails, and so does anything after the end.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_EQ(FolderCache::decode(Blob(bytes.begin(), bytes.begin() + std::ptrdiff_t(size))),
                  std::nullopt)
            << size;
    }
    Blob longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(FolderCache::decode(longer), std::nullopt);
    Blob otherVersion = bytes;
    // The bytes after this one are still those of a good cache, so the refusal rests on this byte
    // alone.
    otherVersion[3] = 2;
    EXPECT_EQ(FolderCache::decode(otherVersion), std::nullopt);
    // A count promising more entries than the bytes could hold is refused before any is read.
    Blob huge(bytes.begin(), bytes.begin() + 4);
    huge.insert(huge.end(), {0, 0});  // an empty path id
    huge.insert(huge.end(), {0xff, 0xff, 0xff, 0xff, 0x0f});
    EXPECT_EQ(FolderCache::decode(huge), std::nullopt);
}

}  // namespace
}  // namespace quib::foldercachetest
