// `export` through `run`: the refusals in their order, the files it writes and where, the
// default names, what goes to stdout and stderr, and the JSON results.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

#include "cli/commands/entry/EntryCommandsFixture.hpp"
#include "settings/LevelNames.hpp"
#include "support/Files.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

// Each test calls QuibCLI::run in-process with a folder of its own as the current directory, then
// checks the exit code, both output streams and the files left behind. The companies, projects and
// entries come from the base fixture. An export reads data and changes none, so the tests also
// count announced changes and expect none from it.
class ExportCommandTest : public EntryCommandTest {
protected:
    // The base SetUp has to run first, because root is used right after it. Both folders are made
    // here because export creates none itself: work holds relative outputs, and home is where a
    // path such as ~/r.html lands.
    void SetUp() override {
        EntryCommandTest::SetUp();
        work = root / "work";
        fs::create_directories(work);
        fs::create_directories(root / "home");
    }

    // A run in the work folder, telling how often it announced a change.
    CLIResult exec(std::vector<std::string> arguments) {
        RunInputs made = inputs(std::move(arguments));
        made.agentRuntime.currentDirectory = work.string();
        // Both notifiers raise the same counter, so a test sees that something was announced but
        // not whether it was data or a setting.
        made.notifier = [this] { ++notices; };
        made.settingsNotifier = [this] { ++notices; };
        return QuibCLI::run(made);
    }
    // The exit code is checked with EXPECT, so a failed run is reported and its output is still
    // returned; a caller that parses that output may then fail a second time.
    std::string okExec(std::vector<std::string> arguments) {
        const CLIResult result = exec(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return result.standardOutput;
    }
    // Refused with the sentence, nothing on stdout and nothing written in the work folder.
    void expectRefused(const std::vector<std::string>& arguments, const std::string& message,
                       int code = 1) {
        // The work folder must be empty before the call, since the last check cannot tell an old
        // file from one this run wrote. A test that has already exported to a file there has to
        // compare the result by hand instead.
        const CLIResult result = exec(arguments);
        std::string typed;
        // The cases run in loops, so the joined arguments are what tells a reader which case
        // failed.
        for (const auto& a : arguments) typed += a + " ";
        EXPECT_EQ(result.exitCode, code) << typed;
        EXPECT_EQ(result.standardOutput, "") << typed;
        EXPECT_EQ(result.standardError, failure(message)) << typed;
        EXPECT_TRUE(fs::is_empty(work)) << typed;
    }
    static std::string contents(const fs::path& file) { return readFile(file); }
    void trackWeek() {
        // One hour on general and 45 minutes on the login to-do, both on Monday 4 March 2024. The
        // period "week" in these tests runs from that day to 10 March, as the default file names
        // show.
        entryOn(general, utc("2024-03-04", "08:00"), utc("2024-03-04", "09:00"));
        entry(login, utc("2024-03-04", "09:30"), utc("2024-03-04", "10:15"));
    }
    Company company(const std::string& name) const {
        // Copying acme keeps its other fields filled in, while the fresh id lets the copy be
        // stored beside it. Nothing is saved here: the caller has to seed the result.
        Company made = acme;
        made.id = Uuid::random();
        made.name = name;
        made.sortOrder = 5;
        return made;
    }

    // The current directory of each run made through exec, and the place where default names and
    // relative outputs go.
    fs::path work;
    // Counted over the whole test, not for each run.
    int notices = 0;
};

TEST_F(ExportCommandTest, RefusesOptionsTheFormatCannotCarryBeforeAnythingElse) {
    // With entries in the period there is something to export, so a refusal here comes from the
    // options and not from an empty week.
    trackWeek();
    // Each row pairs the options with the whole sentence expected. Without --format or --csv the
    // export is a PDF, which is why --bom alone is refused. Values match in any case and are
    // echoed in lower case, and --color-by is reported as --colour-by. Presentation options are
    // listed as typed, but --bom comes before --level-headers even when typed after it. The bare
    // name .pdf counts as a PDF ending, although std::filesystem would report no extension for it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--csv", "entries", "--format", "pdf"}, "--csv entries writes a CSV; drop --format pdf."},
        {{"--csv", "Summary", "--format", "HTML"}, "--csv summary writes a CSV; drop --format html."},
        {{"--csv", "entries", "--color-by", "project", "--no-money"},
         "CSV is plain data with no presets, colours or branding; --colour-by, --no-money apply "
         "to PDF and HTML only."},
        {{"--format", "csv", "--preset", "Client-Report", "--money", "--entries", "--todos",
          "--include-short-entries", "--replace-names", "--hide-todo-titles"},
         "CSV is plain data with no presets, colours or branding; --preset, --money, --entries, "
         "--todos, --include-short-entries, --replace-names, --hide-todo-titles apply to PDF and "
         "HTML only."},
        {{"--csv", "entries", "--no-todos"},
         "CSV is plain data with no presets, colours or branding; --no-todos applies to PDF and "
         "HTML only."},
        {{"--bom"}, "--bom applies to CSV only."},
        {{"--format", "html", "--level-headers", "--bom"},
         "--bom and --level-headers apply to CSV only."},
        {{"-o", "-"}, "A PDF is binary; give --output a file, or --format html or csv for stdout."},
        {{"--format", "csv", "-o", "  "}, "--output needs a path: a file, a folder, or - for stdout."},
        {{"--csv", "summary", "-o", "report.PDF"},
         "report.PDF ends in .PDF, a PDF file's name, but this export is a CSV; give --output a "
         ".csv name, or --format pdf."},
        {{"-o", "page.htm"},
         "page.htm ends in .htm, an HTML file's name, but this export is a PDF; give --output a "
         ".pdf name, or --format html."},
        {{"--format", "html", "-o", ".pdf"},
         ".pdf ends in .pdf, a PDF file's name, but this export is an HTML; give --output a .html "
         "name, or --format pdf."},
    };
    for (const auto& [options, message] : cases) {
        // The period is valid in each row, so the appended options are the sole reason for the
        // refusal.
        std::vector<std::string> arguments = {"export", "week"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        expectRefused(arguments, message);
    }
    // The format's checks come before the period's, and --output's too.
    expectRefused({"export", "--bom", "--to", "2024-03-01"}, "--bom applies to CSV only.");
    // A blank --output is refused here even though the period options are odd as well, which fixes
    // the order of the two checks.
    expectRefused({"export", "--to", "2024-03-01", "-o", " "},
                  "--output needs a path: a file, a folder, or - for stdout.");
    EXPECT_EQ(notices, 0);
}

TEST_F(ExportCommandTest, OptionsTheFormatTakesPass) {
    trackWeek();
    // These are the accepted neighbours of the refused rows: naming CSV twice is fine when the two
    // agree, and notes.txt passes because .txt belongs to none of the export formats. The failure
    // message reads options[1], so a row needs at least two words.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--csv", "summary", "--format", "csv", "-o", "-"},
          {"--format", "csv", "--mark-copies", "-o", "-"},
          {"--csv", "entries", "-o", "-", "-c", "Acme", "--no-agent-time"},
          {"--format", "html", "-o", "-"},
          {"--format", "html", "-o", "notes.txt"}}) {
        std::vector<std::string> arguments = {"export", "week"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const CLIResult result = exec(arguments);
        EXPECT_EQ(result.exitCode, 0) << options[1] << ": " << result.standardError;
    }
    // The other rows print to stdout, so this is the one file the loop leaves.
    EXPECT_TRUE(fs::is_regular_file(work / "notes.txt"));
}

