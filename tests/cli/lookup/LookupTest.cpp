/*
 * Turns typed text into one company, to-do or entry id and checks each outcome, on lists built in
 * memory. Small builders make the records, and lookupFailure converts a thrown CLIError into a
 * value whose kind, message and candidates can be compared. The tests move from the comparison
 * key, through name matching and closeness ranking, to id prefixes, and end with the company
 * lookup that tries an id prefix before a name. Messages are compared as whole sentences, so a
 * change of wording in the lookup has to be repeated here.
 */
#include "cli/lookup/Lookup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/FailureText.hpp"
#include "support/Json.hpp"

namespace quib::cli {
namespace {

using Level = LevelNames::Level;

// The id is random, so a test that compares ids reads it back from the record or overwrites it, as
// prefixCompanies does.
Company company(const std::string& name, bool archived = false) {
    Company c;
    c.id = Uuid::random();
    c.name = name;
    c.isArchived = archived;
    return c;
}

PlanItem todo(const std::string& title) {
    PlanItem t;
    t.id = Uuid::random();
    t.title = title;
    return t;
}

// The parse result is dereferenced unchecked, so the text has to be a well-formed id.
Uuid idFrom(const std::string& text) {
    return *Uuid::parse(text);
}

std::vector<Company> companies(const std::vector<std::string>& names) {
    std::vector<Company> list;
    for (const std::string& n : names) list.push_back(company(n));
    return list;
}

// Supplying an id reader changes an ambiguous whole-name match: the message then asks for an id
// and the candidates carry theirs. A default NameMatch gives bare names and "be more specific".
NameMatch<Company> withIds() {
    NameMatch<Company> how;
    how.id = [](const Company& c) { return c.id; };
    how.label = Lookup::companyLabel;
    return how;
}

// Runs a resolution that must fail and hands back its failure.
template <class Body>
CLIError lookupFailure(Body&& body) {
    // Only CLIError is turned into a result; another exception type leaves the helper and fails
    // the test through GoogleTest.
    try {
        body();
    } catch (const CLIError& error) {
        return error;
    }
    // Reached when the body returned normally. ADD_FAILURE records the failure without returning,
    // which a function with a result needs, and the placeholder error lets the caller's checks run
    // on.
    ADD_FAILURE() << "expected a CLIError";
    return CLIError::usage("none");
}

const LevelNames freelancer = LevelNames::freelancer();

TEST(MatchKeyTest, TrimsAndFoldsCaseOnly) {
    // Folding has to be the full Unicode kind for the pair below: ß folds to ss, while plain
    // lower-casing would leave "straße" and "strasse" apart.
    EXPECT_EQ(Lookup::matchKey("  ACME Corp\n"), "acme corp");
    EXPECT_EQ(Lookup::matchKey("Straße"), Lookup::matchKey("STRASSE"));
    // Accents and inner spaces still tell names apart.
    EXPECT_NE(Lookup::matchKey("Café"), Lookup::matchKey("Cafe"));
    EXPECT_NE(Lookup::matchKey("a  b"), Lookup::matchKey("a b"));
    // White space is what Unicode calls so, in ASCII as beyond it: the separators below
    // the space are not.
    EXPECT_EQ(Lookup::matchKey("\t\v\f\r\n X\x1F \u00A0"), "x\x1F");
    // The separator in front stops the leading trim at once, so the space behind it counts as an
    // inner one and stays. Only the trailing space goes.
    EXPECT_EQ(Lookup::matchKey("\x1C X "), "\x1C x");
}

TEST(ByNameTest, BlankTextNeedsANameEvenWithAnEmptyList) {
    struct Case {
        Level level;
        std::string sentence;
    };
    for (const Case& c : {Case{Level::company, "Company name is required."},
                          Case{Level::project, "Project name is required."},
                          Case{Level::todo, "To-do name is required."}}) {
        // Text and list are both empty here, which pins the order of the checks: blank text is a
        // usage error before the empty list can become "not found". The noun follows the level,
        // not the record type, as PlanItem serves all three cases. The type is spelled out because
        // {} gives the template nothing to deduce it from.
        CLIError error = lookupFailure(
            [&] { (void)Lookup::byTitle<PlanItem>(" \n\t", {}, c.level, freelancer); });
        EXPECT_EQ(error.kind(), CLIError::Case::usage);
        EXPECT_EQ(error.message(), c.sentence);
    }
}

TEST(ByNameTest, WholeNameWinsOverPartsAndIgnoresCaseAndSpaces) {
    auto list = companies({"Acme Corp", "Acme", "Beta"});
    // The key "acme" equals one whole name and is also part of "Acme Corp". Whole names are
    // settled first, so this is no ambiguity.
    EXPECT_EQ(Lookup::byName("  ACME ", list, Level::company, freelancer, withIds()).name, "Acme");
    // No whole name equals "corp", so matching falls back to parts, and a part found in a single
    // name is enough.
    EXPECT_EQ(Lookup::byName("corp", list, Level::company, freelancer).name, "Acme Corp");
}

TEST(ByNameTest, SeveralWholeNamesListEveryOneWithItsId) {
    auto list = companies({"Acme", "ACME", "Beta"});
    CLIError error = lookupFailure(
        [&] { (void)Lookup::byName("acme", list, Level::company, freelancer, withIds()); });
    // An ambiguous text exits with 1, while a text that finds nothing exits with 2, so scripts can
    // tell the two apart.
    EXPECT_EQ(error.kind(), CLIError::Case::ambiguous);
    EXPECT_EQ(error.exitCode(), 1);
    EXPECT_EQ(error.message(),
              "\"acme\" matches 2 companies exactly; retry with the id of the one you mean.");
    EXPECT_EQ(error.candidates(),
              (std::vector<std::string>{"Acme \u00B7 id " + list[0].id.text(),
                                        "ACME \u00B7 id " + list[1].id.text()}));

    // The same text and list without an id reader: there is no id to offer, so the advice changes
    // and the candidates are bare names.
    CLIError plain =
        lookupFailure([&] { (void)Lookup::byName("acme", list, Level::company, freelancer); });
    EXPECT_EQ(plain.message(), "\"acme\" matches 2 companies; be more specific.");
    EXPECT_EQ(plain.candidates(), (std::vector<std::string>{"Acme", "ACME"}));
}

TEST(ByNameTest, DeleteTakesOnlyTheWholeName) {
    auto list = companies({"Acme Corp", "Beta"});
    NameMatch<Company> how = withIds();
    // Setting this word does two things: it appears in the message, and it turns off matching by
    // part. "corp" would otherwise resolve to "Acme Corp", being part of that name alone; here it
    // is refused and the name is only offered as a candidate.
    how.exactFor = "delete";
    CLIError error =
        lookupFailure([&] { (void)Lookup::byName("corp", list, Level::company, freelancer, how); });
    EXPECT_EQ(error.kind(), CLIError::Case::notFound);
    EXPECT_EQ(error.exitCode(), 2);
    EXPECT_EQ(error.message(),
              "No company is called \"corp\"; delete takes the whole name or the id. \"corp\" is "
              "part of 1 company name.");
    EXPECT_EQ(error.candidates(), (std::vector<std::string>{"Acme Corp"}));

    std::vector<PlanItem> items{todo("Fix login"), todo("Login page")};
    NameMatch<PlanItem> todoHow;
    todoHow.exactFor = "delete";
    // byTitle says "title" where the company message says "name", and the noun follows the count:
    // 1 company name, 2 to-do titles.
    CLIError todoError = lookupFailure(
        [&] { (void)Lookup::byTitle("login", items, Level::todo, freelancer, todoHow); });
    EXPECT_EQ(todoError.message(),
              "No to-do is called \"login\"; delete takes the whole title or the id. \"login\" "
              "is part of 2 to-do titles.");
}

TEST(ByNameTest, SeveralPartsAreAmbiguousAndKeepListOrder) {
    auto list = companies({"Acme", "Beta", "Gamma"});
    CLIError error = lookupFailure(
        [&] { (void)Lookup::byName("e", list, Level::company, freelancer, withIds()); });
    // Only "Gamma" lacks an e, so two names remain and neither is preferred, although no whole
    // name was typed.
    EXPECT_EQ(error.kind(), CLIError::Case::ambiguous);
    EXPECT_EQ(error.message(), "\"e\" matches 2 companies; be more specific.");
    EXPECT_EQ(error.candidates(), (std::vector<std::string>{"Acme", "Beta"}));
}

TEST(ByNameTest, IdsOnlyOnRepeatedLabels) {
    std::vector<Company> list{company("North Site"), company("North Site", true),
                              company("Site North")};
    // The archived one is labelled differently, so give two the same label by hand.
    NameMatch<Company> how;
    how.id = [](const Company& c) { return c.id; };
    how.label = [](const Company& c) { return c.name == "Site North" ? c.name : "Acme · Site"; };
    // All three names contain "site". The first two share a label, so only the id tells them
    // apart; "Site North" is already unique and stays bare.
    CLIError error =
        lookupFailure([&] { (void)Lookup::byName("site", list, Level::company, freelancer, how); });
    EXPECT_EQ(error.candidates(), (std::vector<std::string>{
                                      "Acme · Site \u00B7 id " + list[0].id.text(),
                                      "Acme · Site \u00B7 id " + list[1].id.text(), "Site North"}));
}

TEST(ByNameTest, NothingMatchesListsEveryRecordClosestFirst) {
    std::vector<std::string> names{"Alpha", "Bravo", "Charlie", "Delta", "Echo",   "Foxtrot",
                                   "Golf",  "Hotel", "India",   "Xenon", "Juliet", "Xylo"};
    auto list = companies(names);
    // Against "xyz", "Xylo" shares two leading characters and "Xenon" one. The other ten share
    // none and keep their list order, which puts "Alpha" third and "Juliet" last.
    CLIError error = lookupFailure(
        [&] { (void)Lookup::byName("xyz", list, Level::company, freelancer, withIds()); });
    EXPECT_EQ(error.kind(), CLIError::Case::notFound);
    EXPECT_EQ(error.message(), "No company matches \"xyz\".");
    ASSERT_EQ(error.candidates().size(), 12u);
    // Longest shared start first, ties in list order.
    EXPECT_EQ(error.candidates()[0], "Xylo");
    EXPECT_EQ(error.candidates()[1], "Xenon");
    EXPECT_EQ(error.candidates()[2], "Alpha");
    EXPECT_EQ(error.candidates()[11], "Juliet");

    // The text form prints the first eight candidates and counts the rest, 12 - 8 = 4. The JSON
    // form, chosen by the second argument, carries the full list.
    const std::string text = renderCLIError(error, false);
    EXPECT_NE(text.find("  Xylo\n"), std::string::npos);
    EXPECT_EQ(text.find("  India\n"), std::string::npos);  // the ninth and later stay out
    EXPECT_NE(text.find("  \u2026 and 4 more\n"), std::string::npos);
    const Json json = parseJson(renderCLIError(error, true));
    EXPECT_EQ(json["candidates"].size(), 12u);
    EXPECT_EQ(json["code"], 2);
}

TEST(ByNameTest, EmptyListIsNotFoundWithoutCandidates) {
    CLIError error = lookupFailure(
        [&] { (void)Lookup::byName("acme", {}, Level::company, freelancer, withIds()); });
    EXPECT_EQ(error.kind(), CLIError::Case::notFound);
    EXPECT_TRUE(error.candidates().empty());
}

TEST(ByNameTest, CustomWordsStandAsWritten) {
    // The pair holds singular and plural. The count of 2 picks "Clients", which keeps its capital
    // in mid-sentence, where the preset words are written in lower case.
    LevelNames names{LevelNames::Preset::custom, {{Level::company, {"Client", "Clients"}}}};
    auto list = companies({"Acme", "acme"});
    CLIError error = lookupFailure(
        [&] { (void)Lookup::byName("ACME", list, Level::company, names, withIds()); });
    EXPECT_EQ(error.message(),
              "\"ACME\" matches 2 Clients exactly; retry with the id of the one you mean.");
}

TEST(ClosenessTest, ScoresStartWordPartAndNothing) {
    struct Case {
        std::string candidate;
        std::string typed;
        int score;
    };
    // Lower is closer: 0 when the text starts with what was typed, 1 when a later word does (a
    // space or a hyphen ends a word), 2 when it sits inside a word, 3 when it is absent. Empty
    // input scores 0, since every text starts with it.
    for (const Case& c :
         {Case{"website", "web", 0}, Case{"new website", "web", 1}, Case{"my-web", "web", 1},
          Case{"cobweb", "web", 2}, Case{"blog", "web", 3}, Case{"anything", "", 0}}) {
        EXPECT_EQ(Lookup::closeness(c.candidate, c.typed), c.score) << c.candidate;
    }
    // The result holds positions in the given list, not the texts. In the check after this one,
    // "week.strt" shares seven characters with "week.start", four with "weekly.summary" and none
    // with the first name, hence 1, 2, 0.
    EXPECT_EQ(Lookup::nearest({"blog", "cobweb", "new web", "website"}, "web"),
              (std::vector<std::size_t>{3, 2, 1, 0}));
    // Equally far names are ranked by the longest shared start.
    EXPECT_EQ(
        Lookup::nearest({"reports.default-period", "week.start", "weekly.summary"}, "week.strt"),
        (std::vector<std::size_t>{1, 2, 0}));
    // The shared start counts user-perceived characters: a carriage return and a line feed
    // are one, and so are a letter and the accent that follows it.
    EXPECT_EQ(Lookup::nearest({"ab\r\nz", "ab\rz"}, "ab\r"), (std::vector<std::size_t>{1, 0}));
    // The typed text ends in one character made of both codes. The first name has a lone carriage
    // return there and shares two characters; the second shares three.
    EXPECT_EQ(Lookup::nearest({"ab\rz", "ab\r\nz"}, "ab\r\n"), (std::vector<std::size_t>{1, 0}));
    // Byte by byte both names start with "cafe" and would tie in list order. By character the
    // first shares only c, a and f, because its e and accent are one unit, so "cafes" moves ahead.
    EXPECT_EQ(Lookup::nearest({"cafe\u0301s", "cafes"}, "cafe"), (std::vector<std::size_t>{1, 0}));
    // Here the accent was typed, so the plain "cafe" inside the first name does not count as a
    // match and the second name leads.
    EXPECT_EQ(Lookup::nearest({"x cafes", "x cafe\u0301s"}, "cafe\u0301"),
              (std::vector<std::size_t>{1, 0}));
}

// Ids chosen so that prefixes collide on purpose.
const Uuid idA = idFrom("ABCD1234-0000-4000-8000-000000000001");
const Uuid idB = idFrom("ABCD1234-0000-4000-8000-000000000002");
// The first eight digits also spell the name "Cafe1234" given to this company below, so one text
// can be both a name and an id prefix.
const Uuid idC = idFrom("CAFE1234-0000-4000-8000-000000000003");

std::vector<Company> prefixCompanies() {
    Company a = company("Alpha");
    a.id = idA;
    Company b = company("Beta");
    b.id = idB;
    Company c = company("Cafe1234");
    c.id = idC;
    return {a, b, c};
}

TEST(IdPrefixTest, TrimsUpperCasesAndDropsHyphens) {
    auto list = prefixCompanies();
    // Dropping the hyphen leaves CAFE1234, which starts the id. With the hyphen the typed text is
    // not the company's name, so the name check further down does not hold it back.
    auto found = Lookup::companyByIdPrefix("  cafe-1234 ", list, freelancer);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, idC);
    // Typed as the company's own name, which its id also begins with: the caller resolves
    // it as a name.
    EXPECT_FALSE(Lookup::companyByIdPrefix("CAFE1234", list, freelancer));
    auto whole = Lookup::companyByIdPrefix(idA.lowerText(), list, freelancer);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->id, idA);
    auto noHyphens =
        Lookup::companyByIdPrefix("abcd12340000400080000000000000002", list, freelancer);
    EXPECT_FALSE(noHyphens);  // 33 digits begin no id
    auto bare = Lookup::companyByIdPrefix("abcd123400004000800000000000000 2", list, freelancer);
    EXPECT_FALSE(bare);  // a space inside ends it
}

