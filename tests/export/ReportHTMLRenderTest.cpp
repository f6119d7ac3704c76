/*
 * Pins down how report data becomes JSON text, and how that text and an escaped title end up in
 * the HTML page. ReportHTML::jsonText writes the data as one line of sorted JSON,
 * ReportHTMLData::decode reads it back, and ReportHTML::fill puts title and JSON into the template
 * from reportPageTemplate. smallBlock feeds the exact-text, read-back and repeat tests, so a
 * change to it also means changing the long expected string. The last two tests hold the built-in
 * template to its resource file and to the placeholders that fill looks for.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "export/ReportHTML.hpp"
#include "export/ReportHTMLData.hpp"
#include "export/ReportPageTemplate.hpp"
#include "model/JsonDecodeError.hpp"
#include "support/Json.hpp"

namespace quib {
namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A block with one of everything: an entry with every member, a flat amount and a note.
ReportHTMLData smallBlock() {
    ReportHTMLData d;
    d.title = "May & co";
    d.period = {"2024-05-01", "2024-05-31", "1 \u2013 31 May 2024"};
    d.generatedAt = "2024-06-01T09:00:00+01:00";
    d.timeZone = "Europe/London";
    // The two empty members must leave no key behind: the expected scope holds only "and" and
    // "kind".
    d.scope = {"all", std::nullopt, std::nullopt, std::vector<std::string>{"Claude"}};
    d.levelNames = {{"Company", "Companies"}, {"Project", "Projects"}, {"To-do", "To-dos"}};
    d.branding = {"North Studio", std::nullopt, "data:image/png;base64,iVBO", true};
    d.billing = {true};
    d.privacy = {false, false, false};
    d.colorBy = "automatic";
    d.entriesTable = true;
    d.companies = {{"c1", "Acme/West", "EUR", {"#F97316", "#EA580C"},
                    {{"p1", "Site", Decimal::fromText("85.5"), {"#F97316", "#EA580C"},
                      std::vector<ReportHTMLData::TodoData>{{"t1", "Copy"}}}}}};
    // 22:30 to midnight is 90 minutes, hence 5400 seconds. The amount is not 1.5 hours at the rate
    // of 85.5, so the expected 5.45 shows that jsonText writes the stored amount rather than
    // working one out.
    d.entries = {{"e1", "p1", "t1", "2024-05-02T22:30:00", "2024-05-03T00:00:00", 5400,
                  Decimal::fromText("5.45"), "From Claude"}};
    // With no company id the row is written with amount and currency alone, and a whole Decimal
    // gets no fraction: 1836, not 1836.00.
    d.flat = std::vector<ReportHTMLData::FlatData>{{std::nullopt, "EUR", Decimal(1836)}};
    d.provisionalNote = "Some figures are provisional and may still change.";
    return d;
}

TEST(ReportHTMLRenderTest, TheBlockIsOneLineOfSortedCompactJson) {
    EXPECT_EQ(
        ReportHTML::jsonText(smallBlock()),
        R"({"billing":{"enabled":true},"branding":{"logoDataURI":"data:image/png;base64,iVBO",)"
        R"("name":"North Studio","showQuibBranding":true},"colorBy":"automatic","companies":)"
        R"([{"color":{"dark":"#F97316","light":"#EA580C"},"currency":"EUR","id":"c1",)"
        R"("name":"Acme/West","projects":[{"color":{"dark":"#F97316","light":"#EA580C"},)"
        R"("id":"p1","name":"Site","rate":85.5,"todos":[{"id":"t1","title":"Copy"}]}]}],)"
        R"("entries":[{"amount":5.45,"end":"2024-05-03T00:00:00","from":"From Claude","id":"e1",)"
        R"("projectId":"p1","seconds":5400,"start":"2024-05-02T22:30:00","todoId":"t1"}],)"
        R"("entriesTable":true,"flat":[{"amount":1836,"currency":"EUR"}],)"
        R"("generatedAt":"2024-06-01T09:00:00+01:00","levelNames":{"company":{"plural":)"
        R"("Companies","singular":"Company"},"project":{"plural":"Projects","singular":)"
        R"("Project"},"todo":{"plural":"To-dos","singular":"To-do"}},"period":{"end":)"
        R"("2024-05-31","label":"1 – 31 May 2024","start":"2024-05-01"},"privacy":)"
        R"({"anonymisedNames":false,"hiddenMoney":false,"hiddenTodos":false},)"
        R"("provisionalNote":"Some figures are provisional and may still change.",)"
        R"("scope":{"and":["Claude"],"kind":"all"},"timeZone":"Europe/London",)"
        R"("title":"May \u0026 co","version":1})");
}

TEST(ReportHTMLRenderTest, AbsentMembersAreLeftOutNeverNull) {
    ReportHTMLData d;
    d.scope.kind = "company";
    d.scope.companyId = "c1";
    d.branding = {};
    const std::string text = ReportHTML::jsonText(d);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_NE(text.find(R"("branding":{"showQuibBranding":true})"), std::string::npos);
    EXPECT_NE(text.find(R"("scope":{"companyId":"c1","kind":"company"})"), std::string::npos);
    EXPECT_EQ(text.find("\"flat\""), std::string::npos);
    EXPECT_EQ(text.find("provisionalNote"), std::string::npos);
    // Empty lists are still written, unlike absent optionals, because decode insists on keys such
    // as "entries".
    EXPECT_NE(text.find(R"("companies":[],"entries":[])"), std::string::npos);
}

TEST(ReportHTMLRenderTest, AmountsAreWrittenExactly) {
    ReportHTMLData d;
    // This is the largest signed 64-bit number taken as cents. Its 19 digits are more than a
    // double can hold, so any detour through floating point would change the last ones and fail
    // the check.
    d.flat = std::vector<ReportHTMLData::FlatData>{
        {"c1", "USD", *Decimal::fromText("92233720368547758.07")},
        {"c2", "JPY", Decimal(-1250)}};
    const std::string text = ReportHTML::jsonText(d);
    EXPECT_NE(text.find(R"({"amount":92233720368547758.07,"companyId":"c1","currency":"USD"})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"({"amount":-1250,"companyId":"c2","currency":"JPY"})"), std::string::npos);
}

TEST(ReportHTMLRenderTest, TheBlockReadsBackAsTheSameValue) {
    const ReportHTMLData d = smallBlock();
    EXPECT_EQ(ReportHTMLData::decode(parseJson(ReportHTML::jsonText(d))), d);
}

TEST(ReportHTMLRenderTest, ReadingBackNeedsEveryAlwaysPresentKey) {
    Json json = parseJson(ReportHTML::jsonText(smallBlock()));
    json["flat"] = nullptr;  // optional keys may be null
    json["unknown"] = 5;     // and unknown keys are ignored
    EXPECT_EQ(ReportHTMLData::decode(json).flat, std::nullopt);
    for (const char* key : {"version", "title", "period", "entries", "entriesTable", "colorBy"}) {
        // Each round starts from a fresh copy, so exactly one key is missing and the error can
        // only be about that one.
        Json copy = json;
        copy.erase(key);
        try {
            ReportHTMLData::decode(copy);
            ADD_FAILURE() << key;
        } catch (const JsonDecodeError& e) {
            // The error has to name the missing key itself, not just report that decoding failed.
            EXPECT_EQ(e.key(), key);
        }
    }
}

TEST(ReportHTMLRenderTest, TitleAndDataGoIntoTheirPlaces) {
    ReportHTMLData d;
    d.title = "Q&A <notes>";
    // The text holds a closing script tag and the UTF-8 bytes of U+2028. The space after \xA8 also
    // ends the hex escape; without it the following "a" would be read as another hex digit.
    d.entries = {{"e1", "p1", std::nullopt, "s", "e", 1, std::nullopt,
                  "</script>\xE2\x80\xA8 a/b"}};
    const std::string json = ReportHTML::jsonText(d);
    const std::string page = ReportHTML::fill(reportPageTemplate(), d.title, json);
    // The two places are the title element and the heading. The copy inside the JSON is escaped
    // differently and so is not counted.
    EXPECT_EQ(count(page, "Q&amp;A &lt;notes&gt;"), 2u);
    EXPECT_NE(page.find("<title>Q&amp;A &lt;notes&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find(R"("title":"Q\u0026A \u003cnotes\u003e")"), std::string::npos);
    EXPECT_NE(page.find(R"(\u003c/script\u003e\u2028 a/b)"), std::string::npos);
    EXPECT_EQ(count(page, "</script>"), 2u);  // the data element's and the script's own
    EXPECT_EQ(page.find("__QUIB_"), std::string::npos);
    EXPECT_NE(page.find("<script type=\"application/json\" id=\"quib-data\">\n" + json + "\n</script>"),
              std::string::npos);
}

TEST(ReportHTMLRenderTest, TitleEscapingTable) {
    // The first row shows that text which already looks like an entity is escaped again, so it is
    // displayed as typed. Quotes stay as they are, which suits element text, the only place the
    // template puts the title.
    const struct {
        const char* title;
        const char* html;
    } cases[] = {
        {"&lt;", "&amp;lt;"},
        {"\"quoted\" 'too'", "\"quoted\" 'too'"},
        {"a>b<c&d", "a&gt;b&lt;c&amp;d"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReportHTML::escapedTitle(c.title), c.html);
}

TEST(ReportHTMLRenderTest, ATemplateWithoutTheDataPlaceholderIsRefused) {
    EXPECT_THROW(ReportHTML::fill("<title>__QUIB_TITLE__</title>", "x", "{}"),
                 ReportHTML::RenderError);
    try {
        ReportHTML::fill("nothing here", "x", "{}");
    } catch (const ReportHTML::RenderError& e) {
        EXPECT_EQ(e.kind(), ReportHTML::RenderError::Case::missingPlaceholder);
    }
    // Without a title placeholder the page is still made.
    EXPECT_EQ(ReportHTML::fill("[__QUIB_DATA_JSON__]", "x", "{}"), "[{}]");
}

TEST(ReportHTMLRenderTest, ATitleHoldingThePlaceholderDoesNotTakeTheData) {
    // The title is itself the data placeholder. Replacing the title first and then searching the
    // result for the data placeholder would put the JSON into the first element; inserted text
    // must not be searched again.
    const std::string page =
        ReportHTML::fill("<t>__QUIB_TITLE__</t><s>__QUIB_DATA_JSON__</s>", "__QUIB_DATA_JSON__", "{}");
    EXPECT_EQ(page, "<t>__QUIB_DATA_JSON__</t><s>{}</s>");
}

TEST(ReportHTMLRenderTest, RenderingTwiceGivesTheSameBytes) {
    const ReportHTMLData d = smallBlock();
    // Both sides run the whole path from data to page, so output that depended on the clock or on
    // unordered iteration would show up here.
    EXPECT_EQ(ReportHTML::fill(reportPageTemplate(), d.title, ReportHTML::jsonText(d)),
              ReportHTML::fill(reportPageTemplate(), d.title, ReportHTML::jsonText(d)));
}

TEST(ReportPageTemplateTest, TheBuiltInTemplateIsTheResourceFileByteForByte) {
    // Binary mode keeps line endings untranslated, which a byte-for-byte comparison needs.
    std::ifstream file(QUIB_REPORT_TEMPLATE_PATH, std::ios::binary);
    ASSERT_TRUE(file.good());
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(reportPageTemplate(), text.str());
}

TEST(ReportPageTemplateTest, TheTemplateLoadsNothingAndHoldsItsPlaceholders) {
    const std::string_view t = reportPageTemplate();
    EXPECT_EQ(t.find("://"), std::string_view::npos);
    EXPECT_EQ(count(t, "__QUIB_TITLE__"), 2u);
    EXPECT_EQ(count(t, "__QUIB_DATA_JSON__"), 1u);
    // The line breaks around the placeholder matter: the fill test above looks for the JSON
    // between the same two.
    EXPECT_NE(t.find("<script type=\"application/json\" id=\"quib-data\">\n__QUIB_DATA_JSON__\n</script>"),
              std::string_view::npos);
    EXPECT_NE(t.find("<title>__QUIB_TITLE__</title>"), std::string_view::npos);
    EXPECT_NE(t.find("<h1 id=\"title\">__QUIB_TITLE__</h1>"), std::string_view::npos);
    // The script never builds markup from data.
    EXPECT_EQ(t.find("innerHTML"), std::string_view::npos);
    EXPECT_EQ(t.find("insertAdjacentHTML"), std::string_view::npos);
    EXPECT_EQ(t.find("document.write"), std::string_view::npos);
    EXPECT_EQ(t.find(" src=\""), std::string_view::npos);
}

}  // namespace
}  // namespace quib
