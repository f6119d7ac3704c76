/*
 * Checks the rules of the composer's draft: which token the caret is in, what an edit keeps or
 * resets, what a pick stores, and what each key does. The draft holds only text, caret, highlight
 * and picks. The directory is passed to each call that needs it, so a test can change it under the
 * same draft. A commit returns an action instead of carrying it out, and the outcome is reported
 * back through added or created.
 */
#include "app/AddToDoDraft.hpp"

#include <gtest/gtest.h>

#include "app/ComposerFixture.hpp"
#include "app/ComposerText.hpp"

namespace quib {
namespace {

using namespace composer;
using DraftSigil = AddToDoDraft::Sigil;
using DraftToken = AddToDoDraft::Token;

struct TokenCase {
    const char* text;
    // No value means that no caret was reported, and the token is then read as if the caret stood
    // at the end of the text.
    std::optional<int> caret;
    // The numbers are the place of the sigil and the end just past the query, both counted in
    // characters. In "fix @acme then #web" the sigil is character 15 and the end is 19.
    std::optional<DraftToken> token;
};

TEST(AddToDoDraftToken, ReadsTheQualifyingSigilNearestBeforeTheCaret) {
    // A sigil qualifies at the start of the text or after whitespace, which includes tabs, line
    // breaks and the no-break space; the one in mail@home doesn't. The query runs on to the caret
    // through spaces and commas, so "Acme Corp" is one query. A carriage return and line feed
    // together are one character, which puts the "#" after them at 1.
    const TokenCase cases[] = {
        {"#", std::nullopt, DraftToken{DraftSigil::project, 0, 1, ""}},
        {"fix @acme then #web", std::nullopt, DraftToken{DraftSigil::project, 15, 19, "web"}},
        {"fix @acme then #web", 9, DraftToken{DraftSigil::company, 4, 9, "acme"}},
        {"fix @acme then #web", 4, std::nullopt},  // the caret stands before the sigil
        {"mail@home", std::nullopt, std::nullopt},
        {"write mail@home #", std::nullopt, DraftToken{DraftSigil::project, 16, 17, ""}},
        {"@Acme Corp", std::nullopt, DraftToken{DraftSigil::company, 0, 10, "Acme Corp"}},
        {"first line\n@ac", std::nullopt, DraftToken{DraftSigil::company, 11, 14, "ac"}},
        {"tab\t#x, y", std::nullopt, DraftToken{DraftSigil::project, 4, 9, "x, y"}},
        {"plain words", std::nullopt, std::nullopt},
        // Characters, not bytes: the flag and the accented letter count once each.
        {"\U0001F1E9\U0001F1EA caf\u00E9 #w\u00F6", std::nullopt,
         DraftToken{DraftSigil::project, 7, 10, "w\u00F6"}},
        {"\r\n#a", std::nullopt, DraftToken{DraftSigil::project, 1, 3, "a"}},
        {"x\u00A0@y", std::nullopt, DraftToken{DraftSigil::company, 2, 4, "y"}},
    };
    for (const TokenCase& c : cases) {
        EXPECT_EQ(typed(c.text, c.caret).token(), c.token) << c.text;
        // Lives until the end of the loop pass, so the check after it runs through ICU and must
        // give the same token as the check before it.
        ComposerText::IcuOnly icu;
        EXPECT_EQ(typed(c.text, c.caret).token(), c.token) << c.text << " through ICU";
    }
}

TEST(AddToDoDraftToken, SigilsAreOnlyTheTwoCharacters) {
    EXPECT_EQ(AddToDoDraft::sigilNamed("@"), DraftSigil::company);
    EXPECT_EQ(AddToDoDraft::sigilNamed("#"), DraftSigil::project);
    EXPECT_EQ(AddToDoDraft::sigilNamed("+"), std::nullopt);
    // The whole string must be the sigil; starting with one is not enough.
    EXPECT_EQ(AddToDoDraft::sigilNamed("@@"), std::nullopt);
}

TEST(AddToDoDraftSetText, ClampsTheCaretIntoTheCharacters) {
    EXPECT_EQ(typed("abc", -5).caret(), 0);
    EXPECT_EQ(typed("abc", 9).caret(), 3);
    // é takes two bytes, so a clamp by bytes would give 5 instead of 4.
    EXPECT_EQ(typed("caf\u00E9", 9).caret(), 4);
    // A caret that was not given stays unset and is not turned into the end position.
    EXPECT_EQ(typed("abc").caret(), std::nullopt);
}

TEST(AddToDoDraftSetText, ResetsTheHighlightOnlyWhenTheTokenChanges) {
    const Company acme = company("Acme");
    // All three names match "a", so the highlight has somewhere to move to.
    const auto dir =
        directory({acme}, {project(acme, "Ads"), project(acme, "Art"), project(acme, "Apps")});
    AddToDoDraft draft;
    draft.setText("x #a");
    draft.moveHighlight(1, dir);
    draft.setText("y #a");  // an edit before the token keeps its start and query
    EXPECT_EQ(draft.highlight(), 1);
    // A caret at 4 is the end of the text, so the token is the same as with no caret and the
    // highlight stays.
    draft.setText("y #a", 4);  // the caret placed where it was
    EXPECT_EQ(draft.highlight(), 1);
    draft.setText("y #ar");  // one more query character
    EXPECT_EQ(draft.highlight(), 0);
}

TEST(AddToDoDraftSetText, ADismissedTokenStaysClosedUntilItsSigilGoes) {
    const Company acme = company("Acme");
    const auto dir = directory({acme}, {project(acme, "Web")});
    AddToDoDraft draft = typed("fix @ac");
    ASSERT_TRUE(draft.menu(dir));
    draft.dismissMenu();
    // The dismissal is remembered by the place of the sigil, not by the query, so typing more of
    // the name doesn't open the menu again.
    EXPECT_EQ(draft.dismissedStart(), 4);
    draft.setText("fix @acm");
    EXPECT_EQ(draft.menu(dir), std::nullopt);
    EXPECT_EQ(draft.dismissedStart(), 4);
    draft.setText("fix acm");
    EXPECT_EQ(draft.dismissedStart(), std::nullopt);
    // The sigil is back at the same place, but its removal in between cleared the dismissal, so
    // the menu opens.
    draft.setText("fix @acm");
    EXPECT_TRUE(draft.menu(dir));
}

TEST(AddToDoDraftSetText, OnlyTextForgetsTheLastAddedToDo) {
    AddToDoDraft draft;
    const Uuid item = Uuid::random();
    draft.added(item);
    // An empty text keeps the id, because the line is also empty right after an add and return
    // must still be able to start that to-do. A single space already counts as typing.
    draft.setText("");
    EXPECT_EQ(draft.lastAddedItemId(), item);
    draft.setText(" ");
    EXPECT_EQ(draft.lastAddedItemId(), std::nullopt);
}

TEST(AddToDoDraftPicks, AnswerWhereTheToDoGoes) {
    const Company acme = company("Acme");
    const Company beta = company("Beta");
    const Project web = project(acme, "Web");
    const Project blog = project(beta, "Blog");
    const auto dir = directory({acme, beta}, {web, blog}, {},
                               AddToDoDefault{blog.id, AddToDoDefault::Reason::lastUsed});
    AddToDoDraft draft = typed("@beta");
    // The menu is open on Beta, but a highlight is not a pick.
    EXPECT_EQ(draft.destination(dir)->id, blog.id);  // nothing picked: the default
    EXPECT_FALSE(draft.hasPick(dir));

    // Beta has one project, so picking it picks the project too.
    draft.pick(draft.highlightedRow(dir), dir);
    EXPECT_EQ(draft.pickedCompany(dir)->id, beta.id);
    EXPECT_EQ(draft.destination(dir)->id, blog.id);

    // A project of another company counts as none, and then nothing is the destination.
    draft.setText("#web");
    // Replaces the earlier pick of Beta along with its project; otherwise Web would be a project
    // of the wrong company.
    draft.choose(web);
    EXPECT_EQ(draft.pickedProject(dir)->id, web.id);
    // Gives Acme a second project, so picking the company no longer settles the project.
    const auto acmeOnly = directory({acme, beta}, {web, project(acme, "Two"), blog});
    AddToDoDraft atAcme = typed("@acme");
    atAcme.pick(atAcme.highlightedRow(acmeOnly), acmeOnly);
    ASSERT_EQ(atAcme.pickedCompany(acmeOnly)->id, acme.id);
    EXPECT_EQ(atAcme.pickedProject(acmeOnly), nullptr);  // two projects: none picked
    EXPECT_EQ(atAcme.destination(acmeOnly), nullptr);    // even with a default
    EXPECT_TRUE(atAcme.hasPick(acmeOnly));
}

TEST(AddToDoDraftPicks, AProjectOfAnotherCompanyThanThePickedOneIsNoPick) {
    const Company acme = company("Acme");
    const Company beta = company("Beta");
    const Project web = project(acme, "Web");
    const Project blog = project(beta, "Blog");
    const Project other = project(beta, "Other");
    const auto dir = directory({acme, beta}, {web, blog, other});
    AddToDoDraft draft = typed("@beta");
    draft.pick(draft.highlightedRow(dir), dir);  // Beta, two projects: no project
    draft.setText("#web");
    // Pick Web through a one-company menu would need "@"; set it through a row directly.
    AddToDoMenu::Row row;
    row.kind = AddToDoMenu::Row::Kind::ofProject(web, beta);  // a row claiming the wrong company
    row.isPickable = true;
    draft.pick(row, dir);
    // The draft stores the ids as the row gives them. The mismatch is found when the pick is read
    // against the directory, where Web belongs to Acme and not to Beta.
    EXPECT_EQ(draft.projectId(), web.id);
    EXPECT_EQ(draft.companyId(), beta.id);
    EXPECT_EQ(draft.pickedProject(dir), nullptr);
    // A company counts as picked, so nothing else may step in for the unusable project.
    EXPECT_EQ(draft.destination(dir), nullptr);
}

// --- keys and clicks ---

TEST(AddToDoDraftKeys, TheHighlightStopsAtBothEndsAndIsClampedWhenRead) {
    // The company menu: three pickable rows, no new-project row.
    const Company a = company("Ada");
    const Company b = company("Amber");
    const Company c = company("Atlas");
    const std::vector<Project> work = {project(a, "1"), project(b, "2"), project(c, "3")};
    const auto dir = directory({a, b, c}, work);
    struct Move {
        int from;
        int delta;
        int to;
    };
    // With three rows the highlight stays within 0 and 2: from 1 a step of 5 stops at 2, and from
    // 0 a step back stays at 0. It doesn't wrap round.
    for (const Move& m : {Move{2, 1, 2}, Move{0, -1, 0}, Move{1, 5, 2}, Move{2, -1, 1}}) {
        AddToDoDraft draft = typed("@a");
        draft.setHighlight(m.from);
        draft.moveHighlight(m.delta, dir);
        EXPECT_EQ(draft.highlight(), m.to) << m.from << " " << m.delta;
    }
    // The menu shrinks to two rows under a stored highlight of 5.
    AddToDoDraft draft = typed("@a");
    draft.setHighlight(5);
    // Atlas is left out of the companies, so its project in the list adds no row to the company
    // menu.
    const auto shrunk = directory({a, b}, work);
    // Reading clamps the stored 5 to the last row, which is 1, without writing it back.
    EXPECT_EQ(draft.highlightedRow(shrunk)->kind.company.id, b.id);
    EXPECT_EQ(draft.highlight(), 5);
    draft.moveHighlight(-1, shrunk);
    // The move starts from the clamped 1 and ends at 0. Counted from the stored 5 it would be
    // clamped to 1, and the key would seem to do nothing.
    EXPECT_EQ(draft.highlight(), 0);
}

TEST(AddToDoDraftKeys, ANewProjectRowIsArmedByDownAndDisarmedByUp) {
    const Company acme = company("Acme");
    const auto dir = directory({acme}, {project(acme, "Web")});
    AddToDoDraft draft = typed("Buy #Logo");
    // "Logo" matches no project, so the menu has only the row that offers to create it. That row
    // is not highlighted by itself, so that return can still add the line as typed.
    ASSERT_TRUE(draft.menu(dir)->isNewProjectOnly);
    EXPECT_EQ(draft.highlightedRow(dir), std::nullopt);
    draft.moveHighlight(1, dir);
    EXPECT_TRUE(draft.newProjectArmed());
    // Commit only asks for the project. The token stays in the text until created reports success,
    // so the line is still complete if creation fails.
    EXPECT_EQ(draft.commit(false, dir), AddToDoAction::newProject(acme.id, "Logo"));
    EXPECT_EQ(draft.text(), "Buy #Logo");  // stays until created
    draft.moveHighlight(-1, dir);
    EXPECT_FALSE(draft.newProjectArmed());
    // Disarmed, ↩ adds the line as typed, "#" query included, to the default (none here).
    const Project web = dir.projects.front();
    // The first directory has no default, so an add needs a second one that names Web.
    const auto withDefault =
        directory({acme}, {web}, {}, AddToDoDefault{web.id, AddToDoDefault::Reason::firstProject});
    EXPECT_EQ(draft.commit(false, withDefault), AddToDoAction::add("Buy #Logo", web.id, false));
}

TEST(AddToDoDraftKeys, PickingCutsTheTokenAndOneSpace) {
    const Company acme = company("Acme");
    const Project proj = project(acme, "proj");
    const Project other = project(acme, "other");
    const auto dir = directory({acme}, {proj, other});
    // A caret at 9 ends the token right after "#proj"; with the caret at the end the query would
    // be "proj milk".
    AddToDoDraft middle = typed("Buy #proj milk", 9);
    EXPECT_EQ(middle.pick(middle.highlightedRow(dir), dir), AddToDoAction::none());
    // Cutting characters 4 to 9 leaves a space on either side of the gap, and one of them goes
    // too. The caret lands at 4, where the token began.
    EXPECT_EQ(middle.text(), "Buy milk");
    EXPECT_EQ(middle.caret(), 4);
    EXPECT_EQ(middle.projectId(), proj.id);
    EXPECT_EQ(middle.companyId(), acme.id);
    // The company came along with the project. The flag is set only for a company picked from the
    // "@" menu.
    EXPECT_FALSE(middle.companyPickedWithAt());

    AddToDoDraft end = typed("Buy milk #proj");
    end.pick(end.highlightedRow(dir), dir);
    // With nothing after the token, the space before it stays, ready for the next word. A caret
    // that was unset stays unset.
    EXPECT_EQ(end.text(), "Buy milk ");
    EXPECT_EQ(end.caret(), std::nullopt);
}

TEST(AddToDoDraftKeys, PickingACompanyKeepsOnlyItsOwnProject) {
    const Company acme = company("Acme");
    const Company solo = company("Solo");
    const Project web = project(acme, "Web");
    const Project app = project(acme, "App");
    const Project only = project(solo, "Only");
    const auto dir = directory({acme, solo}, {web, app, only});
    AddToDoDraft draft;
    // Starts with a project outside Acme, so the pick below has something to drop.
    draft.choose(only);
    draft.setText("@acme");
    draft.pick(draft.highlightedRow(dir), dir);
    EXPECT_EQ(draft.projectId(), std::nullopt);  // Only belongs to Solo
    draft.choose(web);
    draft.setText("@acme");
    draft.pick(draft.highlightedRow(dir), dir);
    // Web already belongs to Acme, so the pick keeps it, although Acme has two projects and
    // wouldn't choose one itself.
    EXPECT_EQ(draft.projectId(), web.id);
    EXPECT_TRUE(draft.companyPickedWithAt());
    draft.setText("@solo");
    draft.pick(draft.highlightedRow(dir), dir);
    EXPECT_EQ(draft.projectId(), only.id);  // a one-project company picks its project
    EXPECT_EQ(draft.text(), "");
}

TEST(AddToDoDraftKeys, ReturnOnABlankLineStartsTheLastAddedToDoOnce) {
    const Company acme = company("Acme");
    const auto dir = directory({acme}, {project(acme, "Web")});
    AddToDoDraft draft = typed("   ");
    const Uuid item = Uuid::random();
    // Must come after the text is set, since a text that isn't empty forgets the last added id.
    draft.added(item);
    EXPECT_EQ(draft.commit(false, dir), AddToDoAction::startTimer(item));
    // The first return used up the id, so pressing it twice can't start the timer twice.
    EXPECT_EQ(draft.commit(false, dir), AddToDoAction::none());
    // With no to-do added before, a blank line does nothing, with or without the start key.
    EXPECT_EQ(typed("").commit(true, dir), AddToDoAction::none());
}

TEST(AddToDoDraftKeys, ACompanyWithoutProjectOpensItsMenuAndEscTakesTheSigilOut) {
    const Company acme = company("Acme");
    const auto dir = directory({acme}, {project(acme, "Web"), project(acme, "App")});
    AddToDoDraft draft = typed("Call back @acme");
    draft.pick(draft.highlightedRow(dir), dir);
    ASSERT_EQ(draft.text(), "Call back ");
    // The text is ready but Acme has two projects and none is picked. Instead of adding, commit
    // puts a "#" at the end, which opens the project menu.
    EXPECT_EQ(draft.commit(false, dir), AddToDoAction::none());
    EXPECT_EQ(draft.text(), "Call back #");
    // "Call back " has ten characters, so the new sigil is character 10. No space was needed,
    // because the line already ended in one.
    EXPECT_EQ(draft.insertedStart(), 10);
    EXPECT_FALSE(draft.insertedSpace());
    EXPECT_EQ(draft.menu(dir)->sections.front().header,
              AddToDoMenu::Header::titled("Projects in Acme"));
    draft.dismissMenu();
    EXPECT_EQ(draft.text(), "Call back ");
    EXPECT_EQ(draft.insertedStart(), std::nullopt);
    // Dismissing a sigil the draft put in removes it. A dismissal is remembered only for a sigil
    // that stays in the text.
    EXPECT_EQ(draft.dismissedStart(), std::nullopt);
}

TEST(AddToDoDraftKeys, OpenMenuAppendsTheSigilAfterOneSpace) {
    struct Case {
        const char* before;
        const char* after;
        bool space;
        int start;
    };
    // A space goes in only when the text is neither empty nor ends in one. In "Call #" the bare
    // sigil is replaced, so the line doesn't end up with two. The start counts characters: café is
    // four, the space is the fifth, and the sigil stands at 5.
    for (const Case& c : {Case{"", "@", false, 0}, Case{"Call", "Call @", true, 5},
                          Case{"Call ", "Call @", false, 5}, Case{"Call #", "Call @", false, 5},
                          Case{"caf\u00E9", "caf\u00E9 @", true, 5}}) {
        AddToDoDraft draft = typed(c.before);
        draft.openMenu(DraftSigil::company);
        EXPECT_EQ(draft.text(), c.after) << c.before;
        EXPECT_EQ(draft.insertedSpace(), c.space) << c.before;
        EXPECT_EQ(draft.insertedStart(), c.start) << c.before;
        EXPECT_EQ(draft.caret(), std::nullopt);
        // esc with nothing typed after it restores the line as it was but for a bare sigil.
        draft.dismissMenu();
        // Dismissing also takes back the space that was put in, so "Call" returns without one. The
        // std::string is needed because comparing two char pointers would compare addresses.
        EXPECT_EQ(draft.text(), std::string(c.before) == "Call #" ? "Call " : c.before);
    }
}

TEST(AddToDoDraftKeys, CreatedPicksTheProjectAndCutsOnlyAProjectToken) {
    const Company acme = company("Acme");
    const Project logo = project(acme, "Logo");
    AddToDoDraft hashed = typed("Draw #Logo");
    // Reports the finished project, as the host does after a new-project action. Only then does
    // "#Logo" leave the text.
    hashed.created(logo);
    EXPECT_EQ(hashed.text(), "Draw ");
    EXPECT_EQ(hashed.projectId(), logo.id);
    AddToDoDraft at = typed("Draw @Ac");
    at.created(logo);
    // An "@" token didn't ask for a project, so it stays, while the project and its company are
    // picked all the same.
    EXPECT_EQ(at.text(), "Draw @Ac");
    EXPECT_EQ(at.projectId(), logo.id);
    EXPECT_EQ(at.companyId(), acme.id);
    EXPECT_FALSE(at.companyPickedWithAt());
}

TEST(AddToDoDraftKeys, CommitAddsAndKeepsThePicks) {
    const Company acme = company("Acme");
    const Project web = project(acme, "Website");
    const Project app = project(acme, "App");
    const auto dir = directory({acme}, {web, app});
    AddToDoDraft draft = typed("Call back @acme");
    // ⌘↩ on a highlighted row only picks.
    EXPECT_EQ(draft.commit(true, dir), AddToDoAction::none());
    ASSERT_EQ(draft.text(), "Call back ");
    EXPECT_TRUE(draft.companyPickedWithAt());
    // The company stays picked, so this menu lists only Acme's projects.
    draft.setText("Call back #web");
    EXPECT_EQ(draft.commit(true, dir), AddToDoAction::none());
    ASSERT_EQ(draft.text(), "Call back ");
    EXPECT_EQ(draft.menu(dir), std::nullopt);
    // The title is trimmed of the space that the cut token left behind, and the start flag is
    // passed on now that no menu is open.
    EXPECT_EQ(draft.commit(true, dir), AddToDoAction::add("Call back", web.id, true));
    EXPECT_EQ(draft.text(), "");
    EXPECT_EQ(draft.companyId(), acme.id);
    EXPECT_EQ(draft.projectId(), web.id);
    // Both picks stay for the next line, but the company no longer counts as picked by hand.
    EXPECT_FALSE(draft.companyPickedWithAt());
}

TEST(AddToDoDraftKeys, RefusalsChangeNothing) {
    const Company acme = company("Acme");
    const auto dir = directory({acme}, {project(acme, "Web")});
    AddToDoDraft draft = typed("plain");
    // A copy of the whole draft, so the comparison at the end covers its text, caret, picks and
    // highlight at once.
    const AddToDoDraft before = draft;
    EXPECT_EQ(draft.pick(std::nullopt, dir), AddToDoAction::none());
    // isPickable is left at its default, and that alone makes pick refuse a row with a valid
    // company.
    AddToDoMenu::Row unpickable;
    unpickable.kind = AddToDoMenu::Row::Kind::ofCompany(acme);
    EXPECT_EQ(draft.pick(unpickable, dir), AddToDoAction::none());
    // With no pick and no default, the line has nowhere to go; it is kept so that the text isn't
    // lost.
    EXPECT_EQ(draft.commit(false, dir), AddToDoAction::none());  // no destination at all
    // There is no token in "plain", so no dismissal may be recorded, or the drafts would differ.
    draft.dismissMenu();
    EXPECT_EQ(draft, before);
}

}  // namespace
}  // namespace quib
