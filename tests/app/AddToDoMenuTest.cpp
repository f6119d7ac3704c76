/*
 * Pins how a typed query is matched to names and how those matches become the composer's menu of
 * companies, projects and a new-project row. The first tests call AddToDoMatch directly; the later
 * ones build a directory, type a line such as "@ac" or "#si" and read the resulting menu's
 * sections and rows. A line that gives nothing to show yields std::nullopt, not an empty menu. The
 * sort tests build on the match tests: rows are ordered by the tier a match reports, then by scope
 * and list order.
 */
#include "app/AddToDoMenu.hpp"

#include <gtest/gtest.h>

#include "app/AddToDoDraft.hpp"
#include "app/AddToDoMatch.hpp"
#include "app/ComposerFixture.hpp"
#include "app/ComposerText.hpp"

namespace quib {
namespace {

using namespace composer;
using MatchRange = AddToDoMatch::Range;
using MatchFound = AddToDoMatch::Found;
using MenuHeader = AddToDoMenu::Header;

// The found value pairs a half-open character range in the name with a tier: 0 at the start of the
// name, 1 at the start of a later word, 2 inside a word. A lower tier ranks higher, and
// std::nullopt means the query does not occur.
struct MatchCase {
    const char* query;
    const char* name;
    std::optional<MatchFound> found;
};

TEST(AddToDoMatch, RanksByWhereTheFoldedQueryFalls) {
    // Word starts are judged at the first matched character. "works" in "Art-Works" starts a word
    // after the hyphen and gets tier 1, but "-w" begins on the hyphen itself and gets tier 2. In
    // "Smart Art" the search must go on past the hit at 2 to find the word start at 6.
    const MatchCase cases[] = {
        {"ac", "Acme", MatchFound{{0, 2}, 0}},
        {"ac", "Big Acme", MatchFound{{4, 6}, 1}},
        {"ac", "Tracey", MatchFound{{2, 4}, 2}},
        {"ACME", "acme", MatchFound{{0, 4}, 0}},
        {"works", "Art-Works", MatchFound{{4, 9}, 1}},
        {"works", "Artworks", MatchFound{{3, 8}, 2}},
        {"", "Anything", MatchFound{{0, 0}, 0}},
        {"acme", "Ac", std::nullopt},
        {"x", "Acme", std::nullopt},
        // A word start beats an earlier match inside a word; of two word starts the first.
        {"art", "Smart Art", MatchFound{{6, 9}, 1}},
        {"art", "Art Art", MatchFound{{0, 3}, 0}},
        {"go", "a go go", MatchFound{{2, 4}, 1}},
        {"-w", "Art-Works", MatchFound{{3, 5}, 2}},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(AddToDoMatch::match(c.query, c.name), c.found) << c.query << " in " << c.name;
        // Declared after the first check, so that check runs without it. It is destroyed at the
        // end of each pass, so the next case again starts with the ordinary path and both paths
        // must give the same answer.
        ComposerText::IcuOnly icu;
        EXPECT_EQ(AddToDoMatch::match(c.query, c.name), c.found)
            << c.query << " in " << c.name << " through ICU";
    }
}

// Ranges count characters of the name as written, not of its folded form, so they can be used to
// mark the shown text. In "Straße" the two-letter query "ss" covers the single character 4 to 5,
// and the seven letters of "strasse" cover six characters. The other way round, a typed ß covers
// two characters of "Strasse".
TEST(AddToDoMatch, IgnoresAccentsCaseAndWidthAndMapsBackOntoTheName) {
    const MatchCase cases[] = {
        {"cafe", "Caf\u00E9", MatchFound{{0, 4}, 0}},
        {"cafe", "Cafe\u0301", MatchFound{{0, 4}, 0}},  // decomposed é, one character
        {"\u00E9t\u00E9", "Bel ETE", MatchFound{{4, 7}, 1}},
        {"acme", "\uFF21\uFF43\uFF4D\uFF45", MatchFound{{0, 4}, 0}},  // full-width letters
        {"ss", "Stra\u00DFe", MatchFound{{4, 5}, 2}},                 // ß folds to two characters
        {"strasse", "Stra\u00DFe", MatchFound{{0, 6}, 0}},
        {"\u00DF", "Strasse", MatchFound{{4, 6}, 2}},
        {"\u00FC", "M\u00FCnchen", MatchFound{{1, 2}, 2}},
        {"mu", "\U0001F600 M\u00FCnchen", MatchFound{{2, 4}, 1}},  // after the emoji and a space
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(AddToDoMatch::match(c.query, c.name), c.found) << c.query << " in " << c.name;
    }
}

// "Web" and "Website" share tier 0 and keep their list order, "Big Web" follows with tier 1 and
// "Cobweb" with tier 2. "Other" has no match and is dropped, which leaves four of the five names.
TEST(AddToDoMatch, RankKeepsListOrderBetweenEqualTiers) {
    const std::vector<std::string> names = {"Big Web", "Web", "Website", "Cobweb", "Other"};
    // The explicit return type matters: without it the lambda would return a copy of the string,
    // not a view into the element of names.
    const auto ranked = AddToDoMatch::rank(
        names, [](const std::string& s) -> std::string_view { return s; }, "web");
    ASSERT_EQ(ranked.size(), 4u);
    EXPECT_EQ(ranked[0].item, "Web");
    EXPECT_EQ(ranked[1].item, "Website");
    EXPECT_EQ(ranked[2].item, "Big Web");
    EXPECT_EQ(ranked[3].item, "Cobweb");
    EXPECT_EQ(ranked[3].range, (MatchRange{3, 6}));
    // An empty query filters nothing out and leaves "Big Web" in front, although "web" ranked it
    // third. match() reports the empty range 0 to 0 for such a query, while rank() gives no range
    // at all.
    const auto all = AddToDoMatch::rank(
        names, [](const std::string& s) -> std::string_view { return s; }, "");
    ASSERT_EQ(all.size(), names.size());
    EXPECT_EQ(all[0].item, "Big Web");
    EXPECT_EQ(all[0].range, std::nullopt);  // nothing to emphasise
}

// A company without projects is still listed when its name matches, but cannot be picked: three
// rows here, two of them pickable.
TEST(AddToDoMenuCompanies, CountProjectsAndPickOnlyCompaniesThatHaveSome) {
    const Company acme = company("Acme", "#AA0000");
    const Company bare = company("Acme Bare");
    const Company one = company("Acme One");
    const auto dir = directory({acme, bare, one}, {project(acme, "A"), project(acme, "B"),
                                                   project(acme, "C"), project(one, "Solo")});
    for (bool icu : {false, true}) {
        // The optional lets the second pass alone hold the ICU switch, and keeps it alive until
        // the end of that pass.
        std::optional<ComposerText::IcuOnly> forced;
        if (icu) forced.emplace();
        const auto menu = typed("@ac").menu(dir);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->sigil, AddToDoSigil::company);
        ASSERT_EQ(menu->sections.size(), 1u);
        EXPECT_EQ(menu->sections[0].header, MenuHeader::titled("Companies"));
        const auto rows = menu->rows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].meta, "3 Projects");
        EXPECT_EQ(rows[0].accessibilityLabel, "Company: Acme, 3 Projects");
        EXPECT_EQ(rows[0].match, (MatchRange{0, 2}));
        EXPECT_EQ(rows[0].dotHex(), "#AA0000");
        EXPECT_EQ(rows[0].id(), "company-" + acme.id.text());
        EXPECT_EQ(rows[0].sigil(), "@");
        EXPECT_EQ(rows[1].meta, "No Projects");
        EXPECT_FALSE(rows[1].isPickable);
        EXPECT_EQ(rows[2].meta, "1 Project");
        EXPECT_EQ(menu->pickableRows().size(), 2u);
    }
    // A company menu of empty companies, and a space after the sigil, show nothing.
    EXPECT_EQ(typed("@").menu(directory({bare}, {})), std::nullopt);
    EXPECT_EQ(typed("@ ac").menu(dir), std::nullopt);
}