TEST(IdPrefixTest, ShortOrNonHexTextsAreNoIds) {
    auto list = prefixCompanies();
    // A prefix needs at least eight hex digits. "abc-1234" has seven once the hyphen is gone,
    // "abcdefgh" has letters beyond f, and neither braces nor an inner space are removed.
    for (const char* text : {"abc-1234", "abcdefgh", "", "{ABCD1234}", "abcd 1234"}) {
        EXPECT_FALSE(Lookup::companyByIdPrefix(text, list, freelancer)) << text;
    }
    EXPECT_FALSE(Lookup::companyByIdPrefix("ABCD1234", {}, freelancer));
}

TEST(IdPrefixTest, SharedPrefixIsAmbiguous) {
    auto list = prefixCompanies();
    // Several matching ids throw, whereas no match returns an empty result. A caller can therefore
    // go on to names only when the text started no id.
    CLIError error =
        lookupFailure([&] { (void)Lookup::companyByIdPrefix("abcd1234", list, freelancer); });
    EXPECT_EQ(error.kind(), CLIError::Case::ambiguous);
    EXPECT_EQ(error.message(), "\"abcd1234\" starts the ids of 2 companies; give more of the id.");
    EXPECT_EQ(error.candidates(), (std::vector<std::string>{"Alpha \u00B7 id " + idA.text(),
                                                            "Beta \u00B7 id " + idB.text()}));
    // These two ids differ in the last digit alone, so only the complete id, here typed without
    // hyphens, separates them.
    auto longer = Lookup::companyByIdPrefix("abcd1234000040008000000000000002", list, freelancer);
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->id, idB);
}

