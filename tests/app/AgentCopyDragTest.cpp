// The values of copying agent time in the reports window: the band's drags, marks and their
// captions, the copy sheet's texts and rules, and the offer after a copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AgentCopyDrag.hpp"
#include "app/AgentCopyOffer.hpp"
#include "app/AgentCopySheet.hpp"
#include "services/ServicesFixture.hpp"

namespace quib::testing {
namespace {

// Takes a time as HH:MM:SS and puts it on one fixed day, so times in these tests compare directly.
// An instant on another day has to be written out with at().
Instant dragAt(const std::string& time) {
    return at("2025-03-12 " + time + ".000");
}
InstantRange span(const std::string& from, const std::string& to) {
    return {dragAt(from), dragAt(to)};
}

// Random for each run but shared by the helpers: blocks and their row carry the same project id,
// and tests compare against these constants.
const Uuid agentCompanyId = Uuid::random();
const Uuid agentProjectId = Uuid::random();

// The entry starts where the visible block starts unless a test moves entryStart or entrySpan to
// model an entry that began earlier.
AgentBandBlock block(const std::string& from, const std::string& to, bool running = false) {
    AgentBandBlock made;
    made.entryId = Uuid::random();
    made.projectId = agentProjectId;
    made.repositoryName = "api";
    made.colorHex = "#336699";
    made.start = dragAt(from);
    made.end = dragAt(to);
    made.isRunning = running;
    made.entryStart = dragAt(from);
    // A running block and one of no length get no entrySpan. The drags of finished blocks take
    // their time from this span, so leaving it empty is how a test makes a block that cannot be
    // dragged.
    if (!running && made.start < made.end) made.entrySpan = InstantRange{made.start, made.end};
    return made;
}

AgentBand band(std::vector<AgentBandBlock> blocks) {
    AgentBand made;
    made.companyId = agentCompanyId;
    made.name = "Claude";
    made.blocks = std::move(blocks);
    AgentBandRow row;
    row.id = AgentBandRowID{agentProjectId, std::nullopt};
    // Copies from made.blocks because the parameter was moved from just above. The band and its
    // single row then hold the same blocks.
    row.blocks = made.blocks;
    made.rows = {row};
    return made;
}

// The finished block yields 23:30 to 01:00, which is 90 minutes or 5400 seconds, though only one
// hour of it is visible. The running block yields 10:15 to 11:00, from the start of the entry and
// not from the visible 10:30. The name is the title if there is one, else the repository name.
TEST(AgentCopyDragTest, ABlockIsDraggedWholeFinishedOrFromItsStartWhileRunning) {
    // Finished, begun before the period: the report shows it from midnight, the drag carries
    // the entry's whole span.
    AgentBandBlock before = block("00:00:00", "01:00:00");
    before.title = "Fix login";
    before.entrySpan = InstantRange{at("2025-03-11 23:30:00.000"), dragAt("01:00:00")};
    AgentBandBlock running = block("10:30:00", "11:00:00", true);
    running.entryStart = dragAt("10:15:00");
    const AgentBand held = band({before, running});

    const std::optional<AgentCopyDrag> whole = drag(held, before.entryId);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->spans, (std::vector<InstantRange>{*before.entrySpan}));
    EXPECT_EQ(whole->seconds(), 5400);
    EXPECT_EQ(whole->source, AgentCopySource::entry(before.entryId));
    EXPECT_FALSE(whole->isRunning);
    EXPECT_FALSE(whole->isPart);
    EXPECT_EQ(whole->companyId, agentCompanyId);
    EXPECT_EQ(whole->agentName, "Claude");
    EXPECT_EQ(whole->agentProjectId, agentProjectId);
    EXPECT_EQ(whole->name(), "Fix login");

    const std::optional<AgentCopyDrag> live = drag(held, running.entryId);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->spans, (std::vector<InstantRange>{span("10:15:00", "11:00:00")}));
    EXPECT_TRUE(live->isRunning);
    EXPECT_EQ(live->colorHex, "#336699");
    EXPECT_EQ(live->name(), "api");

