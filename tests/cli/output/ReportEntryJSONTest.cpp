#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/output/JSONDates.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/ReportEntryJSON.hpp"
#include "support/JsonStream.hpp"

namespace quib::cli {
namespace {

// A whole-second internet date-time, plus milliseconds.
Instant at(const char* text, int millis = 0) {
    const std::optional<Instant> instant = parseInternetDateTime(text);
    EXPECT_TRUE(instant) << text;
    return instant.value_or(Instant{}) + std::chrono::milliseconds(millis);
}

Uuid named(const char* word) {
    return DerivedID::make({"report-entry-json", word});
}

ReportEntry plainEntry() {
    ReportEntry e;
    e.id = named("entry");
    e.companyId = named("company");
    e.projectId = named("project");
    e.companyName = "Acme";
    e.projectName = "Site";
    e.billingType = BillingType::hourly;
    e.currency = Currency("EUR");
    e.startedAt = at("2024-03-31T00:30:00Z");
    e.endedAt = at("2024-03-31T01:30:05Z", 250);
    e.seconds = 3605.25;
    e.billedSeconds = 3600;
    e.amountMinor = 8500;
    return e;
}

// The entries of a report or list, written in place, read exactly as their records do: every
// member that can be there or not, texts that need escaping, and the layouts of the stream.
TEST(ReportEntryJSON, WritesWhatTheEntryRecordWrites) {
    std::vector<ReportEntry> entries;
    entries.push_back(plainEntry());
    {
        ReportEntry e = plainEntry();
        e.endedAt.reset();  // running, and cut by the range's start
        e.startedAt = at("2024-03-30T22:00:00Z");
        e.seconds = 90;
        e.billedSeconds.reset();
        e.isArchived = true;
        e.note = "say \"hi\"\n\tthere / <b> & caf\xC3\xA9 \xE2\x80\xA8 \xFF";
        e.planItemTitle = "Copy, part 2";
        e.planItemId = named("todo");
        e.agent = "coder";
        e.copiedFromId = named("source");
        e.startZone = "Europe/London";
        e.questionIds = {named("q1"), named("q2")};
        entries.push_back(e);
    }
    {
        ReportEntry e = plainEntry();
        e.billingType = BillingType::fixedFee;
        e.currency = Currency::stored("jpy");
        e.startZone = "Not/AZone";
        e.companyName = "=Bolt";
        e.questionIds = {named("q3")};
        entries.push_back(e);
    }
    {
        ReportEntry e = plainEntry();
        e.currency = Currency::stored("kwd");
        e.amountMinor = -1234;
        e.startZone = "Europe/London";
        entries.push_back(e);
    }
    // Amounts of fewer digits than their places, about five digits, and the smallest there is.
    for (const std::int64_t minor :
         {std::int64_t{5}, std::int64_t{0}, std::int64_t{-70}, std::int64_t{10},
          std::int64_t{99'999}, std::int64_t{100'000}, std::numeric_limits<std::int64_t>::min()}) {
        ReportEntry e = plainEntry();
        e.currency = Currency::stored(minor < 0 ? "kwd" : "eur");
        e.amountMinor = minor;
        entries.push_back(e);
    }
    // A project met again under another name, and another project of the same name.
    {
        ReportEntry e = plainEntry();
        e.projectName = "Site (renamed)";
        entries.push_back(e);
        e = plainEntry();
        e.projectId = named("other project");
        entries.push_back(e);
        entries.push_back(plainEntry());
    }
    const std::optional<Instant> now = at("2024-03-31T12:00:00Z");
    for (const bool billing : {true, false}) {
        for (const bool pretty : {true, false}) {
            for (const char* zone : {"Europe/London", "UTC", "America/St_Johns"}) {
                const auto write = [&](bool inPlace) {
                    std::string out;
                    JsonStream stream(out, {}, pretty);
                    JSONDates dates(zone);
                    ReportEntryJSON writer(billing, now);
                    stream.beginObject();
                    stream.key("entries");
                    stream.beginArray();
                    for (const ReportEntry& entry : entries) {
                        if (inPlace) {
                            writer.write(stream, dates, entry);
                        } else {
                            entryDTO(entry, billing, now).write(stream, dates);
                        }
                    }
                    stream.endArray();
                    stream.endObject();
                    EXPECT_TRUE(stream.isComplete());
                    return out;
                };
                EXPECT_EQ(write(true), write(false)) << billing << pretty << zone;
            }
        }
    }
}

// An entry alone, as the only value of a stream, and escaped for a page's script element.
TEST(ReportEntryJSON, WritesAtAnyDepthAndEscapesAsTheStreamDoes) {
    ReportEntry e = plainEntry();
    e.note = "</script> & \xE2\x80\xA8";
    const auto write = [&](bool inPlace) {
        std::string out;
        JsonStream stream(out, {.slashes = true, .htmlSafe = true});
        JSONDates dates("UTC");
        ReportEntryJSON writer(true, std::nullopt);
        if (inPlace) {
            writer.write(stream, dates, e);
        } else {
            entryDTO(e, true, std::nullopt).write(stream, dates);
        }
        EXPECT_TRUE(stream.isComplete());
        return out;
    };
    EXPECT_EQ(write(true), write(false));
    EXPECT_EQ(write(true).find("</"), std::string::npos);
}

// Dates of one stream come from the texts kept for their day: across a clock change, in a
// zone of half hours, back and forth between days, each is the text jsonDate gives.
TEST(JSONDates, KeptDaysGiveTheTextsOfJsonDate) {
    const std::vector<Instant> instants{at("2024-03-30T23:59:59Z"), at("2024-03-31T00:59:59Z", 999),
                                        at("2024-03-31T01:00:00Z"), at("2024-03-31T01:00:00Z"),
                                        at("2024-03-31T22:59:59Z"), at("2024-03-31T23:00:00Z"),
                                        at("2024-03-30T12:00:00Z"), at("2024-10-27T00:30:00Z"),
                                        at("2024-10-27T01:30:00Z"), at("1969-12-31T23:59:59Z", 500),
                                        at("0999-12-31T23:00:00Z"), at("2024-11-03T05:30:00Z")};
    for (const char* zone : {"Europe/London", "America/St_Johns", "UTC", "Asia/Kolkata"}) {
        JSONDates dates(zone);
        for (const Instant instant : instants) {
            const auto millis = instant.time_since_epoch().count();
            EXPECT_EQ(dates.view(instant), jsonDate(instant, zone)) << zone << " " << millis;
            EXPECT_EQ(dates.text(instant), jsonDate(instant, zone)) << zone << " " << millis;
        }
    }
}

}  // namespace
}  // namespace quib::cli