TEST_F(ExportCommandTest, APDFIsDrawnAndWrittenWhole) {
    trackWeek();
    const std::string said = okExec({"export", "week", "-o", "week.pdf"});
    EXPECT_NE(said.find("week.pdf"), std::string::npos) << said;
    const std::string bytes = contents(work / "week.pdf");
    // A PDF opens with %PDF- and closes with an %%EOF marker, so finding both shows that the file
    // has its start and its end.
    EXPECT_TRUE(bytes.starts_with("%PDF-")) << bytes.substr(0, 16);
    EXPECT_NE(bytes.find("%%EOF"), std::string::npos);
}

TEST_F(ExportCommandTest, APDFThatCannotBeDrawnLeavesTheOldFileWhole) {
    trackWeek();
    {
        // The inner block closes the stream, so the old text is on disk before the export runs.
        std::ofstream old(work / "week.pdf");
        old << "old";
    }
    // The inputs are built by hand instead of through exec because the drawing function has to be
    // replaced. With --overwrite given, the existing file is no reason to refuse, and the run gets
    // as far as drawing.
    RunInputs made = inputs({"export", "week", "-o", "week.pdf", "--overwrite"});
    made.agentRuntime.currentDirectory = work.string();
    // An empty optional is how the drawing function reports that it produced nothing.
    made.drawPDF = [](const ReportPDF&) { return std::optional<std::string>(); };
    const CLIResult result = QuibCLI::run(made);
    // A failure while doing the work exits with 3, unlike refused arguments, which exit with 1,
    // and an unknown company, which exits with 2.
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, failure("The PDF could not be drawn."));
    // The old text survives because drawing fails before the file is replaced.
    EXPECT_EQ(contents(work / "week.pdf"), "old");
    // Exactly one entry means that no half-written or temporary file stays beside the old one.
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
}