TEST(AddToDoMenuProjects, OfThePickedCompanyWithToDoCountsAndANewRow) {
    const Company acme = company("Acme");
    const Project web = project(acme, "Web");
    const Project site = project(acme, "Website");
    const Project ads = project(acme, "Ads");
    // The last argument gives to-do counts by project id. The project left out of it, "Ads", reads
    // "No To-dos" below.
    const auto dir = directory({acme}, {web, site, ads}, {{web.id, 1}, {site.id, 4}});
    AddToDoDraft draft = typed("@acme");
    // The pick has to come before the new text: it fixes the company, and setText() then replaces
    // the line without losing it, so "#we" searches the projects of Acme alone.
    draft.pick(draft.highlightedRow(dir), dir);
    draft.setText("#we");
    const auto menu = draft.menu(dir);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->sections.size(), 1u);
    EXPECT_EQ(menu->sections[0].header, MenuHeader::titled("Projects in Acme"));
    EXPECT_EQ(menu->sections[0].company, acme);
    const auto rows = menu->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "Web");  // list order between equal tiers
    EXPECT_EQ(rows[0].meta, "1 To-do");
    EXPECT_EQ(rows[0].accessibilityLabel, "Project: Web, Acme");
    EXPECT_EQ(rows[1].meta, "4 To-dos");
    // "we" begins two project names but equals neither, so creating a project is still offered,
    // after the matches. The spoken label leaves out the quotation marks.
    EXPECT_EQ(rows[2].name, "New Project \u201Cwe\u201D in Acme");
    EXPECT_EQ(rows[2].accessibilityLabel, "New Project we in Acme");
    EXPECT_EQ(rows[2].sigil(), "+");
    EXPECT_EQ(rows[2].id(), "new-" + acme.id.text());
    draft.setText("#ads");
    EXPECT_EQ(draft.menu(dir)->rows()[0].meta, "No To-dos");
    draft.setText("#website");  // the name of a project up to case: no new row
    ASSERT_EQ(draft.menu(dir)->rows().size(), 1u);
    EXPECT_EQ(draft.menu(dir)->rows()[0].match, (MatchRange{0, 7}));
}