    // An id that is not in the band gives no drag.
    EXPECT_FALSE(drag(held, Uuid::random()));
}

// Two separate reasons for refusing: the running entry would start and end at 10:00, and the
// finished one has no entrySpan to carry.
TEST(AgentCopyDragTest, NoDragOfARunningBlockOfNoLengthOrAFinishedOneWithoutSpan) {
    AgentBandBlock empty = block("10:00:00", "10:00:00", true);
    AgentBandBlock spanless = block("10:00:00", "10:00:00");
    EXPECT_FALSE(spanless.entrySpan);
    const AgentBand held = band({empty, spanless});
    EXPECT_FALSE(drag(held, empty.entryId));
    EXPECT_FALSE(drag(held, spanless.entryId));
}

// The mark from 10:00 to 10:05 meets a block that starts at 10:03, so two minutes remain. The
// source has to name the cut range too, not the range that was asked for.
TEST(AgentCopyDragTest, AMarkIsCutToTheBlocksVisibleRange) {
    AgentBandBlock visible = block("10:03:00", "11:00:00");
    AgentBandBlock running = block("10:00:00", "11:00:00", true);
    const AgentBand held = band({visible, running});

    const std::optional<AgentCopyDrag> part =
        drag(held, AgentMark{visible.entryId, span("10:00:00", "10:05:00")});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->spans, (std::vector<InstantRange>{span("10:03:00", "10:05:00")}));
    EXPECT_EQ(part->source, AgentCopySource::part(visible.entryId, span("10:03:00", "10:05:00")));
    EXPECT_TRUE(part->isPart);
    EXPECT_FALSE(part->isRunning);

    // This mark ends exactly where the block begins, so nothing is left after the cut. The next
    // one lies well inside its block but is refused because that block is running.
    EXPECT_FALSE(drag(held, AgentMark{visible.entryId, span("10:00:00", "10:03:00")}));
    EXPECT_FALSE(drag(held, AgentMark{running.entryId, span("10:10:00", "10:20:00")}));
}

// The running block comes first in the row yet adds neither time nor title. Title and colour come
// from "First", the earliest block that is dragged, and the block without a span is skipped, which
// leaves two entries.
TEST(AgentCopyDragTest, ARowDragsItsFinishedBlocksOnlyAndCarriesTheWindowUnchanged) {
    AgentBandBlock running = block("08:00:00", "11:00:00", true);
    running.title = "Running";
    AgentBandBlock first = block("09:00:00", "09:10:00");
    first.title = "First";
    first.colorHex = "#AA0000";
    AgentBandBlock spanless = block("09:30:00", "09:30:00");
    AgentBandBlock second = block("10:00:00", "10:20:00");
    const AgentBand held = band({running, first, spanless, second});
    const InstantRange window{at("2025-03-12 00:00:00.000"), at("2025-03-13 00:00:00.000")};

    const std::optional<AgentCopyDrag> row =
        drag(held, AgentBandRowID{agentProjectId, std::nullopt}, window);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->spans, (std::vector<InstantRange>{span("09:00:00", "09:10:00"),
                                                     span("10:00:00", "10:20:00")}));
    // The source keeps the whole day as its window, although the dragged spans reach only from
    // 09:00 to 10:20.
    EXPECT_EQ(row->source, AgentCopySource::row(agentProjectId, std::nullopt, window));
    EXPECT_EQ(row->title, std::optional<std::string>("First"));
    EXPECT_EQ(row->colorHex, "#AA0000");
    EXPECT_FALSE(row->isRunning);
    EXPECT_EQ(row->entryCount(), 2);

    // A row with nothing but a running block gives no drag, and neither does a row id whose second
    // part matches no row.
    EXPECT_FALSE(drag(band({running}), AgentBandRowID{agentProjectId, std::nullopt}, window));
    EXPECT_FALSE(drag(held, AgentBandRowID{agentProjectId, Uuid::random()}, window));
}

