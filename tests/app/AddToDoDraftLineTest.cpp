/*
 * Checks what the composer shows around its text: the key hints, the destination line, its spoken
 * form and the preview in a project's list. Each test types a line, sometimes picks a row, and
 * asks the draft for these texts against a directory built by the fixture. The answers depend on
 * the open menu, the picks made so far and the directory's default destination, so the same draft
 * is often asked again after a single change.
 */
#include <gtest/gtest.h>

#include "app/AddToDoDraft.hpp"
#include "app/ComposerFixture.hpp"

namespace quib {
namespace {

using namespace composer;
using LineStyle = AddToDoDestinationLine::Style;
using HintList = std::vector<AddToDoHint>;

class AddToDoLine : public ::testing::Test {
protected:
    // Acme has two projects and Beta one. Picking Acme therefore leaves the project open, while
    // Beta brings Blog with it.
    Company acme = company("Acme");
    Company beta = company("Beta");
    Project web = project(acme, "Website");
    Project app = project(acme, "App");
    Project blog = project(beta, "Blog");

    // With a reason, Blog becomes the default destination; without one, the directory has no
    // default at all. As the default lies in Beta, a test that picks Acme can tell a pick from the
    // fallback.
    AddToDoDirectory dir(std::optional<AddToDoDefault::Reason> reason = std::nullopt,
                         LevelNames names = LevelNames::freelancer()) {
        std::optional<AddToDoDefault> fallback;
        if (reason) fallback = AddToDoDefault{blog.id, *reason};
        return directory({acme, beta}, {web, app, blog}, {}, fallback, std::move(names));
    }

