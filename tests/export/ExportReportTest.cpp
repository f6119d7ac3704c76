/*
 * Checks how a source report becomes the document that is exported. ExportReport takes a report
 * and options, leaves out short entries, removes money, titles or names as the options ask, and
 * brings totals, questions and timeline into line with what is left. ExportScope puts the chosen
 * areas into words. ExportOptions::output() chooses between this document and the plain CSV path,
 * and throws ExportBlocked when there is nothing to export.
 */
#include <gtest/gtest.h>

#include "ExportFixture.hpp"
#include "export/ExportBlocked.hpp"
#include "export/ExportOutput.hpp"
#include "export/ExportReport.hpp"

namespace quib {
namespace {

using namespace exporttest;

// Idle has neither a project nor entries, so it stands for an area that can be chosen but has no
// time in the report.
struct ExportReportFixture {
    Company north = company("North");
    Company south = company("South");
    Company idle = company("Idle");
    Project site = project(north, "Site");
    Project app = project(south, "App");
};

TEST(ExportReport, ShortEntriesAreSkippedByTheirShownLength) {
    ExportReportFixture f;
    // The limit is compared without rounding: 59.9 seconds are skipped and exactly 60 are kept.
    ReportEntry shortOne = entry(f.north, f.site, at(2024, 5, 2, 9), 59.9, "a");
    ReportEntry minute = entry(f.north, f.site, at(2024, 5, 2, 10), 60, "b");
    ReportEntry billed = entry(f.north, f.site, at(2024, 5, 2, 11), 30, "c");
    // With money shown, this entry's length is its billed 900 seconds, so it stays although only
    // 30 were tracked.
    billed.billedSeconds = 900;
    const Report source = report({f.north}, {f.site}, {shortOne, minute, billed});

    ExportOptions withMoney(context({area(f.north)}), ExportFormat::pdf);
    withMoney.setMoney(true);
    const ExportReport shown(source, withMoney);
    EXPECT_EQ(shown.skippedCount, 1);
    EXPECT_EQ(shown.report.entries.size(), 2u);
    EXPECT_EQ(shown.skippedCaption(), "entries under a minute skipped (1)");

    // Without money the billed time is not shown, so the same entry counts as 30 seconds and is
    // skipped too. Only the full minute is left.
    ExportOptions noMoney(context({area(f.north)}, false), ExportFormat::pdf);
    const ExportReport hidden(source, noMoney);
    EXPECT_EQ(hidden.skippedCount, 2);
    ASSERT_EQ(hidden.report.entries.size(), 1u);
    EXPECT_EQ(hidden.report.entries[0].id, minute.id);

    noMoney.skipShortEntries = false;
    EXPECT_EQ(ExportReport(source, noMoney).skippedCount, 0);
}

TEST(ExportReport, MoneyOffZeroesEveryAmount) {
    ExportReportFixture f;
    Project prepaid = f.site;
    // The source is given every kind of money data: prepaid time, a rate, an amount, billed time,
    // a billing increment and progress. Each has to be gone from the document below.
    prepaid.prepaidSeconds = 3600;
    ReportEntry e = entry(f.north, prepaid, at(2024, 5, 2, 9), 3600);
    e.billedSeconds = 3600;
    e.amountMinor = 6000;
    Report source = report({f.north}, {prepaid}, {e});
    source.billingIncrementMinutes = 15;
    source.progress.push_back(ReportProgressItem{});
    source.progress.back().companyId = f.north.id;
    source.progress.back().projectId = prepaid.id;
    // Makes sure there are currency totals to remove; otherwise the check for empty currencies
    // would pass without proving anything.
    ASSERT_FALSE(source.currencies.empty());

    ExportOptions options(context({area(f.north)}, true), ExportFormat::html);
    options.setMoney(false);
    const ExportReport doc(source, options);
    EXPECT_FALSE(doc.showsMoney);
    EXPECT_EQ(doc.report.entries[0].amountMinor, 0);
    EXPECT_EQ(doc.report.entries[0].billedSeconds, std::nullopt);
    ASSERT_EQ(doc.report.companies.size(), 1u);
    EXPECT_EQ(doc.report.companies[0].amountMinor, 0);
    // The project inside the company totals is a copy of its own, so its rate and prepaid time
    // have to be cleared apart from the entries.
    EXPECT_EQ(doc.report.companies[0].projects[0].project.rateMinor, 0);
    EXPECT_EQ(doc.report.companies[0].projects[0].project.prepaidSeconds, 0);
    EXPECT_TRUE(doc.report.currencies.empty());
    EXPECT_TRUE(doc.report.progress.empty());
    EXPECT_EQ(doc.report.billingIncrementMinutes, 0);
    EXPECT_FALSE(doc.report.billingEnabled);

    // Building from the same source again shows that the first document left it unchanged.
    options.setMoney(true);
    const ExportReport priced(source, options);
    EXPECT_EQ(priced.report.progress.size(), 1u);
    EXPECT_EQ(priced.report.billingIncrementMinutes, 15);
}

TEST(ExportReport, HiddenTitlesAndReplacedNamesClearNotesAndToDos) {
    ExportReportFixture f;
    ReportEntry e = entry(f.north, f.site, at(2024, 5, 2, 9), 3600);
    e.planItemTitle = "Draft";
    e.planItemId = Uuid::random();
    e.note = "call";
    const Report source = report({f.north}, {f.site}, {e});

    ExportOptions hidden(context({area(f.north)}), ExportFormat::html);
    hidden.hideTodoTitles = true;
    const ExportReport noTitles(source, hidden);
    // Hiding titles clears the note and the to-do's id as well as its title, since a note can say
    // the same in free text.
    EXPECT_EQ(noTitles.report.entries[0].planItemTitle, std::nullopt);
    EXPECT_EQ(noTitles.report.entries[0].planItemId, std::nullopt);
    EXPECT_EQ(noTitles.report.entries[0].note, std::nullopt);
    EXPECT_FALSE(noTitles.showsTodos);
    EXPECT_FALSE(noTitles.showsTodoTitles());

    ExportOptions replaced(context({area(f.north)}), ExportFormat::html);
    // Replacing names treats the two texts differently: the to-do's title stays, while the note is
    // cleared.
    replaced.replaceNames = true;
    const ExportReport anonymous(source, replaced);
    EXPECT_EQ(anonymous.report.entries[0].planItemTitle, "Draft");
    EXPECT_EQ(anonymous.report.entries[0].note, std::nullopt);
    EXPECT_TRUE(anonymous.showsTodoTitles());

    ExportOptions pdf = replaced;
    pdf.format = ExportFormat::pdf;
    // In a PDF, titles need the time entries, so turning those off hides the titles although
    // to-dos are still on.
    pdf.setTimeEntries(false);
    EXPECT_FALSE(ExportReport(source, pdf).showsTodoTitles());
}

TEST(ExportReport, OneCompanyCarriesOnePlaceholderEverywhere) {
    ExportReportFixture f;
    // This is the earliest entry and belongs to North, but it is under a minute. It is skipped and
    // must not affect which company gets the first letter.
    const ReportEntry early = entry(f.north, f.site, at(2024, 5, 2, 9), 30, "skipped");
    const Report source = report({f.south, f.north}, {f.site, f.app},
                                 {entry(f.south, f.app, at(2024, 5, 3, 9), 3600),
                                  entry(f.north, f.site, at(2024, 5, 2, 10), 3600), early});
    ExportOptions options(context({area(f.north), area(f.south), area(f.idle)}), ExportFormat::pdf);
    options.replaceNames = true;
    // North is left out of the chosen areas but has time in the report, so it still uses up a
    // letter: South is A, North is B and Idle, without time, is C. The scope therefore reads A and
    // C, not A and B.
    options.setAreaIds(ExportOptions::AreaSet{f.south.id, f.idle.id});
    const ExportReport doc(source, options);
    ASSERT_EQ(doc.report.companies.size(), 2u);
    EXPECT_EQ(doc.report.companies[0].company.name, "Company A");
    EXPECT_EQ(doc.report.companies[1].company.name, "Company B");
    EXPECT_EQ(doc.report.companies[0].projects[0].project.name, "Project 1");
    // Project numbers run on across companies instead of starting again at 1 in each.
    EXPECT_EQ(doc.report.companies[1].projects[0].project.name, "Project 2");
    EXPECT_EQ(doc.report.entries[0].companyName, "Company A");
    EXPECT_EQ(doc.report.entries[0].projectName, "Project 1");
    EXPECT_EQ(doc.report.entries[1].companyName, "Company B");
    // The area without time takes a letter after every area with time.
    EXPECT_EQ(doc.scope, ExportScope::several({"Company A", "Company C"}));
    // A day's document lays out a timeline (a month's draws bars).
    Report day = source;
    day.range = InstantRange{at(2024, 5, 2), at(2024, 5, 3)};
    const ExportReport dayDoc(day, options);
    ASSERT_FALSE(dayDoc.report.timeline.lanes.empty());
    for (const TimelineLane& lane : dayDoc.report.timeline.lanes) {
        // Only names are replaced. The lanes keep the real company ids, which tie them to the rest
        // of the report.
        EXPECT_TRUE(lane.companyId == f.north.id || lane.companyId == f.south.id);
    }
}

TEST(ExportReport, AReportHandedOverMakesTheSameDocumentAsOneCopied) {
    ExportReportFixture f;
    // Short entries first, between and last, so the kept ones close up from every side; runs
    // of one company and project, then a company met again after another.
    std::vector<ReportEntry> entries = {
        entry(f.north, f.site, at(2024, 5, 9, 9), 20, "first"),
        entry(f.north, f.site, at(2024, 5, 8, 9), 3600, "a"),
        entry(f.north, f.site, at(2024, 5, 7, 9), 1800, "b"),
        entry(f.south, f.app, at(2024, 5, 6, 9), 10, "between"),
        entry(f.south, f.app, at(2024, 5, 5, 9), 7200, "c"),
        entry(f.north, f.site, at(2024, 5, 4, 9), 900, "d"),
        entry(f.north, f.site, at(2024, 5, 3, 9), 5, "last"),
    };
    entries[1].note = "call";
    entries[1].planItemTitle = "Draft";
    entries[1].planItemId = Uuid::random();
    // One entry carries billed time and an amount, so the comparison also covers money.
    entries[4].billedSeconds = 7200;
    entries[4].amountMinor = 12000;
    const Report source = report({f.north, f.south}, {f.site, f.app}, entries);

    struct Case {
        const char* name;
        ExportFormat format;
        bool replaceNames;
        bool hideTodoTitles;
        bool skipShortEntries;
    };
    for (const Case& c : {Case{"as they are", ExportFormat::html, false, false, true},
                          Case{"names replaced", ExportFormat::pdf, true, false, true},
                          Case{"titles hidden", ExportFormat::html, false, true, true},
                          Case{"short ones kept", ExportFormat::html, false, false, false}}) {
        SCOPED_TRACE(c.name);
        ExportOptions options(context({area(f.north), area(f.south)}), c.format);
        options.setMoney(true);
        options.replaceNames = c.replaceNames;
        options.hideTodoTitles = c.hideTodoTitles;
        options.skipShortEntries = c.skipShortEntries;
        // Built from a const source, so the report is copied and can be used again in the next
        // round.
        const ExportReport copied(source, options);
        // The document takes over the report it is given, so each round needs a copy of its own to
        // hand over.
        Report given = source;
        const ExportReport handed(std::move(given), options);
        // Compares the whole documents, so any field that only one of the two paths handles shows
        // up here.
        EXPECT_EQ(handed, copied);
        EXPECT_EQ(handed.report.entries.size(), c.skipShortEntries ? 4u : 7u);
    }
    // The timeline of a day is laid out from the entries in the same order either way.
    Report day = source;
    // The range covers 8 May alone, where entry "a" lies, so there is a lane to compare.
    day.range = InstantRange{at(2024, 5, 8), at(2024, 5, 9)};
    ExportOptions options(context({area(f.north), area(f.south)}), ExportFormat::pdf);
    const ExportReport copiedDay(day, options);
    ASSERT_FALSE(copiedDay.report.timeline.lanes.empty());
    // The move has to come last: copiedDay reads the same report, and day is not to be used
    // afterwards.
    EXPECT_EQ(ExportReport(std::move(day), options), copiedDay);
}

TEST(ExportReport, AQuestionWhoseEntriesWereAllSkippedIsDropped) {
    ExportReportFixture f;
    const ReportEntry brief = entry(f.north, f.site, at(2024, 5, 2, 9), 20, "brief");
    const ReportEntry full = entry(f.north, f.site, at(2024, 5, 2, 10), 3600, "full");
    Report source = report({f.north}, {f.site}, {brief, full});
    // The first question refers only to the skipped entry and goes. The second still has the full
    // entry, and the third never named any, so both stay and the count is 2.
    source.openQuestions = {
        ReportQuestion{Uuid::random(), "gap", "time_entry", brief.id, {brief.id}, {}},
        ReportQuestion{Uuid::random(), "gap", "time_entry", full.id, {brief.id, full.id}, {}},
        ReportQuestion{Uuid::random(), "gap", "company", f.north.id, {}, {}}};
    ExportOptions options(context({area(f.north)}), ExportFormat::pdf);
    const ExportReport doc(source, options);
    EXPECT_EQ(doc.report.openQuestions.size(), 2u);
    EXPECT_EQ(doc.provisionalNote(), "Some figures are provisional and may still change.");
}

TEST(ExportScope, LongListsBecomeACountInGraphemes) {
    const LevelNames words = LevelNames::freelancer();
    // 17 + 2 + 17 = 36 characters, the last of each name a letter with a combining accent.
    const std::string e = "e\u0301";
    // The combining accent adds bytes but no character: each name is 17 characters in 19 bytes.
    // Counted in bytes, the text would be 40 long and not 36.
    EXPECT_EQ(ExportScope::several({"Abcdefghijklmnop" + e, "Abcdefghijklmnop" + e}).text(words),
              "Abcdefghijklmnop" + e + ", Abcdefghijklmnop" + e);
    // Here the count is 18 + 2 + 17 = 37 characters, one more than above, and the names give way
    // to a number.
    EXPECT_EQ(ExportScope::several({"Abcdefghijklmnopq" + e, "Abcdefghijklmnopq"}).text(words),
              "2 Companies");
    EXPECT_EQ(ExportScope::several({}).text(wordsOf(LevelNames::Preset::personal)), "No Areas");
    // Agents are named after a plus sign, because "All Companies" does not take them in.
    EXPECT_EQ(ExportScope::allAnd({"Claude"}).text(words), "All Companies + Claude");
}

TEST(ExportOutput, CSVIsWrittenFromTheReportAsGiven) {
    ExportReportFixture f;
    const ReportEntry brief = entry(f.north, f.site, at(2024, 5, 2, 9), 20, "brief");
    const Report source = report({f.north}, {f.site}, {brief});
    ExportOptions options(context({area(f.north)}), ExportFormat::csv);
    // Both this switch and the 20 second entry would change a PDF or HTML document. The CSV still
    // has North's real name and skips nothing, since it is written from the source report.
    options.replaceNames = true;
    const ExportOutput out =
        options.output(source, ExportBranding::quibDefault(), at(2024, 6, 10), "en_GB");
    const auto* csv = std::get_if<ExportOutput::CSV>(&out.content);
    ASSERT_NE(csv, nullptr);
    EXPECT_EQ(csv->text, options.csvText(source));
    EXPECT_NE(csv->text.find("North"), std::string::npos);
    EXPECT_EQ(out.skippedCount, 0);
    EXPECT_FALSE(out.showsTodoTitles);
}

TEST(ExportOutput, ABlockedExportCarriesItsSkippedCountAndLeavesTheOptions) {
    ExportReportFixture f;
    const Report source = report({f.north}, {f.site},
                                 {entry(f.north, f.site, at(2024, 5, 2, 9), 20, "a"),
                                  entry(f.north, f.site, at(2024, 5, 2, 10), 30, "b")});
    ExportOptions options(context({area(f.north)}), ExportFormat::html);
    const ExportOptions before = options;
    try {
        options.output(source, ExportBranding::quibDefault(), at(2024, 6, 10), "en_GB");
        // Reached only if output() returns. Without it, the test would pass when nothing is
        // thrown.
        FAIL() << "expected ExportBlocked";
    } catch (const ExportBlocked& blocked) {
        EXPECT_EQ(blocked.skippedCount(), 2);
        // Only the end of the sentence is compared, so the test does not depend on how the period
        // is worded.
        EXPECT_NE(blocked.reason().find(": all 2 entries are under a minute"), std::string::npos);
    }
    // A refused export must not store its findings in the options; a caller who wants them kept
    // has the exception's skipped count.
    EXPECT_EQ(options, before);

    // The same two entries are now kept, so the export goes through. For a PDF the output holds
    // the document itself as an ExportReport.
    options.skipShortEntries = false;
    options.format = ExportFormat::pdf;
    options.setTimeEntries(false);
    const ExportOutput out =
        options.output(source, ExportBranding::quibDefault(), at(2024, 6, 10), "en_GB");
    EXPECT_TRUE(std::holds_alternative<ExportReport>(out.content));
    EXPECT_FALSE(out.showsTodoTitles);

    // An empty set of areas blocks a CSV too, although its short entries would have counted as
    // rows.
    options.setAreaIds(ExportOptions::AreaSet{});
    options.format = ExportFormat::csv;
    EXPECT_THROW(options.output(source, ExportBranding::quibDefault(), at(2024, 6, 10), "en_GB"),
                 ExportBlocked);
}

}  // namespace
}  // namespace quib
