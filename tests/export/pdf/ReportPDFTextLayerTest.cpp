// What a reader copies, searches or extracts from an exported PDF: the text poppler reads back
// must be the text as typed, wherever the fonts draw a character in a contextual form, join
// characters into a ligature, set them right to left or have no glyph for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../ExportFixture.hpp"
#include "actionlog/AppDatabase.hpp"
#include "export/ExportContext.hpp"
#include "export/ExportOptions.hpp"
#include "export/ExportOutput.hpp"
#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/PdfTools.hpp"
#include "export/pdf/ReportPDFRenderer.hpp"
#include "services/DataServices.hpp"
#include "services/RecordQueries.hpp"
#include "services/SampleData.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

using namespace exporttest;

enum class Export { sampleMonth, report };

struct Typed {
    const char* what;
    Export in;
    std::string text;
};

// Every kind of text the layout sets, as typed, and the export that carries it.
const std::vector<Typed>& typedTexts() {
    static const std::vector<Typed> texts = {
        {"heading with an en dash", Export::sampleMonth,
         "December 2026 \u00B7 1 \u2013 31 Dec \u00B7 All Companies"},
        {"export time with a colon", Export::sampleMonth, "Exported 18 Dec 2026, 01:58"},
        {"entry times with colons", Export::sampleMonth, "11:00 \u2013 13:00"},
        {"sample client with an ampersand", Export::sampleMonth, "Owl & Anchor"},
        {"letter-spaced label", Export::sampleMonth, "TRACKED"},
        {"letter-spaced label with a kerning pair", Export::sampleMonth, "BILLABLE"},
        {"letter-spaced label of two words", Export::sampleMonth, "BY COMPANY"},
        {"heading with an en dash", Export::report, "1 \u2013 31 May"},
        {"export time with a colon", Export::report, "Exported 3 Jun 2024, 14:05"},
        {"column head with parentheses", Export::report, "Amount (USD)"},
        {"currency sign", Export::report, "US$150.00"},
        {"entry times with colons", Export::report, "09:00 \u2013 10:30"},
        {"right-to-left name", Export::report, "\u05D9\u05E2\u05DC \u05DB\u05D4\u05DF"},
        {"emoji note", Export::report, "Team coffee \u2615"},
        {"emoji that may have no font", Export::report, "Launch day \U0001F680"},
        {"fi ligature", Export::report, "Profile fields"},
        {"ffl ligature", Export::report, "Shuffle the waffles"},
    };
    return texts;
}

class ReportPDFTextLayerTest : public ::testing::Test {
protected:
    // pdftotext's reading of the file, laid out as on the page.
    static std::string layoutText(const std::filesystem::path& file) {
        const std::string text = testing::commandOutput("pdftotext -layout -enc UTF-8 " +
                                                        testing::quoted(file) + " - 2>/dev/null");
        EXPECT_FALSE(text.empty()) << "pdftotext (poppler-utils, which scripts/install-deps "
                                      "installs) read nothing from "
                                   << file;
        return text;
    }

    // The sample data's month, exported as the export command does with no choices given.
    std::filesystem::path sampleMonth() {
        const Calendar calendar = Calendar::utc();
        const Instant now = *calendar.instant(2026, 12, 18, 1, 58, 0);
        auto app = AppDatabase::inMemory(DataServices::groupEndSteps());
        EXPECT_TRUE(SampleData::seedIfEmpty(*app, now, calendar, std::string("UTC")));
        const ReportPeriod month = ReportPeriod::thisMonth();
        const Report report = app->read([&] {
            return Report::build(app->writer(), month.range(calendar, now), now, calendar,
                                 std::optional<std::set<Uuid>>(), 0, true, false);
        });
        std::vector<ExportArea> areas;
        for (const Company& c : RecordQueries::companies(*app, true)) {
            areas.push_back(ExportArea::of(c));
        }
        const ExportContext context =
            ExportContext::fromReport(report, month, std::nullopt, true, LevelNames::freelancer(),
                                      std::move(areas), calendar, now);
        const ExportOptions options(context, ExportFormat::pdf);
        const ExportOutput made =
            options.output(report, ExportBranding::quibDefault(), now, "en_GB");
        const auto file = folder / "sample-month.pdf";
        ReportPDFRenderer::write(std::get<ExportReport>(made.content),
                                 ExportBranding::quibDefault(), now, "en_GB", file);
        return file;
    }

