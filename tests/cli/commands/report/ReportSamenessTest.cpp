// `report` and `export` (CSV and HTML, written to stdout) give, byte for byte, the outputs
// kept in expected/: tables, JSON, CSV and pages over the sample data and over a fixture of
// capped, prepaid, retainer and fixed-fee projects across London's clock change, a month's
// end and a cap period's end. The files were taken from the tool before the year's report
// stopped building its whole JSON tree first; they change only when a report is meant to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/SamenessFixture.hpp"
#include "cli/ToolRun.hpp"
#include "cli/commands/entry/BillingTypesFixture.hpp"

namespace quib::cli::testing {
namespace {

const std::filesystem::path expectedFolder =
    std::filesystem::path(__FILE__).parent_path() / "expected";

template <class Base>
class Sameness : public SamenessTest<Base> {
protected:
    Sameness() : SamenessTest<Base>(expectedFolder) {}
};

// An empty data folder for the sample data, on a UTC calendar.
class SampleReportSamenessTest : public Sameness<CommandTest> {};

class ReportSamenessTest : public Sameness<BillingTypesTest> {};

std::vector<std::string> with(std::vector<std::string> front,
                              const std::vector<std::string>& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

TEST_F(SampleReportSamenessTest, TheSampleDataReportsAndExportsAsBefore) {
    ASSERT_EQ(ok({"seed-sample-data"}), "Seeded sample data.\n");
    const std::vector<std::string> year{"--from", "2023-05-01", "--to", "2024-05-01"};
    expectSame({
        {"sample-today", {"report", "today"}},
        {"sample-today-json", {"report", "today", "--json"}},
        {"sample-week-breakdown", {"report", "week", "--breakdown", "--progress"}},
        {"sample-last-month", {"report", "last-month", "--breakdown", "--progress"}},
        {"sample-year", with({"report", "--breakdown"}, year)},
        {"sample-year-json", with({"report", "--json"}, year)},
        {"sample-year-csv", with({"report", "--csv", "entries"}, year)},
        {"sample-year-csv-json", with({"report", "--csv", "entries", "--json"}, year)},
        {"sample-year-summary", with({"report", "--csv", "summary"}, year)},
        {"sample-agent-time-json", {"report", "week", "--agent-time", "--json"}},
        {"sample-company", {"report", "last-month", "-c", "Paper Moon Co."}},
        {"sample-export-csv", with({"export", "--csv", "entries", "-o", "-"}, year)},
        {"sample-export-summary", with({"export", "--csv", "summary", "-o", "-"}, year)},
        {"sample-export-csv-json",
         with({"export", "--csv", "entries", "-o", "-", "--json"}, {"last-month"})},
        {"sample-export-html", with({"export", "--format", "html", "-o", "-"}, year)},
        {"sample-export-html-client",
         {"export", "last-month", "--format", "html", "--preset", "client-report", "-c",
          "Paper Moon Co.", "-o", "-"}},
    });
}

// A year's JSON that the run writes out in pieces as it goes is the same text, cut where each
// piece reached its size; the tool's own stdout holds it whole, or says once that it could not be
// written.
TEST_F(SampleReportSamenessTest, TheYearsJSONWrittenInPiecesIsTheSameText) {
    ASSERT_EQ(ok({"seed-sample-data"}), "Seeded sample data.\n");
    const std::vector<std::string> year =
        with({"report", "--json"}, {"--from", "2023-05-01", "--to", "2024-05-01"});
    const CLIResult whole = run(year);
    ASSERT_EQ(whole.exitCode, 0);
    for (const std::size_t size : {std::size_t{1}, TextPieces().size}) {
        std::vector<std::string> pieces;
        RunInputs piecewise = inputs(year);
        piecewise.outputPieces = {[&](std::string_view piece) { pieces.emplace_back(piece); },
                                  size};
        const CLIResult rest = QuibCLI::run(piecewise);
        EXPECT_EQ(rest.exitCode, 0);
        EXPECT_EQ(rest.standardError, whole.standardError);
        std::string text;
        for (const std::string& piece : pieces) {
            EXPECT_GE(piece.size(), size);
            text += piece;
        }
        EXPECT_GE(pieces.size(), whole.standardOutput.size() / (size + 4096)) << size;
        EXPECT_EQ(text + rest.standardOutput, whole.standardOutput) << size;
    }

    // The real tool, on the same folder: its clock is the machine's, so the entries compare.
    Environment alone = environment;
    alone["TZ"] = "UTC";
    const std::string command = "report --json --from 2023-05-01 --to 2024-05-01";
    const quib::testing::ToolRun printed = quib::testing::runTool(alone, command, root / "error");
    EXPECT_EQ(printed.status, 0) << printed.standardError;
    ASSERT_GT(printed.standardOutput.size(), TextPieces().size);
    EXPECT_EQ(parseJson(printed.standardOutput)["entries"],
              parseJson(whole.standardOutput)["entries"]);
    // A piece that cannot be written is said once, and the run is no success.
    const quib::testing::ToolRun full =
        quib::testing::runTool(alone, command + " >/dev/full", root / "error");
    EXPECT_EQ(full.standardError, "error: could not write to stdout (No space left on device).\n");
    EXPECT_EQ(full.status, 1);
}

TEST_F(ReportSamenessTest, BillingTypesAcrossAClockChangeAndAMonthEndReportAsBefore) {
    seedBillingTypes();
    const std::vector<std::string> march{"--from", "2024-03-01", "--to", "2024-03-31"};
    const std::vector<std::string> monthEnd{"--from", "2024-03-30", "--to", "2024-04-01"};
    const std::vector<std::string> clockChange{"--from", "2024-03-31", "--to", "2024-03-31"};
    const std::vector<std::string> year{"--from", "2024-01-01", "--to", "2024-04-03"};
    const std::vector<SamenessCase> reports{
        {"billing-clock-change-day", with({"report", "--breakdown"}, clockChange)},
        {"billing-clock-change-day-json", with({"report", "--json"}, clockChange)},
        {"billing-today", {"report", "today", "--breakdown", "--progress"}},
        {"billing-march", with({"report", "--breakdown", "--progress"}, march)},
        {"billing-march-json", with({"report", "--json"}, march)},
        {"billing-month-end", with({"report", "--breakdown", "--progress"}, monthEnd)},
        {"billing-month-end-json", with({"report", "--json"}, monthEnd)},
        {"billing-month-boxed", {"report", "month", "--style", "boxed", "--progress"}},
        {"billing-year", with({"report", "--breakdown"}, year)},
        {"billing-year-json", with({"report", "--json"}, year)},
        {"billing-year-csv", with({"report", "--csv", "entries"}, year)},
        {"billing-year-summary", with({"report", "--csv", "summary"}, year)},
        {"billing-agent-time-json", with({"report", "--agent-time", "--json"}, monthEnd)},
        {"billing-company-json", with({"report", "-c", "Globex", "--json"}, monthEnd)},
        {"billing-empty-json", {"report", "--from", "2024-02-01", "--to", "2024-02-02", "--json"}},
        {"billing-export-csv", with({"export", "--csv", "entries", "-o", "-"}, year)},
        {"billing-export-csv-bom",
         with({"export", "--csv", "entries", "--bom", "--level-headers", "-o", "-"}, monthEnd)},
        {"billing-export-summary", with({"export", "--csv", "summary", "-o", "-"}, year)},
        {"billing-export-html", with({"export", "--format", "html", "-o", "-"}, year)},
    };
    expectSame(reports);

    // Billed time in quarters of an hour, then no money at all.
    ASSERT_EQ(run({"config", "set", "billing.increment", "15"}).exitCode, 0);
    expectSame({
        {"billing-increment", with({"report", "--progress"}, monthEnd)},
        {"billing-increment-json", with({"report", "--json"}, monthEnd)},
        {"billing-increment-csv", with({"export", "--csv", "entries", "-o", "-"}, monthEnd)},
    });
    ASSERT_EQ(run({"config", "set", "billing.enabled", "off"}).exitCode, 0);
    expectSame({
        {"billing-off", with({"report", "--breakdown"}, monthEnd)},
        {"billing-off-json", with({"report", "--json"}, monthEnd)},
        {"billing-off-csv", with({"export", "--csv", "entries", "-o", "-"}, monthEnd)},
        {"billing-off-html", with({"export", "--format", "html", "-o", "-"}, monthEnd)},
    });
}

}  // namespace
}  // namespace quib::cli::testing