// A single span shows its duration alone, several add the number of entries. Three spans of ten
// minutes make 1800 seconds, where the time on the clock would be 1500 because two of them share
// five minutes.
TEST(AgentCopyDragTest, TheAmountTextNamesTheEntriesOfSeveralSpans) {
    AgentCopyDrag one;
    one.spans = {span("10:00:00", "11:05:00")};
    EXPECT_EQ(one.amountText(), "1h 05m");
    AgentCopyDrag three;
    three.spans = {span("10:00:00", "10:10:00"), span("10:05:00", "10:15:00"),
                   span("11:00:00", "11:10:00")};
    // Shared time counts twice.
    EXPECT_EQ(three.seconds(), 1800);
    EXPECT_EQ(three.amountText(), "30m \u00B7 3 entries");
}

// Both ends go to the nearest minute, with half a minute going up: 10:00:29 becomes 10:00,
// 10:00:30 becomes 10:01 and 10:02:31 becomes 10:03. A sweep from 10:00:40 to 10:01:10 has both
// ends on 10:01 and leaves no mark. Sweeping backwards gives the same range as forwards.
TEST(AgentCopyDragTest, SweepsSnapToMinutesAndClampToTheBlock) {
    const AgentBandBlock hour = block("10:00:00", "11:00:00");
    const AgentBandBlock quarter = block("10:00:00", "10:15:00");
    const AgentBandBlock short90 = block("10:00:00", "10:01:30");
    struct Case {
        // Points at the blocks declared above, which therefore have to outlive the table.
        const AgentBandBlock* on;
        std::string from, to;
        std::optional<InstantRange> expected;
    };
    const std::vector<Case> cases{
        {&hour, "10:00:40", "10:01:10", std::nullopt},
        {&hour, "10:00:29", "10:02:31", span("10:00:00", "10:03:00")},
        {&hour, "10:02:31", "10:00:29", span("10:00:00", "10:03:00")},
        {&hour, "10:00:30", "10:03:00", span("10:01:00", "10:03:00")},
        {&quarter, "09:50:00", "10:20:00", span("10:00:00", "10:15:00")},
        {&short90, "09:00:00", "12:00:00", std::nullopt},
        {&short90, "10:00:00", "10:01:30", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentMark::markedRange(dragAt(c.from), dragAt(c.to), *c.on), c.expected)
            << c.from << " to " << c.to;
    // A running block takes no mark, even for a sweep of thirty whole minutes inside it.
    EXPECT_FALSE(AgentMark::markedRange(dragAt("10:00:00"), dragAt("10:30:00"),
                                        block("10:00:00", "11:00:00", true)));
}

TEST(AgentCopyDragTest, TheCaptionIsTheRangeAndItsShortDurationWithPlainSpaces) {
    const AgentMark mark{Uuid::random(), span("10:00:00", "10:03:00")};
    EXPECT_EQ(mark.seconds(), 180);
    EXPECT_EQ(mark.caption(Calendar::utc(), "en_GB"), "10:00\u201310:03 \u00B7 3m");
    // A 12-hour locale puts a narrow no-break space before the day half: made a plain one.
    const std::string american = mark.caption(Calendar::utc(), "en_US");
    EXPECT_EQ(american.find("\u202F"), std::string::npos);
    EXPECT_EQ(american.find("\u00A0"), std::string::npos);
    // Comparing the whole text also proves that an ordinary space stands before each day half, not
    // merely that the special ones are gone.
    EXPECT_EQ(american, "10:00 AM\u201310:03 AM \u00B7 3m");
}

// ---- the copy sheet ----

class AgentCopySheetTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so a test can change the sheet freely
    // without affecting the next one.
    AgentCopySheet sheet;
    PlanItem design;

    // Sets up a finished drag of thirty minutes. The plan is filled in by hand with the matching
    // 1800 seconds and is not derived from the drag, so a test that changes one has to set the
    // other itself if it needs both. The fixed calendar and locale keep times in the captions in
    // 24-hour form.
    void SetUp() override {
        sheet.drag.agentName = "Claude";
        sheet.drag.repositoryName = "api";
        sheet.drag.title = "Fix login";
        sheet.drag.spans = {span("10:00:00", "10:30:00")};
        sheet.company.name = "Acme";
        sheet.project.name = "Website";
        sheet.plan.seconds = 1800;
        sheet.calendar = Calendar::utc();
        sheet.locale = "en_GB";
        design.id = Uuid::random();
        design.title = "Design Review";
        sheet.todos = {design};
    }
    // Names the to-do level alone and forms the plural with a plain "s", so it suits only words
    // that take one.
    static LevelNames customWords(const std::string& singular) {
        LevelNames names;
        names.preset = LevelNames::Preset::custom;
        names.custom[LevelNames::Level::todo] = {singular, singular + "s"};
        return names;
    }
};

