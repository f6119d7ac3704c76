// `report` through `run`: the heading, the main, breakdown and progress tables by what the
// settings say, the count line, the CSV and JSON forms, and the order of its refusals.
#include <gtest/gtest.h>

#include <functional>

#include "cli/commands/entry/EntryCommandsFixture.hpp"

namespace quib::cli::testing {
namespace {

// Adds to the entry fixture what the report tests share: output as lines without the trailing
// blank, a substring check, a whole-line check and a project with a cap. The expected values rest
// on a fixed now of 2024-03-04 12:00 in Europe/London.
class ReportCommandTest : public EntryCommandTest {
protected:
    // Hides the base method of the same name. One empty last element is dropped so that back() is
    // the last printed line; blank lines further up stay, and the breakdown test relies on one.
    std::vector<std::string> lines(std::vector<std::string> arguments) const {
        std::vector<std::string> result = EntryCommandTest::lines(std::move(arguments));
        if (!result.empty() && result.back().empty()) result.pop_back();
        return result;
    }
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    // The whole line must be equal, spaces included, so this suits headings and messages. Table
    // rows, whose padding may vary, are checked with has().
    static bool holds(const std::vector<std::string>& all, const std::string& line) {
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // "Retainer work": capped hourly at 100.00 an hour up to 200.00 a month, seeded.
    Project seededCappedProject() {
        Project capped = project("Retainer work");
        capped.billingType = BillingType::cappedHourly;
        // Rates and amounts are in minor units: 10000 is 100.00 and 20000 is 200.00, so two hours
        // reach the cap.
        capped.rateMinor = 10000;
        capped.amountMinor = 20000;
        capped.capReset = CapReset::monthly;
        seed(capped);
        return capped;
    }
};

// Every key anywhere in the value, and whether a null stands anywhere.
void walk(const Json& value, std::set<std::string>& keys, bool& null) {
    // The flag is only ever set, never cleared, so the caller starts it at false. Keys of all
    // depths land in one set, which tells that a key occurs but not where.
    if (value.is_null()) null = true;
    if (value.is_object()) {
        for (const auto& [key, inner] : value.items()) {
            keys.insert(key);
            walk(inner, keys, null);
        }
    } else if (value.is_array()) {
        for (const Json& inner : value) walk(inner, keys, null);
    }
}

TEST_F(ReportCommandTest, AnEmptyWeekPrintsItsDaysNoTimeAndNoEntries) {
    const auto shown = lines({"report", "week"});
    // Stops the test here if the count is off, since the lines below are read by index. The
    // failure message runs the report again to show it whole.
    ASSERT_EQ(shown.size(), 3u) << ok({"report", "week"});
    EXPECT_EQ(shown[0], "This Week: 2024-03-04 to 2024-03-10");
    EXPECT_EQ(shown[1], "No time tracked.");
    EXPECT_EQ(shown[2], "0 entries");
    // A range of days has its title alone.
    EXPECT_EQ(lines({"report", "--from", "2024-03-01", "--to", "2024-03-03"}).front(),
              "2024-03-01 to 2024-03-03");
}

TEST_F(ReportCommandTest, TheMainTableFollowsTheBillingSettings) {
    Project free = project("Internal");
    free.billingType = BillingType::nonBillable;
    seed(free);
    // One hour and seven minutes at General's 90.00 an hour: 67 min make the 100.50 USD expected
    // below. The entry from 11:00 has no end and is the running one in the count line.
    entryOn(general, utc("2024-03-04", "08:00"), utc("2024-03-04", "09:00"));
    entryOn(general, utc("2024-03-04", "09:00"), utc("2024-03-04", "09:07"));
    entryOn(free, utc("2024-03-04", "10:00"), utc("2024-03-04", "10:30"));
    entry(login, utc("2024-03-04", "11:00"));

    auto shown = lines({"report", "today"});
    EXPECT_TRUE(has(shown[1], "Company / Project") && has(shown[1], "Time") &&
                has(shown[1], "Earned") && !has(shown[1], "Billed"))
        << shown[1];
    // Without an increment no rounding note is printed, so the table header directly follows the
    // title.
    EXPECT_FALSE(has(shown[1], "rounded"));
    std::string all;
    for (const auto& line : shown) all += line + "\n";
    EXPECT_TRUE(has(all, "  General (hourly)")) << all;
    EXPECT_TRUE(has(all, "  Internal (non-billable)")) << all;
    EXPECT_TRUE(has(all, "100.50 USD")) << all;
    EXPECT_EQ(shown.back(), "4 entries (one running)");

    // With a 15 minute increment the 7 minute entry is billed as 15. Billed time can now differ
    // from tracked time, so its column appears, and the note pushes the header down to the third
    // line.
    ok({"config", "set", "billing.increment", "15"});
    shown = lines({"report", "today"});
    EXPECT_EQ(shown[1], "Billed time rounded up to 15 min per entry");
    EXPECT_TRUE(has(shown[2], "Billed") && has(shown[2], "Earned")) << shown[2];

    // The increment of 15 is still set. Turning billing off must hide the note, the money columns
    // and the billing type after each name all the same.
    ok({"config", "set", "billing.enabled", "off"});
    shown = lines({"report", "today"});
    EXPECT_FALSE(has(shown[1], "rounded"));
    // The string is used a second time; text left from the first report would make the checks for
    // absence fail.
    all.clear();
    for (const auto& line : shown) all += line + "\n";
    EXPECT_FALSE(has(all, "Billed") || has(all, "Earned") || has(all, "(hourly)") ||
                 has(all, "USD"))
        << all;
    EXPECT_TRUE(has(all, "  General\n") || has(all, "  General ")) << all;
}

TEST_F(ReportCommandTest, TheBreakdownLabelsItsUnitAndMarksTodayAndTheDaysToCome) {
    entryOn(general, utc("2024-03-04", "08:00"), utc("2024-03-04", "09:00"));
    entryOn(general, utc("2024-03-04", "09:30"), utc("2024-03-04", "10:00"));

    const auto week = lines({"report", "week", "--breakdown"});
    EXPECT_TRUE(holds(week, "By day")) << ok({"report", "week", "--breakdown"});
    // The row is found by its date, not by position. The assertion that follows must stop the test
    // when there is none, because the iterator is dereferenced after it.
    const auto today = std::find_if(week.begin(), week.end(), [](const std::string& line) {
        return has(line, "2024-03-04 Mon");
    });
    ASSERT_NE(today, week.end());
    EXPECT_TRUE(has(*today, "01:30:00") && has(*today, "2") && has(*today, "today")) << *today;
    const auto later = std::find_if(week.begin(), week.end(), [](const std::string& line) {
        return has(line, "2024-03-10 Sun");
    });
    ASSERT_NE(later, week.end());
    // A day still to come says so instead of showing zero time, which would read as a day without
    // work.
    EXPECT_TRUE(has(*later, "not yet") && !has(*later, "00:00:00")) << *later;
    // The average divides by days with time, not by the days of the period: 01:30:00 over one day,
    // where seven would give about 00:12:51.
    EXPECT_TRUE(holds(week, "Average 01:30:00 per tracked day"));
    EXPECT_EQ(week[week.size() - 2], "");
    EXPECT_EQ(week.back(), "2 entries");

    // A single day is broken down by time of day and not by date, so the heading is Timeline, the
    // rows start with an hour, and there is no average per day.
    const auto day = lines({"report", "today", "--breakdown"});
    EXPECT_TRUE(holds(day, "Timeline"));
    EXPECT_TRUE(std::any_of(day.begin(), day.end(),
                            [](const std::string& line) { return line.rfind("08:00", 0) == 0; }));
    EXPECT_FALSE(std::any_of(day.begin(), day.end(), [](const std::string& line) {
        return line.rfind("Average", 0) == 0;
    }));

    // A past month: every day in the past, so no status column.
    const auto month = ok({"report", "last-month", "--breakdown", "--style", "plain"});
    // Last month seen from March 2024 is February of a leap year, so the 29th must have a row.
    EXPECT_TRUE(has(month, "By day")) << month;
    EXPECT_TRUE(has(month, "2024-02-29 Thu")) << month;
    EXPECT_FALSE(has(month, "Status")) << month;
}

TEST_F(ReportCommandTest, ProgressSaysWhatBillingAllowsAndShowsCaps) {
    // Asked for with nothing to show, the section prints a message rather than vanishing. The
    // message at the end of the test differs, so a reader can tell none from hidden.
    EXPECT_TRUE(holds(lines({"report", "week", "--progress"}), "No prepaid banks or caps."));

    const Project capped = seededCappedProject();
    // Two and a half hours at 100.00 would be 250.00, past the 200.00 cap. The cap is monthly, so
    // it resets on the first of April.
    entryOn(capped, utc("2024-03-04", "08:00"), utc("2024-03-04", "10:30"));
    const std::string shown = ok({"report", "week", "--progress", "--style", "plain"});
    EXPECT_TRUE(has(shown, "Prepaid and caps (as of 2024-03-04 12:00)")) << shown;
    EXPECT_TRUE(has(shown, "Acme · Retainer work") && has(shown, "cap") &&
                has(shown, " of 200.00 USD") && has(shown, "cap reached, resets 2024-04-01"))
        << shown;

    ok({"config", "set", "billing.enabled", "off"});
    EXPECT_TRUE(holds(lines({"report", "week", "--progress"}),
                      "Prepaid and caps are hidden while billing is off."));
}

TEST_F(ReportCommandTest, TheJSONRecordLeavesBillingOutWhileBillingIsOff) {
    entryOn(general, utc("2024-03-04", "08:00"), utc("2024-03-04", "09:00"));
    // One hour for one company: 3600 seconds, a share of 1.0, and 90.00 earned, given as a string.
    Json record = okJson({"report", "today"});
    EXPECT_EQ(record["period"], "Today");
    EXPECT_EQ(record["unit"], "day");
    EXPECT_EQ(record["from"], "2024-03-04");
    EXPECT_EQ(record["to"], "2024-03-04");
    EXPECT_EQ(record["timeZone"], "Europe/London");
    EXPECT_EQ(record["totalSeconds"], 3600);
    EXPECT_EQ(record["companies"][0]["share"], 1.0);
    EXPECT_EQ(record["companies"][0]["earned"]["amount"], "90.00");
    // Zero means no rounding, and then the note is left out. Progress, by contrast, is present as
    // an empty array when there is nothing in it.
    EXPECT_EQ(record["billingIncrementMinutes"], 0);
    EXPECT_FALSE(record.contains("roundingNote"));
    EXPECT_EQ(record["progress"], Json::array());
    // The period's own unit is day, but a period of one day is broken down by hour.
    EXPECT_EQ(record["breakdown"]["unit"], "hour");
    EXPECT_EQ(record["days"][0]["day"], "2024-03-04");
    EXPECT_FALSE(record.contains("openQuestions") || record.contains("agentTime"));

    ok({"config", "set", "billing.enabled", "off"});
    record = okJson({"report", "today"});
    std::set<std::string> keys;
    bool null = false;
    // Walks the whole record because billing keys also sit inside companies, entries and other
    // nested values. They must be absent, not present with a null.
    walk(record, keys, null);
    EXPECT_FALSE(null);
    for (const char* key : {"billingIncrementMinutes", "roundingNote", "totalBilledSeconds",
                            "totals", "progress", "currency", "billedSeconds", "earned",
                            "billingType", "flat"}) {
        EXPECT_FALSE(keys.contains(key)) << key;
    }
    // The guard on the other side: leaving billing out must not take the time data with it.
    for (const char* key : {"companies", "days", "breakdown", "entries"}) {
        EXPECT_TRUE(record.contains(key)) << key;
    }
}

TEST_F(ReportCommandTest, CSVIsOneObjectUnderJSONAndUsesTheDefaultWords) {
    entryOn(general, utc("2024-03-04", "08:00"), utc("2024-03-04", "09:00"));
    // The kind is accepted in any of the cases tried here, Summary, summary and ENTRIES, and the
    // JSON gives it back in lower case.
    const std::string csv = ok({"report", "today", "--csv", "Summary"});
    EXPECT_TRUE(has(csv, "Company") && has(csv, "Project") && has(csv, "General")) << csv;

    const Json result = okJson({"report", "today", "--csv", "summary"});
    EXPECT_EQ(result["format"], "csv");
    EXPECT_EQ(result["kind"], "summary");
    const std::string inJSON = result["csv"].get<std::string>();
    // Printing may add a final newline that the JSON string lacks; apart from that the two must be
    // the same text.
    EXPECT_TRUE(csv == inJSON || csv == inJSON + "\n") << "the printed text is the CSV";
    // The size of a std::string counts bytes, so a character outside ASCII would count as more
    // than one.
    EXPECT_EQ(result["bytes"], result["csv"].get<std::string>().size());
    EXPECT_EQ(result["skippedEntries"], 0);
    EXPECT_EQ(result["timeZone"], "Europe/London");
    EXPECT_FALSE(result.contains("warnings") || result.contains("html"));

    const Json entries = okJson({"report", "today", "--csv", "ENTRIES"});
    EXPECT_EQ(entries["kind"], "entries");
    // A kind that is not known is refused with exit code 1.
    EXPECT_EQ(run({"report", "--csv", "rows"}).exitCode, 1);
}

TEST_F(ReportCommandTest, OptionsOfTheTextReportLeaveTheCSVAsItIs) {
    // A capped project with time, so that --progress and --breakdown have something to add.
    const Project capped = seededCappedProject();
    // Time on both projects: one hour on General, and an hour and a half on the capped one, which
    // is 150.00 of its 200.00.
    entryOn(general, utc("2024-03-04", "08:00"), utc("2024-03-04", "09:00"));
    entryOn(capped, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:30"));
    const std::vector<std::vector<std::string>> textOnly = {
        {"--breakdown"},
        {"--progress"},
        {"--style", "plain"},
        {"--breakdown", "--progress", "--style", "boxed"},
    };
    for (const char* kind : {"entries", "summary"}) {
        const std::vector<std::string> base = {"report",     "--from", "2024-03-04", "--to",
                                               "2024-03-04", "--csv",  kind};
        const CLIResult alone = run(base);
        ASSERT_EQ(alone.exitCode, 0) << alone.standardError;
        // Without this the comparisons below could pass on a CSV that has no capped project in it,
        // and prove nothing.
        ASSERT_TRUE(has(alone.standardOutput, "Retainer work")) << alone.standardOutput;
        for (const auto& options : textOnly) {
            std::vector<std::string> arguments = base;
            arguments.insert(arguments.end(), options.begin(), options.end());
            // The inner parentheses make a std::string first. Without them the expression would
            // begin by adding two character pointers, which does not compile.
            SCOPED_TRACE(kind + (" " + options.front()) + " ...");
            // Compares exit code, output and errors at once, so the extra options may not cause a
            // warning either.
            EXPECT_EQ(run(arguments), (CLIResult{0, alone.standardOutput, ""}));
            // Under --json the one object is the one made without them too.
            std::vector<std::string> json = base;
            json.push_back("--json");
            arguments.push_back("--json");
            // Here the text options stand before --json and the whole result must still equal the
            // one with --json alone.
            EXPECT_EQ(run(arguments), run(json));
        }
    }
    // Without --csv they shape the text, and the JSON holds what they show either way.
    EXPECT_TRUE(has(ok({"report", "today", "--breakdown", "--progress", "--style", "plain"}),
                    "Timeline"));
    // The record holds a breakdown whether or not the option is given; the test of the JSON record
    // finds it without.
    EXPECT_TRUE(okJson({"report", "today", "--breakdown"}).contains("breakdown"));
}

TEST_F(ReportCommandTest, TheLastReportableDayEndsAPeriodLikeAnyOther) {
    entryOn(general, utc("2024-03-04", "08:00"), utc("2024-03-04", "09:00"));
    const std::vector<std::string> period = {"--from", "2024-01-01", "--to", "9999-12-31"};
    const auto with = [&](std::vector<std::string> arguments) {
        // The period goes in after the command words: two for entry list, one for report and
        // export. The first argument is read to decide this, so the list may not be empty.
        arguments.insert(arguments.begin() + (arguments[0] == "entry" ? 2 : 1), period.begin(),
                         period.end());
        return arguments;
    };
    // West of UTC the last day ends in year 10000, past what a stored time can hold.
    for (const char* west : {"Europe/London", "America/Los_Angeles"}) {
        SCOPED_TRACE(west);
        // Zone and TZ are set together so that the fixture and the environment name the same
        // place.
        zone = west;
        environment["TZ"] = west;
        EXPECT_TRUE(has(ok(with({"report"})), "2024-01-01 to 9999-12-31"));
        const Json record = okJson(with({"report"}));
        EXPECT_EQ(record.at("to"), "9999-12-31");
        EXPECT_EQ(record.at("totalSeconds"), 3600);
        // The end is exclusive, the first midnight after the last day, hence the five-digit year.
        // Only the local part is compared, because the offset behind it depends on the zone.
        EXPECT_TRUE(record.at("end").get<std::string>().starts_with("10000-01-01T00:00:00"))
            << record.at("end");
        EXPECT_TRUE(has(ok(with({"report", "--csv", "entries"})), "General"));
        // The same period has to work beyond the report: the list must still find the one entry,
        // and the export must still print its project.
        EXPECT_EQ(okJson(with({"entry", "list"})).size(), 1u);
        EXPECT_TRUE(has(ok(with({"export", "--format", "html", "-o", "-"})), "General"));
    }
}

TEST_F(ReportCommandTest, TheCompanyFailsFirstAndNothingIsWritten) {
    const std::size_t before = actions().size();
    // Two mistakes in one command: an unknown company, and --to without --from. The exit code
    // shows which is checked first, 2 for the company; the second run, with only the period wrong,
    // gives 1.
    const CLIResult unknown = run({"report", "--to", "2024-03-01", "-c", "Nobody"});
    EXPECT_EQ(unknown.exitCode, 2) << unknown.standardError;
    EXPECT_EQ(unknown.standardOutput, "");
    const CLIResult period = run({"report", "--to", "2024-03-01"});
    EXPECT_EQ(period.exitCode, 1);
    EXPECT_TRUE(has(period.standardError, "--from")) << period.standardError;

    ok({"report", "week", "-c", "Acme"});
    // Neither the refused runs nor the successful report may add to the logged actions, since a
    // report only reads.
    EXPECT_EQ(actions().size(), before);
}

}  // namespace
}  // namespace quib::cli::testing
