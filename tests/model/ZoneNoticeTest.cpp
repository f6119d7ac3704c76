/*
 * Checks a notice about a change of time zone: when one is due, what its text and action say, and
 * how it passes through JSON. `after` builds a notice from the previous zone, the new one, an
 * optional zone fixed for days and an instant, or gives nothing. `text` and `action` word
 * themselves by whether a days zone is set. `fromJson` throws on a bad shape, while `readStored`
 * also checks the zones and answers every failure here with nothing.
 */
#include "model/ZoneNotice.hpp"

#include <gtest/gtest.h>

#include "ModelValues.hpp"
#include "model/JsonDecodeError.hpp"

namespace quib {
namespace {

using modeltest::at;

// Offsets depend on the date: at this instant Paris and Berlin are at UTC+2, New York and Toronto
// at UTC−4.
const Instant july = at("2024-07-10 12:00:00.000");

TEST(ZoneNotice, WhenANoticeIsDue) {
    EXPECT_EQ(ZoneNotice::after(std::nullopt, "Europe/Paris", std::nullopt, july), std::nullopt);
    // Different names but the same offset, so no clock moved and no notice is due.
    EXPECT_EQ(ZoneNotice::after("Europe/Paris", "Europe/Berlin", std::nullopt, july), std::nullopt);
    // The clock moved by six hours, but days are fixed to Toronto, which already agrees with New
    // York.
    EXPECT_EQ(ZoneNotice::after("Europe/Paris", "America/New_York", "America/Toronto", july),
              std::nullopt);
    EXPECT_EQ(ZoneNotice::after("Europe/Paris", "America/New_York", std::nullopt, july),
              (ZoneNotice{"Europe/Paris", "America/New_York", std::nullopt}));
    EXPECT_EQ(ZoneNotice::after("Europe/Paris", "America/New_York", "Europe/Paris", july),
              (ZoneNotice{"Europe/Paris", "America/New_York", "Europe/Paris"}));
}

TEST(ZoneNotice, DaysFollowingTheMac) {
    auto notice = *ZoneNotice::after("Europe/Paris", "America/New_York", std::nullopt, july);
    EXPECT_EQ(notice.text(july),
              "Your Mac is on New York time now (UTC\u22124). Days and months in Quib follow it.");
    EXPECT_EQ(notice.action(), "Keep Paris days");
    // The action offers the way back: it would fix days to the old zone.
    EXPECT_EQ(notice.actionZone(), "Europe/Paris");
}

TEST(ZoneNotice, DaysInANamedZone) {
    auto notice = *ZoneNotice::after("Europe/Paris", "America/New_York", "Europe/Paris", july);
    EXPECT_EQ(notice.text(july),
              "Your Mac is on New York time now. Days in Quib still follow Paris.");
    EXPECT_EQ(notice.action(), "Follow New York");
    // No zone here means that days follow the Mac again.
    EXPECT_EQ(notice.actionZone(), std::nullopt);
}

TEST(ZoneNotice, TextsForUtcAndUnknownZones) {
    EXPECT_EQ((ZoneNotice{"Europe/Paris", "Etc/UTC"}).text(july),
              "Your Mac is on UTC now (UTC). Days and months in Quib follow it.");
    // An unknown zone has no offset to show, so the text keeps only the last part of its name.
    EXPECT_EQ((ZoneNotice{"Europe/Paris", "Mars/Base"}).text(july),
              "Your Mac is on Base time now. Days and months in Quib follow it.");
    // A known zone comes back in its proper spelling, an unknown one unchanged.
    EXPECT_EQ((ZoneNotice{"europe/paris", "Asia/Tokyo"}).actionZone(), "Europe/Paris");
    EXPECT_EQ((ZoneNotice{"Mars/Base", "Asia/Tokyo"}).actionZone(), "Mars/Base");
}

TEST(ZoneNotice, CodingForm) {
    ZoneNotice plain{"Europe/Paris", "America/New_York"};
    EXPECT_EQ(writeJson(plain.toJson()), R"({"from":"Europe/Paris","to":"America/New_York"})");
    // Decoding checks the shape only, so made-up zone names pass here, unlike in `readStored`.
    EXPECT_EQ(ZoneNotice::fromJson(parseJson(R"({"from":"A/B","to":"C/D"})")),
              (ZoneNotice{"A/B", "C/D", std::nullopt}));
    ZoneNotice named{"Europe/Paris", "America/New_York", "Europe/Paris"};
    EXPECT_EQ(ZoneNotice::fromJson(named.toJson()), named);
    EXPECT_THROW(ZoneNotice::fromJson(parseJson(R"({"from":"A/B"})")), JsonDecodeError);
    EXPECT_THROW(ZoneNotice::fromJson(parseJson(R"({"from":"A/B","to":5})")), JsonDecodeError);
}

TEST(ZoneNotice, StoredNotices) {
    EXPECT_EQ(ZoneNotice::readStored(R"({"from":"Europe/Paris","to":"Asia/Tokyo"})"),
              (ZoneNotice{"Europe/Paris", "Asia/Tokyo"}));
    EXPECT_EQ(ZoneNotice::readStored(R"({"from":"Europe/Paris","to":"Mars/Base"})"), std::nullopt);
    EXPECT_EQ(
        ZoneNotice::readStored(R"({"from":"Europe/Paris","to":"Asia/Tokyo","daysZone":"EST"})"),
        std::nullopt);
    EXPECT_EQ(ZoneNotice::readStored("not json"), std::nullopt);
    EXPECT_EQ(ZoneNotice::readStored(R"({"to":"Asia/Tokyo"})"), std::nullopt);
}

TEST(ZoneNotice, EqualityAndHashCoverEveryField) {
    ZoneNotice a{"Europe/Paris", "Asia/Tokyo"};
    ZoneNotice b{"Europe/Paris", "Asia/Tokyo", "Europe/Paris"};
    EXPECT_NE(a, b);
    EXPECT_EQ(std::hash<ZoneNotice>{}(a), std::hash<ZoneNotice>{}(ZoneNotice{a}));
    // The two differ in the days zone alone, so equal hashes would mean the hash leaves it out.
    EXPECT_NE(std::hash<ZoneNotice>{}(a), std::hash<ZoneNotice>{}(b));
}

}  // namespace
}  // namespace quib