// Walks through the sources of the to-do in turn. A fixed or chosen to-do wins over the title,
// even an empty one; without either, the title decides, and a blank title means there is no to-do
// yet.
TEST_F(AgentCopySheetTest, TheToDoChoiceAndItsCaption) {
    EXPECT_EQ(AgentCopySheet::heading, "Copy Agent Time");
    EXPECT_EQ(sheet.place(), "Acme \u00B7 Website");

    sheet.fixedToDo = design;
    sheet.title = "";
    EXPECT_EQ(sheet.todo(), AgentCopyToDo::existing(design.id));
    EXPECT_EQ(sheet.todoCaption(), "Joins the existing to-do in Website");
    sheet.fixedToDo.reset();

    // Whitespace and line breaks count as blank, so they must not let the copy go ahead.
    for (const std::string blank : {"", "  \n "}) {
        sheet.title = blank;
        EXPECT_EQ(sheet.todo(), AgentCopyToDo::none());
        EXPECT_FALSE(sheet.canCopy());
        EXPECT_EQ(sheet.todoCaption(), "Type a title, or choose an existing to-do");
    }

    // The match ignores case and outer spaces, and the caption already speaks of joining. The
    // choice still carries the text exactly as typed, not the id of the matched to-do.
    sheet.title = "  design review ";
    EXPECT_EQ(sheet.matchedToDo(), design);
    EXPECT_EQ(sheet.todo(), AgentCopyToDo::titled("  design review "));
    EXPECT_EQ(sheet.todoCaption(), "Joins the existing to-do in Website");

    // Equals the title of the dragged entry up to case, so the caption credits the agent with it.
    // No to-do has this title, so a new one is announced.
    sheet.title = "fix LOGIN";
    EXPECT_FALSE(sheet.matchedToDo());
    EXPECT_EQ(sheet.todoCaption(), "New to-do in Website, with the title Claude wrote");
    EXPECT_TRUE(sheet.canCopy());
    sheet.title = "Something else";
    EXPECT_EQ(sheet.todoCaption(), "New to-do in Website");

    // The title still reads "Something else" here, which shows that the chosen id takes
    // precedence.
    sheet.existingToDoId = design.id;
    EXPECT_EQ(sheet.todo(), AgentCopyToDo::existing(design.id));

    struct Words {
        LevelNames names;
        std::string caption;
    };
    sheet.existingToDoId.reset();
    sheet.title = "";
    // The built-in words appear in lower case within the sentence, while a custom word keeps its
    // capital as entered.
    const std::vector<Words> words{
        {LevelNames::freelancer(), "Type a title, or choose an existing to-do"},
        {[] {
             LevelNames n;
             n.preset = LevelNames::Preset::creator;
             return n;
         }(),
         "Type a title, or choose an existing task"},
        {customWords("Ticket"), "Type a title, or choose an existing Ticket"},
    };
    for (const Words& w : words) {
        sheet.names = w.names;
        EXPECT_EQ(sheet.todoCaption(), w.caption);
    }
}

