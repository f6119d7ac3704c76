/*
 * Checks how time zone names are accepted, repaired, suggested and recorded. isReal and the sorted
 * list from allNames define the exact spellings; canonical, nearest and namedByTZ start from
 * looser text and lead back to those spellings or to nothing. On top of these, adoptTZ decides
 * what to do with a TZ setting, and identifier decides whether a zone may be recorded given that
 * setting. The environment is passed in as a value, so these tests need not alter the process's
 * own.
 */
#include "model/RecordedZone.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quib {
namespace {

using namespace std::string_literals;

TEST(RecordedZone, Realness) {
    for (const char* name :
         {"UTC", "GMT", "Europe/Paris", "America/Argentina/Buenos_Aires", "Etc/GMT", "Etc/UTC"}) {
        EXPECT_TRUE(RecordedZone::isReal(name)) << name;
    }
    // These are std::string values because of "Europe/Paris\0": passed as a plain C string it
    // would end at the NUL and become the real name. The list also refuses wrong case,
    // abbreviations and fixed offsets, even where a system's zone data has files for them.
    for (std::string name :
         {"utc"s, "europe/paris"s, "EST"s, "CET"s, "Etc/GMT+5"s, "Etc/GMT-14"s, "Etc/GMT0"s, ""s,
          "Europe/Paris\0"s, "Mars/Base"s, "GMT+5"s, "Etc/Unknown"s}) {
        EXPECT_FALSE(RecordedZone::isReal(name)) << name;
    }
}

TEST(RecordedZone, AllNamesAreRealAndSorted) {
    const auto& names = RecordedZone::allNames();
    // A lower bound and not an exact count, so that the list may gain or lose a few zones.
    ASSERT_GT(names.size(), 300u);
    // The binary searches below give meaningful answers only on a sorted list, so this comes
    // first.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "UTC"));
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "Europe/Paris"));
    EXPECT_FALSE(std::binary_search(names.begin(), names.end(), "EST"));
    EXPECT_FALSE(std::binary_search(names.begin(), names.end(), "Etc/GMT+5"));
    // The list and isReal must agree: a name offered from the list that isReal then refused could
    // be picked but not recorded.
    EXPECT_TRUE(std::all_of(names.begin(), names.end(), RecordedZone::isReal));
    // Repeated calls return the same object, so the list is not rebuilt for each caller.
    EXPECT_EQ(&names, &RecordedZone::allNames());
}

TEST(RecordedZone, Canonical) {
    // Outer whitespace and case are forgiven, and the answer is the listed spelling, not the typed
    // one.
    EXPECT_EQ(RecordedZone::canonical("  europe/paris\n"), "Europe/Paris");
    EXPECT_EQ(RecordedZone::canonical("UTC"), "UTC");
    EXPECT_EQ(RecordedZone::canonical("utc"), "UTC");
    EXPECT_EQ(RecordedZone::canonical("AMERICA/NEW_YORK"), "America/New_York");
    EXPECT_EQ(RecordedZone::canonical("Mars/Base"), std::nullopt);
    EXPECT_EQ(RecordedZone::canonical(""), std::nullopt);
    // Ignoring case does not widen what is accepted: the fixed offset is refused in any spelling.
    EXPECT_EQ(RecordedZone::canonical("etc/gmt+5"), std::nullopt);
}

// One typed text with the suggestions expected at the head of the answer, in order. More may
// follow, up to the limit.
struct NearestCase {
    const char* typed;
    std::size_t limit;
    std::vector<std::string> startsWith;  // empty: the result is empty
};

class Suggestions : public ::testing::TestWithParam<NearestCase> {};

TEST_P(Suggestions, NearNames) {
    const auto& c = GetParam();
    auto result = RecordedZone::nearest(c.typed, c.limit);
    EXPECT_LE(result.size(), c.limit);
    if (c.startsWith.empty()) {
        EXPECT_TRUE(result.empty()) << c.typed << " gave " << (result.empty() ? "" : result[0]);
        return;
    }
    // Stops the test before the loop below could index past the end of a short result.
    ASSERT_GE(result.size(), c.startsWith.size()) << c.typed;
    for (std::size_t i = 0; i < c.startsWith.size(); ++i) EXPECT_EQ(result[i], c.startsWith[i]);
}

// The matches cover a city alone, a missing letter, a space for an underscore and part of a longer
// name. Abbreviations, very short text and offsets such as "GMT+2" give nothing rather than a poor
// guess. A limit of 0 is tried with both a correct and a misspelt city, because each would
// otherwise find something.
INSTANTIATE_TEST_SUITE_P(RecordedZone, Suggestions,
                         ::testing::Values(NearestCase{"paris", 5, {"Europe/Paris"}},
                                           NearestCase{"berln", 5, {"Europe/Berlin"}},
                                           NearestCase{"new york", 5, {"America/New_York"}},
                                           NearestCase{
                                               "buenos", 5, {"America/Argentina/Buenos_Aires"}},
                                           NearestCase{"EST", 5, {}}, NearestCase{"ab", 5, {}},
                                           NearestCase{"GMT+2", 5, {}}, NearestCase{"utc+5", 5, {}},
                                           NearestCase{"paris", 0, {}}, NearestCase{"berln", 0, {}},
                                           NearestCase{"qqqqqqqqqq", 5, {}}));

