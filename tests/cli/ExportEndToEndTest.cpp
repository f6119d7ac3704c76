// `report` and `export` as the real binary runs them on a data folder: what they print, and
// which of the libraries loaded on first use they map.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>

#include "cli/ToolRun.hpp"
#include "cli/commands/entry/EntryCommandsFixture.hpp"
#include "cli/commands/logo/GreyPNG.hpp"
#include "platform/LoaderReport.hpp"
#include "support/Files.hpp"

namespace quib::cli::testing {
namespace {

// Runs the binary on a data folder holding one finished entry of an hour in General. `command`
// builds a shell line that also asks for the loader's report, `output` returns what a line prints,
// and `period` names the one day that holds the entry.
class ExportEndToEnd : public EntryCommandTest {
protected:
    void SetUp() override {
        EntryCommandTest::SetUp();
        // The binary cuts days in UTC, so the date taken from the stored start below is the day it
        // files the entry under.
        environment["TZ"] = "UTC";
        // Tracked an hour, two hours ago by the real clock, which the binary reads.
        const Instant start =
            toInstant(std::chrono::system_clock::now()) - std::chrono::hours(3);
        entryOn(general, start, start + std::chrono::hours(1));
        // The first ten characters are the date of the start, not of now. In a run at 01:30 the
        // entry starts at 22:30 the evening before, and `day` is that earlier date.
        day = storedInstantText(start).substr(0, 10);
    }

    // The binary with only this fixture's environment, in the fixture's folder. The loader's
    // report is asked for inside that environment: env -i would drop it from outside.
    std::string command(const std::string& arguments) const {
        // Changing to `root` first lets the tests use relative names such as `page.html` and
        // `logo.png`. Values go in single quotes, so they may hold spaces but no single quote.
        std::string line = "cd '" + root.string() + "' && env -i LD_DEBUG=files";
        for (const auto& [name, value] : environment) line += " " + name + "='" + value + "'";
        return line + " " QUIB_CLI_BINARY " " + arguments;
    }
    std::string period() const { return "--from " + day + " --to " + day; }

    // Returns an empty string when the pipe can't be opened and doesn't report the exit status, so
    // callers look for text they expect to be there.
    static std::string output(const std::string& line) {
        std::string out;
        // The loader's report goes to stderr, which is dropped.
        if (FILE* pipe = ::popen((line + " 2>/dev/null").c_str(), "r")) {
            std::array<char, 4096> chunk{};
            // Reading by byte count keeps line ends and zero bytes as they are; a count of zero
            // ends the loop.
            while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
                out.append(chunk.data(), n);
            }
            ::pclose(pipe);
        }
        return out;
    }
    // Counts matches that don't overlap: "aa" is found twice in "aaaa". `part` must not be empty,
    // or the search would never move forward.
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + part.size())) {
            ++n;
        }
        return n;
    }

    std::string day;
};

TEST_F(ExportEndToEnd, ReportsAndTextExportsMapNoneOfTheDrawingStack) {
    // These cover text and JSON on the screen, CSV to standard output and HTML to a file.
    const std::vector<std::string> runs = {"report " + period(), "report " + period() + " --json",
                                           "export " + period() + " --csv entries -o -",
                                           "export " + period() + " --format html -o page.html"};
    for (const std::string& arguments : runs) {
        const std::string mapped = quib::testing::librariesMappedAtStart(command(arguments));
        // Finding libc proves the loader's report was captured. Without this check an empty report
        // would pass all the absence checks below.
        ASSERT_NE(mapped.find("libc.so.6"), std::string::npos) << arguments << "\n" << mapped;
        for (const char* library : quib::testing::librariesLoadedOnUse) {
            EXPECT_EQ(mapped.find(library), std::string::npos)
                << arguments << " maps " << library;
        }
        EXPECT_EQ(mapped.find("libgdk_pixbuf"), std::string::npos) << arguments;
    }
    // The last run has to have written its page, so the clean report isn't that of an export that
    // gave up early.
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "page.html"));
}