TEST(IdPrefixTest, WholeIdSkipsTheNameCheck) {
    auto list = prefixCompanies();
    list[1].name = idA.text();  // a name that happens to be another company's id
    // A complete id is settled before names are compared. Otherwise this text would be the name of
    // one company and the id of another, and so ambiguous.
    auto found = Lookup::companyByIdPrefix(idA.text(), list, freelancer);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, idA);
}

TEST(IdPrefixTest, NameThatStartsAnotherIdIsAmbiguous) {
    auto list = prefixCompanies();
    Company other = company("Other");
    other.id = idFrom("CAFE1234-9999-4000-8000-000000000009");
    list.push_back(other);
    // The text starts two ids, that of "Cafe1234" itself and that of "Other". Its own id alone
    // would leave the matter to the name lookup; the foreign one makes it ambiguous. The company
    // matching both ways is listed once.
    CLIError error =
        lookupFailure([&] { (void)Lookup::companyByIdPrefix("CAFE1234", list, freelancer); });
    EXPECT_EQ(error.message(),
              "\"CAFE1234\" is the name of a company and starts the id of another; give the "
              "whole id of the one you mean.");
    EXPECT_EQ(error.candidates(), (std::vector<std::string>{"Cafe1234 \u00B7 id " + idC.text(),
                                                            "Other \u00B7 id " + other.id.text()}));
}