TEST_F(ExportCommandTest, RefusesWhatTheDataCannotGive) {
    // A second company starting with Acme makes the part "Acm" match two names; with the fixture's
    // own Acme alone it would match one.
    seed(company("Acme Labs"));
    // An unknown company is not found; a part two names share is ambiguous.
    const CLIResult unknown = exec({"export", "week", "--format", "html", "-c", "Nobody"});
    // Not found has an exit code of its own, so a script can tell it from the ambiguous name
    // below, which exits with 1.
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.standardOutput, "");
    EXPECT_EQ(exec({"export", "week", "--format", "html", "-c", "Acm"}).exitCode, 1);

    // Nothing in the period, and only short entries.
    const CLIResult empty = exec({"export", "week", "--format", "html", "-o", "-"});
    // This run must come before the first entry is stored, since the message for an empty period
    // differs from the one for a period with short entries.
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.standardOutput, "");
    EXPECT_TRUE(empty.standardError.starts_with("error: Nothing tracked for ")) << empty.standardError;
    // The hint would be no help here: there are no short entries for the option to keep.
    EXPECT_EQ(empty.standardError.find("--include-short-entries"), std::string::npos);

    // Thirty seconds is below the one-minute limit, so the period now has an entry but still
    // nothing to report.
    entryOn(general, utc("2024-03-04", "08:00"), utc("2024-03-04", "08:00:30"));
    const CLIResult one = exec({"export", "week", "--format", "html", "-o", "-"});
    EXPECT_TRUE(one.standardError.starts_with("error: Nothing over a minute tracked for "))
        << one.standardError;
    // With a single short entry the sentence is in the singular; the second entry below switches
    // it to "all 2 entries" and "keeps them".
    EXPECT_TRUE(one.standardError.ends_with(
        ": the one entry is under a minute; --include-short-entries keeps it.\n"))
        << one.standardError;
    entryOn(general, utc("2024-03-05", "08:00"), utc("2024-03-05", "08:00:10"));
    EXPECT_TRUE(exec({"export", "week", "--format", "html", "-o", "-"})
                    .standardError.ends_with(": all 2 entries are under a minute; "
                                             "--include-short-entries keeps them.\n"));
    // The same two entries are enough once the option keeps them, so the limit alone caused the
    // refusals above.
    EXPECT_EQ(exec({"export", "week", "--format", "html", "-o", "-", "--include-short-entries"})
                  .exitCode,
              0);

    // The core's refusal of a choice, in the user's words.
    okExec({"config", "set", "billing.enabled", "off"});
    // expectRefused can be used this late because the runs so far were refused or printed to
    // stdout, which leaves the work folder empty.
    expectRefused({"export", "week", "--format", "html", "--money"},
                  "Money needs the Billing switch on (quib-cli config set billing.enabled on).");
    EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(ExportCommandTest, WritesUnderItsOwnNameInTheCurrentFolderAndKeepsWhatIsThere) {
    trackWeek();
    const std::vector<std::string> arguments = {"export", "--from", "2024-03-04", "--to",
                                                "2024-03-10", "-c", "Acme", "--format", "html"};
    // The default name is the title, the scope and both days of the period, joined with hyphens:
    // time-report, acme, 2024-03-04-to-2024-03-10.
    const fs::path file = work / "time-report-acme-2024-03-04-to-2024-03-10.html";
    const std::string wrote = okExec(arguments);
    ASSERT_TRUE(fs::is_regular_file(file)) << wrote;
    const std::string first = contents(file);
    // The size may be any whole number of KB, so small changes to the page do not break the test,
    // but a page under 1024 bytes would be reported in bytes and fail the match.
    EXPECT_TRUE(std::regex_match(wrote, std::regex("Wrote " + file.string() + " \\(\\d+ KB\\)\n")))
        << wrote;

    // The unnamed stream closes at the end of the statement, so "mine" is on disk before the next
    // run looks at the file.
    std::ofstream(file, std::ios::trunc) << "mine";
    std::vector<std::string> again = arguments;
    // The same command a second time finds the name taken and stops with exit code 1 instead of
    // picking another name.
    const CLIResult kept = exec(again);
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(kept.standardError, failure(file.string() + " exists; add --overwrite to replace it."));
    EXPECT_EQ(contents(file), "mine");

    again.push_back("--overwrite");
    okExec(again);
    // The second export has to equal the first byte for byte, so the page may hold nothing that
    // differs between two runs over the same data.
    EXPECT_EQ(contents(file), first);
    EXPECT_EQ(notices, 0);
    // Nothing else was left in the folder: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
}