    // Picks whatever row is highlighted after typing, so the line must end in a token whose menu
    // has such a row. The returned draft has the token cut out and the pick stored.
    static AddToDoDraft picked(const std::string& line, const AddToDoDirectory& in) {
        AddToDoDraft draft = typed(line);
        draft.pick(draft.highlightedRow(in), in);
        return draft;
    }
};

TEST_F(AddToDoLine, TheMenuHintsNameTheUsersWords) {
    const auto creator = dir(std::nullopt, preset(LevelNames::Preset::creator));
    // The hints use the directory's level names, so this preset says Channel and Video where
    // others say Company and Project.
    EXPECT_EQ(typed("@").hints(creator), (HintList{{"\u2191\u2193", "choose"},
                                                   {"\u21A9", "pick Channel"},
                                                   {"#", "then Video"},
                                                   {"esc", "cancel"}}));
    const auto d = dir();
    // With no company picked, a project row sets both levels, and the hint says so. Once Acme is
    // picked the same query sets only the project.
    EXPECT_EQ(typed("#a").hints(d), (HintList{{"\u2191\u2193", "choose"},
                                              {"\u21A9", "pick Project + Company"},
                                              {"esc", "cancel"}}));
    AddToDoDraft atAcme = picked("@acme", d);
    // Replaces the text but not the pick, so Acme still narrows the menu.
    atAcme.setText("#a");
    EXPECT_EQ(
        atAcme.hints(d),
        (HintList{{"\u2191\u2193", "choose"}, {"\u21A9", "pick Project"}, {"esc", "cancel"}}));
    // A new-project-only menu before and after ↓ arms it.
    AddToDoDraft fresh = typed("#Logo");
    // No row is highlighted yet, so return would add the line with "#Logo" in it. After the down
    // key it would create the project instead.
    EXPECT_EQ(fresh.hints(d),
              (HintList{{"\u21A9", "add as typed"}, {"\u2193", "New Project"}, {"esc", "cancel"}}));
    fresh.moveHighlight(1, d);
    EXPECT_EQ(
        fresh.hints(d),
        (HintList{{"\u2191\u2193", "choose"}, {"\u21A9", "create Project"}, {"esc", "cancel"}}));
}

TEST_F(AddToDoLine, ABlankCustomWordFallsBackToTheFreelancerWords) {
    LevelNames custom = preset(LevelNames::Preset::custom);
    // Only the first word of the pair is blank, yet "Jobs" is not used either: the spoken text
    // below says "Projects". The two words fall back together.
    custom.custom[LevelNames::Level::project] = {"  ", "Jobs"};
    const auto d = dir(std::nullopt, custom);
    EXPECT_EQ(typed("").hints(d)[1], (AddToDoHint{"#", "choose Project"}));
    EXPECT_EQ(typed("").spokenDestination(d), "No Projects to add to");
}

TEST_F(AddToDoLine, TheLineHintsFollowWhatIsTypedAndAdded) {
    const auto d = dir(AddToDoDefault::Reason::firstProject);
    AddToDoDraft draft;
    EXPECT_EQ(draft.hints(d), (HintList{{"@", "choose Company"},
                                        {"#", "choose Project"},
                                        {"\u21A9", "add"},
                                        {"esc", "close"}}));
    draft.setText("Call back");
    EXPECT_EQ(draft.hints(d), (HintList{{"\u21A9", "add"},
                                        {"\u2318\u21A9", "add & start timer"},
                                        {"@ #", "change destination"}}));
    // The order matters: commit empties the line, then added reports the id as the host would.
    // Typing text after that would forget the id, and with it the "start timer" hint.
    draft.commit(false, d);
    draft.added(Uuid::random());
    EXPECT_EQ(draft.hints(d), (HintList{{"\u21A9", "start timer"},
                                        {"@", "choose Company"},
                                        {"#", "choose Project"},
                                        {"esc", "close"}}));
}

TEST_F(AddToDoLine, ACompanyWithSeveralProjectsAsksForOne) {
    const auto d = dir(AddToDoDefault::Reason::lastUsed);
    const AddToDoDraft draft = picked("@acme", d);
    // The values are the company and its style, the project and its style, the reason for a
    // default, and the name of a project to be created. The project is empty here but still has
    // the tag style, as the open half of a pick.
    EXPECT_EQ(draft.destinationLine(d),
              (AddToDoDestinationLine{acme, LineStyle::tag, std::nullopt, LineStyle::tag,
                                      std::nullopt, std::nullopt}));
    // The directory has a default in Beta, but a picked company overrules it: the draft asks for a
    // project of Acme and doesn't fall back to Blog.
    EXPECT_EQ(draft.spokenDestination(d), "Choose Project in Acme");
    EXPECT_EQ(draft.hints(d), (HintList{{"#", "then Project"}, {"esc", "close"}}));
}

TEST_F(AddToDoLine, NothingToAddToShowsNoLine) {
    const auto empty = directory({}, {});
    // There is no line to draw, yet the spoken form still says why nothing can be added.
    EXPECT_EQ(typed("x").destinationLine(empty), std::nullopt);
    EXPECT_EQ(typed("x").spokenDestination(empty), "No Projects to add to");
}

TEST_F(AddToDoLine, TheFallbackIsQuietWithItsReason) {
    struct Case {
        AddToDoDefault::Reason reason;
        std::optional<std::string> text;
    };
    // A first-project default carries no reason text, unlike the other two, and the spoken form
    // leaves the reason out in each case.
    for (const Case& c : {Case{AddToDoDefault::Reason::runningTimer, "from running timer"},
                          Case{AddToDoDefault::Reason::lastUsed, "last used"},
                          Case{AddToDoDefault::Reason::firstProject, std::nullopt}}) {
        const auto d = dir(c.reason);
        EXPECT_EQ(typed("Call").destinationLine(d),
                  (AddToDoDestinationLine{beta, LineStyle::quiet, blog, LineStyle::quiet, c.text,
                                          std::nullopt}));
        EXPECT_EQ(typed("Call").spokenDestination(d), "Adds to Beta, Blog");
    }
}

TEST_F(AddToDoLine, AHighlightedRowPreviewsWhatAPickWouldSet) {
    const auto d = dir(AddToDoDefault::Reason::runningTimer);
    // A company with one project previews it; one with several only a picked project of it.
    EXPECT_EQ(typed("@beta").destinationLine(d),
              (AddToDoDestinationLine{beta, LineStyle::preview, blog, LineStyle::preview,
                                      std::nullopt, std::nullopt}));
    EXPECT_EQ(typed("@acme").destinationLine(d)->project, std::nullopt);
    AddToDoDraft chosen;
    // App belongs to Acme, so highlighting Acme keeps it in the preview. Without it, Acme's two
    // projects leave the project empty, as checked above.
    chosen.choose(app);
    chosen.setText("@acme");
    EXPECT_EQ(chosen.destinationLine(d)->project, app);

    // Project rows: the company is a tag only when it was picked with "@".
    AddToDoDraft atAcme = picked("@acme", d);
    atAcme.setText("#app");
    EXPECT_EQ(atAcme.destinationLine(d),
              (AddToDoDestinationLine{acme, LineStyle::tag, app, LineStyle::preview, std::nullopt,
                                      std::nullopt}));
    // Here no company was picked with "@", so the company is only previewed along with its
    // project.
    EXPECT_EQ(typed("#blo").destinationLine(d)->companyStyle, LineStyle::preview);

    // The new-project row names what would be created.
    AddToDoDraft fresh = typed("#Logo");
    EXPECT_EQ(fresh.destinationLine(d)->companyStyle, LineStyle::quiet);  // not armed: the fallback
    fresh.moveHighlight(1, d);
    // The new project would go to Beta, the company of the default project. Its name is in the
    // last value, because there is no project to show yet.
    EXPECT_EQ(fresh.destinationLine(d),
              (AddToDoDestinationLine{beta, LineStyle::preview, std::nullopt, LineStyle::preview,
                                      std::nullopt, "Logo"}));
}

TEST_F(AddToDoLine, APickedProjectIsTaggedAndPreviewedInItsList) {
    const auto d = dir(AddToDoDefault::Reason::runningTimer);
    AddToDoDraft draft = picked("Fix the form #web", d);
    EXPECT_EQ(draft.destinationLine(d),
              (AddToDoDestinationLine{acme, LineStyle::tag, web, LineStyle::tag, std::nullopt,
                                      std::nullopt}));
    // The pick leaves "Fix the form " with its trailing space; the preview shows the title
    // trimmed.
    EXPECT_EQ(draft.listPreview(d), (AddToDoDraft::ListPreview{web.id, "Fix the form"}));
    draft.setText("Fix the form #");
    EXPECT_EQ(draft.listPreview(d), std::nullopt);  // a menu is open
    draft.setText("  ");
    EXPECT_EQ(draft.listPreview(d), std::nullopt);          // a blank line
    EXPECT_EQ(typed("Call").listPreview(d), std::nullopt);  // only the fallback
}

}  // namespace
}  // namespace quib