TEST(IdPrefixTest, TitleOfTwoToDosAndIdOfAnother) {
    PlanItem a = todo("deadbeef");
    PlanItem b = todo("DEADBEEF");
    PlanItem c = todo("Other");
    c.id = idFrom("DEADBEEF-0000-4000-8000-000000000000");
    // Titles are compared by key, so both spellings count as the same title. Two title matches and
    // one id match give the three candidates.
    CLIError error = lookupFailure([&] {
        (void)Lookup::todoByIdPrefix("deadbeef", {a, b, c}, freelancer,
                                     [](const PlanItem& t) { return t.title; });
    });
    EXPECT_EQ(error.message(),
              "\"deadbeef\" is the title of 2 to-dos and starts the id of another; give the "
              "whole id of the one you mean.");
    EXPECT_EQ(error.candidates().size(), 3u);
}

TEST(IdPrefixTest, EntriesAreWordedAsEntries) {
    std::vector<Uuid> ids{idFrom("0123ABCD-0000-4000-8000-000000000001"),
                          idFrom("0123ABCD-0000-4000-8000-000000000002"),
                          idFrom("0123ABCD-1111-4000-8000-000000000003")};
    // The list holds bare ids with no name to show, so each candidate is the word "entry" followed
    // by its id.
    CLIError error =
        lookupFailure([&] { (void)Lookup::entryIdByPrefix("0123abcd", ids, freelancer); });
    EXPECT_EQ(error.message(), "\"0123abcd\" starts the ids of 3 entries; give more of the id.");
    EXPECT_EQ(error.candidates()[2], "entry \u00B7 id " + ids[2].text());
    // Without hyphens this is 0123ABCD1. The ninth digit is 1 only in the third id and 0 in the
    // other two.
    EXPECT_EQ(Lookup::entryIdByPrefix("0123-ABCD-1", ids, freelancer), ids[2]);
}

TEST(CompanyLookupTest, IdPrefixThenName) {
    auto list = prefixCompanies();
    // The id step returns nothing because the text is also this company's own name, and the name
    // step then finds it.
    EXPECT_EQ(Lookup::company(" cafe1234 ", list, freelancer).id, idC);
    EXPECT_EQ(Lookup::company("ABCD1234-0000-4000-8000-000000000002", list, freelancer).id, idB);
    // Three characters are too few for an id, so this is matched as part of "Alpha".
    EXPECT_EQ(Lookup::company("alp", list, freelancer).id, idA);
}

}  // namespace
}  // namespace quib::cli