TEST_F(ExportCommandTest, OutputNamesAFileOrAFolderButNeverMakesOne) {
    trackWeek();
    // With no -c option the scope part reads all-companies.
    const std::string name = "time-report-all-companies-2024-03-04-to-2024-03-10.html";
    const auto wrote = [&](const std::string& output) {
        return exec({"export", "week", "--format", "html", "-o", output});
    };
    // The trailing slash marks a folder, so the default name is added first and the message shows
    // the full path that would have been written.
    const CLIResult missing = wrote("missing/");
    EXPECT_EQ(missing.standardError,
              failure("Could not write " + (work / "missing" / name).string() + ": no folder at " +
                      (work / "missing").string() + "; quib-cli export does not create folders."));
    // The refused run must not have made the folder on its way to the error.
    EXPECT_FALSE(fs::exists(work / "missing"));

    std::ofstream(work / "a.pdf") << "x";
    // The slash decides here: taken as a file name, a.pdf would be refused for its ending, since
    // this export is HTML. The message instead says that the path is a file and not a folder.
    EXPECT_EQ(wrote("a.pdf/").standardError,
              failure("Could not write " + (work / "a.pdf" / name).string() + ": " +
                      (work / "a.pdf").string() + " is a file, not a folder."));
    // An explicit file name does not get a missing folder created either.
    EXPECT_EQ(wrote("missing/r.html").exitCode, 1);

    // A folder that exists takes the default name, with or without the slash; "~" is the
    // run's home; a relative file starts in the current folder.
    fs::create_directories(work / "out");
    EXPECT_EQ(wrote("out").exitCode, 0);
    EXPECT_TRUE(fs::is_regular_file(work / "out" / name));
    EXPECT_EQ(wrote("~/r.html").exitCode, 0);
    EXPECT_TRUE(fs::is_regular_file(root / "home" / "r.html"));
    // Folded as text this path would be r.html in the work folder and would succeed. It has to run
    // before the next line creates r.html, or the existing file would be a second reason for exit
    // code 1.
    EXPECT_EQ(wrote("sub/../r.html").exitCode, 1);  // no folder sub
    EXPECT_EQ(wrote("r.html").exitCode, 0);
    EXPECT_TRUE(fs::is_regular_file(work / "r.html"));
}