TEST_F(AgentCopySheetTest, TheSourceIsTitledAndDetailedBySpan) {
    EXPECT_EQ(sheet.sourceTitle(), "Fix login");
    EXPECT_EQ(sheet.sourceDetail(), "Claude \u00B7 api \u00B7 10:00\u201310:30");
    sheet.drag.title.reset();
    EXPECT_EQ(sheet.sourceTitle(), "No To-do");
    sheet.drag.spans = {span("09:00:00", "09:10:00"), span("10:00:00", "10:10:00"),
                        span("11:00:00", "11:10:00")};
    EXPECT_EQ(sheet.sourceDetail(), "Claude \u00B7 api \u00B7 3 entries, 30m");
}

// The limit is one full second: 0.9 stays hidden and 1 is shown. A running drag still shows its
// overlap but is not offered the parallel choice.
TEST_F(AgentCopySheetTest, OverlapIsShownFromOneSecondAndParallelOnlyForAFinishedDrag) {
    struct Case {
        double overlap;
        bool running;
        bool shows;
        bool parallel;
    };
    for (const Case& c : std::vector<Case>{
             {0.9, false, false, false}, {1, false, true, true}, {1, true, true, false}}) {
        sheet.plan.overlapSeconds = c.overlap;
        sheet.drag.isRunning = c.running;
        EXPECT_EQ(sheet.showsOverlap(), c.shows) << c.overlap;
        EXPECT_EQ(sheet.offersParallel(), c.parallel) << c.overlap;
    }
}

// The overlap includes the self-overlap, so the time the project already covers is the difference:
// 600 less 300 leaves 5m. Each part needs a full second of its own. With 1.5 and 0.8 the parts are
// 0.7 and 0.8, so there is no warning although the sum exceeds a second. With 2 and 1.5 the
// covered half second is dropped and the rest reads 1s.
TEST_F(AgentCopySheetTest, TheWarningNamesCoveredAndSelfOverlappingTime) {
    struct Case {
        double overlap;
        double self;
        std::optional<std::string> warning;
    };
    const std::vector<Case> cases{
        {600, 0, "Website already has 10m 00s in this time."},
        {600, 600, "These time entries overlap each other for 10m 00s."},
        {600, 300,
         "Website already has 5m 00s in this time, and these time entries overlap each other "
         "for 5m 00s."},
        {0.5, 0, std::nullopt},
        {1.5, 0.8, std::nullopt},
        {2, 1.5, "These time entries overlap each other for 1s."},
    };
    for (const Case& c : cases) {
        sheet.plan.overlapSeconds = c.overlap;
        sheet.plan.selfOverlapSeconds = c.self;
        EXPECT_EQ(sheet.warning(), c.warning) << c.overlap << " " << c.self;
    }
}

TEST_F(AgentCopySheetTest, ExtendThatAddsNothingCannotBeConfirmedButParallelCan) {
    // With a title in place, the refusal below can come only from the added time: 1800 planned
    // less 1800 covered is 0. Parallel does not subtract the overlap and adds the full 1800.
    sheet.title = "Fix login";
    sheet.plan.overlapSeconds = 1800;
    EXPECT_EQ(sheet.overlapCaption(),
              "Website already covers all of this time, so Extend adds nothing.");
    EXPECT_EQ(sheet.addsSeconds(), 0);
    EXPECT_FALSE(sheet.canCopy());
    sheet.overlap = AgentCopyOverlap::parallel;
    EXPECT_EQ(sheet.addsSeconds(), 1800);
    EXPECT_EQ(sheet.durationText(), "30m 00s");
    EXPECT_TRUE(sheet.canCopy());
    EXPECT_EQ(sheet.overlapCaption(),
              "The whole copy is added alongside what is there. Website then holds 30m 00s "
              "twice.");
    // Once the copied entries overlap each other, not all of the overlap is time the project held
    // before, so the caption must no longer say that it holds it twice.
    sheet.plan.selfOverlapSeconds = 600;
    EXPECT_EQ(sheet.overlapCaption(),
              "Each copy is added in full, alongside what is there. Website then holds 30m 00s "
              "more than the time on the clock.");
}