TEST_F(ExportEndToEnd, OnlyTheLogoCommandsLoadTheImageLibrary) {
    // The temporary stream is closed at the end of this statement, so the picture is complete on
    // disk before the binary reads it.
    std::ofstream(root / "logo.png", std::ios::binary) << greyPNG(300, 100, 60);
    const std::string set = quib::testing::librariesMappedAtStart(command("logo set logo.png"));
    EXPECT_NE(set.find("libgdk_pixbuf"), std::string::npos) << set;
    // The 300 by 100 picture is stored at most 256 wide: 100 × 256 / 300 is 85.3, shown as 85.
    EXPECT_NE(output(command("logo show")).find("256\u00D785"), std::string::npos);
    // The command runs a second time because `output` drops the loader's report, which is what
    // this check needs.
    const std::string shown = quib::testing::librariesMappedAtStart(command("logo show"));
    EXPECT_NE(shown.find("libgdk_pixbuf"), std::string::npos);
    EXPECT_EQ(shown.find("libcairo"), std::string::npos);
    // With a logo stored, an HTML export carries its bytes without decoding them.
    const std::string html = quib::testing::librariesMappedAtStart(
        command("export " + period() + " --format html -o -"));
    EXPECT_EQ(html.find("libgdk_pixbuf"), std::string::npos);
    EXPECT_EQ(html.find("libcairo"), std::string::npos);
}

TEST_F(ExportEndToEnd, TheHTMLPageCarriesItsDataAndNoAddresses) {
    const std::string page = output(command("export " + period() + " --format html -o -"));
    ASSERT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 200);
    // The page holds its data in one element; a second one with the same id would make it
    // ambiguous.
    EXPECT_EQ(count(page, "id=\"quib-data\""), 1u);
    // No "://" may appear anywhere, neither in the markup nor in the styles, scripts or data.
    EXPECT_EQ(page.find("://"), std::string::npos);
    EXPECT_NE(page.find("\"anonymisedNames\":false"), std::string::npos);
    EXPECT_NE(page.find("Acme"), std::string::npos);

    const std::string replaced =
        output(command("export " + period() + " --format html -o - --replace-names"));
    EXPECT_NE(replaced.find("\"anonymisedNames\":true"), std::string::npos);
    EXPECT_NE(replaced.find("Company A"), std::string::npos);
    EXPECT_EQ(replaced.find("Acme"), std::string::npos);
}

// `--overwrite` may replace a regular file and nothing else. Each case puts another kind of thing
// at the output path and expects exit status 1, an error naming it, and the thing unchanged.
TEST_F(ExportEndToEnd, OverwriteLeavesAFIFOALinkAndAFolderAsTheyStand) {
    namespace fs = std::filesystem;
    // Opening a FIFO for writing normally blocks until a reader comes. No one reads this one, so
    // the run has to look at the type before opening it.
    const fs::path fifo = root / "pipe.html";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The link's target has known content, so writing through the link would show in the check at
    // the end.
    std::ofstream(root / "theirs.html") << "theirs";
    const fs::path link = root / "link.html";
    fs::create_symlink(root / "theirs.html", link);
    const fs::path folder = root / "out";
    // A folder stands under the very name the export gives its file when `-o` names only a folder.
    fs::create_directories(folder / ("time-report-all-companies-" + day + "-to-" + day + ".html"));
    struct Case {
        std::string output;
        std::string what;
        // The path the error has to name. It differs from `output` in the last case, where the
        // export adds its own file name.
        fs::path standing;
    };
    const std::vector<Case> cases = {
        {fifo.string(), "a FIFO", fifo},
        {link.string(), "a symbolic link", link},
        {folder.string() + "/", "a folder",
         folder / ("time-report-all-companies-" + day + "-to-" + day + ".html")},
    };
    for (const Case& c : cases) {
        // `symlink_status` looks at the link itself. Following it would report a regular file both
        // before and after, and hide a link that had been replaced.
        const fs::file_type before = fs::symlink_status(c.standing).type();
        const quib::testing::ToolRun ran = quib::testing::runTool(
            environment, "export " + period() + " --format html --overwrite -o '" + c.output + "'",
            root / "stderr");
        EXPECT_EQ(ran.status, 1) << c.output;
        EXPECT_EQ(ran.standardOutput, "");
        EXPECT_EQ(ran.standardError, "error: Could not write " + c.standing.string() + ": it is " +
                                         c.what +
                                         ", not a file, and only a file is ever replaced.\n");
        EXPECT_EQ(fs::symlink_status(c.standing).type(), before) << c.output;
    }
    EXPECT_EQ(readFile(root / "theirs.html"), "theirs");
    EXPECT_EQ(fs::read_symlink(link), root / "theirs.html");
}