TEST(RecordedZone, SuggestionsRespectTheLimit) {
    // Far more than three zones lie under America, so the size of 3 shows the limit at work and
    // not a shortage of matches.
    auto result = RecordedZone::nearest("america", 3);
    EXPECT_EQ(result.size(), 3u);
    for (const auto& name : result) EXPECT_TRUE(name.starts_with("America/")) << name;
}

TEST(RecordedZone, NamedByTZ) {
    // The text is peeled in steps: outer blanks, then an optional leading colon, then the zoneinfo
    // directory. What remains is matched without regard to case.
    EXPECT_EQ(RecordedZone::namedByTZ("  :Europe/Paris\t"), "Europe/Paris");
    EXPECT_EQ(RecordedZone::namedByTZ("/usr/share/zoneinfo/Europe/Paris"), "Europe/Paris");
    EXPECT_EQ(RecordedZone::namedByTZ(":/usr/share/zoneinfo/Asia/Tokyo"), "Asia/Tokyo");
    EXPECT_EQ(RecordedZone::namedByTZ("europe/paris"), "Europe/Paris");
    EXPECT_EQ(RecordedZone::namedByTZ("Nowhere"), std::nullopt);
    EXPECT_EQ(RecordedZone::namedByTZ(""), std::nullopt);
}

TEST(RecordedZone, AdoptTZ) {
    using Env = Environment;
    // An empty result means that TZ can stay as it is. The flag silences the warning, and the last
    // argument names the zone that the warning says is used instead.
    auto none = RecordedZone::adoptTZ(Env{}, false, "Etc/UTC");
    EXPECT_FALSE(none.warning);
    EXPECT_FALSE(none.newTZ);
    // An empty TZ is treated like an unset one, so it causes no warning.
    auto empty = RecordedZone::adoptTZ(Env{{"TZ", ""}}, false, "Etc/UTC");
    EXPECT_FALSE(empty.warning || empty.newTZ);
    // The value is already a plain listed name, so there is nothing to replace.
    auto known = RecordedZone::adoptTZ(Env{{"TZ", "Europe/Paris"}}, false, "Etc/UTC");
    EXPECT_FALSE(known.warning || known.newTZ);

    // The zone is known but written as a path, so newTZ carries the plain name to use in its
    // place, without a warning.
    auto path =
        RecordedZone::adoptTZ(Env{{"TZ", ":/usr/share/zoneinfo/Asia/Tokyo"}}, false, "Etc/UTC");
    EXPECT_FALSE(path.warning);
    EXPECT_EQ(path.newTZ, "Asia/Tokyo");

    auto unknown = RecordedZone::adoptTZ(Env{{"TZ", "Nowhere"}}, false, "Europe/Berlin");
    EXPECT_EQ(unknown.warning,
              "TZ=Nowhere names no time zone Quib knows; days are cut in this Mac's "
              "(Europe/Berlin).");
    // No replacement is made for an unknown name; the warning is the sole effect, and with the
    // flag set even that is gone.
    EXPECT_FALSE(unknown.newTZ);
    auto quiet = RecordedZone::adoptTZ(Env{{"TZ", "Nowhere"}}, true, "Europe/Berlin");
    EXPECT_FALSE(quiet.warning || quiet.newTZ);
}

TEST(RecordedZone, IdentifierToRecord) {
    // The first argument is the zone in use and the second the TZ setting. A missing or empty
    // setting can't contradict the zone, so the zone is recorded.
    EXPECT_EQ(RecordedZone::identifier("Europe/Paris", std::nullopt), "Europe/Paris");
    EXPECT_EQ(RecordedZone::identifier("Europe/Paris", ""), "Europe/Paris");
    EXPECT_EQ(RecordedZone::identifier("Europe/Paris", "Europe/Paris"), "Europe/Paris");
    // The setting is reduced to a plain name before the comparison, so a path to the same zone
    // agrees.
    EXPECT_EQ(RecordedZone::identifier("Europe/Paris", ":/usr/share/zoneinfo/Europe/Paris"),
              "Europe/Paris");
    // When the two disagree, or the setting can't be understood, nothing is recorded instead of a
    // name that may be wrong.
    EXPECT_EQ(RecordedZone::identifier("Europe/Paris", "Asia/Tokyo"), std::nullopt);
    EXPECT_EQ(RecordedZone::identifier("Europe/Paris", "Nowhere"), std::nullopt);
    EXPECT_EQ(RecordedZone::identifier("Etc/GMT+5", std::nullopt), std::nullopt);
    // Agreement is not enough: the name must also be real, and a fixed offset is not.
    EXPECT_EQ(RecordedZone::identifier("Etc/GMT+5", "Etc/GMT+5"), std::nullopt);
}

TEST(RecordedZone, Shown) {
    EXPECT_EQ(RecordedZone::shown(std::nullopt), std::nullopt);
    // A stored name that is not real is hidden, so callers see either a real zone or none.
    EXPECT_EQ(RecordedZone::shown("Mars/Base"), std::nullopt);
    EXPECT_EQ(RecordedZone::shown("Europe/Paris"), "Europe/Paris");
}

}  // namespace
}  // namespace quib