TEST_F(AgentCopySheetTest, ExtendListsItsPiecesInTimeOrder) {
    sheet.plan.seconds = 3600;
    sheet.plan.overlapSeconds = 1200;
    // Given latest first, so the caption has to sort them. The figures agree: 3600 less 1200
    // leaves 2400 seconds, two pieces of twenty minutes. Self-overlap changes the wording below
    // but not the list.
    sheet.plan.extendPieces = {span("10:40:00", "11:00:00"), span("10:00:00", "10:20:00")};
    EXPECT_EQ(sheet.overlapCaption(),
              "Only the time Website does not already cover is added: 10:00\u201310:20, "
              "10:40\u201311:00.");
    sheet.plan.selfOverlapSeconds = 600;
    EXPECT_EQ(sheet.overlapCaption(),
              "Website gets the time on the clock once, less what it already covers: "
              "10:00\u201310:20, 10:40\u201311:00. The copy that ends later is trimmed.");
}

// A finished drag has no timer note. A running one always has one: either that no timer starts, or
// from when it goes on.
TEST_F(AgentCopySheetTest, TheTimerNoteAndTheExistingCopiesNote) {
    EXPECT_FALSE(sheet.timerNote());
    sheet.drag.isRunning = true;
    EXPECT_EQ(sheet.timerNote(), "Website already has time running, so no timer starts.");
    sheet.plan.startsTimer = true;
    // The timer continues from the start of the later piece, 10:20, not from the start of the drag
    // at 10:00.
    sheet.plan.extendPieces = {span("10:00:00", "10:10:00"), span("10:20:00", "10:30:00")};
    EXPECT_EQ(sheet.timerNote(),
              "Goes on as your timer on Website from 10:20, until you stop it. Claude's own "
              "time is recorded as before.");

    EXPECT_FALSE(sheet.existingCopiesNote());
    ExistingAgentCopy copy;
    copy.companyName = "Acme";
    copy.projectName = "Website";
    ExistingAgentCopy other = copy;
    other.projectName = "Shop";
    // The repeated place must be named once, and places keep the order in which they first appear.
    sheet.plan.existingCopies = {copy, other, copy};
    EXPECT_EQ(sheet.existingCopiesNote(), "Already copied to Acme / Website, Acme / Shop.");
}

// ---- the offer ----

TEST(AgentCopyOfferTest, TitleDetailAndTransienceFollowTheLink) {
    AgentCopyOffer offer;
    // 3900 seconds are one hour and five minutes; the minutes are padded to two digits.
    offer.seconds = 3900;
    offer.companyName = "Acme";
    offer.projectName = "Website";
    EXPECT_EQ(offer.title(), "Copied 1h 05m to Acme / Website");
    offer.startedTimer = true;
    EXPECT_EQ(offer.title(), "Copied 1h 05m to Acme / Website, and your timer runs on there");
    EXPECT_FALSE(offer.detail());
    EXPECT_TRUE(offer.isTransient());

    offer.repository = RepositoryIdentity("github.com/acme/api", "api");
    // An open offer to link must stay until it is answered, so it is not transient. Once the link
    // is made, the title speaks of the link instead of the copied time, even though the seconds
    // and the started timer are still set, and the offer may go away by itself again.
    offer.link = AgentCopyOffer::Link::offered;
    EXPECT_EQ(offer.detail(), "api has no repository link yet");
    EXPECT_FALSE(offer.isTransient());
    offer.link = AgentCopyOffer::Link::made;
    EXPECT_EQ(offer.title(), "api is linked to Acme / Website");
    EXPECT_EQ(offer.detail(), "Its agent time is copied there when each entry ends.");
    EXPECT_TRUE(offer.isTransient());
    EXPECT_EQ(AgentCopyOffer::linkButton, "Always send this repository here");
}

}  // namespace
}  // namespace quib::testing
