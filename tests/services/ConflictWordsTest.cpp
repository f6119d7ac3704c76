// The wording of questions between machines, over small values made here: no database.
#include "services/ConflictWords.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "model/FormatterCache.hpp"
#include "services/ConflictService.hpp"

namespace quib {
namespace {

using Shape = ConflictWords::Shape;
using Question = ConflictWords::Question;

// The parsed result is dereferenced unchecked, so the text has to be a full stored instant such as
// "2025-03-10 12:00:00.000". A shorter form that fails to parse would be undefined behaviour here
// and not a test failure.
Instant wAt(const std::string& text) {
    return *parseStoredInstant(text);
}
// Times go into the value maps as stored text, not as Instants, because that is the form the
// composer reads from rows, sides and actions. The explicit std::string keeps the text from
// reaching DatabaseValue as a bare character pointer.
DatabaseValue wDate(const std::string& text) {
    return std::string(text);
}

const Uuid wAcme = DerivedID::make({"words", "acme"});
const Uuid wWebsite = DerivedID::make({"words", "website"});
const Uuid wDesign = DerivedID::make({"words", "design"});
const Uuid wReview = DerivedID::make({"words", "review"});
const Uuid wEntry = DerivedID::make({"words", "entry"});
const Uuid wOtherEntry = DerivedID::make({"words", "other entry"});
// The first eight characters, 3F2A9C1D, are what the command line tests expect as the short
// reference, so changing this id changes their expected text.
const Uuid wQuestion = *Uuid::parse("3F2A9C1D-0000-4000-8000-000000000001");
// Written in upper case on purpose for the lookups below: wOverlapQuestion gives the same key in
// lower case as its deviceKey, and the asks test still expects the name Studio. Finding a
// machine's name therefore must not depend on letter case.
const std::string wStudioKey = "5D000000-0000-4000-8000-000000000005";

// Fixes everything that would otherwise vary by machine: UTC, en_US and a "now" of noon on 10
// March 2025. The rows made below fall on that same day, which is why their texts end in "today".
// Passing std::nullopt as the pattern leaves the time style to the locale.
ConflictReading wReading(std::optional<std::string> pattern = "HH:mm") {
    return ConflictReading{Calendar::utc(), LevelNames::freelancer(),
                           wAt("2025-03-10 12:00:00.000"), "en_US", std::move(pattern)};
}

// Website has no colour of its own, so it must take Acme's #112233, while Design has #445566 and
// must not. Review sits under Website, which lets a to-do's id alone lead to a project and a
// company. The entry ids are left out, so nothing can be looked up by entry.
ConflictNames wNames() {
    ConflictNames names;
    names.companies[wAcme] = {"Acme", "#112233", Currency("usd")};
    names.projects[wWebsite] = {"Website", wAcme, std::nullopt};
    names.projects[wDesign] = {"Design", wAcme, "#445566"};
    names.todos[wReview] = {"Review", wWebsite};
    names.machines[wStudioKey] = "Studio";
    return names;
}

// The composer takes its names and its reading at construction, so a test that wants another
// locale, clock or level naming has to build the reading first and pass it in.
ConflictWords wComposer(ConflictReading reading = wReading()) {
    return ConflictWords(wNames(), std::move(reading));
}

// The letter feeds the ids as well: "a" gives the action id "maca:1" and the machine key "maca".
// The side's name stays unset, so tests of overlaps and archives that depend on it assign it
// afterwards.
ConflictSide wSide(std::string letter, std::string machine, ConflictValues values = {},
                   std::vector<ConflictAction> actions = {}) {
    ConflictSide made{letter, "mac" + letter + ":1", "mac" + letter, std::move(machine)};
    made.values = std::move(values);
    made.actions = std::move(actions);
    return made;
}

std::vector<ConflictSide> wTwoSides(ConflictValues a = {}, ConflictValues b = {}) {
    return {wSide("a", "Mac A", std::move(a)), wSide("b", "Mac B", std::move(b))};
}

// Runs from 09:00 to 10:30 under Website and has no planItemId key at all. Tests rely on both
// facts: one replaces projectId through at(), which throws if the key is absent, and another adds
// planItemId through emplace, which would do nothing if it were present.
ConflictValues wEntryRow() {
    return {{"id", columnValue(wEntry)},
            {"projectId", columnValue(wWebsite)},
            {"startedAt", wDate("2025-03-10 09:00:00.000")},
            {"endedAt", wDate("2025-03-10 10:30:00.000")}};
}

// Only a time_entry question gets a row and a last known row, both the same to begin with. Other
// tables get neither and point at Website, so a company question has to set its own record, and a
// test that needs a row has to supply it.
Question wQuestionOf(std::string kind, std::string unit, std::vector<ConflictSide> sides,
                     std::string table = "time_entry") {
    Question made;
    Conflict& conflict = made.detail.conflict;
    conflict.id = wQuestion;
    conflict.kind = std::move(kind);
    conflict.table = std::move(table);
    // The comparison reads conflict.table and not the parameter, which was moved from on the line
    // before.
    conflict.record = conflict.table == "time_entry" ? wEntry : wWebsite;
    conflict.unit = std::move(unit);
    conflict.sides = std::move(sides);
    if (conflict.table == "time_entry") {
        made.row = wEntryRow();
        made.last = wEntryRow();
    }
    return made;
}

// Side a ends at 10:30, the same end as the row, and is marked provisional, so it is the side that
// counts as showing. Side b ends at 11:00 and side c at 11:15. From a fourth side on, the ends
// repeat through i % 3.
Question wEndQuestion(std::size_t count = 2) {
    std::vector<ConflictSide> sides;
    const std::vector<std::string> ends{"2025-03-10 10:30:00.000", "2025-03-10 11:00:00.000",
                                        "2025-03-10 11:15:00.000"};
    for (std::size_t i = 0; i < count; ++i) {
        sides.push_back(wSide(ConflictService::sideLetter(i),
                              "Mac " + std::string(1, static_cast<char>('A' + i)),
                              {{"endedAt", wDate(ends[i % 3])}}));
    }
    Question made = wQuestionOf("time", "end", std::move(sides));
    made.detail.conflict.provisional = "a";
    return made;
}

// The id carries the length of the kind, which keeps the kinds used here apart: "project.rescale"
// gives x:15, "project.edit" gives x:12 and no kind gives x:0. Two kinds of equal length would
// share an id.
ConflictAction wProjectAction(std::optional<std::string> kind) {
    ConflictAction action{"x:" + std::to_string(kind ? kind->size() : 0)};
    action.kind = std::move(kind);
    action.table = "project";
    action.target = wWebsite;
    return action;
}

// The third side's values count only when count is 3; otherwise c is ignored. The row is hourly at
// 8500 minor units, which is where a side's words get a term that the side itself doesn't carry,
// as in the rates case of SideWordsByShape.
Question wMoneyQuestion(std::size_t count, ConflictValues a, ConflictValues b,
                        ConflictValues c = {}) {
    std::vector<ConflictSide> sides = wTwoSides(std::move(a), std::move(b));
    if (count == 3) sides.push_back(wSide("c", "Mac C", std::move(c)));
    Question made = wQuestionOf("money", "money", std::move(sides), "project");
    made.row =
        ConflictValues{{"billingType", std::string("hourly")}, {"rateMinor", std::int64_t{8500}}};
    made.last = made.row;
    return made;
}

// The first entry runs 09:00 to 10:00 and the second starts at 09:30, so they share at most half
// an hour. Each side is named by its entry's id and the unit names the second entry. No side is
// provisional, because in an overlap both entries stand.
Question wOverlapQuestion(std::optional<std::string> secondEnd) {
    ConflictSide a = wSide("a", "Mac A",
                           {{"startedAt", wDate("2025-03-10 09:00:00.000")},
                            {"endedAt", wDate("2025-03-10 10:00:00.000")}});
    a.name = wEntry.text();
    ConflictValues bValues{{"startedAt", wDate("2025-03-10 09:30:00.000")},
                           {"deviceKey", std::string("5d000000-0000-4000-8000-000000000005")}};
    // Without an end the key is still present and holds null, which is how a timer that is still
    // running looks.
    bValues["endedAt"] = secondEnd ? wDate(*secondEnd) : DatabaseValue{};
    ConflictSide b = wSide("b", "Mac B", bValues);
    b.name = wOtherEntry.text();
    return wQuestionOf("overlap", "overlap:" + wOtherEntry.text(), {a, b});
}

// Each case is checked three ways: the shape from the static function, the prompt from the
// composer, and the tag as it arrives through a whole page. A new shape therefore needs its row
// here with all three.
TEST(ConflictWordsShape, KindUnitAndSidesChooseTheShapeTagAndPrompt) {
    struct Case {
        const char* name;
        std::function<Question()> make;
        Shape shape;
        const char* tag;
        const char* prompt;
    };
    // Makes sides with no values and no actions, so in these cases the shape can come only from
    // the kind, the unit and the number of sides.
    const auto withSides = [](std::string kind, std::string unit, std::size_t count) {
        std::vector<ConflictSide> sides;
        for (std::size_t i = 0; i < count; ++i) {
            sides.push_back(wSide(ConflictService::sideLetter(i), "M" + std::to_string(i)));
        }
        return wQuestionOf(std::move(kind), std::move(unit), std::move(sides));
    };
    // The number of machines is written as a word for two and three but as a digit for five. A
    // question about the end with one side still says "Two machines". A time question on a unit
    // other than the end or the start falls back to the general change wording, as does an unknown
    // kind.
    const std::vector<Case> cases{
        {"end", [&] { return wEndQuestion(); }, Shape::end, "Time",
         "Two machines ended this at different times."},
        {"end on one side", [&] { return withSides("time", "end", 1); }, Shape::end, "Time",
         "Two machines ended this at different times."},
        {"start", [&] { return withSides("time", "startedAt", 2); }, Shape::start, "Time",
         "Two machines started this at different times."},
        {"end carrying a null start",
         [&] {
             // The startedAt key decides here, not its value: a null start on one side is enough
             // to turn a question about the end into one about start and end.
             return wQuestionOf(
                 "time", "end",
                 wTwoSides({{"startedAt", DatabaseValue{}}}, {{"endedAt", DatabaseValue{}}}));
         },
         Shape::startAndEnd, "Time", "Two machines moved its start and its end past each other."},
        {"time on another unit", [&] { return withSides("time", "note", 2); }, Shape::change,
         "Change", "Two machines changed this differently."},
        {"three places", [&] { return withSides("move", "place", 3); }, Shape::place, "Place",
         "Three machines put this in different places."},
        {"money", [&] { return withSides("money", "money", 2); }, Shape::money, "Money",
         "Two machines set different terms."},
        {"rescales alone",
         [&] {
             // The only project action is a rescale and side b has no actions, so the question is
             // purely about which currency holds.
             return wQuestionOf(
                 "money", "currency",
                 {wSide("a", "A", {}, {wProjectAction("project.rescale")}), wSide("b", "B")});
         },
         Shape::rescale, "Currency", "Two machines set different currencies."},
        {"a rescale and a project action without a kind",
         [&] {
             // One project action that isn't known to be a rescale is enough to leave the rescale
             // shape. An action without a kind counts as an edit of the rates, so the prompt
             // speaks of a currency change against an edit.
             return wQuestionOf("money", "currency",
                                {wSide("a", "A", {}, {wProjectAction("project.rescale")}),
                                 wSide("b", "B", {}, {wProjectAction(std::nullopt)})});
         },
         Shape::currency, "Currency",
         "A currency change and an edit of its rates were made apart."},
        {"delete against change", [&] { return withSides("deleteVsChange", "existence", 2); },
         Shape::deleteVsChange, "Deleted vs change",
         "One machine deleted this while another changed it."},
        {"parent deleted", [&] { return withSides("parentDeleted", "existence", 2); },
         Shape::parentDeleted, "Deleted vs work",
         "One machine deleted this while another worked under it."},
        {"archived", [&] { return withSides("archived", "archived:x", 2); }, Shape::archived,
         "Archived", "One machine archived this while another recorded time on it."},
        {"five overlaps", [&] { return withSides("overlap", "overlap:x", 5); }, Shape::overlap,
         "Overlap", "5 machines recorded the same time."},
        {"an unknown kind", [&] { return withSides("mystery", "x", 2); }, Shape::change, "Change",
         "Two machines changed this differently."},
    };
    const ConflictWords composer = wComposer();
    for (const Case& c : cases) {
        const Question q = c.make();
        EXPECT_EQ(ConflictWords::shape(q), c.shape) << c.name;
        EXPECT_EQ(composer.prompt(c.shape, q), c.prompt) << c.name;
        // The group is a time entry in every case, even for the money questions, so the tag has to
        // follow the question and not the group's table.
        ConflictViewGroup group{"k", "time_entry", wEntry, "T", {q}};
        EXPECT_EQ(composer.page(group).questions.at(0).tag, c.tag) << c.name;
    }
}

TEST(ConflictWordsSummary, SidesAreSummarisedTwoAtMostThenACount) {
    const ConflictWords composer = wComposer();
    // Three sides, two worded: the end at 11:15 on Mac C appears only as +1.
    EXPECT_EQ(composer.summary(Shape::end, wEndQuestion(3)),
              "Ended 10:30 on Mac A \u00B7 11:00 on Mac B +1");
    const ConflictValues a{{"billingType", std::string("hourly")},
                           {"rateMinor", std::int64_t{7000}}};
    const ConflictValues b{{"billingType", std::string("fixedFee")},
                           {"rateMinor", std::int64_t{8000}}};
    // The count also covers fields. Billing type and rate both differ, the summary words the
    // first, and the rate becomes the +1.
    EXPECT_EQ(composer.summary(Shape::money, wMoneyQuestion(2, a, b)),
              "Billing type Hourly on Mac A \u00B7 Fixed fee on Mac B +1");
    // Here the third side adds one and the unworded rate adds another, giving +2.
    EXPECT_EQ(composer.summary(Shape::money, wMoneyQuestion(3, a, b, a)),
              "Billing type Hourly on Mac A \u00B7 Fixed fee on Mac B +2");
    // The later start follows the earlier end: nothing overlaps.
    Question apart = wOverlapQuestion("2025-03-10 09:20:00.000");
    // The shared time runs from the later start, 09:30, to the earlier end, 09:20. That is minus
    // ten minutes, which has to be held at zero and not printed as a negative length.
    EXPECT_EQ(composer.summary(Shape::overlap, apart), "0:00 h on both Mac A and Mac B");
    // The later start is 09:30 and the earlier end is 10:00, so the shared time is 0:30 even
    // though the second entry goes on to 11:00.
    EXPECT_EQ(composer.summary(Shape::overlap, wOverlapQuestion("2025-03-10 11:00:00.000")),
              "0:30 h on both Mac A and Mac B");

    // Neither side sets its deletes flag. The first side, with no values, is still worded as the
    // one that deleted, and the second as the one that changed.
    Question gone =
        wQuestionOf("deleteVsChange", "existence", wTwoSides({}, {{"note", std::string("kept")}}));
    EXPECT_EQ(composer.summary(Shape::deleteVsChange, gone),
              "Deleted on Mac A \u00B7 changed on Mac B");
    // The archiving side comes second in the list but first in the sentence, so the wording has to
    // go by the names "time" and "archive" and not by position.
    Question archived = wQuestionOf("archived", "archived:" + wWebsite.text(), wTwoSides());
    archived.detail.conflict.sides[0].name = "time";
    archived.detail.conflict.sides[1].name = "archive";
    EXPECT_EQ(composer.summary(Shape::archived, archived),
              "Archived on Mac B \u00B7 time recorded on Mac A");
}

// The number after the plus is the items beyond the second added to the caller's own extra: three
// items and an extra of 2 give 1 + 2 = +3. With a total of zero no plus is written, and an empty
// list gives an empty text.
TEST(ConflictWordsSummary, JoinedWithMoreCountsItemsBeyondTwoAndTheExtra) {
    EXPECT_EQ(ConflictWords::joinedWithMore({}, 0), "");
    EXPECT_EQ(ConflictWords::joinedWithMore({"a"}, 0), "a");
    EXPECT_EQ(ConflictWords::joinedWithMore({"a", "b"}, 0), "a \u00B7 b");
    EXPECT_EQ(ConflictWords::joinedWithMore({"a", "b", "c"}, 2), "a \u00B7 b +3");
}

// The two sentences have to agree: what showing() says stands now is what closing() says holds
// until a pick. Each state is checked through both functions.
TEST(ConflictWordsShowing, WhatShowsAndWhatHoldsUntilAPick) {
    const ConflictWords composer = wComposer();
    Question end = wEndQuestion();
    EXPECT_EQ(composer.showing(Shape::end, end), "Showing 10:30 \u00B7 Acme \u00B7 Website, today");
    EXPECT_EQ(composer.closing(Shape::end, end),
              "Your pick syncs to every machine. Until you pick, totals and reports count 10:30.");

    Question gone = wEndQuestion();
    // Only the row goes; the last known row stays. That is why the text can say "Deleted for now"
    // and still name Acme and Website.
    gone.row.reset();
    EXPECT_EQ(composer.showing(Shape::end, gone),
              "Deleted for now \u00B7 Acme \u00B7 Website, today");
    EXPECT_EQ(composer.closing(Shape::end, gone),
              "Your pick syncs to every machine. Until you pick, it stays deleted.");

    Question kept = wQuestionOf("deleteVsChange", "existence", wTwoSides());
    EXPECT_EQ(composer.showing(Shape::deleteVsChange, kept),
              "Kept for now \u00B7 Acme \u00B7 Website, today");
    EXPECT_EQ(composer.closing(Shape::deleteVsChange, kept),
              "Your pick syncs to every machine. Until you pick, it stays.");

    Question overlap = wOverlapQuestion(std::nullopt);
    EXPECT_EQ(composer.closing(Shape::overlap, overlap),
              "Your pick syncs to every machine. Until you pick, both stand.");
    EXPECT_EQ(composer.showing(Shape::overlap, overlap),
              "Both stand for now \u00B7 Acme \u00B7 Website, today");
}

// The words offered are the ones a person may type. Most questions offer the side letters, an
// archive question offers "time" and "archive" even though its sides have no names here, and an
// overlap adds "both" as a third answer.
TEST(ConflictWordsCommand, TheCommandLineOffersEverySideWord) {
    EXPECT_EQ(ConflictWords::command(wEndQuestion().detail.conflict),
              "quib-cli conflict pick 3F2A9C1D a|b");
    EXPECT_EQ(
        ConflictWords::command(wQuestionOf("archived", "archived:x", wTwoSides()).detail.conflict),
        "quib-cli conflict pick 3F2A9C1D time|archive");
    EXPECT_EQ(ConflictWords::command(wOverlapQuestion(std::nullopt).detail.conflict),
              "quib-cli conflict pick 3F2A9C1D a|b|both");
}

TEST(ConflictWordsPage, CaptionsAndTheChangeSinceFollowTheLaterChange) {
    const ConflictWords composer = wComposer();
    // Reads the captions off the finished page, so provisional side, later changes and shape are
    // tested together as the page combines them.
    const auto captions = [&](const Question& q) {
        std::vector<std::string> shown;
        for (const ConflictSidePage& page : composer.questionPage(q).sides) {
            shown.push_back(page.caption);
        }
        return shown;
    };
    using Captions = std::vector<std::string>;
    Question plain = wEndQuestion();
    EXPECT_EQ(captions(plain), (Captions{"SHOWING NOW", "OTHER"}));
    EXPECT_FALSE(composer.questionPage(plain).now.has_value());

    // A later change to the value already shown tells nothing new.
    Question same = wEndQuestion();
    // This one action is reused with different values. Each question stores a copy in its since
    // list, so editing it later does not touch the questions already checked.
    ConflictAction later{"macb:9", wAt("2025-03-10 11:30:00.000"), "entry.edit"};
    later.machineName = "Mac B";
    // The same 10:30 that side a already shows, so side a keeps its caption and the page has no
    // "now" line.
    later.values = {{"endedAt", wDate("2025-03-10 10:30:00.000")}};
    same.detail.since = {later};
    EXPECT_EQ(captions(same), (Captions{"SHOWING NOW", "OTHER"}));
    EXPECT_FALSE(composer.questionPage(same).now.has_value());

    Question moved = wEndQuestion();
    // 10:45 matches neither side's end (10:30 and 11:00). Neither can be captioned as showing, and
    // the "now" line has to tell that a pick would replace a third value. The row itself is left
    // at 10:30, so this follows from the since list.
    later.values = {{"endedAt", wDate("2025-03-10 10:45:00.000")}};
    moved.detail.since = {later};
    EXPECT_EQ(captions(moved), (Captions{"OTHER", "OTHER"}));
    EXPECT_EQ(composer.questionPage(moved).now,
              "10:45 was set since on Mac B. A pick replaces it.");

    Question unprovisional = wEndQuestion();
    // With no provisional side nothing marks which value is in effect, so both sides read OTHER
    // even though side a still equals the row.
    unprovisional.detail.conflict.provisional.reset();
    EXPECT_EQ(captions(unprovisional), (Captions{"OTHER", "OTHER"}));
    EXPECT_EQ(captions(wOverlapQuestion(std::nullopt)), (Captions{"BOTH STAND", "BOTH STAND"}));
    EXPECT_EQ(captions(wQuestionOf("archived", "archived:x", wTwoSides())),
              (Captions{"BOTH STAND", "BOTH STAND"}));

    // Without a machine name and with nothing to show on the unit.
    Question noted = wQuestionOf("time", "note", wTwoSides());
    // This action has no machine name and its unit, note, has no time to quote, so both parts of
    // the sentence fall back to general words.
    ConflictAction anonymous{"x:1", wAt("2025-03-10 11:30:00.000"), "entry.edit"};
    anonymous.values = {{"note", std::string("new")}};
    noted.detail.since = {anonymous};
    EXPECT_EQ(composer.questionPage(noted).now, "Changed since on another machine.");
}

TEST(ConflictWordsPage, PagesCardsAndTheOfferToKeepEveryOverlap) {
    const ConflictWords composer = wComposer();
    // A group without questions must still make a full page: with no question to take them from,
    // the colour falls back to grey and the subtitle is empty. Its card has an empty tag, summary
    // and showing text, so card() must not reach for a first question.
    const ConflictPage empty = composer.page({"key", "plan_item", wReview, "Review", {}});
    EXPECT_EQ(empty.colorHex, "#8E8E93");
    EXPECT_EQ(empty.subtitle, "");
    EXPECT_TRUE(empty.questions.empty());
    EXPECT_FALSE(empty.keepAllBoth.has_value());
    EXPECT_EQ(ConflictWords::card(empty), (ConflictCard{"key", "Review", "#8E8E93", "", "", ""}));

    const Question overlap = wOverlapQuestion(std::nullopt);
    // A single overlap gets no offer to keep all, since its own "both" answer already does that.
    const ConflictPage one = composer.page({"key", "plan_item", wReview, "Review", {overlap}});
    EXPECT_FALSE(one.keepAllBoth.has_value());
    EXPECT_EQ(ConflictWords::card(one).summary, one.questions[0].summary);

    // The same question three times is enough, because the offer depends on how many overlaps
    // there are. Its reference is the to-do's id, so one command can answer the whole group.
    const ConflictPage three =
        composer.page({"key", "plan_item", wReview, "Review", {overlap, overlap, overlap}});
    ASSERT_TRUE(three.keepAllBoth.has_value());
    EXPECT_EQ(three.keepAllBoth->button, "Keep both, all 3");
    EXPECT_EQ(three.keepAllBoth->reference, wReview.text());
    EXPECT_EQ(three.colorHex, "#112233");
    EXPECT_EQ(three.subtitle, "Acme \u00B7 Website \u00B7 today");
    const ConflictCard card = ConflictWords::card(three);
    // The card quotes the first question and counts the rest, so three questions give its summary
    // and +2.
    EXPECT_EQ(card.summary, three.questions[0].summary + " +2");
    EXPECT_EQ(card.tag, "Overlap");
    EXPECT_EQ(card.showing, three.questions[0].showing);

    // Two overlaps under a project get no offer, unlike the three under a to-do above.
    const ConflictPage project =
        composer.page({"key", "project", wWebsite, "Website", {overlap, overlap}});
    EXPECT_FALSE(project.keepAllBoth.has_value());
}

TEST(ConflictWordsPage, ColoursComeFromTheProjectElseItsCompany) {
    const ConflictWords composer = wComposer();
    Question onDesign = wEndQuestion();
    // Changed in the last known row only. The row still says Website, so the colour proves that
    // last is what gets read.
    onDesign.last->at("projectId") = columnValue(wDesign);
    EXPECT_EQ(composer.colorHex(onDesign), "#445566");
    EXPECT_EQ(composer.colorHex(wEndQuestion()), "#112233");
    Question nowhere = wEndQuestion();
    // Without a last known row there is no way to a project, so the colour is the grey fallback
    // and the subtitle has no parts.
    nowhere.last.reset();
    EXPECT_EQ(composer.colorHex(nowhere), "#8E8E93");
    EXPECT_TRUE(composer.subtitleParts(nowhere).empty());
    // A company question has no row, so colour and subtitle must come from its record. The helper
    // sets that to Website for other tables, hence the next line.
    Question company = wQuestionOf("money", "money", wTwoSides(), "company");
    company.detail.conflict.record = wAcme;
    EXPECT_EQ(composer.colorHex(company), "#112233");
    EXPECT_EQ(composer.subtitleParts(company), std::vector<std::string>{"Acme"});
}

TEST(ConflictWordsValues, DayTexts) {
    struct Case {
        const char* now;
        const char* date;
        const char* text;
    };
    // "Yesterday" goes by calendar days and not by 24 hours, so it must hold across the end of a
    // month (28 February to 1 March 2025) and of a year (31 December to 1 January). Older dates
    // show day and month, and the year only when it differs from the year of "now".
    const std::vector<Case> cases{
        {"2025-03-10 12:00:00.000", "2025-03-10 00:00:00.000", "today"},
        {"2025-03-10 12:00:00.000", "2025-03-09 23:59:00.000", "yesterday"},
        {"2025-03-01 08:00:00.000", "2025-02-28 20:00:00.000", "yesterday"},
        {"2025-01-01 08:00:00.000", "2024-12-31 20:00:00.000", "yesterday"},
        {"2025-03-10 12:00:00.000", "2025-03-03 09:00:00.000", "3 Mar"},
        {"2025-03-10 12:00:00.000", "2024-03-03 09:00:00.000", "3 Mar 2024"},
    };
    for (const Case& c : cases) {
        ConflictReading reading = wReading();
        reading.now = wAt(c.now);
        EXPECT_EQ(wComposer(reading).dayText(wAt(c.date)), c.text) << c.date;
    }
}

// A given pattern wins over the locale: the default reading is en_US yet shows 14:05. With no
// pattern, en_GB keeps the 24-hour clock and en_US turns to 2:05 PM.
TEST(ConflictWordsValues, TimesFollowThePatternElseTheLocalesShortStyle) {
    const Instant date = wAt("2025-03-10 14:05:00.000");
    EXPECT_EQ(wComposer().timeText(date), "14:05");
    ConflictReading british = wReading(std::nullopt);
    british.locale = "en_GB";
    EXPECT_EQ(wComposer(british).timeText(date), "14:05");
    const std::string american = wComposer(wReading(std::nullopt)).timeText(date);
    // Looks for the parts and not the whole text, because the space between the time and PM
    // differs between releases of the locale data.
    EXPECT_NE(american.find("2:05"), std::string::npos) << american;
    EXPECT_NE(american.find("PM"), std::string::npos) << american;
}

TEST(ConflictWordsValues, StartsEndsAndRanges) {
    const ConflictWords composer = wComposer();
    // The key is present with a null value, which gives a question mark and not an empty time.
    EXPECT_EQ(composer.startOrEnd(wSide("a", "A", {{"endedAt", DatabaseValue{}}})), "Ends ?");
    EXPECT_EQ(composer.startOrEnd(wSide("a", "A", {{"endedAt", wDate("2025-03-10 10:30:00.000")}})),
              "Ends 10:30");
    using Range = std::pair<std::string, std::optional<std::string>>;
    // A range comes with its length, and the length is absent unless both ends are known. A
    // missing end reads as "running" but a missing start as "?". An end before the start, 09:00 to
    // 08:00, keeps its times and shows a length of 0:00 h and not minus one hour.
    EXPECT_EQ(composer.timeRange(wEntryRow()), (Range{"09:00\u201310:30", "1:30 h"}));
    EXPECT_EQ(composer.timeRange({{"startedAt", wDate("2025-03-10 09:00:00.000")}}),
              (Range{"09:00\u2013running", std::nullopt}));
    EXPECT_EQ(composer.timeRange({{"startedAt", wDate("2025-03-10 09:00:00.000")},
                                  {"endedAt", wDate("2025-03-10 08:00:00.000")}}),
              (Range{"09:00\u201308:00", "0:00 h"}));
    EXPECT_EQ(composer.timeRange({{"endedAt", wDate("2025-03-10 08:00:00.000")}}),
              (Range{"?\u201308:00", std::nullopt}));
}

TEST(ConflictWordsValues, MoneyTerms) {
    const ConflictWords composer = wComposer();
    Question onWebsite = wMoneyQuestion(2, {}, {});
    struct Case {
        const char* column;
        ConflictValues values;
        const char* text;
    };
    // Amounts are in minor units, so 8500 is $85.00 and 123456 is $1,234.56. Prepaid time is in
    // seconds: 5400 gives 1:30 h and a negative count is held at zero. A missing rate reads as
    // zero, a missing cap reset as "none", and a missing or unknown billing type as "?".
    const std::vector<Case> cases{
        {"rateMinor", {{"rateMinor", std::int64_t{8500}}}, "$85.00/h"},
        {"rateMinor", {}, "$0.00/h"},
        {"amountMinor", {{"amountMinor", std::int64_t{123456}}}, "$1,234.56"},
        {"prepaidSeconds", {{"prepaidSeconds", std::int64_t{5400}}}, "1:30 h"},
        {"prepaidSeconds", {{"prepaidSeconds", std::int64_t{-5}}}, "0:00 h"},
        {"billingType", {{"billingType", std::string("cappedHourly")}}, "Capped hourly"},
        {"billingType", {{"billingType", std::string("weekly")}}, "?"},
        {"billingType", {}, "?"},
        {"capReset", {}, "none"},
        {"capReset", {{"capReset", std::string("monthly")}}, "Monthly"},
        {"currencyCode", {{"currencyCode", std::string("eur")}}, "Eur"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composer.moneyValue(c.column, c.values, onWebsite), c.text) << c.column;
    }
    // A second page makes no formatter the first did not.
    const ConflictViewGroup group{
        "k", "project", wWebsite, "Website", {onWebsite, wEndQuestion(3)}};
    // The first page fills the cache. The counts are taken only after it, since formatters made by
    // earlier tests in the same process may already be in there.
    composer.page(group);
    const std::size_t currencies = FormatterCache::currencyFormatterCount();
    const std::size_t dates = FormatterCache::dateFormatterCount();
    composer.page(group);
    EXPECT_EQ(FormatterCache::currencyFormatterCount(), currencies);
    EXPECT_EQ(FormatterCache::dateFormatterCount(), dates);

    // Missing and null are alike.
    Question capless = wMoneyQuestion(2, {{"capReset", DatabaseValue{}}}, {});
    EXPECT_TRUE(ConflictWords::differingMoneyFields(capless).empty());
    Question entry = wEndQuestion();
    // Only the conflict is passed, without its row, and the entry's id is not among the names.
    // With no company to be found the code is USD, as it is for the unknown record below.
    EXPECT_EQ(composer.currencyCode(entry.detail.conflict), "USD");
    Question unknown = wMoneyQuestion(2, {}, {});
    unknown.detail.conflict.record = DerivedID::make({"words", "nowhere"});
    EXPECT_EQ(composer.currencyCode(unknown.detail.conflict), "USD");
}

TEST(ConflictWordsValues, LevelWordsFollowTheReadingsNames) {
    struct Case {
        LevelNames names;
        std::vector<std::string> words;  // company, project, plan_item, time_entry, device
    };
    LevelNames custom;
    custom.preset = LevelNames::Preset::custom;
    // Only the to-do level is renamed. The custom preset has to fill the other levels with the
    // standard words, which is why the last case still expects Company and Project.
    custom.custom[LevelNames::Level::todo] = {"Chore", "Chores"};
    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    LevelNames personal;
    personal.preset = LevelNames::Preset::personal;
    const std::vector<Case> cases{
        {LevelNames::freelancer(), {"Company", "Project", "To-do", "Entry", "It"}},
        {creator, {"Channel", "Video", "Task", "Entry", "It"}},
        {personal, {"Area", "Project", "Task", "Entry", "It"}},
        {custom, {"Company", "Project", "Chore", "Entry", "It"}},
    };
    for (const Case& c : cases) {
        ConflictReading reading = wReading();
        reading.levelNames = c.names;
        const ConflictWords composer = wComposer(reading);
        std::vector<std::string> shown;
        for (const char* table : {"company", "project", "plan_item", "time_entry", "device"}) {
            shown.push_back(composer.levelWord(table));
        }
        EXPECT_EQ(shown, c.words);
        // The same level words also stand in for absent names: "No To-do" where there is no to-do,
        // and the plain word for a project whose id has no name.
        EXPECT_EQ(composer.todoTitle(std::nullopt), "No " + c.words[2]);
        EXPECT_EQ(composer.projectName(DerivedID::make({"none"})), c.words[1]);
    }
}

// Entries are counted by distinct target and not by action. "one" and "again" share an entry, so
// the three actions make 2 entries and those two alone make 1, in the singular. A side without
// time entry actions just says "changed".
TEST(ConflictWordsValues, EntriesRecordedAndTheKeepBothAtAStart) {
    ConflictAction one{"m:1"};
    one.table = "time_entry";
    one.target = wEntry;
    ConflictAction again = one;
    again.id = "m:2";
    ConflictAction other = one;
    other.id = "m:3";
    other.target = wOtherEntry;
    EXPECT_EQ(ConflictWords::entriesRecorded(wSide("a", "A", {}, {one, again, other})),
              "2 entries recorded");
    EXPECT_EQ(ConflictWords::entriesRecorded(wSide("a", "A", {}, {one, again})),
              "1 entry recorded");
    EXPECT_EQ(ConflictWords::entriesRecorded(wSide("a", "A", {}, {wProjectAction(std::nullopt)})),
              "changed");

    const ConflictWords composer = wComposer();
    Question kept = wOverlapQuestion(std::nullopt);
    // The device key alone doesn't make the question decided. Only once closedBy is set, below,
    // does the sentence appear.
    kept.keptBothAtStart = "ABCDEF12-0000-4000-8000-000000000000";
    EXPECT_FALSE(composer.decided(kept).has_value());
    // closedBy is the same device key followed by a colon and a number. The key is not among the
    // names, so the machine reads as Unnamed with the first eight characters of its key.
    kept.detail.conflict.closedBy = "ABCDEF12-0000-4000-8000-000000000000:4";
    EXPECT_EQ(composer.decided(kept), "Kept both when started on Unnamed (ABCDEF12)");
    // closedBy still begins with the other key, yet the name becomes Studio, so the machine is
    // looked up from keptBothAtStart.
    kept.keptBothAtStart = wStudioKey;
    EXPECT_EQ(composer.questionPage(kept).decided, "Kept both when started on Studio");
}

// The four words are the headline, the detail, the note and the button. Each shape fills them in
// its own way, and absent parts must be std::nullopt and not empty texts, since the comparison
// tells these apart.
TEST(ConflictWordsSides, SideWordsByShape) {
    const ConflictWords composer = wComposer();
    using Words = ConflictWords::SideWords;
    // Takes the side from the question itself, and at() throws on an index that is out of range
    // and so fails the test.
    const auto wordsOf = [&](const Question& q, std::size_t i) {
        return composer.sideWords(ConflictWords::shape(q), q, q.detail.conflict.sides.at(i));
    };

    ConflictAction times{"b:1"};
    times.values = {{"startedAt", wDate("2025-03-10 08:00:00.000")},
                    {"endedAt", wDate("2025-03-10 09:00:00.000")}};
    Question gone = wQuestionOf("deleteVsChange", "existence", wTwoSides());
    gone.detail.conflict.sides[0].deletes = true;
    gone.detail.conflict.sides[1].actions = {times};
    gone.detail.conflict.sides[1].values = times.values;
    EXPECT_EQ(wordsOf(gone, 0), (Words{"Deleted", std::nullopt, std::nullopt, "Delete it"}));
    EXPECT_EQ(wordsOf(gone, 1), (Words{"Kept", "Changed end, start", std::nullopt, "Keep it"}));

    Question parent = wQuestionOf("parentDeleted", "existence", wTwoSides());
    EXPECT_EQ(wordsOf(parent, 0), (Words{"Deleted", std::nullopt, std::nullopt, "Delete it"}));

    // The time side has no values, so its 09:00 to 10:30 and 1:30 h come from the entry's row. The
    // archive side instead gets Website from the id that follows "archived:" in the unit.
    Question archived = wQuestionOf("archived", "archived:" + wWebsite.text(), wTwoSides());
    archived.detail.conflict.sides[0].name = "time";
    archived.detail.conflict.sides[1].name = "archive";
    EXPECT_EQ(wordsOf(archived, 1),
              (Words{"Archived", "Website", std::nullopt, "Keep the archive"}));
    EXPECT_EQ(wordsOf(archived, 0),
              (Words{"09:00\u201310:30", "1:30 h", std::nullopt, "Keep the time"}));
    // "nothing" is not an id, so there is no project to name. The detail has to go away and the
    // rest of the words stay.
    archived.detail.conflict.unit = "archived:nothing";
    EXPECT_EQ(wordsOf(archived, 1).detail, std::nullopt);

    Question rescale = wQuestionOf(
        "money", "currency", wTwoSides({}, {{"currencyCode", std::string("EUR")}}), "project");
    EXPECT_EQ(wordsOf(rescale, 0), (Words{"?", std::nullopt, std::nullopt, "Keep this"}));
    // Counts are keyed by side letter. Zero gives no detail at all, one is singular and three is
    // plural. Side a has no currency code, hence its question mark.
    rescale.rescales = {{"a", 0}, {"b", 1}};
    EXPECT_EQ(wordsOf(rescale, 0).detail, std::nullopt);
    EXPECT_EQ(wordsOf(rescale, 1), (Words{"EUR", "Rescales 1 rate", std::nullopt, "Keep this"}));
    rescale.rescales["b"] = 3;
    EXPECT_EQ(wordsOf(rescale, 1).detail, "Rescales 3 rates");

    // Only the rate differs, so it becomes the headline. The detail says Hourly although neither
    // side carries a billing type: that term is filled in from the question's row.
    Question rates =
        wMoneyQuestion(2, {{"rateMinor", std::int64_t{7000}}}, {{"rateMinor", std::int64_t{8000}}});
    EXPECT_EQ(wordsOf(rates, 0), (Words{"$70.00/h", "Hourly", std::nullopt, "Keep this"}));

    // One side moved the start to 11:00 and the other the end to 08:00, so both changes together
    // would make an entry that ends before it starts. Each side words its own time, and the note
    // warns that picking it leaves the other one as it was.
    Question both = wQuestionOf("time", "end",
                                wTwoSides({{"startedAt", wDate("2025-03-10 11:00:00.000")}},
                                          {{"endedAt", wDate("2025-03-10 08:00:00.000")}}));
    EXPECT_EQ(wordsOf(both, 0), (Words{"Starts 11:00", std::nullopt,
                                       "The other time stays as it was.", "Keep this"}));
    EXPECT_EQ(wordsOf(both, 1).headline, "Ends 08:00");

    // The to-do's id alone leads to its project and company for the detail. A null to-do is a
    // place too and reads "No To-do".
    Question place = wQuestionOf(
        "move", "place",
        wTwoSides({{"planItemId", columnValue(wReview)}}, {{"planItemId", DatabaseValue{}}}));
    EXPECT_EQ(wordsOf(place, 0),
              (Words{"Review", "Acme \u00B7 Website", std::nullopt, "Keep this"}));
    EXPECT_EQ(wordsOf(place, 1).headline, "No To-do");

    Question change = wQuestionOf("mystery", "x", wTwoSides({{"stretches", std::string("[]")}}));
    EXPECT_EQ(wordsOf(change, 0).headline, "Changed");
}

// Amounts are listed project by project, a project's figures together. The currency decides the
// decimals: 9500 in euros is €95.00, but 80 in yen is ¥80. An amount whose last field names
// another currency was typed in that one and is marked as restated from it.
TEST(ConflictWordsSides, ACurrencyQuestionsSidesNameTheAmountsTheyLeaveAsTyped) {
    const ConflictWords composer = wComposer();
    ConflictAction change{"maca:2"};
    change.table = "company";
    change.kind = "company.edit";
    ConflictAction edit = wProjectAction("project.edit");
    using Amounts = std::vector<ConflictAmount>;
    struct Case {
        const char* name;
        Amounts amounts;
        bool currencySide;
        std::string headline;
        std::optional<std::string> detail;
    };
    // "Restated from" is said once at the end when it holds for all listed amounts, and after each
    // amount it belongs to when it doesn't. A single amount puts the figure in the headline and
    // the project in the detail; several go into one line. The side that changes the currency
    // keeps the currency as its headline.
    const std::vector<Case> cases = {
        {"one rate: its amount, then the project",
         {{wWebsite, "hourly", "rateMinor", 9500, "EUR"}},
         false,
         "\u20AC95.00/h",
         "Website"},
        {"one rate restated",
         {{wWebsite, "hourly", "rateMinor", 80, "JPY", "EUR"}},
         false,
         "\u00A580/h",
         "Website (restated from EUR)"},
        {"project by project, a project's figures together",
         {{wWebsite, "cappedHourly", "rateMinor", 5000, "EUR"},
          {wWebsite, "cappedHourly", "amountMinor", 100000, "EUR"},
          {wDesign, "fixedFee", "amountMinor", 90000, "EUR"}},
         false,
         "Website \u20AC50.00/h \u00B7 \u20AC1,000.00, Design \u20AC900.00",
         std::nullopt},
        {"the change's side, all typed in euros: said once",
         {{wWebsite, "hourly", "rateMinor", 80, "JPY", "EUR"},
          {wDesign, "fixedFee", "amountMinor", 900, "JPY", "EUR"}},
         true,
         "JPY",
         "Website \u00A580/h, Design \u00A5900 (restated from EUR)"},
        {"the change's side, typed in two currencies: said of each",
         {{wWebsite, "hourly", "rateMinor", 80, "JPY", "EUR"},
          {wDesign, "fixedFee", "amountMinor", 900, "JPY"}},
         true,
         "JPY",
         "Website \u00A580/h (restated from EUR), Design \u00A5900"},
        {"a project left billing none of the figures: its billing type",
         {{wWebsite, "nonBillable", "", 0, "EUR"}},
         false,
         "Website Non-billable",
         std::nullopt},
        {"no amounts known: as before", {}, true, "JPY", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Question question =
            wQuestionOf("money", "currency",
                        {wSide("a", "Mac A", {{"currencyCode", std::string("JPY")}}, {change}),
                         wSide("b", "Mac B", {{"rateMinor", std::int64_t{9500}}}, {edit})},
                        "company");
        question.detail.conflict.record = wAcme;
        // The letter and the index used below must name the same side, because the amounts are
        // keyed by letter while the sides are held in order.
        const std::string letter = c.currencySide ? "a" : "b";
        question.detail.amounts[letter] = c.amounts;
        const ConflictSide& side = question.detail.conflict.sides.at(c.currencySide ? 0 : 1);
        const ConflictWords::SideWords words =
            composer.sideWords(ConflictWords::Shape::currency, question, side);
        EXPECT_EQ(words.headline, c.headline);
        EXPECT_EQ(words.detail, c.detail);
        // The listing's line takes the words of every amount, project by project.
        const ConflictQuestionPage page = composer.questionPage(question);
        EXPECT_EQ(page.sides.at(c.currencySide ? 0 : 1).amounts, composer.amountsText(c.amounts));
    }
}

// Each move has a before and an after amount. A restated rate goes from ¥80 to €80.00, the same
// typed figure in its old currency, while a changed one ends at another figure. A drop quotes one
// amount, so the same value is given twice.
TEST(ConflictWordsSides, APickSaysHowEachAmountMoves) {
    const ConflictWords composer = wComposer();
    const ConflictAmount shown{wWebsite, "hourly", "rateMinor", 80, "JPY", "EUR"};
    const ConflictAmount euros{wWebsite, "hourly", "rateMinor", 8000, "EUR"};
    const ConflictAmount typed{wWebsite, "hourly", "rateMinor", 9500, "EUR"};
    const ConflictAmount fee{wDesign, "fixedFee", "amountMinor", 90000, "EUR"};
    using Move = ConflictMove::Kind;
    EXPECT_EQ(composer.movedAmount({Move::restates, shown, euros}),
              "Restates Website's hourly rate \u00A580 as \u20AC80.00");
    EXPECT_EQ(composer.movedAmount({Move::changes, shown, typed}),
              "Changes Website's hourly rate \u00A580 to \u20AC95.00");
    EXPECT_EQ(composer.movedAmount({Move::drops, fee, fee}),
              "Drops Design's fixed fee \u20AC900.00");
}

// Two columns make one word here: projectId and planItemId both mean the place and are named once.
// The words come from the side's values and its actions together. updatedAt is bookkeeping, so a
// side with nothing else has no changed fields.
TEST(ConflictWordsSides, ChangedFieldsAndMoneyDetail) {
    ConflictAction place{"m:1"};
    place.values = {{"projectId", DatabaseValue{}}, {"planItemId", DatabaseValue{}}};
    EXPECT_EQ(ConflictWords::changedFields(wSide("a", "A", {{"note", std::string("x")}}, {place})),
              "Changed place, note");
    EXPECT_EQ(ConflictWords::changedFields(wSide("a", "A", {{"updatedAt", std::string("x")}})),
              std::nullopt);

    const ConflictWords composer = wComposer();
    const Question q = wMoneyQuestion(2, {}, {});
    // moneyDetail reads only the values it is given. The question's row says hourly, yet an empty
    // map gives "?". When the billing type is already the headline it isn't repeated, and with no
    // figures either there is no detail.
    EXPECT_EQ(composer.moneyDetail({}, "rateMinor", q), "?");
    EXPECT_EQ(composer.moneyDetail({}, "billingType", q), std::nullopt);
    EXPECT_EQ(composer.moneyDetail({{"billingType", std::string("cappedHourly")},
                                    {"rateMinor", std::int64_t{5000}},
                                    {"amountMinor", std::int64_t{100000}}},
                                   "billingType", q),
              "$50.00/h \u00B7 $1,000.00");
}

// Asks are the consequences shown before a pick. They are drawn from the side's plan and from what
// changed since, and each case lists its full expected set in order.
TEST(ConflictWordsSides, AsksSayWhatAPickWouldDo) {
    const ConflictWords composer = wComposer();
    const auto plan = [](std::vector<Uuid> deletes) {
        ConflictPlan made;
        made.deletes = std::move(deletes);
        return made;
    };
    struct Case {
        const char* name;
        Question question;
        std::vector<std::string> asks;
    };
    std::vector<Case> cases;

    // The other entry has no end, so deleting it would stop a live timer, and the text says so and
    // names the machine. With an end, as in the next case, it is simply the other entry.
    Question running = wOverlapQuestion(std::nullopt);
    running.plans["a"] = plan({wOtherEntry});
    cases.push_back({"running", running, {"Deletes the timer running on Studio"}});
    Question ended = wOverlapQuestion("2025-03-10 11:00:00.000");
    ended.plans["a"] = plan({wOtherEntry});
    cases.push_back({"ended", ended, {"Deletes the other entry"}});

    Question project = wQuestionOf("deleteVsChange", "existence", wTwoSides(), "project");
    // The helper makes no row for a project, and the ask needs one: without a row the record
    // counts as gone and nothing would be asked.
    project.row = ConflictValues{{"name", std::string("Website")}};
    project.plans["a"] = plan({wWebsite});
    cases.push_back({"project", project, {"Deletes Website and everything under it"}});

    Question call = wQuestionOf("deleteVsChange", "existence", wTwoSides());
    (*call.last)["note"] = std::string("Call");
    // The note was put in the last known row only, so that is where the entry's name is read from.
    // In the next case there is no note and the to-do's title, Review, names it.
    call.plans["a"] = plan({wEntry});
    cases.push_back({"noted entry", call, {"Deletes Call"}});

    Question review = wQuestionOf("deleteVsChange", "existence", wTwoSides());
    review.last->emplace("planItemId", columnValue(wReview));
    review.plans["a"] = plan({wEntry});
    cases.push_back({"entry under a to-do", review, {"Deletes Review"}});

    // The last known row still names the to-do, but the row is gone. Deleting what is already
    // deleted is no consequence, so the same plan asks nothing.
    Question goneRow = review;
    goneRow.row.reset();
    cases.push_back({"gone record", goneRow, {}});

    Question stop = wQuestionOf("archived", "archived:" + wWebsite.text(), wTwoSides());
    // One plan can do two things. Stopping the timer is listed before unarchiving.
    ConflictPlan stops;
    stops.stops = wEntry;
    stops.unarchives = wWebsite;
    stop.plans["a"] = stops;
    cases.push_back({"stop and unarchive",
                     stop,
                     {"Stops the timer running on Website now", "Unarchives Website"}});

    Question replaced = wEndQuestion();
    ConflictAction later{"b:9", wAt("2025-03-10 11:30:00.000"), "entry.edit"};
    later.values = {{"endedAt", wDate("2025-03-10 10:45:00.000")}};
    replaced.detail.since = {later};
    // An empty plan is not the same as no plan. It deletes and stops nothing, but the pick would
    // still overwrite the 10:45 set since, so that has to be said.
    replaced.plans["a"] = ConflictPlan{};
    cases.push_back({"replaced", replaced, {"Replaces 10:45, set since on another machine"}});
    Question unshown = wQuestionOf("time", "note", wTwoSides());
    later.values = {{"note", std::string("x")}};
    later.machineName = "Mac B";
    unshown.detail.since = {later};
    unshown.plans["a"] = ConflictPlan{};
    cases.push_back({"unshown", unshown, {"Replaces what changed since on Mac B"}});

    Question answered = running;
    // A closed plan asks nothing, even though its list of deletes is still filled.
    answered.plans["a"].closed = true;
    cases.push_back({"answered", answered, {}});
    Question unplanned = running;
    unplanned.plans.clear();
    cases.push_back({"no plan", unplanned, {}});

    for (const Case& c : cases) {
        const Question& q = c.question;
        // The first side is always the one asked about, so the plans above are keyed "a" to match
        // its letter.
        EXPECT_EQ(composer.asks(q, q.detail.conflict.sides[0], ConflictWords::changedSince(q)),
                  c.asks)
            << c.name;
    }
}

// Actions of all sides are merged into one list by time, whatever order the sides hold them in.
// Yesterday's line carries its day, while today's lines show only the clock.
TEST(ConflictWordsTimeline, LinesSayWhenWhereAndWhatInOrder) {
    const ConflictWords composer = wComposer();
    const auto action = [](std::string id, std::optional<std::string> at,
                           std::optional<std::string> kind, ConflictValues values = {}) {
        ConflictAction made{std::move(id)};
        if (at) made.at = wAt(*at);
        made.kind = std::move(kind);
        made.values = std::move(values);
        return made;
    };
    ConflictAction setEnd = action("a:1", "2025-03-10 10:30:00.000", "entry.edit",
                                   {{"endedAt", wDate("2025-03-10 10:30:00.000")}});
    ConflictAction stopped = action("b:1", "2025-03-09 09:12:00.000", "entry.stop");
    // Has no time, so it can't be placed and must not appear, although both sides list it.
    ConflictAction undated = action("a:2", std::nullopt, "entry.edit");
    ConflictAction late10 = action("c:10", "2025-03-10 11:00:00.000", "machine.announce");
    ConflictAction late9 = action("c:9", "2025-03-10 11:00:00.000", "unscoped");
    // setEnd is listed on both sides with the same id and must give one line, under Mac A. The two
    // actions at 11:00 stay in a fixed order, with c:10 ahead of c:9, so the ids are not ordered
    // by their numbers.
    Question q = wQuestionOf("time", "end",
                             {wSide("a", "Mac A", {}, {setEnd, undated, late10}),
                              wSide("b", "Mac B", {}, {stopped, undated, late9, setEnd})});
    std::vector<std::string> lines;
    for (const ConflictTimelineLine& line : composer.timeline(q)) lines.push_back(line.line);
    EXPECT_EQ(lines, (std::vector<std::string>{"yesterday 09:12 \u00B7 Mac B \u00B7 stopped",
                                               "10:30 \u00B7 Mac A \u00B7 end set to 10:30",
                                               "11:00 \u00B7 Mac A \u00B7 announce",
                                               "11:00 \u00B7 Mac B \u00B7 unscoped"}));

    struct Case {
        ConflictAction action;
        const char* text;
    };
    // New times are worded first: both give a range, one gives a start or an end. A null end has
    // no time to show, so the kind speaks instead. Of the kind only the part after the last dot
    // counts, so "a.b.entry.stop" is "stopped", and a kind with nothing there reads "changed".
    const std::vector<Case> cases{
        {action("x", std::nullopt, "entry.edit",
                {{"startedAt", wDate("2025-03-10 09:00:00.000")},
                 {"endedAt", wDate("2025-03-10 10:00:00.000")}}),
         "times set to 09:00\u201310:00"},
        {action("x", std::nullopt, "entry.edit", {{"startedAt", wDate("2025-03-10 09:00:00.000")}}),
         "start set to 09:00"},
        {action("x", std::nullopt, "entry.edit", {{"endedAt", DatabaseValue{}}}), "edited"},
        {action("x", std::nullopt, std::nullopt), "changed"},
        {action("x", std::nullopt, "..."), "changed"},
        {action("x", std::nullopt, ""), "changed"},
        {action("x", std::nullopt, "a.b.entry.stop"), "stopped"},
        {action("x", std::nullopt, "project.rescale"), "rescaled"},
    };
    for (const Case& c : cases) EXPECT_EQ(composer.actionText(c.action), c.text) << c.text;
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

// Equality has to see every field, or a page that changed in one small word could pass for
// unchanged. Equal values must also give equal hashes; unequal ones are compared only with !=
// here, since hashes may collide.
TEST(ConflictWordsValues, WordedValuesCompareAndHashByEveryField) {
    const ConflictSidePage side{"a:1", "OTHER", "Mac A", "Kept", std::nullopt, "x", "Keep it"};
    ConflictSidePage noted = side;
    noted.note = "y";
    EXPECT_NE(side, noted);
    // The original has no detail and this one has an empty text. They are different values and
    // must not compare equal.
    ConflictSidePage emptyDetail = side;
    emptyDetail.detail = "";
    EXPECT_NE(side, emptyDetail);
    const ConflictSidePage copy = side;
    EXPECT_EQ(copy, side);
    EXPECT_EQ(std::hash<ConflictSidePage>{}(copy), std::hash<ConflictSidePage>{}(side));
    EXPECT_EQ(side.id(), "a:1");

    const ConflictNames names = wNames();
    // The two sets of names are built separately, so the equal hashes come from their contents and
    // not from sharing an object.
    EXPECT_EQ(std::hash<ConflictNames>{}(names), std::hash<ConflictNames>{}(wNames()));
    ConflictNames renamed = names;
    renamed.machines[wStudioKey] = "Attic";
    EXPECT_NE(renamed, names);
}

}  // namespace
}  // namespace quib