TEST(AddToDoMenuProjects, ANewProjectAloneMakesANewProjectOnlyMenu) {
    const Company acme = company("Acme");
    const Company beta = company("Beta");
    const auto dir = directory({acme, beta}, {project(acme, "Web"), project(beta, "Blog")});
    // Trailing spaces and tabs are not part of the new name: each of the three lines must give the
    // same row, named "Logo". With no company picked, the first one in the directory becomes its
    // home.
    for (const char* line : {"#Logo", "#Logo  ", "#Logo\t"}) {
        const auto menu = typed(line).menu(dir);
        ASSERT_TRUE(menu) << line;
        EXPECT_TRUE(menu->isNewProjectOnly);
        ASSERT_EQ(menu->sections.size(), 1u);
        EXPECT_EQ(menu->sections[0].header, MenuHeader::footer());
        ASSERT_EQ(menu->rows().size(), 1u);
        const auto row = menu->rows()[0];
        EXPECT_EQ(row.kind, AddToDoMenu::Row::Kind::newProject(acme, "Logo"));
        EXPECT_EQ(row.name, "New Project \u201CLogo\u201D in Acme");
        EXPECT_EQ(row.accessibilityLabel, "New Project Logo in Acme");
    }
    // With no company at all there is no footer, and nothing matched shows no menu.
    EXPECT_EQ(typed("#Logo").menu(directory({}, {})), std::nullopt);
    EXPECT_EQ(typed("# Logo").menu(dir), std::nullopt);
}

TEST(AddToDoMenuProjects, AllCompaniesSortByTierThenScopeThenOrder) {
    const Company acme = company("Acme");
    const Company beta = company("Beta");
    const Company gamma = company("Gamma");
    const Project acmeSite = project(acme, "Big Site");    // tier 1
    const Project betaSite = project(beta, "Site");        // tier 0
    const Project gammaSite = project(gamma, "Site map");  // tier 0
    const auto plain = directory({acme, beta, gamma}, {acmeSite, betaSite, gammaSite});
    // Reduces a menu to its section order. A section without a company, such as the one for the
    // new project, reads "footer".
    const auto order = [](const std::optional<AddToDoMenu>& menu) {
        std::vector<std::string> out;
        for (const auto& section : menu->sections) {
            out.push_back(section.company ? section.company->name : "footer");
        }
        return out;
    };
    for (bool icu : {false, true}) {
        std::optional<ComposerText::IcuOnly> forced;
        if (icu) forced.emplace();
        const auto menu = typed("#si").menu(plain);
        ASSERT_TRUE(menu);
        // Beta and Gamma both match at the start of a name and keep directory order. Acme is first
        // in the directory but comes after them, as "Big Site" matches only at a later word.
        EXPECT_EQ(order(menu), (std::vector<std::string>{"Beta", "Gamma", "Acme", "footer"}));
        EXPECT_EQ(menu->sections[0].header, MenuHeader::ofCompany(beta));
        const auto& row = menu->sections[0].rows[0];
        EXPECT_EQ(row.meta, "Beta \u00B7 Site");
        EXPECT_TRUE(row.metaOnlyWhenHighlighted);
        EXPECT_EQ(row.accessibilityLabel, "Project: Site, Beta");
        // The footer offers the project in the first company.
        EXPECT_EQ(menu->sections[3].rows[0].kind, AddToDoMenu::Row::Kind::newProject(acme, "si"));
    }
    // The default destination's company is the scope: first among equal tiers, and home of
    // the new row.
    const auto scoped =
        directory({acme, beta, gamma}, {acmeSite, betaSite, gammaSite}, {},
                  AddToDoDefault{gammaSite.id, AddToDoDefault::Reason::runningTimer});
    const auto menu = typed("#si").menu(scoped);
    // Scope decides only within a tier: Gamma moves ahead of Beta, while Acme keeps its place
    // behind both. The new row moves from Acme to Gamma.
    EXPECT_EQ(order(menu), (std::vector<std::string>{"Gamma", "Beta", "Acme", "footer"}));
    EXPECT_EQ(menu->sections[3].rows[0].kind, AddToDoMenu::Row::Kind::newProject(gamma, "si"));
}

// Headers, counts, spoken labels and the new row must take their words from the directory's level
// names. The explicit std::nullopt stands for no default destination.
TEST(AddToDoMenuProjects, CreatorWordsNameEveryText) {
    const Company channel = company("Main");
    const auto dir = directory({channel}, {project(channel, "Intro")}, {}, std::nullopt,
                               preset(LevelNames::Preset::creator));
    const auto companies = typed("@").menu(dir);
    EXPECT_EQ(companies->sections[0].header, MenuHeader::titled("Channels"));
    EXPECT_EQ(companies->rows()[0].meta, "1 Video");
    EXPECT_EQ(companies->rows()[0].accessibilityLabel, "Channel: Main, 1 Video");
    const auto row = typed("#Outro").menu(dir)->rows()[0];
    EXPECT_EQ(row.name, "New Video \u201COutro\u201D in Main");
}

}  // namespace
}  // namespace quib