    // One client's May in dollars whose projects and to-dos carry the report's typed texts.
    std::filesystem::path typedReport() {
        Company client = company("Client");
        client.currencyCode = "USD";
        const Project profile = project(client, text("fi ligature"));
        const Project waffles = project(client, text("ffl ligature"));
        const Project named = project(client, text("right-to-left name"));
        std::vector<ReportEntry> entries;
        const auto add = [&](const Project& p, int day, const std::string& todo) {
            ReportEntry e = entry(client, p, at(2024, 5, day, 9), 5400, todo);
            e.currency = Currency("USD");
            e.amountMinor = 15000;
            e.planItemId = DerivedID::make({"todo", todo});
            e.planItemTitle = todo;
            entries.push_back(e);
        };
        add(profile, 2, text("emoji note"));
        add(waffles, 3, text("emoji that may have no font"));
        add(named, 6, "Review the copy");
        const Report source = report({client}, {profile, waffles, named}, entries);
        ExportOptions options(context({area(client)}), ExportFormat::pdf);
        options.setMoney(true);
        const ExportReport exported(source, options);
        const auto file = folder / "typed.pdf";
        ReportPDFRenderer::write(exported, ExportBranding::quibDefault(), at(2024, 6, 3, 14, 5),
                                 "en_GB", file);
        return file;
    }

    // The canvas's document written to a file of the folder.
    std::filesystem::path finished(DrawingCanvas& canvas, const std::string& name) {
        const std::optional<std::string> bytes = canvas.finish();
        EXPECT_TRUE(bytes.has_value());
        const auto file = folder / name;
        testing::writeBytes(file, bytes.value_or(""));
        return file;
    }

    static const std::string& text(std::string_view what) {
        for (const Typed& typed : typedTexts()) {
            if (typed.what == what && typed.in == Export::report) return typed.text;
        }
        throw std::logic_error("no typed text " + std::string(what));
    }

    testing::TempFolder folder;
};

TEST_F(ReportPDFTextLayerTest, EveryTypedTextComesBackFromTheExports) {
    const std::map<Export, std::string> read = {{Export::sampleMonth, layoutText(sampleMonth())},
                                                {Export::report, layoutText(typedReport())}};
    for (const auto& [in, text] : read) {
        EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << text;
    }
    for (const Typed& typed : typedTexts()) {
        const std::string& text = read.at(typed.in);
        EXPECT_NE(text.find(typed.text), std::string::npos)
            << typed.what << ": \"" << typed.text << "\" is not in\n"
            << text;
    }
}

// The layout sets its figures in a monospaced font whose glyphs the PDF maps on their own:
// every typed text set in it, a page per weight the layout uses.
TEST_F(ReportPDFTextLayerTest, TheFiguresFontGivesBackEveryTypedText) {
    DrawingCanvas canvas(DrawingLibrary::require(), "Figures", std::nullopt);
    ASSERT_TRUE(canvas.ok());
    using FontWeight = ReportPDFType::Weight;
    for (FontWeight weight : {FontWeight::regular, FontWeight::medium, FontWeight::semibold}) {
        canvas.beginPage();
        double baseline = 60;
        for (const Typed& typed : typedTexts()) {
            canvas.text(typed.text, ReportPDFType::mono(11, weight), ReportPDFColors::textPrimary,
                        42, baseline);
            baseline += 24;
        }
        canvas.endPage();
    }
    const auto file = finished(canvas, "figures.pdf");

    const std::string text = layoutText(file);
    EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << text;
    for (const Typed& typed : typedTexts()) {
        std::size_t count = 0;
        for (std::size_t at = text.find(typed.text); at != std::string::npos;
             at = text.find(typed.text, at + 1)) {
            ++count;
        }
        EXPECT_GE(count, 3u) << typed.what << ": \"" << typed.text << "\" is not on every page of\n"
                             << text;
    }
}

// Letters set apart, with the kerning pairs that widen a gap beyond the spacing (LA, LT, AV,
// WA, TY): a text extractor reads each word whole and each space as a space, at the labels'
// spacing and at one wide enough to part every letter from the next.
TEST_F(ReportPDFTextLayerTest, LetterSpacedTextsExtractAsTheirWords) {
    const std::vector<std::string> labels = {"BILLABLE", "SALT TAX", "AVATAR WAVY", "TYPE",
                                             "Total · ÉTÉ"};
    DrawingCanvas canvas(DrawingLibrary::require(), "Labels", std::nullopt);
    ASSERT_TRUE(canvas.ok());
    canvas.beginPage();
    double baseline = 60;
    for (const double tracking : {0.45, 3.0}) {
        for (const std::string& label : labels) {
            canvas.text(label, ReportPDFType::ui(9, ReportPDFType::Weight::medium),
                        ReportPDFColors::textTertiary, 42, baseline,
                        DrawingCanvas::Anchor::leading, tracking);
            baseline += 24;
        }
    }
    canvas.endPage();
    const auto file = finished(canvas, "labels.pdf");

    std::vector<std::string> read;
    for (const testing::PdfWord& word : testing::pdfWords(file)) read.push_back(word.text);
    std::vector<std::string> expected;
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& label : labels) {
            std::size_t start = 0;
            while (start <= label.size()) {
                const std::size_t space = std::min(label.find(' ', start), label.size());
                expected.push_back(label.substr(start, space - start));
                start = space + 1;
            }
        }
    }
    EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace quib
