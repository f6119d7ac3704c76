// The agent side's plain values: amounts of an entry, repository identities
// and the tests over title text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ServicesFixture.hpp"
#include "model/AgentAmounts.hpp"
#include "model/AgentStretch.hpp"
#include "model/AgentTitle.hpp"
#include "model/RepositoryIdentity.hpp"

namespace quib {
namespace {

using testing::at;
using Kind = AgentStretch::Kind;

// Builds an entry with just the fields these tests set. A null end means the entry is still
// running. The stretches go through AgentStretch::encode because the entry holds them in encoded
// form, so each amount below also depends on their being decoded correctly.
TimeEntry entryOf(Instant start, std::optional<Instant> end, std::vector<AgentStretch> stretches) {
    TimeEntry e;
    e.startedAt = start;
    e.endedAt = end;
    e.stretches = AgentStretch::encode(stretches);
    return e;
}

// Waiting takes precedence where two kinds overlap, so no second is counted twice and the three
// amounts add up to the length of the entry.
TEST(AgentAmountsTest, WaitingWinsOverUnattendedAndWorkingIsTheRest) {
    TimeEntry e =
        entryOf(at("2025-03-10 09:00:00.000"), at("2025-03-10 11:00:00.000"),
                {{Kind::waiting, at("2025-03-10 10:00:00.000"), at("2025-03-10 10:10:00.000")},
                 {Kind::unattended, at("2025-03-10 10:05:00.000"), at("2025-03-10 10:20:00.000")}});
    AgentAmounts amounts = agentAmounts(e, std::nullopt, at("2025-03-10 12:00:00.000"));
    // The amounts are in the order working, unattended, waiting. The entry lasts 7200 s. Waiting
    // takes 10:00 to 10:10, 600 s. Unattended starts at 10:05 but loses the five minutes it shares
    // with waiting, which leaves 10:10 to 10:20, also 600 s. The other 6000 s are working time.
    EXPECT_EQ(amounts, (AgentAmounts{6000, 600, 600}));
    EXPECT_EQ(amounts.total(), 7200);
    AgentSpans spans = stretchSpans(e, std::nullopt, at("2025-03-10 12:00:00.000"));
    // The spans come back already trimmed: the unattended one starts where waiting ends, not at
    // the 10:05 it was given.
    EXPECT_EQ(spans.unattended, (std::vector<InstantRange>{{at("2025-03-10 10:10:00.000"),
                                                            at("2025-03-10 10:20:00.000")}}));
}

TEST(AgentAmountsTest, CasesOfRangesRunningEntriesAndFractions) {
    struct Case {
        const char* what;
        TimeEntry entry;
        std::optional<InstantRange> range;
        AgentAmounts expected;
    };
    // The 700 ms are deliberate: the running entry below lasts 1800.7 s and its open stretch 600.7
    // s, and both have to lose the fraction to give 1200 and 600.
    const Instant now = at("2025-03-10 10:30:00.700");
    // Stretches are cut to the entry and then to the range, if there is one. With the range 09:20
    // to 09:40, waiting until 09:30 gives 600 s and the rest of the range 600 s of work. In the
    // last case the stretch is 1.2 s long yet counts as 2, because its ends are floored rather
    // than its length: 0.9 becomes 0 and 2.1 becomes 2, leaving 8 of the 10 s.
    const std::vector<Case> cases = {
        {"no stretches",
         entryOf(at("2025-03-10 09:00:00.000"), at("2025-03-10 09:10:00.000"), {}),
         std::nullopt,
         {600, 0, 0}},
        {"open stretch of a running entry ends at now, floored",
         entryOf(at("2025-03-10 10:00:00.000"), std::nullopt,
                 {{Kind::unattended, at("2025-03-10 10:20:00.000"), std::nullopt}}),
         std::nullopt,
         {1200, 600, 0}},
        {"stretch beyond the entry is cut at its bounds",
         entryOf(at("2025-03-10 09:00:00.000"), at("2025-03-10 09:10:00.000"),
                 {{Kind::waiting, at("2025-03-10 08:00:00.000"), at("2025-03-10 09:05:00.000")}}),
         std::nullopt,
         {300, 0, 300}},
        {"cut at the range too",
         entryOf(at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"),
                 {{Kind::waiting, at("2025-03-10 09:00:00.000"), at("2025-03-10 09:30:00.000")}}),
         InstantRange{at("2025-03-10 09:20:00.000"), at("2025-03-10 09:40:00.000")},
         {600, 0, 600}},
        {"a range that misses the entry",
         entryOf(at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"),
                 {{Kind::waiting, at("2025-03-10 09:00:00.000"), at("2025-03-10 09:30:00.000")}}),
         InstantRange{at("2025-03-11 09:00:00.000"), at("2025-03-11 10:00:00.000")},
         {0, 0, 0}},
        {"overlapping unattended stretches count once",
         entryOf(
             at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"),
             {{Kind::unattended, at("2025-03-10 09:00:00.000"), at("2025-03-10 09:20:00.000")},
              {Kind::unattended, at("2025-03-10 09:10:00.000"), at("2025-03-10 09:30:00.000")}}),
         std::nullopt,
         {1800, 1800, 0}},
        {"fractions of a second are floored",
         entryOf(at("2025-03-10 10:00:00.000"), at("2025-03-10 10:00:10.000"),
                 {{Kind::waiting, at("2025-03-10 10:00:00.900"), at("2025-03-10 10:00:02.100")}}),
         std::nullopt,
         {8, 0, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(agentAmounts(c.entry, c.range, now), c.expected) << c.what;
    }
    EXPECT_EQ((AgentAmounts{1, 2, 3} + AgentAmounts{10, 20, 30}), (AgentAmounts{11, 22, 33}));
    EXPECT_EQ(AgentAmounts::zero().total(), 0);
}

TEST(RepositoryIdentityTest, RemoteAddressesGiveOneKeyPerRepository) {
    struct Case {
        const char* typed;
        std::optional<RepositoryIdentity> expected;
    };
    // User, port, scheme, trailing slash and a .git ending in either case drop out of the key,
    // which is in lower case, while the name keeps the case as typed. That way the SSH and HTTPS
    // forms of one repository meet in one key. Local paths, a host without a path and a bare
    // owner/repo give null, which lets typed text fall through to a path.
    const std::vector<Case> cases = {
        {"git@codehost:Owner/Repo.git", RepositoryIdentity{"codehost/owner/repo", "Repo"}},
        {"https://codehost/Owner/Repo.git", RepositoryIdentity{"codehost/owner/repo", "Repo"}},
        {"ssh://git@codehost:22/Owner/Repo", RepositoryIdentity{"codehost/owner/repo", "Repo"}},
        {"https://user@codehost:8443/a/b/", RepositoryIdentity{"codehost/a/b", "b"}},
        {"code.example/Owner/Repo", RepositoryIdentity{"code.example/owner/repo", "Repo"}},
        {"  git@codehost:Owner/Repo.GIT\n", RepositoryIdentity{"codehost/owner/repo", "Repo"}},
        {"file:///Users/me/repo", std::nullopt},
        {"/Users/me/repo", std::nullopt},
        {"~/repo", std::nullopt},
        {"./repo", std::nullopt},
        {"owner/repo", std::nullopt},
        {"https://codehost", std::nullopt},
        {"codehost:", std::nullopt},
        {"git@codehost:.git", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RepositoryIdentity::remote(c.typed), c.expected) << c.typed;
    }
}

TEST(RepositoryIdentityTest, PathsAreResolvedAndTypedTextTriesARemoteFirst) {
    namespace fs = std::filesystem;
    // The random part keeps runs that share the temporary folder from touching each other's files.
    fs::path root = fs::temp_directory_path() / ("quib-repo-" + Uuid::random().text());
    fs::create_directories(root / "work" / "App");
    fs::create_symlink(root / "work" / "App", root / "link");
    // The temporary folder can itself lie behind a symbolic link, so the expected path has to be
    // resolved too. canonical throws for a missing path, hence the folders are created first.
    fs::path real = fs::canonical(root / "work" / "App");

    // The first folder stands for "~", the second is where relative paths start.
    const RepositoryIdentity::Place place{root / "home", root / "work"};
    RepositoryIdentity direct = RepositoryIdentity::path((root / "work" / "App").string(), place);
    EXPECT_EQ(direct, (RepositoryIdentity{real.string(), "App"}));
    EXPECT_EQ(RepositoryIdentity::path((root / "link").string() + "/", place), direct);
    // The folder work/x is never created, so resolving must cope with a missing component that a
    // later ".." cancels.
    EXPECT_EQ(RepositoryIdentity::path((root / "work" / "x" / ".." / "App").string(), place),
              direct);
    EXPECT_EQ(RepositoryIdentity::path("App", place), direct) << "relative to the place's folder";
    EXPECT_EQ(RepositoryIdentity::typed(" " + (root / "link").string() + " ", place), direct);
    EXPECT_EQ(RepositoryIdentity::typed("git@codehost:Owner/Repo.git", place).key,
              "codehost/owner/repo");
    // Home is created only now because canonical, used for the expected key, needs it to exist.
    fs::create_directories(root / "home");
    EXPECT_EQ(RepositoryIdentity::typed("~", place).key, fs::canonical(root / "home").string());
    EXPECT_EQ(RepositoryIdentity::typed("~/../work/App", place), direct);
    fs::remove_all(root);
}

TEST(AgentTitleTest, ControlCharactersAndEscapes) {
    // The literals are split because a hex escape swallows all hex digits after it: "\x7Fd" would
    // be one escape, not DEL followed by d.
    std::vector<char32_t> pieces = AgentTitle::pieces(
        "a\tb\nc\x7F"
        "d\xC2\x85"
        "e\xC2\xA0\xE2\x80\x8B");
    // Each control character, including DEL and U+0085, becomes one space. The no-break space and
    // the zero-width space are not controls and stay as they are.
    EXPECT_EQ(pieces, (std::vector<char32_t>{U'a', U' ', U'b', U' ', U'c', U' ', U'd', U' ', U'e',
                                             0xA0, 0x200B}));
    // Pieces are code points, not bytes or drawn characters: this single joined emoji is 11 bytes
    // and gives three pieces.
    EXPECT_EQ(AgentTitle::pieces("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB").size(), 3u);
    EXPECT_TRUE(AgentTitle::pieces("").empty());
    EXPECT_TRUE(AgentTitle::hasEscape("x\x1B[0m"));
    // U+009B is the one-character form of ESC followed by "[", so it counts as an escape too,
    // while a plain "[m" does not.
    EXPECT_TRUE(
        AgentTitle::hasEscape("x\xC2\x9B"
                              "0m"));
    EXPECT_FALSE(AgentTitle::hasEscape("[m"));
    // Ask this of the raw text: a tab is not visible but a space is, so replacing controls by
    // spaces first would turn the answer around.
    EXPECT_FALSE(AgentTitle::hasVisible("\n\t"));
    EXPECT_FALSE(AgentTitle::hasVisible(""));
    EXPECT_TRUE(AgentTitle::hasVisible(" "));
}

TEST(DerivedIdTest, KnownWordsGiveTheKnownId) {
    // Pins the derivation to a fixed result. Ids derived earlier would no longer match if the
    // algorithm or its input changed.
    EXPECT_EQ(DerivedID::make({"abc"}).text(), "0AE6246A-1435-547C-8F2F-64A14C6779D7");
    EXPECT_NE(DerivedID::make({"a", "b"}), DerivedID::make({"b", "a"}));
    // The words are joined with the character 0x1F before the id is derived, so a word that
    // contains it equals two separate words. Order counts as well.
    EXPECT_EQ(DerivedID::make({"a", "b"}), DerivedID::make({"a\x1F"
                                                            "b"}));
}

}  // namespace
}  // namespace quib