TEST_F(ExportEndToEnd, AYearTypedWrongIsRefusedAndTheLastDayReportsLikeAnyOther) {
    const auto run = [&](const std::string& arguments) {
        return quib::testing::runTool(environment, arguments, root / "stderr");
    };
    // The widest period the tool accepts, so an entry stored under any reportable day would show
    // in this listing.
    const std::string everything = "--from 1000-01-01 --to 9999-12-31";
    const std::string before = run("entry list " + everything + " -j").standardOutput;
    const quib::testing::ToolRun typo =
        run("entry add -p General --start '0226-12-29 09:00' --end 10:00");
    EXPECT_EQ(typo.status, 1);
    EXPECT_EQ(typo.standardOutput, "");
    EXPECT_EQ(typo.standardError,
              "error: \"0226-12-29 09:00\" lands outside the days Quib can report, 1000-01-01 to "
              "9999-12-31.\n");
    // The listing is the same byte for byte, so the refused command stored nothing; the one entry
    // is the fixture's own.
    EXPECT_EQ(run("entry list " + everything + " -j").standardOutput, before);
    EXPECT_EQ(parseJson(before).size(), 1u);

    for (const std::string command : {"report", "entry list", "export"}) {
        // `export` needs a format and a destination to print here; the other two print without
        // them.
        const std::string extra = command == "export" ? " --csv entries -o -" : "";
        const quib::testing::ToolRun ran =
            run(command + " --from " + day + " --to 9999-12-31" + extra);
        EXPECT_EQ(ran.status, 0) << command << ": " << ran.standardError;
        EXPECT_NE(ran.standardOutput.find("General"), std::string::npos) << command;
    }
    const quib::testing::ToolRun json = run("report --from " + day + " --to 9999-12-31 -j");
    EXPECT_EQ(json.status, 0) << json.standardError;
    // The single entry of one hour gives 3600 seconds, however far away the end of the period is.
    EXPECT_EQ(parseJson(json.standardOutput).at("totalSeconds"), 3600);
}

// The sample data's last month as a person exports it: a text extractor reads each of the
// summary's letter-spaced labels as the word it is.
TEST_F(ExportEndToEnd, TheSampleMonthsLabelsExtractAsTheirWords) {
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "pdftotext (poppler-utils, which scripts/install-deps installs) is missing";
    }
    // The sample data get a data folder of their own, apart from the fixture's entry.
    environment["QUIB_DATA_DIR"] = (root / "sample").string();
    // What fontconfig holds for the whole process reads as leaked to a sanitized build's
    // checker, as in the tests' own programs.
    std::ofstream(root / "leaks.supp") << "leak:libfontconfig.so\n";
    environment["LSAN_OPTIONS"] = "suppressions=" + (root / "leaks.supp").string();
    const auto run = [&](const std::string& arguments) {
        return quib::testing::runTool(environment, arguments, root / "stderr");
    };
    ASSERT_EQ(run("seed-sample-data").status, 0);
    const auto pdf = root / "last-month.pdf";
    const auto exported = run("export last-month --format pdf -o '" + pdf.string() + "'");
    ASSERT_EQ(exported.status, 0) << exported.standardError;

    const std::string text = output("pdftotext -enc UTF-8 '" + pdf.string() + "' -");
    // With the line end included, a label counts only when it closes a line as whole words. Letter
    // spacing that is too wide can make an extractor see a gap and split a word, as in the form
    // ruled out below.
    for (const char* label : {"TRACKED", "BILLABLE", "BY COMPANY", "BY DAY", "TIME ENTRIES"}) {
        EXPECT_GE(count(text, std::string(label) + "\n"), 1u) << label << " in\n" << text;
    }
    EXPECT_EQ(text.find("BILL ABLE"), std::string::npos);
}

}  // namespace
}  // namespace quib::cli::testing
