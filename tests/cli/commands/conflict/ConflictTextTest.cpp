// The text pieces every conflict command prints: a question's unit, a record's values, a
// side, what decided a question and a question's line, as tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/conflict/ConflictCommand.hpp"
#include "cli/commands/conflict/ConflictShow.hpp"
#include "cli/commands/log/LogList.hpp"
#include "cli/frame/CLIError.hpp"
#include "model/Calendar.hpp"
#include "services/ConflictService.hpp"

namespace quib::cli {
namespace {

// Calls the printing functions directly on values built by hand, without a run or a database, and
// compares mostly whole strings, so a changed space or full stop fails a test. The small pieces
// come first, namely unit, values, side and decision; the question's line and the full show text
// are then checked as built from them. Times are stored in UTC and printed through one fixed zone.
// The last test turns from text to errors and checks how the service's refusals become the tool's
// own. This id is shared by the cases and shortens to 3F2A9C1D.
const std::string entryId = "3F2A9C1D-0000-4000-8000-000000000001";

// Berlin is one hour ahead of UTC in early March, so a stored 09:30 must print as 10:30 and a
// skipped conversion is visible. The result of make is dereferenced unchecked, so the zone must be
// known on the machine running the tests.
Calendar berlin() {
    return *Calendar::make("Europe/Berlin");
}

// Shortening needs exactly "overlap:" followed by a whole id, whose letter case is kept. One extra
// character after the id, or another prefix before it, leaves the text as it came.
TEST(ConflictText, UnitText) {
    const struct {
        std::string unit, shown;
    } cases[] = {
        {"overlap:" + entryId, "overlap:3F2A9C1D"},
        {"overlap:" + std::string("3f2a9c1d-0000-4000-8000-000000000001"), "overlap:3f2a9c1d"},
        {"end", "end"},
        {"overlap:not-an-id", "overlap:not-an-id"},
        {"overlap:" + entryId + "x", "overlap:" + entryId + "x"},
        {"a:b:" + entryId, "a:b:" + entryId},
        {"", ""},
    };
    // The unit is added to the failure message because the rows share one line of code and could
    // not be told apart otherwise.
    for (const auto& c : cases) EXPECT_EQ(ConflictCommand::unitText(c.unit), c.shown) << c.unit;
}

TEST(ConflictText, ValuesText) {
    // These three lengths probe the 40-character limit: 40 is printed whole, while 41 and 50
    // become 37 characters and three dots, 40 again.
    const std::string fifty(50, 'n');
    const std::string forty(40, 'x');
    const std::string fortyOne(41, 'y');
    // Its 16 bytes go in as a blob and must come out as an id, while the two-byte blob 0xDE 0xAD
    // comes out as the hex text dead.
    const Uuid project = *Uuid::parse(entryId);
    // The first row holds nothing but id and updatedAt, which are both left out, so the result is
    // empty. In the row with the escape code, the control character goes and the harmless "[31m"
    // after it stays.
    const struct {
        ConflictValues values;
        std::string shown;
    } cases[] = {
        {{{"id", std::string("X")}, {"updatedAt", std::string("2025-03-03 10:00:00.000")}}, ""},
        {{{"id", std::string("X")},
          {"updatedAt", std::string("2025-03-03 10:00:00.000")},
          {"endedAt", std::string("2025-03-03 09:30:00.000")},
          {"note", fifty}},
         "endedAt=2025-03-03 10:30:00 note=" + std::string(37, 'n') + "..."},
        {{{"note", forty}}, "note=" + forty},
        {{{"note", fortyOne}}, "note=" + std::string(37, 'y') + "..."},
        {{{"note", std::string("two\nlines\x1b[31m")}}, "note=two\u23CElines[31m"},
        // Order by name, whole reals with ".0", nil, blobs as ids or hex.
        {{{"rateMinor", std::int64_t{7000}},
          {"hours", 2.0},
          {"share", 0.1},
          {"archivedAt", std::monostate{}},
          {"projectId", Blob(project.bytes().begin(), project.bytes().end())},
          {"mark", Blob{0xDE, 0xAD}}},
         "archivedAt=nil hours=2.0 mark=dead projectId=" + entryId + " rateMinor=7000 share=0.1"},
        // A name ending in "At" whose value is no stored date is shown as it is.
        {{{"seenAt", std::string("soon")}}, "seenAt=soon"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConflictCommand::valuesText(c.values, berlin()), c.shown);
}

// A newline and a tab each turn into one visible symbol, and the escape character is dropped, so a
// stored text cannot break the line or control the terminal.
TEST(ConflictText, TheLogsValuePrinterKeepsEveryTextOnOneLine) {
    // The log's lines and the conflict commands print values alike.
    EXPECT_EQ(LogList::Value(std::string("one\ntwo\tthree\x1b[0m")).text(),
              "one\u23CEtwo\u21E5three[0m");
    // 38 letters and three newline symbols make 41 characters, one over the limit, so the text is
    // cut to 37 and the dots.
    EXPECT_EQ(LogList::Value(std::string(38, 'x') + "\n\n\n").text(), std::string(37, 'x') + "...");
    // JSON keeps the text whole.
    EXPECT_EQ(LogList::Value(std::string("one\ntwo")).toJson(), "one\ntwo");
}

TEST(ConflictText, SideText) {
    ConflictSide plain{"a", "A:3", "A", "Mac A"};
    plain.values = {{"id", std::string("X")}, {"endedAt", std::string("2025-03-03 09:30:00.000")}};
    // The copy keeps plain's endedAt on purpose for the row: a deleting side says just that it
    // deletes, whatever values it carries.
    ConflictSide deleting = plain;
    deleting.letter = "b";
    deleting.deletes = true;
    // A side's name, where it has one, stands between the machine and the values.
    ConflictSide archive = plain;
    archive.name = "archive";
    archive.values = {{"isArchived", std::int64_t{1}}};
    // With no values the text ends right after the name, without a trailing space.
    ConflictSide time = plain;
    time.name = "time";
    time.values = {};
    // A name that is an id is introduced with "entry" and cut to eight digits.
    ConflictSide overlap = plain;
    overlap.name = entryId;
    overlap.values = {};
    // Machine names go through the same cleaning as values: the escape and bell characters vanish
    // and the newline becomes a symbol.
    ConflictSide strange = plain;
    strange.machineName = "Evil\x1b]0;title\x07 Mac\nB";
    strange.values = {};
    const struct {
        ConflictSide side;
        std::string shown;
    } cases[] = {
        {plain, "a: Mac A endedAt=2025-03-03 10:30:00"},
        {deleting, "b: Mac A deletes it"},
        {archive, "a: Mac A archive isArchived=1"},
        {time, "a: Mac A time"},
        {overlap, "a: Mac A entry 3F2A9C1D"},
        {strange, "a: Evil]0;title Mac\u23CEB"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConflictCommand::sideText(c.side, berlin()), c.shown);
}

TEST(ConflictText, ASideOfACurrencyQuestionShowsItsAmountsInWordsNotInMinorUnits) {
    ConflictSide change{"a", "A:5", "A", "Mac A"};
    change.values = {{"currencyCode", std::string("JPY")}};
    ConflictSide edits{"b", "B:2", "B", "Mac B"};
    edits.values = {{"billingType", std::string("fixedFee")}, {"amountMinor", std::int64_t{90000}}};
    EXPECT_EQ(ConflictCommand::sideText(change, berlin(), "General \u00A580/h"),
              "a: Mac A currencyCode=JPY General \u00A580/h");
    EXPECT_EQ(ConflictCommand::sideText(edits, berlin(), "Fix \u20AC900.00"),
              "b: Mac B Fix \u20AC900.00");

    // A question's line takes them from its page, side by side.
    ConflictDetail detail;
    detail.conflict.id = *Uuid::parse("0A1B2C3D-0000-4000-8000-000000000009");
    detail.conflict.kind = "money";
    detail.conflict.table = "company";
    detail.conflict.unit = "currency";
    detail.conflict.sides = {change, edits};
    detail.conflict.provisional = "a";
    ConflictQuestionPage page;
    // Page sides are matched to the question's sides by position, so index 0 belongs to change and
    // index 1 to edits.
    page.sides.resize(2);
    page.sides[0].amounts = "General \u00A580/h (restated from EUR)";
    page.sides[1].amounts = "General \u20AC95.00/h";
    EXPECT_EQ(ConflictCommand::questionLine(detail, std::nullopt, berlin(), &page),
              "0A1B2C3D  money  currency  a: Mac A currencyCode=JPY General \u00A580/h (restated "
              "from EUR)  b: Mac B General \u20AC95.00/h  (a stands for now)");
}

// Inside a line the decision is bracketed; on its own it is a sentence with a full stop. Without
// words for the outcome, the part naming the action stands alone.
TEST(ConflictText, DecidedText) {
    const struct {
        bool inLine;
        std::optional<std::string> decided;
        std::string shown;
    } cases[] = {
        {true, "Kept both", "(Kept both, decided by A:7)"},
        {true, std::nullopt, "(decided by A:7)"},
        {false, "Kept both", "Kept both (decided by A:7)."},
        {false, std::nullopt, "Decided by A:7."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConflictCommand::decidedText("A:7", c.decided, c.inLine), c.shown);
    }
}

// One detail is moved through its states step by step, so each check also relies on what the
// earlier steps set.
TEST(ConflictText, QuestionLine) {
    ConflictDetail detail;
    Conflict& question = detail.conflict;
    question.id = *Uuid::parse("0A1B2C3D-0000-4000-8000-000000000009");
    question.kind = "time";
    question.table = "time_entry";
    question.unit = "end";
    ConflictSide a{"a", "A:3", "A", "Mac A"};
    a.values = {{"endedAt", std::string("2025-03-03 09:30:00.000")}};
    ConflictSide b{"b", "B:4", "B", "Mac B"};
    b.values = {{"endedAt", std::string("2025-03-03 09:45:00.000")}};
    question.sides = {a, b};
    // Ends in two spaces, the gap between the parts of a line, so each expectation below adds just
    // the status.
    const std::string lead =
        "0A1B2C3D  time  end  a: Mac A endedAt=2025-03-03 10:30:00  "
        "b: Mac B endedAt=2025-03-03 10:45:00  ";

    // No provisional side means that neither has the upper hand yet.
    EXPECT_EQ(ConflictCommand::questionLine(detail, std::nullopt, berlin()),
              lead + "(both stand for now)");
    question.provisional = "a";
    EXPECT_EQ(ConflictCommand::questionLine(detail, std::nullopt, berlin()),
              lead + "(a stands for now)");
    // provisional is still a, but a decision takes its place in the line.
    question.closedBy = "B:9";
    EXPECT_EQ(ConflictCommand::questionLine(detail, std::nullopt, berlin()),
              lead + "(decided by B:9)");
    EXPECT_EQ(ConflictCommand::questionLine(detail, "Kept both when started on Mac B", berlin()),
              lead + "(Kept both when started on Mac B, decided by B:9)");
    // Overruled picks come after the decision in brackets of their own, in the order given.
    detail.overruled = {"A:12", "A:14"};
    EXPECT_EQ(ConflictCommand::questionLine(detail, std::nullopt, berlin()),
              lead + "(decided by B:9)  (overruled: A:12, A:14)");
}

// A question as the service might give it, without the words of a page.
ConflictDetail bareDetail() {
    ConflictDetail detail;
    Conflict& question = detail.conflict;
    question.id = *Uuid::parse(entryId);
    question.kind = "time";
    question.table = "time_entry";
    question.record = *Uuid::parse("0A1B2C3D-0000-4000-8000-000000000009");
    question.unit = "end";
    ConflictSide a{"a", "A:2", "A", "Mac A"};
    // The two actions each lack something different: A:1 gets a kind but no time, A:2 a time but
    // no kind. Between them they cover both gaps in the printed columns.
    a.actions = {ConflictAction{"A:1"},
                 ConflictAction{"A:2", parseStoredInstant("2025-03-03 09:00:00.000")}};
    a.actions[0].kind = "entry.edit";
    a.values = {{"endedAt", std::string("2025-03-03 09:30:00.000")}};
    ConflictSide b{"b", "B:4", "B", "Mac B"};
    b.deletes = true;
    question.sides = {a, b};
    // Only side a has values underneath, so the "under it" line must appear for a and not for b.
    detail.under = {{"a", ConflictValues{{"note", std::string("x")}}}};
    return detail;
}

TEST(ConflictShowText, AQuestionWithoutPage) {
    ConflictDetail detail = bareDetail();
    // The missing time prints as "folded" and the missing kind as blanks, which keeps the ids in
    // one column. With no page, the command at the end is put together from the question's id and
    // kind.
    EXPECT_EQ(ConflictShow::text(detail, nullptr, berlin()),
              entryId +
                  "  time  entry 0A1B2C3D  end\n"
                  "Open: both stand until you pick.\n"
                  "\n"
                  "a: Mac A endedAt=2025-03-03 10:30:00  (head A:2)\n"
                  "  folded  entry.edit  A:1\n"
                  "  2025-03-03 10:00    A:2\n"
                  "  under it: note=x\n"
                  "\n"
                  "b: Mac B deletes it  (head B:4)\n"
                  "\n"
                  "Pick with: quib-cli conflict pick 3F2A9C1D a|b");

    // What happened since, and an overruled pick; the choices of other kinds.
    detail.since = {ConflictAction{"A:7", parseStoredInstant("2025-03-04 08:00:00.000")},
                    ConflictAction{"B:9"}};
    // A:7 now has both time and kind and prints both; B:9 has neither and prints as its bare id.
    detail.since[0].kind = "entry.edit";
    detail.overruled = {"B:8", "A:6"};
    // Changing the kind alone adds both to the choices offered.
    detail.conflict.kind = "overlap";
    detail.under.clear();
    const std::string text = ConflictShow::text(detail, nullptr, berlin());
    EXPECT_TRUE(
        text.ends_with("b: Mac B deletes it  (head B:4)\n"
                       "\n"
                       "Since (saw every side): 2025-03-04 09:00 entry.edit A:7; B:9\n"
                       "Overruled (made apart from an earlier pick, it does nothing): "
                       "B:8, A:6\n"
                       "\n"
                       "Pick with: quib-cli conflict pick 3F2A9C1D a|b|both"))
        << text;
    EXPECT_EQ(text.find("under it"), std::string::npos);
    // Sides of this kind are picked by name, so the command offers time|archive in place of
    // letters.
    detail.conflict.kind = "archived";
    EXPECT_TRUE(ConflictShow::text(detail, nullptr, berlin()).ends_with(" 3F2A9C1D time|archive"));

    // Decided: what decided it, and no way to pick.
    detail.conflict.closedBy = "A:12";
    // The since and overruled parts remain after a decision, so the text now ends with them.
    const std::string decided = ConflictShow::text(detail, nullptr, berlin());
    EXPECT_NE(decided.find("\nDecided by A:12.\n"), std::string::npos) << decided;
    EXPECT_EQ(decided.find("Pick with"), std::string::npos);
    EXPECT_TRUE(decided.ends_with("B:8, A:6"));
}

TEST(ConflictShowText, AQuestionWithItsPage) {
    ConflictDetail detail = bareDetail();
    // One provisional side changes the line to "b stands", where the bare question said that both
    // do.
    detail.conflict.provisional = "b";
    ConflictQuestionPage page;
    page.id = detail.conflict.id;
    page.prompt = "Two machines ended this at different times.";
    page.showing = "Showing 10:30";
    ConflictSidePage side;
    side.caption = "SHOWING NOW";
    side.headline = "09:00\u201310:30";
    side.detail = "1:30 h";
    // The newline checks that a page's own words are also kept on one line.
    side.note = "Mac A's\nnote";
    side.asks = {"Deletes the other entry"};
    // Side b has no page entry, so it must print its plain text without a read past the end of the
    // vector.
    page.sides = {side};  // one side page short
    page.timeline = {
        ConflictTimelineLine{{}, "Mac A", "edited", "3 Mar 10:00 \u00B7 Mac A \u00B7 edited"}};
    page.now = "Now 10:30 shows.";
    page.closing = "Your pick syncs to every machine.";
    page.command = "quib-cli conflict pick 3F2A9C1D a|b";
    // The page adds lines and does not replace the record's: caption and consequences go under
    // side a's heading, and its actions still follow.
    EXPECT_EQ(ConflictShow::text(detail, &page, berlin()),
              entryId +
                  "  time  entry 0A1B2C3D  end\n"
                  "Two machines ended this at different times.\n"
                  "Showing 10:30\n"
                  "Open: b stands until you pick.\n"
                  "\n"
                  "a: Mac A endedAt=2025-03-03 10:30:00  (head A:2)\n"
                  "  SHOWING NOW: 09:00\u201310:30 1:30 h Mac A's\u23CEnote\n"
                  "  Picking it: Deletes the other entry.\n"
                  "  folded  entry.edit  A:1\n"
                  "  2025-03-03 10:00    A:2\n"
                  "  under it: note=x\n"
                  "\n"
                  "b: Mac B deletes it  (head B:4)\n"
                  "\n"
                  "3 Mar 10:00 \u00B7 Mac A \u00B7 edited\n"
                  "Now 10:30 shows.\n"
                  "\n"
                  "Your pick syncs to every machine.\n"
                  "Pick with: quib-cli conflict pick 3F2A9C1D a|b");

    // Once decided, the page's outcome takes the place of the Open line, and both the closing
    // sentence and the command disappear. The text then ends with page.now.
    detail.conflict.closedBy = "A:12";
    page.decided = "Kept both";
    const std::string decided = ConflictShow::text(detail, &page, berlin());
    EXPECT_NE(decided.find("\nShowing 10:30\nKept both (decided by A:12).\n\n"), std::string::npos)
        << decided;
    EXPECT_TRUE(decided.ends_with("\nNow 10:30 shows."));
}

TEST(ConflictText, RefusalsBecomeTheToolsFailures) {
    using Error = ConflictService::ConflictError;
    // The refusals that name the question must shorten this id to eight digits in their message.
    const Uuid question = *Uuid::parse(entryId);
    const struct {
        std::exception_ptr error;
        CLIError expected;
    } cases[] = {
        {std::make_exception_ptr(Error::tooShort("3f")),
         CLIError::usage(
             "\"3f\" is too short for a question's id; give at least 8 hex digits of one.")},
        {std::make_exception_ptr(Error::notFound("ffffffff")),
         CLIError::notFound("No question matches \"ffffffff\". `quib-cli conflict list --all` "
                            "shows every question.",
                            {})},
        {std::make_exception_ptr(Error::ambiguous("1234abcd", {"one", "two"})),
         CLIError::ambiguous("\"1234abcd\" matches more than one question; give more of its id:",
                             {"one", "two"})},
        {std::make_exception_ptr(Error::notASide("q", question, {"a", "b"})),
         CLIError::usage("\"q\" is not a side of 3F2A9C1D; it has: a, b.")},
        // Typed text is quoted as every refusal quotes it: a control character is shown.
        {std::make_exception_ptr(Error::notASide("q\x1b[2J", question, {"a", "b"})),
         CLIError::usage("\"q\\u{1B}[2J\" is not a side of 3F2A9C1D; it has: a, b.")},
        {std::make_exception_ptr(Error::changed(question)),
         CLIError::usage("This question changed. Look again.")},
    };
    for (const auto& c : cases) {
        try {
            // cliError takes and returns an exception_ptr, so the result has to be thrown again
            // before its type and contents can be looked at.
            std::rethrow_exception(ConflictCommand::cliError(c.error));
        } catch (const CLIError& error) {
            // Compares the whole error, so the candidates of an ambiguous id count as well as the
            // message.
            EXPECT_EQ(error, c.expected) << error.message();
        } catch (...) {
            // A refusal left unconverted ends up here. ADD_FAILURE does not stop the test, so the
            // remaining rows still run.
            ADD_FAILURE() << "not the tool's failure: " << c.expected.message();
        }
    }
    // Anything else passes through as it was.
    const std::exception_ptr other = std::make_exception_ptr(std::runtime_error("disk I/O error"));
    // Equal exception pointers refer to the same exception object, so this holds for the very
    // pointer passed in and not for a new error with the same text.
    EXPECT_EQ(ConflictCommand::cliError(other), other);
}

}  // namespace
}  // namespace quib::cli
