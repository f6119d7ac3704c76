/*
 * Checks the text an IdlePrompt shows, its stored JSON, how strictly that JSON is read back, and
 * equality. sleepPrompt() builds a filled-in prompt that tests copy and alter, while a bare
 * IdlePrompt stands for the no-input question. Encoding is compared byte for byte; decoding is
 * checked by round trip and on hand-written texts, where a refusal is an empty optional rather
 * than an exception.
 */
#include "timers/IdlePrompt.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/ServicesFixture.hpp"

namespace quib {
namespace {

using testing::at;

// This id has hex letters, so it can show which letter case is written and read; the second id is
// digits only. Both parse results are dereferenced unchecked, so the literals must stay valid
// UUIDs.
const Uuid firstEntryId = *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
const Uuid secondEntryId = *Uuid::parse("11111111-2222-4333-8444-555555555555");

IdlePrompt sleepPrompt() {
    IdlePrompt prompt;
    prompt.idleSince = at("2026-01-14 23:10:00.000");
    prompt.entryIds = {firstEntryId, secondEntryId};
    prompt.reason = IdlePrompt::Reason::sleep;
    prompt.wokeAt = at("2026-01-15 07:05:00.000");
    prompt.stoppedBySleep = true;
    return prompt;
}

TEST(IdlePromptTest, SubtitleSaysWhenInputStoppedOrTheMachineSlept) {
    IdlePrompt idle;
    idle.idleSince = at("2026-01-14 14:02:00.000");
    idle.entryIds = {firstEntryId};
    const Instant now = at("2026-01-14 14:22:30.000");

    IdlePrompt asleep = sleepPrompt();
    IdlePrompt wakeUnknown = sleepPrompt();
    wakeUnknown.wokeAt.reset();

    const Instant morning = at("2026-01-15 09:40:00.000");

    struct Case {
        const char* what;
        IdlePrompt prompt;
        Instant now;
        const char* zone;
        std::string expected;
    };
    // Spare seconds are dropped: 14:02:00 to 14:22:30 shows as 20m. The zone moves the clock times
    // but not the length: Berlin is an hour ahead of London in January, so 14:02 becomes 15:02
    // with the same 20m. A known wake time is used instead of now: 23:10 to 07:05 is 7h 55m
    // although now is 09:40.
    for (const Case& c : {
             Case{"no input", idle, now, "Europe/London", "No input since 14:02 \u00B7 20m idle"},
             Case{"no input, another zone", idle, now, "Europe/Berlin",
                  "No input since 15:02 \u00B7 20m idle"},
             Case{"sleep", asleep, morning, "Europe/London",
                  "Slept at 23:10 \u00B7 woke 07:05 \u00B7 7h 55m"},
             // Without a wake time the machine woke now.
             Case{"sleep, wake unknown", wakeUnknown, morning, "UTC",
                  "Slept at 23:10 \u00B7 woke 09:40 \u00B7 10h 30m"},
         }) {
        EXPECT_EQ(c.prompt.subtitle(c.now, "en_GB", c.zone), c.expected) << c.what;
    }
}

TEST(IdlePromptTest, StoredFormIsCompactJsonWithReferenceSecondsAndUpperCaseIds) {
    IdlePrompt prompt = sleepPrompt();
    prompt.idleSince = at("2026-03-10 14:02:00.250");
    // Seconds count from 2001-01-01 00:00 UTC: 14:02:00.250 on 2026-03-10 is 9199 days and
    // 50520.25 s later, and 9199 * 86400 + 50520.25 = 794844120.25. Keys are in alphabetical
    // order, and whole seconds carry no decimal point.
    EXPECT_EQ(prompt.encoded(),
              "{\"entryIds\":[\"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3\","
              "\"11111111-2222-4333-8444-555555555555\"],\"idleSince\":794844120.25,"
              "\"reason\":\"sleep\",\"stoppedBySleep\":true,\"wokeAt\":790153500}");

    IdlePrompt idle;
    idle.idleSince = at("2026-03-10 14:22:00.000");
    // An absent wokeAt is left out, not written as null, while an empty entryIds is still written.
    EXPECT_EQ(idle.encoded(),
              "{\"entryIds\":[],\"idleSince\":794845320,\"reason\":\"noInput\","
              "\"stoppedBySleep\":false}");

    for (const IdlePrompt& p : {prompt, idle}) {
        EXPECT_EQ(IdlePrompt::decoded(p.encoded()), p);
    }
}

TEST(IdlePromptTest, ReadingTakesAnyKeyOrderAndAMissingOrNullWakeTime) {
    IdlePrompt expected;
    expected.idleSince = at("2026-03-10 14:22:00.000");
    expected.entryIds = {firstEntryId};
    expected.reason = IdlePrompt::Reason::noInput;

    const std::string id = "\"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3\"";  // lower case reads too
    // 794845320 and 794845320.0 read alike, a null wokeAt equals a missing one, and the unknown
    // key somethingNewer is ignored instead of spoiling the rest.
    for (const std::string& text : std::vector<std::string>{
             "{\"stoppedBySleep\":false,\"reason\":\"noInput\",\"idleSince\":794845320,"
             "\"entryIds\":[" +
                 id + "]}",
             "{\"wokeAt\":null,\"entryIds\":[" + id +
                 "],\"idleSince\":794845320.0,"
                 "\"reason\":\"noInput\",\"stoppedBySleep\":false}",
             "{ \"idleSince\" : 794845320, \"entryIds\" : [" + id +
                 "], \"reason\" : \"noInput\","
                 " \"stoppedBySleep\" : false, \"somethingNewer\" : 1 }",
         }) {
        EXPECT_EQ(IdlePrompt::decoded(text), expected) << text;
    }
}

TEST(IdlePromptTest, AnythingElseReadsAsNoQuestion) {
    const std::string ids = "\"entryIds\":[\"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3\"]";
    // The vector type is spelled out because literals and std::string sums are mixed, which a bare
    // braced list cannot deduce. Among the wrong kinds, 1 is not taken for true, and 1e300 is
    // valid JSON but too large for a 64-bit count of milliseconds. wokeAt may be missing, yet one
    // of the wrong kind refuses the whole text.
    for (const std::string& text : std::vector<std::string>{
             // a required key missing
             "{" + ids + ",\"reason\":\"sleep\",\"stoppedBySleep\":true}",
             "{\"idleSince\":1,\"reason\":\"sleep\",\"stoppedBySleep\":true}",
             "{\"idleSince\":1," + ids + ",\"stoppedBySleep\":true}",
             "{\"idleSince\":1," + ids + ",\"reason\":\"sleep\"}",
             // a reason that is not one
             "{\"idleSince\":1," + ids + ",\"reason\":\"away\",\"stoppedBySleep\":true}",
             "{\"idleSince\":1," + ids + ",\"reason\":\"Sleep\",\"stoppedBySleep\":true}",
             // values of the wrong kind
             "{\"idleSince\":\"1\"," + ids + ",\"reason\":\"sleep\",\"stoppedBySleep\":true}",
             "{\"idleSince\":1,\"entryIds\":[\"not an id\"],\"reason\":\"sleep\","
             "\"stoppedBySleep\":true}",
             "{\"idleSince\":1,\"entryIds\":\"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3\","
             "\"reason\":\"sleep\",\"stoppedBySleep\":true}",
             "{\"idleSince\":1," + ids + ",\"reason\":\"sleep\",\"stoppedBySleep\":1}",
             "{\"idleSince\":1," + ids +
                 ",\"reason\":\"sleep\",\"stoppedBySleep\":true,"
                 "\"wokeAt\":\"later\"}",
             "{\"idleSince\":1e300," + ids + ",\"reason\":\"sleep\",\"stoppedBySleep\":true}",
             // not an object of JSON at all
             "[]",
             "",
             "{\"idleSince\":1,",
         }) {
        EXPECT_EQ(IdlePrompt::decoded(text), std::nullopt) << text;
    }
}

TEST(IdlePromptTest, EqualWhenAllFiveFieldsAre) {
    const IdlePrompt base = sleepPrompt();
    EXPECT_EQ(base, sleepPrompt());
    IdlePrompt other = base;
    other.wokeAt.reset();
    EXPECT_NE(base, other);
    other = base;
    other.stoppedBySleep = false;
    EXPECT_NE(base, other);
    other = base;
    // The same ids in swapped order: entryIds compares as a sequence, not as a set.
    other.entryIds = {secondEntryId, firstEntryId};
    EXPECT_NE(base, other);
    EXPECT_EQ(IdlePrompt::reasonNamed("sleep"), IdlePrompt::Reason::sleep);
    EXPECT_EQ(IdlePrompt::reasonNamed("noInput"), IdlePrompt::Reason::noInput);
    // An unknown name gives nullopt, not a default reason.
    EXPECT_EQ(IdlePrompt::reasonNamed("away"), std::nullopt);
}

}  // namespace
}  // namespace quib