TEST_F(ExportCommandTest, OverwriteReplacesOnlyAFileAndLeavesAnythingElseAsItStands) {
    trackWeek();
    const std::string name = "time-report-all-companies-2024-03-04-to-2024-03-10.html";
    // The text is a marker: if an export followed the link below, it would be gone.
    std::ofstream(work / "target.html") << "theirs";
    fs::create_symlink(work / "target.html", work / "link.html");
    // Opening a FIFO for writing normally waits until something reads it, so an export that opened
    // this one could hang instead of failing.
    ASSERT_EQ(::mkfifo((work / "pipe.html").c_str(), 0644), 0);
    fs::create_directories(work / "out" / name);  // a folder where the default name goes
    // The option as typed, the path the message must name, and the words it uses for what stands
    // there. For out/ the first two differ, because the default name is added to the folder.
    struct Case {
        std::string output;
        fs::path target;
        std::string what;
    };
    std::vector<Case> cases = {
        {"link.html", work / "link.html", "a symbolic link"},
        {"pipe.html", work / "pipe.html", "a FIFO"},
        {"out/", work / "out" / name, "a folder"},
    };
    // A device node of this test's own, never one of the system's: code that wrongly wrote
    // over it would otherwise take the machine's device away.
    if (::mknod((work / "null.html").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0) {
        // Making a device node usually takes extra privileges. Where mknod fails, the case is left
        // out and the other three still run.
        cases.push_back({"null.html", work / "null.html", "a device"});
    }
    for (const Case& c : cases) {
        // symlink_status looks at the link itself; status would follow it and report the regular
        // file behind it.
        const fs::file_type before = fs::symlink_status(c.target).type();
        // Both runs must give the same sentence. Without the flag the usual advice to add
        // --overwrite would mislead, since the flag does not help here.
        for (const bool overwrite : {true, false}) {
            std::vector<std::string> arguments = {"export", "week", "--format", "html", "-o",
                                                  c.output};
            if (overwrite) arguments.push_back("--overwrite");
            const CLIResult result = exec(arguments);
            EXPECT_EQ(result.exitCode, 1) << c.output;
            EXPECT_EQ(result.standardOutput, "");
            EXPECT_EQ(result.standardError,
                      failure("Could not write " + c.target.string() + ": it is " + c.what +
                              ", not a file, and only a file is ever replaced."));
            // Checked after each run, so a target that was replaced shows up at once and by name.
            EXPECT_EQ(fs::symlink_status(c.target).type(), before) << c.output;
        }
    }
    // The link was neither replaced nor written through.
    EXPECT_EQ(contents(work / "target.html"), "theirs");
    EXPECT_TRUE(fs::is_empty(work / "out" / name));

    // A file is still replaced, and stdout is still written to.
    okExec({"export", "week", "--format", "html", "-o", "target.html", "--overwrite"});
    // The same file that stayed untouched behind the link is replaced when it is named directly.
    EXPECT_TRUE(contents(work / "target.html").starts_with("<!DOCTYPE html>"));
    EXPECT_TRUE(okExec({"export", "week", "--format", "html", "-o", "-"})
                    .starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(notices, 0);
}

TEST_F(ExportCommandTest, AnOutputTheSystemRefusesIsRefusedWithTheSystemsReason) {
    trackWeek();
    // The name is 300 letters plus .csv, 304 bytes in all, which is over the 255 bytes that Linux
    // file systems commonly allow for one name.
    const std::string tooLong = std::string(300, 'n') + ".csv";
    // The options that name the output, and the part of the message that follows "Could not write
    // ".
    struct Case {
        std::vector<std::string> output;
        std::string message;
    };
    // /proc holds only the system's own names, so the temporary file beside the one named
    // cannot be made there.
    const std::string procRefuses =
        ": no new file can be made in /proc (No such file or directory)";
    // The long name fails the same way with and without --overwrite. /proc/version already exists,
    // so it needs the flag to get past the check for an existing file; the other /proc name does
    // not exist and needs none. The reasons are the system's own English error texts.
    const std::vector<Case> cases = {
        {{"-o", tooLong}, (work / tooLong).string() + ": File name too long"},
        {{"-o", tooLong, "--overwrite"}, (work / tooLong).string() + ": File name too long"},
        {{"-o", "/proc/version", "--overwrite"}, "/proc/version" + procRefuses},
        {{"-o", "/proc/quib-export.csv"}, "/proc/quib-export.csv" + procRefuses},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"export", "week", "--csv", "entries"};
        arguments.insert(arguments.end(), c.output.begin(), c.output.end());
        expectRefused(arguments, "Could not write " + c.message);
    }
}

TEST_F(ExportCommandTest, OverwriteWithStdoutIsRefusedForDoingNothing) {
    trackWeek();
    // CSV may go to stdout and the period has entries, so the clash between the two options is the
    // one thing wrong with this command.
    expectRefused({"export", "week", "--csv", "entries", "-o", "-", "--overwrite"},
                  "--overwrite replaces a file, and --output - prints to stdout; drop one of the "
                  "two.");
}

TEST_F(ExportCommandTest, DefaultNamesFollowTitleScopeAndDays) {
    // The names are chosen to collide. Acme and Labs together read like Acme Labs, All Companies
    // reads like an export without -c, and &&& leaves no letters for a name at all.
    const Company labs = company("Labs");
    const Company acmeLabs = company("Acme Labs");
    const Company all = company("All Companies");
    const Company symbols = company("&&&");
    seed(labs, acmeLabs, all, symbols);
    for (const Company& c : {labs, acmeLabs, all, symbols}) {
        // Each company gets a project with one hour in the week, because an export of a company
        // with no entries would be refused before it had a name.
        Project p = project("Work");
        p.companyId = c.id;
        seed(p);
        entryOn(p, utc("2024-03-04", "08:00"), utc("2024-03-04", "09:00"));
    }
    trackWeek();
    // Reads the name from the path in the JSON result instead of searching the folder, where the
    // files of earlier calls pile up. --overwrite keeps a repeated name from being refused.
    const auto nameOf = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = {"export", "week", "--overwrite", "--json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const CLIResult result = exec(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return fs::path(parseJson(result.standardOutput)["path"].get<std::string>())
            .filename()
            .string();
    };
    const std::string days = "2024-03-04-to-2024-03-10";
    // The first eight characters of the company's id in lower case, as the file name has them. The
    // cast matters because std::tolower is undefined for negative char values.
    const auto lowerStart = [](const Company& c) {
        std::string text = c.id.text().substr(0, 8);
        for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    };
    // A plain acme-labs could mean the company Acme Labs, so a hash of the chosen set follows. The
    // ids are random, so the test checks its shape, eight hex digits, and not its value.
    EXPECT_TRUE(std::regex_match(nameOf({"--format", "html", "-c", "Acme", "-c", "Labs"}),
                                 std::regex("time-report-acme-labs-[0-9a-f]{8}-" + days + "\\.html")));
    // The id start keeps this name apart from the one for an export of every company, such as the
    // CSV name below.
    EXPECT_EQ(nameOf({"--format", "html", "-c", "All Companies"}),
              "time-report-all-companies-" + lowerStart(all) + "-" + days + ".html");
    // Nothing of the name survives, so the id start stands alone as the scope.
    EXPECT_EQ(nameOf({"--format", "html", "-c", symbols.id.text()}),
              "time-report-" + lowerStart(symbols) + "-" + days + ".html");
    EXPECT_EQ(nameOf({"--csv", "entries"}), "time-entries-all-companies-" + days + ".csv");
    EXPECT_EQ(nameOf({"--csv", "summary", "-c", "Labs"}), "summary-labs-" + days + ".csv");
    // The file takes its first part from the report's title, which says "went" where the preset's
    // name says "goes".
    EXPECT_EQ(nameOf({"--format", "html", "--preset", "where-my-time-goes"}),
              "where-my-time-went-all-companies-" + days + ".html");
    // With names replaced the file does not name the company either.
    EXPECT_EQ(nameOf({"--format", "html", "-c", "Labs", "--replace-names"}).find("labs"),
              std::string::npos);
}

TEST_F(ExportCommandTest, SaysWhatItWroteAndWhatItLeftOut) {
    trackWeek();
    for (const char* start : {"11:00:00", "11:10:00", "11:20:00"}) {
        // Three entries of 20 seconds each, ten minutes apart, on the day after the two long ones.
        entryOn(general, utc("2024-03-05", start), utc("2024-03-05", start) + std::chrono::seconds(20));
    }
    const CLIResult file = exec({"export", "week", "--format", "html", "-o", "r.html"});
    EXPECT_EQ(file.exitCode, 0) << file.standardError;
    // The leading bracket closes the size on the "Wrote" line, so the skipped line must follow it
    // directly and end the output.
    EXPECT_TRUE(file.standardOutput.ends_with(")\nSkipped 3 entries under a minute.\n"))
        << file.standardOutput;
    EXPECT_EQ(file.standardError, "");

    const CLIResult json =
        exec({"export", "week", "--format", "html", "-o", "r.html", "--overwrite", "--json"});
    const Json record = parseJson(json.standardOutput);
    EXPECT_EQ(record["path"], (work / "r.html").string());
    EXPECT_EQ(record["format"], "html");
    EXPECT_EQ(record["skippedEntries"], 3);
    // The size reported must match the file on disk after this second write.
    EXPECT_EQ(record["bytes"], static_cast<std::int64_t>(fs::file_size(work / "r.html")));
    EXPECT_EQ(record["timeZone"], "Europe/London");
    // With nothing to warn about the key is left out; it is not an empty list.
    EXPECT_FALSE(record.contains("warnings"));
    EXPECT_EQ(json.standardError, "");

    // Printed, the text is the output and the skipped line goes to stderr after the warnings.
    const CLIResult printed = exec({"export", "week", "--format", "html", "-o", "-",
                                    "--replace-names"});
    EXPECT_TRUE(printed.standardOutput.starts_with("<!DOCTYPE html>"))
        << printed.standardOutput.substr(0, 40);
    EXPECT_EQ(printed.standardError,
              "warning: --replace-names keeps the to-do titles, which name the work; add "
              "--hide-todo-titles to leave them out.\nSkipped 3 entries under a minute.\n");
    // Hiding the to-do titles as well removes the cause of the warning, and in JSON the skipped
    // count is a field, so nothing is left for stderr.
    const CLIResult hidden = exec({"export", "week", "--format", "html", "-o", "-",
                                   "--replace-names", "--hide-todo-titles", "--json"});
    const Json page = parseJson(hidden.standardOutput);
    EXPECT_EQ(hidden.standardError, "");
    EXPECT_EQ(page["format"], "html");
    EXPECT_TRUE(page.contains("html"));
    EXPECT_FALSE(page.contains("csv") || page.contains("kind") || page.contains("warnings"));
    EXPECT_EQ(page["skippedEntries"], 3);

    const Json warned = parseJson(
        okExec({"export", "week", "--format", "html", "-o", "-", "--replace-names", "--json"}));
    // In JSON the sentence loses its "warning: " prefix and moves from stderr into the list.
    EXPECT_EQ(warned["warnings"],
              Json::array({"--replace-names keeps the to-do titles, which name the work; add "
                           "--hide-todo-titles to leave them out."}));
}

TEST_F(ExportCommandTest, CSVToStdoutWithMarkHeadersAndKind) {
    trackWeek();
    okExec({"config", "set", "names.preset", "personal"});
    // The expected word is looked up from the same preset the setting names, so the test follows
    // the preset when its wording changes.
    LevelNames personal;
    personal.preset = LevelNames::Preset::personal;
    const std::string own = personal.singular(LevelNames::Level::company);
    // If the preset's word were also "Company", the header check for --level-headers would pass
    // without proving anything, so the test stops here.
    ASSERT_NE(own, "Company");

    const std::string plain = okExec({"export", "week", "--csv", "entries", "-o", "-"});
    const std::string header = plain.substr(0, plain.find('\n'));
    // The preset is already switched on at this point, so this shows that the columns keep their
    // fixed names unless --level-headers asks for the user's own.
    for (const char* column : {"Company", "Project", "To-do"}) {
        EXPECT_NE(header.find(column), std::string::npos) << header;
    }
    const std::string own_ = okExec({"export", "week", "--csv", "entries", "-o", "-",
                                     "--level-headers"});
    EXPECT_NE(own_.substr(0, own_.find('\n')).find(own), std::string::npos) << own_;

    const std::string marked = okExec({"export", "week", "--csv", "entries", "--bom", "-o", "-"});
    // These three bytes are the UTF-8 byte order mark, which must come before the header.
    EXPECT_TRUE(marked.starts_with("\xEF\xBB\xBF")) << marked.substr(0, 10);
    // Past the three bytes the text is the same as without --bom.
    EXPECT_EQ(marked.substr(3), plain);

    const Json record =
        parseJson(okExec({"export", "week", "--csv", "ENTRIES", "--bom", "-o", "-", "--json"}));
    EXPECT_EQ(record["format"], "csv");
    EXPECT_EQ(record["kind"], "entries");
    EXPECT_EQ(record["csv"], marked);
    // The count includes the mark: a plain text of 100 bytes is reported as 103.
    EXPECT_EQ(record["bytes"], static_cast<std::int64_t>(plain.size() + 3));
    EXPECT_EQ(record["skippedEntries"], 0);
    EXPECT_FALSE(record.contains("html") || record.contains("warnings"));
    EXPECT_EQ(parseJson(okExec({"export", "week", "--csv", "summary", "-o", "-", "--json"}))["kind"],
              "summary");
    EXPECT_EQ(notices, 1);  // the one setting changed above, none of the exports
}

}  // namespace
}  // namespace quib::cli::testing
