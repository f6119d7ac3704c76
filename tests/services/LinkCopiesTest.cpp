/*
 * Follows agent time into the user's project that a repository is linked to: the part the target
 * does not already cover is stored there as link copies. A test changes rows through a write,
 * whose group end brings the copies in line, or asks for a refresh itself, and then reads the
 * stored rows. Ids derived from source, target and piece number let a test name a copy beforehand.
 * The action log, read from a mark onwards, shows which changes were recorded and which stayed
 * quiet.
 */
#include "services/LinkCopies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ServicesFixture.hpp"
#include "database/QueryPlans.hpp"
#include "model/AgentStretch.hpp"
#include "services/AgentService.hpp"
#include "services/CompanyService.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"

namespace quib {
namespace {

using testing::at;
using testing::newEntry;

// A user's project "Site" and the agent's project of repository code/acme/app,
// linked to Site.
class LinkCopiesTest : public testing::ServicesTest {
protected:
    // Members are initialised in the order they are declared: site needs acme, and agentProject
    // needs repo and now, so these have to stand before them.
    Instant now = at("2025-03-10 12:00:00.000");
    RepositoryIdentity repo{"code/acme/app", "app"};
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    Project agentProject =
        app->write([&] { return AgentService::project(db(), Agent::claude(), repo, now); });

    // The group end of this write already copies agent time that was there before the link, so no
    // refresh has to follow.
    void linkToSite() {
        app->write([&] { AgentService::link(db(), repo, site.id, now); });
    }

    // Sees rows still marked as link copies, earliest first. An adopted or frozen copy drops out
    // of this list although its row remains, so an empty result does not by itself mean that the
    // entry is gone.
    std::vector<TimeEntry> copiesIn(const Project& project) {
        return fetchRecords<TimeEntry>(db(), "\"projectId\" = ? AND \"linkCopy\" = 1",
                                       {columnValue(project.id)}, "\"startedAt\"");
    }
    // Repeats the derivation the copies use. The parts and their order must match it, and n
    // numbers the pieces of one source from 0 in order of time.
    static Uuid copyId(const TimeEntry& source, const Project& target, int n) {
        return DerivedID::make(
            {"link-copy", source.id.text(), target.id.text(), std::to_string(n)});
    }
    // SQLite counts here the rows inserted, updated and deleted since the connection was opened,
    // so an unchanged total means that no row was written.
    std::int64_t totalChanges() { return db().scalarInteger("SELECT total_changes()"); }
    void refresh() {
        app->write([&] { LinkCopies::refreshLinkCopies(db()); });
    }
};

TEST_F(LinkCopiesTest, AgentTimeAroundTheUsersEntryIsCopiedIntoTheLinkedProjectUnlogged) {
    linkToSite();
    // This entry cuts a hole into the agent's time: 09:45 to 11:00 without 10:00 to 10:30 leaves
    // 09:45 to 10:00 and 10:30 to 11:00. It is seeded before the mark to keep its own insert out
    // of the actions checked below.
    seedEntry(site, at("2025-03-10 10:00:00.000"), at("2025-03-10 10:30:00.000"));
    const std::int64_t before = mark();
    TimeEntry agentEntry = seedEntry(agentProject, at("2025-03-10 09:45:00.000"),
                                     at("2025-03-10 11:00:00.000"), std::nullopt, "s1");

    std::vector<TimeEntry> copies = copiesIn(site);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].startedAt, at("2025-03-10 09:45:00.000"));
    EXPECT_EQ(copies[0].endedAt, at("2025-03-10 10:00:00.000"));
    EXPECT_EQ(copies[1].startedAt, at("2025-03-10 10:30:00.000"));
    EXPECT_EQ(copies[1].endedAt, at("2025-03-10 11:00:00.000"));
    EXPECT_EQ(copies[0].id, copyId(agentEntry, site, 0));
    EXPECT_EQ(copies[1].id, copyId(agentEntry, site, 1));
    for (const TimeEntry& copy : copies) {
        EXPECT_EQ(copy.copiedFromId, agentEntry.id);
        EXPECT_EQ(copy.agent, std::optional<std::string>("claude"));
        // The copy names the agent but drops the session. Its creation time is the source's end
        // and not the clock, which lets a later computation arrive at the very same row.
        EXPECT_FALSE(copy.agentSession.has_value());
        EXPECT_EQ(copy.createdAt, *agentEntry.endedAt);
    }
    // Only the agent entry's own insert was recorded.
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"entry.create time_entry insert"});
    // The refresh has taken back the row under which its writes went unlogged.
    EXPECT_EQ(count("log_quiet"), 0);

    // A second refresh over unchanged rows writes nothing at all.
    app->write([&] {
        // The total is read inside the write, right before and after the call, so that nothing
        // done at the end of the write is counted.
        std::int64_t changes = totalChanges();
        LinkCopies::refreshLinkCopies(db());
        EXPECT_EQ(totalChanges(), changes);
    });
    std::vector<TimeEntry> again;
    // This computes the copies without going through the stored ones; equality covers every
    // compared field, ids and creation times included.
    app->write([&] { again = LinkCopies::computeLinkCopies(db()); });
    EXPECT_EQ(again, copies);
}

TEST_F(LinkCopiesTest, AHeldRefreshDoesNothingUntilTheMarkIsReleasedOnEveryWayOut) {
    linkToSite();
    seedEntry(agentProject, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"),
              std::nullopt, "s1");
    ASSERT_EQ(copiesIn(site).size(), 1u);
    // Copies that no longer follow from the rows: the next refresh that runs removes them.
    auto dropLink = [&] {
        // The link row is deleted directly and not through AgentService::unlink, which would turn
        // the copies into ordinary entries. This way they stay marked as link copies with no link
        // behind them.
        ActionScope::quiet(db(), QuietReason::replaying,
                           [&] { db().execute("DELETE FROM repository_link"); });
    };

    // The link goes first and the hold comes second, so the refresh below would have a stale copy
    // to remove if it ran. The inner hold ends before that call, which shows that its end does not
    // lift the outer one.
    app->write([&] {
        dropLink();
        LinkCopies::HoldRefresh hold(db());
        EXPECT_TRUE(hold.holds());
        {
            // A second mark on the same connection holds nothing and releases nothing.
            LinkCopies::HoldRefresh inner(db());
            EXPECT_FALSE(inner.holds());
        }
        LinkCopies::refreshLinkCopies(db());
        EXPECT_EQ(copiesIn(site).size(), 1u);
    });
    // Releasing the mark does not make up for the refresh that was held; the stale copy waits for
    // the next one.
    EXPECT_EQ(copiesIn(site).size(), 1u);
    refresh();
    EXPECT_TRUE(copiesIn(site).empty());

    // Left by an exception, the mark is released as well.
    linkToSite();
    // The source was not frozen by the direct delete, so linking again copies it anew.
    ASSERT_EQ(copiesIn(site).size(), 1u);
    // The exception unwinds through the hold's destructor. If the mark outlived it, the refresh in
    // the next write would do nothing and the copy would still be there at the end.
    EXPECT_THROW(app->write([&] {
        LinkCopies::HoldRefresh hold(db());
        throw std::runtime_error("interrupted");
    }),
                 std::runtime_error);
    app->write([&] {
        dropLink();
        LinkCopies::refreshLinkCopies(db());
    });
    EXPECT_TRUE(copiesIn(site).empty());
}

TEST_F(LinkCopiesTest, NothingIsCopiedWithoutAUsableLinkOrFromUnfinishedOrTooShortTime) {
    seedEntry(agentProject, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"),
              std::nullopt, "s1");
    EXPECT_TRUE(copiesIn(site).empty());  // not linked yet

    linkToSite();
    EXPECT_EQ(copiesIn(site).size(), 1u);  // the link's own group copies it

    // This entry and the next both last less than a second, 600 ms and 800 ms. The first stays
    // within 10:00:00, the second passes from 11:00:00 into 11:00:01, and that one is copied.
    seedEntry(agentProject, at("2025-03-10 10:00:00.200"), at("2025-03-10 10:00:00.800"),
              std::nullopt, "s2");
    seedEntry(agentProject, at("2025-03-10 11:00:00.400"), at("2025-03-10 11:00:01.200"),
              std::nullopt, "s3");
    // An entry without an end is still running and has no finished time to copy.
    seedEntry(agentProject, at("2025-03-10 11:30:00.000"), std::nullopt, std::nullopt, "s4");
    std::vector<TimeEntry> copies = copiesIn(site);
    ASSERT_EQ(copies.size(), 2u);  // the sub-second entry and the running one get none
    EXPECT_EQ(copies[1].startedAt, at("2025-03-10 11:00:00.400"));

    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectArchive, [&] {
            db().execute("UPDATE project SET isArchived = 1 WHERE id = ?", {columnValue(site.id)});
        });
    });
    EXPECT_TRUE(copiesIn(site).empty());  // an archived target takes none
}

TEST_F(LinkCopiesTest, RefreshFollowsEditsAndKeepsTheCopiesWhenTheLinkGoes) {
    linkToSite();
    TimeEntry agentEntry = seedEntry(agentProject, at("2025-03-10 09:00:00.000"),
                                     at("2025-03-10 10:00:00.000"), std::nullopt, "s1");
    ASSERT_EQ(copiesIn(site).size(), 1u);

    app->write([&] {
        // Changes the source alone; the copy is brought in line by the end of this group, without
        // a call to refresh.
        ActionScope::scope(db(), ActionKind::entryEdit, [&] {
            TimeEntry longer = agentEntry;
            longer.endedAt = at("2025-03-10 10:20:00.000");
            updateRecord(db(), longer);
        });
    });
    std::vector<TimeEntry> copies = copiesIn(site);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].id, copyId(agentEntry, site, 0));  // updated in place
    EXPECT_EQ(copies[0].endedAt, at("2025-03-10 10:20:00.000"));

    // The copy stays where it is, an ordinary entry now, logged in the unlink's own group;
    // the agent's entry is never copied again.
    const std::int64_t before = mark();
    EXPECT_TRUE(AgentService(app).unlink(repo.key));
    EXPECT_TRUE(copiesIn(site).empty());
    // Looked up by its derived id because copiesIn no longer lists it: the row has kept its id and
    // times and lost its mark.
    const std::optional<TimeEntry> kept = load<TimeEntry>(copyId(agentEntry, site, 0));
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(kept->linkCopy);
    EXPECT_EQ(kept->projectId, site.id);
    EXPECT_EQ(kept->copiedFromId, agentEntry.id);
    EXPECT_EQ(kept->startedAt, at("2025-03-10 09:00:00.000"));
    EXPECT_EQ(kept->endedAt, at("2025-03-10 10:20:00.000"));
    // The frozen flag on the source is what keeps later links from copying it a second time.
    EXPECT_TRUE(load<TimeEntry>(agentEntry.id)->copiesFrozen);
    const std::vector<testing::RecordedAction> actions = actionsSince(before);
    // The copy's creation had not been logged, so its change into an ordinary entry appears as an
    // insert. The update after it belongs to the source, which is marked as frozen.
    EXPECT_EQ(kinds(actions), (std::vector<std::string>{"link.delete repository_link delete",
                                                        "entry.edit time_entry insert",
                                                        "entry.adopt time_entry update"}));
    EXPECT_EQ(groups(actions).size(), 1u);

    // Linked again, to the same project or another, nothing more is made of it.
    linkToSite();
    EXPECT_TRUE(copiesIn(site).empty());
    // Counts ordinary entries as well, so the one row found is the copy kept at the unlink.
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE projectId = ?",
                                 {columnValue(site.id)}),
              1);
}

TEST_F(LinkCopiesTest, AChangedTargetKeepsEveryCopyAndSkipWhereItIsAndTakesOnlyLaterTime) {
    linkToSite();
    Project other = seedProject(acme, "Other");
    // Two sources with different fates: the first keeps its copy, the second has it skipped before
    // the link moves.
    TimeEntry copied = seedEntry(agentProject, at("2025-03-10 08:00:00.000"),
                                 at("2025-03-10 08:30:00.000"), std::nullopt, "s1");
    TimeEntry skipped = seedEntry(agentProject, at("2025-03-10 09:00:00.000"),
                                  at("2025-03-10 09:30:00.000"), std::nullopt, "s1");
    ASSERT_EQ(copiesIn(site).size(), 2u);
    app->write([&] { LinkCopies::skipIfLinkCopy(db(), copyId(skipped, site, 0)); });

    app->write([&] { AgentService::link(db(), repo, other.id, now); });
    EXPECT_TRUE(copiesIn(other).empty());
    EXPECT_TRUE(copiesIn(site).empty());
    // Reads the project's entries whatever their mark. The first source's copy is there as an
    // ordinary entry, and nothing stands for the skipped one.
    const std::vector<TimeEntry> onSite =
        fetchRecords<TimeEntry>(db(), "\"projectId\" = ?", {columnValue(site.id)});
    ASSERT_EQ(onSite.size(), 1u);
    EXPECT_EQ(onSite[0].id, copyId(copied, site, 0));
    EXPECT_EQ(count("link_copy_skip"), 1);

    // Agent time that ends after the change goes to the new target.
    TimeEntry later = seedEntry(agentProject, at("2025-03-10 10:00:00.000"),
                                at("2025-03-10 10:30:00.000"), std::nullopt, "s2");
    const std::vector<TimeEntry> onOther = copiesIn(other);
    ASSERT_EQ(onOther.size(), 1u);
    EXPECT_EQ(onOther[0].copiedFromId, later.id);

    // The same link again changes nothing that was made.
    const std::int64_t before = mark();
    // A repeated link updates its own row and leaves the copies marked; freezing them would have
    // added entry actions to the log and emptied the list.
    app->write([&] { AgentService::link(db(), repo, other.id, now + std::chrono::minutes{1}); });
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"link.set repository_link update"});
    EXPECT_EQ(copiesIn(other).size(), 1u);
}

TEST_F(LinkCopiesTest, ArchivingTheTargetOrItsCompanyKeepsItsCopies) {
    // Both rounds use the same repository, so the second moves the link away from the project
    // archived in the first. The first source is frozen by then and cannot take any of the half
    // hour that the second source shares with it.
    for (const bool wholeCompany : {false, true}) {
        SCOPED_TRACE(wholeCompany ? "company" : "project");
        Company owner = seedCompany(wholeCompany ? "Beta" : "Gamma");
        Project target = seedProject(owner, "Target");
        app->write([&] { AgentService::link(db(), repo, target.id, now); });
        TimeEntry source =
            seedEntry(agentProject, at("2025-03-10 08:00:00.000"), at("2025-03-10 08:30:00.000"),
                      std::nullopt, wholeCompany ? "c" : "p");
        ASSERT_EQ(copiesIn(target).size(), 1u);

        if (wholeCompany) {
            Company archived = owner;
            archived.isArchived = true;
            CompanyService(app).update(archived, std::nullopt, now, Calendar::utc());
        } else {
            Project archived = target;
            archived.isArchived = true;
            ProjectService(app).update(archived, std::nullopt, now, Calendar::utc());
        }
        // Together with the lookup by id this tells keeping from deleting: no marked copy is left,
        // but the row is there as an ordinary entry.
        EXPECT_TRUE(copiesIn(target).empty());
        const std::optional<TimeEntry> kept = load<TimeEntry>(copyId(source, target, 0));
        ASSERT_TRUE(kept.has_value());
        EXPECT_FALSE(kept->linkCopy);
        EXPECT_EQ(kept->projectId, target.id);
        EXPECT_TRUE(load<TimeEntry>(source.id)->copiesFrozen);
    }
}

TEST_F(LinkCopiesTest, DeletingOnePieceSkipsThePairOnEveryRefresh) {
    linkToSite();
    seedEntry(site, at("2025-03-10 10:00:00.000"), at("2025-03-10 10:30:00.000"));
    TimeEntry agentEntry = seedEntry(agentProject, at("2025-03-10 09:45:00.000"),
                                     at("2025-03-10 11:00:00.000"), std::nullopt, "s1");
    std::vector<TimeEntry> copies = copiesIn(site);
    ASSERT_EQ(copies.size(), 2u);

    const std::int64_t before = mark();
    // One piece is named, yet both go. The skip belongs to the pair of source and target, so the
    // other half of the source's time cannot stay behind.
    bool skipped = app->write([&] { return LinkCopies::skipIfLinkCopy(db(), copies[0].id); });
    EXPECT_TRUE(skipped);
    EXPECT_TRUE(copiesIn(site).empty());
    EXPECT_EQ(count("link_copy_skip"), 1);
    // The id comes from the pair and the creation time from the source's end, so recording the
    // same skip twice leads to the same row.
    EXPECT_EQ(db().scalar("SELECT id FROM link_copy_skip"),
              columnValue(LinkCopies::skipId(agentEntry.id, site.id)));
    EXPECT_EQ(db().scalar("SELECT createdAt FROM link_copy_skip"),
              columnValue(*agentEntry.endedAt));
    // The skip is recorded before the pieces are removed. These deletes are logged, unlike the
    // writes of a refresh.
    EXPECT_EQ(kinds(actionsSince(before)),
              (std::vector<std::string>{"skip.create link_copy_skip insert",
                                        "entry.skipped time_entry delete",
                                        "entry.skipped time_entry delete"}));

    refresh();
    EXPECT_TRUE(copiesIn(site).empty());

    // Skipping the pair again writes no second row.
    app->write([&] { LinkCopies::skipInScope(db(), agentEntry.id, copies[0]); });
    EXPECT_EQ(count("link_copy_skip"), 1);

    // Linked to another project, the skip stays a skip: the entry is not copied there.
    Project other = seedProject(acme, "Other");
    app->write([&] { AgentService::link(db(), repo, other.id, now); });
    EXPECT_TRUE(copiesIn(other).empty());
}

// What the user made of a copy and then deleted stays deleted: each delete of an entry that
// came from the source while the link still copies it there records the skip, so the refresh
// brings nothing back.
TEST_F(LinkCopiesTest, DeletingWhatCameFromALinkCopySkipsItsSource) {
    linkToSite();
    Project other = seedProject(acme, "Other");
    struct Variant {
        const char* name;
        // The entries made from the copy, deleted one after the other, and those left after.
        std::function<std::pair<std::vector<Uuid>, std::vector<Uuid>>(const TimeEntry&)> make;
        // Whether deleting must leave a skip for the source in Site.
        bool skips;
    };
    // Each function turns the link's one copy into something else and returns the ids to delete,
    // in order, and the ids expected to remain. They run later, inside the loop, once the source
    // of that round exists.
    const std::vector<Variant> variants{
        {"edited",
         [&](const TimeEntry& copy) {
             app->write([&] { LinkCopies::adoptLinkCopy(db(), copy.id); });
             return std::pair{std::vector<Uuid>{copy.id}, std::vector<Uuid>{}};
         },
         true},
        {"split, one piece deleted",
         [&](const TimeEntry& copy) {
             auto [first, second] = app->write(
                 [&] { return TimeEntryService::splitInWrite(db(), copy.id, std::nullopt, now); });
             return std::pair{std::vector<Uuid>{second.id}, std::vector<Uuid>{first.id}};
         },
         true},
        {"split, both deleted",
         [&](const TimeEntry& copy) {
             auto [first, second] = app->write(
                 [&] { return TimeEntryService::splitInWrite(db(), copy.id, std::nullopt, now); });
             return std::pair{std::vector<Uuid>{second.id, first.id}, std::vector<Uuid>{}};
         },
         true},
        {"duplicated, the duplicate then the original deleted",
         [&](const TimeEntry& copy) {
             // The duplicate goes first and the original after it, so the second delete meets a
             // skip that is already recorded. The check below still expects a single row.
             TimeEntry twin =
                 app->write([&] { return TimeEntryService::duplicateInWrite(db(), copy.id, now); });
             return std::pair{std::vector<Uuid>{twin.id, copy.id}, std::vector<Uuid>{}};
         },
         true},
        {"copied by hand onto a project the link does not copy into",
         [&](const TimeEntry& copy) {
             // While this hand copy stands in Other, the source's time counts as booked there and
             // the link copy in Site gives way. Deleting the hand copy brings the link copy back,
             // and because its id is derived it is again copy.id, the one expected to be left.
             TimeEntry hand = newEntry(other, copy.startedAt, copy.endedAt, std::nullopt,
                                       std::nullopt, std::nullopt);
             hand.copiedFromId = copy.copiedFromId;
             seed(hand);
             return std::pair{std::vector<Uuid>{hand.id}, std::vector<Uuid>{copy.id}};
         },
         false},
    };
    int hour = 0;
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        // The counter moves the day and not the hour: the rounds run on 2025-03-01 to 2025-03-05,
        // so no source shares time with another. The fixed 0 in the text limits this to nine
        // variants.
        const std::string day = "2025-03-0" + std::to_string(1 + hour++) + " ";
        TimeEntry source = seedEntry(agentProject, at(day + "09:00:00.000"),
                                     at(day + "09:30:00.000"), std::nullopt, "s1");
        // Includes the copy just made by the link at the end of the seeding group; its id is what
        // the variant works on.
        const std::vector<TimeEntry> made =
            fetchRecords<TimeEntry>(db(), "\"copiedFromId\" = ?", {columnValue(source.id)});
        ASSERT_EQ(made.size(), 1u);
        const auto [deleted, left] = variant.make(made[0]);
        for (const Uuid& id : deleted) {
            TimeEntryService(app).remove(id);
            // Run after each delete, since a missing skip would show up here as a copy written
            // again under the same id.
            refresh();
            EXPECT_FALSE(load<TimeEntry>(id).has_value());
        }
        std::vector<Uuid> still;
        for (const TimeEntry& entry :
             fetchRecords<TimeEntry>(db(), "\"copiedFromId\" = ?", {columnValue(source.id)})) {
            if (entry.projectId == site.id || entry.projectId == other.id)
                still.push_back(entry.id);
        }
        std::vector<Uuid> expected = left;
        // Both lists are sorted because the query asks for no order and the ids of split or
        // duplicated entries do not follow their times.
        std::sort(still.begin(), still.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(still, expected);
        // One row for a skipped source, even after two deletes, and none where the deleted entry
        // was a hand copy in the other project.
        EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM link_copy_skip WHERE sourceId = ? AND "
                                     "projectId = ?",
                                     {columnValue(source.id), columnValue(site.id)}),
                  variant.skips ? 1 : 0);
    }
}

TEST_F(LinkCopiesTest, WhatADeleteTakesAlongIsEveryOtherLinkPieceOfTheSource) {
    linkToSite();
    // Splits the source's half hour into 09:00 to 09:10 and 09:15 to 09:30.
    seedEntry(site, at("2025-03-10 09:10:00.000"), at("2025-03-10 09:15:00.000"));
    TimeEntry source = seedEntry(agentProject, at("2025-03-10 09:00:00.000"),
                                 at("2025-03-10 09:30:00.000"), std::nullopt, "s1");
    const std::vector<TimeEntry> pieces = copiesIn(site);
    ASSERT_EQ(pieces.size(), 2u);
    // Asks which further entries a delete of these ids would remove. The question deletes nothing,
    // so it can be put several times over the same rows.
    const auto along = [&](const std::vector<Uuid>& ids) {
        std::vector<Uuid> found;
        for (const TimeEntry& entry : TimeEntryService(app).removedAlong(ids))
            found.push_back(entry.id);
        return found;
    };
    EXPECT_EQ(along({pieces[1].id}), std::vector<Uuid>{pieces[0].id});
    // What is already named for deletion is not reported a second time.
    EXPECT_EQ(along({pieces[0].id, pieces[1].id}), std::vector<Uuid>{});
    // The source takes every piece of its copy with it.
    EXPECT_EQ(along({source.id}), (std::vector<Uuid>{pieces[0].id, pieces[1].id}));

    // An adopted piece takes the piece the link still holds with it.
    app->write([&] { LinkCopies::adoptLinkCopy(db(), pieces[1].id); });
    EXPECT_EQ(along({pieces[1].id}), std::vector<Uuid>{pieces[0].id});
    // Carries out what was announced: with the adopted piece the remaining link piece goes too,
    // and no entry made from the source is left.
    TimeEntryService(app).remove(pieces[1].id);
    EXPECT_TRUE(
        fetchRecords<TimeEntry>(db(), "\"copiedFromId\" = ?", {columnValue(source.id)}).empty());
}

TEST_F(LinkCopiesTest, SkipIfLinkCopyLeavesEverythingElseAlone) {
    TimeEntry plain = seedEntry(site, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    const std::int64_t before = mark();
    // An ordinary entry and an id without a row are both answered with false, and neither leads to
    // a write.
    app->write([&] {
        EXPECT_FALSE(LinkCopies::skipIfLinkCopy(db(), plain.id));
        EXPECT_FALSE(LinkCopies::skipIfLinkCopy(db(), Uuid::random()));
    });
    EXPECT_TRUE(actionsSince(before).empty());
    EXPECT_TRUE(load<TimeEntry>(plain.id).has_value());
}

TEST_F(LinkCopiesTest, DeletingATodoSkipsTheCopiesBookedOnIt) {
    linkToSite();
    PlanItem agentTodo = seedTodo(agentProject, "Fix bug");
    // The hole makes two pieces of one source, so the count of skips further down can tell a skip
    // per source from a skip per piece.
    seedEntry(site, at("2025-03-10 10:00:00.000"), at("2025-03-10 10:30:00.000"));
    TimeEntry agentEntry = seedEntry(agentProject, at("2025-03-10 09:45:00.000"),
                                     at("2025-03-10 11:00:00.000"), agentTodo.id, "s1");
    std::vector<TimeEntry> copies = copiesIn(site);
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_TRUE(copies[0].planItemId.has_value());
    EXPECT_EQ(copies[0].planItemId, copies[1].planItemId);

    const std::int64_t before = mark();
    // The id passed is that of the to-do in Site on which the copies are booked, not that of the
    // agent's own to-do.
    app->write([&] { LinkCopies::skipLinkCopies(db(), *copies[0].planItemId); });
    auto actions = actionsSince(before);
    // The skip and the deletes share one group, and two pieces of the same source give one skip.
    EXPECT_EQ(groups(actions).size(), 1u);
    EXPECT_EQ(std::count_if(actions.begin(), actions.end(),
                            [](const auto& a) { return a.kind == "skip.create"; }),
              1);
    EXPECT_EQ(count("link_copy_skip"), 1);
    EXPECT_TRUE(copiesIn(site).empty());
    (void)agentEntry;
}

TEST_F(LinkCopiesTest, ALinkTodoIsMadeOnceCompletedAtTheAgentEntrysEnd) {
    linkToSite();
    // The two titles differ in case and in a trailing blank. Folded they are equal, so both
    // sources have to end up on one to-do in Site.
    PlanItem first = seedTodo(agentProject, "Fix bug");
    PlanItem second = seedTodo(agentProject, "fix BUG ");
    const std::int64_t before = mark();
    TimeEntry one = seedEntry(agentProject, at("2025-03-10 09:00:00.000"),
                              at("2025-03-10 10:00:00.000"), first.id, "s1");
    std::vector<testing::RecordedAction> actions = actionsSince(before);
    ASSERT_EQ(kinds(actions), (std::vector<std::string>{"entry.create time_entry insert",
                                                        "todo.create plan_item insert"}));
    EXPECT_EQ(groups(actions).size(), 1u);  // made inside the entry's group
    // The newest row is picked, so the answer concerns the to-do made for the link.
    EXPECT_EQ(db().scalarInteger("SELECT background FROM action WHERE kind = 'todo.create' "
                                 "ORDER BY rowid DESC LIMIT 1"),
              1);
    seedEntry(agentProject, at("2025-03-10 11:00:00.000"), at("2025-03-10 12:00:00.000"), second.id,
              "s2");

    // Built from the target and the folded title, with nothing from the agent's to-do. That is why
    // the second source finds the to-do made for the first.
    Uuid linkTodoId =
        DerivedID::make({"link-todo", site.id.text(), QuibFold::fold(QuibFold::line("Fix bug"))});
    std::optional<PlanItem> linkTodo = load<PlanItem>(linkTodoId);
    ASSERT_TRUE(linkTodo.has_value());
    EXPECT_EQ(linkTodo->projectId, site.id);
    EXPECT_EQ(linkTodo->title, "Fix bug");
    // Completed at 10:00, when the first source ended; the second source, ending at 12:00, does
    // not move it.
    EXPECT_EQ(linkTodo->completedAt, one.endedAt);
    EXPECT_EQ(linkTodo->plannedDay, "2025-03-10");
    EXPECT_EQ(linkTodo->sortOrder, 1);
    std::vector<TimeEntry> copies = copiesIn(site);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].planItemId, linkTodoId);
    EXPECT_EQ(copies[1].planItemId, linkTodoId);
    // No second to-do was made for the other spelling.
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM plan_item WHERE projectId = ?",
                                 {columnValue(site.id)}),
              1);
}

TEST_F(LinkCopiesTest, AnAdoptedCopyIsAnOrdinaryEntryAndTheRestKeepsItsIds) {
    linkToSite();
    seedEntry(site, at("2025-03-10 10:00:00.000"), at("2025-03-10 10:30:00.000"));
    TimeEntry agentEntry = seedEntry(agentProject, at("2025-03-10 09:45:00.000"),
                                     at("2025-03-10 11:00:00.000"), std::nullopt, "s1");
    std::vector<TimeEntry> copies = copiesIn(site);
    ASSERT_EQ(copies.size(), 2u);

    const std::int64_t before = mark();
    // Logged as an insert because the log had not seen this row before: it was written quietly by
    // a refresh.
    app->write([&] { LinkCopies::adoptLinkCopy(db(), copies[0].id); });
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"entry.edit time_entry insert"});
    TimeEntry adopted = *load<TimeEntry>(copies[0].id);
    EXPECT_FALSE(adopted.linkCopy);
    // Adopting changes the mark and no other compared field, so the entry keeps its id, times and
    // source.
    TimeEntry expected = copies[0];
    expected.linkCopy = false;
    EXPECT_EQ(adopted, expected);

    // The adopted piece now belongs to the user; the other piece keeps its id.
    std::vector<TimeEntry> left = copiesIn(site);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, copyId(agentEntry, site, 1));
    EXPECT_EQ(left[0].startedAt, at("2025-03-10 10:30:00.000"));

    // Adopting an ordinary entry does nothing.
    const std::int64_t after = mark();
    app->write([&] { LinkCopies::adoptLinkCopy(db(), adopted.id); });
    EXPECT_TRUE(actionsSince(after).empty());
}

TEST_F(LinkCopiesTest, FrozenCopiesStayAndARunningTargetHoldsItsRepositories) {
    linkToSite();
    TimeEntry agentEntry = seedEntry(agentProject, at("2025-03-10 09:00:00.000"),
                                     at("2025-03-10 10:00:00.000"), std::nullopt, "s1");
    ASSERT_EQ(copiesIn(site).size(), 1u);
    Uuid copy = copyId(agentEntry, site, 0);

    // A timer without an end in the target is enough to hold back the freeze, even though it
    // starts after the source has ended.
    TimeEntry running = seedEntry(site, at("2025-03-10 11:00:00.000"), std::nullopt);
    std::vector<Uuid> frozen;
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            // The limit lies after the source's end, so time is not the reason that nothing is
            // frozen here; the same limit works below once the timer is gone.
            frozen = LinkCopies::freezeLinkCopies(db(), at("2025-03-11 00:00:00.000"));
        });
    });
    EXPECT_TRUE(frozen.empty());  // the user's timer runs in the target

    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryDelete,
                           [&] { deleteRecord<TimeEntry>(db(), columnValue(running.id)); });
    });
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            frozen = LinkCopies::freezeLinkCopies(db(), at("2025-03-11 00:00:00.000"));
        });
    });
    // The ids returned are those of the sources, not of the copies.
    EXPECT_EQ(frozen, std::vector<Uuid>{agentEntry.id});
    EXPECT_TRUE(load<TimeEntry>(agentEntry.id)->copiesFrozen);
    // A refresh must not take the kept entry away: it has lost its mark, and its frozen source is
    // not copied afresh.
    refresh();
    std::optional<TimeEntry> kept = load<TimeEntry>(copy);
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(kept->linkCopy);
    EXPECT_EQ(kept->copiedFromId, agentEntry.id);
    EXPECT_TRUE(copiesIn(site).empty());
}

TEST_F(LinkCopiesTest, ACallersDerivedStretchOutlivesTheRefresh) {
    linkToSite();
    seedEntry(agentProject, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"),
              std::nullopt, "s1");
    ASSERT_EQ(copiesIn(site).size(), 1u);
    app->write([&] {
        // The caller opens the quiet stretch and the refresh runs inside it. If the refresh
        // cleared the mark at its own end, whatever the caller wrote afterwards would be logged.
        ActionScope::quiet(db(), QuietReason::derived, [&] {
            // Gives the refresh something to write; with the copy still in place it would change
            // nothing.
            db().execute("DELETE FROM time_entry WHERE linkCopy = 1");
            LinkCopies::refreshLinkCopies(db());
            EXPECT_EQ(copiesIn(site).size(), 1u);  // written again
            EXPECT_EQ(count("log_quiet"), 1);      // the caller's row stays
        });
    });
    EXPECT_EQ(count("log_quiet"), 0);
}

TEST_F(LinkCopiesTest, StretchesAreFittedToEachPiece) {
    linkToSite();
    seedEntry(site, at("2025-03-10 10:00:00.000"), at("2025-03-10 10:30:00.000"));
    // Built by hand to carry stretches. Its agent is left unset, which the last check of this test
    // relies on.
    TimeEntry agentEntry;
    agentEntry.id = Uuid::random();
    agentEntry.projectId = agentProject.id;
    agentEntry.startedAt = at("2025-03-10 09:00:00.000");
    agentEntry.endedAt = at("2025-03-10 11:00:00.000");
    agentEntry.agentSession = "s1";
    // Waiting from 09:50 to 10:40 reaches across the user's entry. The first piece keeps 09:50 to
    // 10:00, the second 10:30 to 10:40, and the half hour in between belongs to neither.
    agentEntry.stretches =
        AgentStretch::encode({{AgentStretch::Kind::waiting, at("2025-03-10 09:50:00.000"),
                               at("2025-03-10 10:40:00.000")}});
    agentEntry.createdAt = agentEntry.updatedAt = agentEntry.startedAt;
    seed(agentEntry);

    std::vector<TimeEntry> copies = copiesIn(site);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(
        AgentStretch::decode(copies[0].stretches),
        (std::vector<AgentStretch>{{AgentStretch::Kind::waiting, at("2025-03-10 09:50:00.000"),
                                    at("2025-03-10 10:00:00.000")}}));
    EXPECT_EQ(
        AgentStretch::decode(copies[1].stretches),
        (std::vector<AgentStretch>{{AgentStretch::Kind::waiting, at("2025-03-10 10:30:00.000"),
                                    at("2025-03-10 10:40:00.000")}}));
    // The agent marker of the agent's company stands in for a missing agent.
    EXPECT_EQ(copies[0].agent, std::optional<std::string>("claude"));
}

TEST_F(LinkCopiesTest, OverlappingSourcesOfTwoRepositoriesShareTheTargetOnce) {
    linkToSite();
    RepositoryIdentity other{"code/acme/api", "api"};
    Project otherProject =
        app->write([&] { return AgentService::project(db(), Agent::claude(), other, now); });
    // Two repositories now feed the same target, so their copies have to share its time.
    app->write([&] { AgentService::link(db(), other, site.id, now); });
    // The two sources overlap from 10:30 to 11:00. This one is copied whole, and the second gets
    // what is left of it, 11:00 to 11:30, so the half hour is not counted twice.
    seedEntry(agentProject, at("2025-03-10 10:00:00.000"), at("2025-03-10 11:00:00.000"),
              std::nullopt, "s1");
    seedEntry(otherProject, at("2025-03-10 10:30:00.000"), at("2025-03-10 11:30:00.000"),
              std::nullopt, "s2");
    std::vector<TimeEntry> copies = copiesIn(site);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].startedAt, at("2025-03-10 10:00:00.000"));
    EXPECT_EQ(copies[0].endedAt, at("2025-03-10 11:00:00.000"));
    EXPECT_EQ(copies[1].startedAt, at("2025-03-10 11:00:00.000"));
    EXPECT_EQ(copies[1].endedAt, at("2025-03-10 11:30:00.000"));
}

TEST_F(LinkCopiesTest, HandCopiesDecideWhereTheTimeStands) {
    linkToSite();
    PlanItem agentTodo = seedTodo(agentProject, "Fix bug");
    TimeEntry source = seedEntry(agentProject, at("2025-03-10 09:00:00.000"),
                                 at("2025-03-10 10:00:00.000"), agentTodo.id, "s1");
    // A to-do of the user's, distinct from the one the link would make for "Fix bug"; it shows
    // which of the two the remaining time is booked on.
    PlanItem mine = seedTodo(site, "Mine");
    TimeEntry hand;
    hand.id = Uuid::random();
    hand.projectId = site.id;
    hand.planItemId = mine.id;
    hand.startedAt = at("2025-03-10 09:00:00.000");
    hand.endedAt = at("2025-03-10 09:30:00.000");
    // Naming the source makes this a hand copy of it. Without the reference it would merely be an
    // entry of the user's that covers the same time.
    hand.copiedFromId = source.id;
    hand.createdAt = hand.updatedAt = at("2025-03-10 12:00:00.000");
    seed(hand);

    // Copied by hand into the linked project for part of its time: the rest
    // is filled, booked on the hand copy's to-do.
    std::vector<TimeEntry> copies = copiesIn(site);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].startedAt, at("2025-03-10 09:30:00.000"));
    EXPECT_EQ(copies[0].planItemId, mine.id);

    // Copied by hand into another project as well: its time stands there.
    Project other = seedProject(acme, "Other");
    // Starts from the same values, but needs an id of its own and no to-do, since "Mine" belongs
    // to Site.
    TimeEntry elsewhere = hand;
    elsewhere.id = Uuid::random();
    elsewhere.projectId = other.id;
    elsewhere.planItemId.reset();
    seed(elsewhere);
    // The hand copy from 09:00 to 09:30 is still in Site as an ordinary entry; what has gone is
    // the link's filling after it.
    EXPECT_TRUE(copiesIn(site).empty());
}

TEST_F(LinkCopiesTest, ARunningUserEntryCoversEveryLaterMoment) {
    linkToSite();
    // With no end this entry counts as open upwards, so of the agent's 09:00 to 12:00 just the
    // hour before 10:00 is copied, and no piece follows it.
    seedEntry(site, at("2025-03-10 10:00:00.000"), std::nullopt);
    seedEntry(agentProject, at("2025-03-10 09:00:00.000"), at("2025-03-10 12:00:00.000"),
              std::nullopt, "s1");
    std::vector<TimeEntry> copies = copiesIn(site);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].startedAt, at("2025-03-10 09:00:00.000"));
    EXPECT_EQ(copies[0].endedAt, at("2025-03-10 10:00:00.000"));
}

TEST_F(LinkCopiesTest, TheWholeComputationSeesTheTargetsTimeThatBeganLongBeforeItsSources) {
    linkToSite();
    // Lies wholly before the agent's time and must have no effect on the result.
    seedEntry(site, at("2025-02-01 10:00:00.000"), at("2025-02-01 11:00:00.000"));
    // Begun days before the earliest source, and reaching into the latest one.
    seedEntry(site, at("2025-03-01 08:00:00.000"), at("2025-03-10 10:15:00.000"));
    seedEntry(site, at("2025-03-10 10:45:00.000"), std::nullopt);
    // Covered whole by the long entry: nothing of it is copied.
    seedEntry(agentProject, at("2025-03-05 09:00:00.000"), at("2025-03-05 09:30:00.000"),
              std::nullopt, "s1");
    const TimeEntry latest = seedEntry(agentProject, at("2025-03-10 10:00:00.000"),
                                       at("2025-03-10 11:00:00.000"), std::nullopt, "s1");

    std::vector<TimeEntry> computed;
    app->write([&] { computed = LinkCopies::computeLinkCopies(db()); });
    // Of 10:00 to 11:00 the long entry takes the part up to 10:15 and the running one the part
    // from 10:45, which leaves half an hour.
    ASSERT_EQ(computed.size(), 1u);
    EXPECT_EQ(computed[0].copiedFromId, latest.id);
    EXPECT_EQ(computed[0].startedAt, at("2025-03-10 10:15:00.000"));
    EXPECT_EQ(computed[0].endedAt, at("2025-03-10 10:45:00.000"));
    // The group ends' narrow refreshes came to the same.
    EXPECT_EQ(copiesIn(site), computed);
}

TEST_F(LinkCopiesTest, ARefreshWritesExactlyTheCopiesThatDiffer) {
    linkToSite();
    seedEntry(site, at("2025-03-10 10:00:00.000"), at("2025-03-10 10:30:00.000"));
    seedEntry(agentProject, at("2025-03-10 09:45:00.000"), at("2025-03-10 11:00:00.000"),
              std::nullopt, "s1");
    seedEntry(agentProject, at("2025-03-10 12:00:00.000"), at("2025-03-10 13:00:00.000"),
              std::nullopt, "s2");
    // The correct state to return to: 09:45 to 10:00, 10:30 to 11:00 and 12:00 to 13:00, in this
    // order, so the index picks the piece in the changes below.
    const std::vector<TimeEntry> desired = copiesIn(site);
    ASSERT_EQ(desired.size(), 3u);

    // Changes of the stored copies behind the refresh's back, as another version of the rule
    // or a lost write would leave them.
    auto quietly = [&](const std::function<void()>& change) {
        // A quiet stretch keeps the damage out of the log and leaves it in place for the refresh
        // to find.
        app->write([&] { ActionScope::quiet(db(), QuietReason::derived, change); });
    };
    auto dropSecond = [&] { deleteRecord<TimeEntry>(db(), columnValue(desired[1].id)); };
    auto renoteThird = [&] {
        TimeEntry old = desired[2];
        old.note = "an older note";
        updateRecord(db(), old);
    };
    auto addStale = [&] {
        TimeEntry stale = desired[0];
        // A random id does not belong to any piece the computation gives, so this row is surplus
        // although it names a real source.
        stale.id = Uuid::random();
        stale.startedAt = at("2025-03-10 14:00:00.000");
        stale.endedAt = at("2025-03-10 14:30:00.000");
        insertRecord(db(), stale);
    };
    using Op = UpdateOperation;
    struct Case {
        std::string name;
        std::function<void()> change;
        std::vector<Op> writes;  // in the order written; stale rows go first
    };
    // The combined case touches three different rows, so each repair shows up as a write of its
    // own. Deletes are expected before inserts and updates.
    const std::vector<Case> cases{
        {"unchanged", [] {}, {}},
        {"a copy to create", dropSecond, {Op::insert}},
        {"a copy to update", renoteThird, {Op::update}},
        {"a copy to delete", addStale, {Op::remove}},
        {"one of each",
         [&] {
             dropSecond();
             renoteThird();
             addStale();
         },
         {Op::remove, Op::insert, Op::update}},
    };
    for (const Case& c : cases) {
        // The damage is done before the hook is added, so its own writes are not counted.
        quietly(c.change);
        const std::int64_t before = mark();
        std::vector<Op> writes;
        // SQLite reports the changed rows one by one with their table. The filter leaves out other
        // tables, such as the row that marks the quiet stretch. The hook holds a reference to
        // writes and has to be removed before that goes out of scope.
        const Database::HookToken hook =
            db().addUpdateHook([&](Op op, std::string_view table, std::int64_t) {
                if (table == "time_entry") writes.push_back(op);
            });
        refresh();
        db().removeHook(hook);
        EXPECT_EQ(writes, c.writes) << c.name;
        // Also the starting point of the next case, which damages the same three copies again.
        EXPECT_EQ(copiesIn(site), desired) << c.name;
        EXPECT_TRUE(actionsSince(before).empty()) << c.name;
        EXPECT_EQ(count("log_quiet"), 0) << c.name;
    }
}

TEST_F(LinkCopiesTest, OfTwoSourcesEndingTogetherTheSmallerIdGetsTheOverlap) {
    linkToSite();
    RepositoryIdentity other{"code/acme/api", "api"};
    Project otherProject =
        app->write([&] { return AgentService::project(db(), Agent::claude(), other, now); });
    app->write([&] { AgentService::link(db(), other, site.id, now); });
    // Fixed ids make the order known; random ones would settle the tie differently from run to
    // run.
    const Uuid low = *Uuid::parse("0A000000-0000-4000-8000-000000000000");
    const Uuid high = *Uuid::parse("A0000000-0000-4000-8000-000000000000");
    // Source one runs 10:00-11:00, source two 10:30-11:00; the earlier in the order of ids
    // takes the half hour they share.
    struct Case {
        Uuid one;
        Uuid two;
        std::vector<std::pair<Instant, Instant>> copies;
    };
    // With the smaller id, source one takes its full hour and nothing remains for source two, so
    // there is one copy. With the larger id, source two takes 10:30 to 11:00 first and source one
    // keeps 10:00 to 10:30.
    const std::vector<Case> cases{
        {low, high, {{at("2025-03-10 10:00:00.000"), at("2025-03-10 11:00:00.000")}}},
        {high,
         low,
         {{at("2025-03-10 10:00:00.000"), at("2025-03-10 10:30:00.000")},
          {at("2025-03-10 10:30:00.000"), at("2025-03-10 11:00:00.000")}}},
    };
    for (const Case& c : cases) {
        app->write([&] {
            // Clears the sources of the previous case, since their time would compete with the new
            // ones. Their copies in Site go at the end of this group.
            ActionScope::scope(db(), ActionKind::entryDelete, [&] {
                db().execute("DELETE FROM time_entry WHERE linkCopy = 0 AND projectId IN (?, ?)",
                             {columnValue(agentProject.id), columnValue(otherProject.id)});
            });
        });
        TimeEntry one = newEntry(agentProject, at("2025-03-10 10:00:00.000"),
                                 at("2025-03-10 11:00:00.000"), std::nullopt, std::nullopt, "s1");
        // Set on the record before it is stored, because the id is what decides the tie.
        one.id = c.one;
        TimeEntry two = newEntry(otherProject, at("2025-03-10 10:30:00.000"),
                                 at("2025-03-10 11:00:00.000"), std::nullopt, std::nullopt, "s2");
        two.id = c.two;
        seed(one);
        seed(two);
        std::vector<std::pair<Instant, Instant>> spans;
        for (const TimeEntry& copy : copiesIn(site))
            spans.emplace_back(copy.startedAt, *copy.endedAt);
        EXPECT_EQ(spans, c.copies);
    }
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

// Every change group's end reads the agents' projects: through the repository's index,
// whatever number of ordinary projects the database holds.
// Each group's end works on the sources it changed and those whose time meets theirs; after
// every kind of change the stored copies are exactly what the whole computation gives, and a
// change to one source leaves the whole computation unread.
TEST_F(LinkCopiesTest, AGroupsEndBringsTheCopiesInLineAsTheWholeComputationWould) {
    linkToSite();
    TimeEntry own = seedEntry(site, at("2025-03-10 10:00:00.000"), at("2025-03-10 10:30:00.000"));
    // Begun days before: what meets the agent's time is not only what starts near it.
    seedEntry(site, at("2025-03-08 00:00:00.000"), at("2025-03-10 09:10:00.000"));
    // Shares 09:40 to 09:50 with the next source, so a change to either can move the border
    // between their copies.
    TimeEntry a = seedEntry(agentProject, at("2025-03-10 09:00:00.000"),
                            at("2025-03-10 09:50:00.000"), std::nullopt, "s1");
    TimeEntry b = seedEntry(agentProject, at("2025-03-10 09:40:00.000"),
                            at("2025-03-10 10:45:00.000"), std::nullopt, "s2");
    // Falls wholly within the long entry that began on 8 March, so it yields no copy.
    seedEntry(agentProject, at("2025-03-09 08:00:00.000"), at("2025-03-09 09:00:00.000"),
              std::nullopt, "s3");
    PlanItem fix = seedTodo(agentProject, "Fix bug");

    // The stored rows are fetched without an order and the computation has its own, so both are
    // brought into one order before they are compared.
    auto sortedById = [](std::vector<TimeEntry> entries) {
        std::sort(entries.begin(), entries.end(),
                  [](const TimeEntry& x, const TimeEntry& y) { return x.id < y.id; });
        return entries;
    };
    auto edit = [&](ActionKind kind, const std::function<void()>& change) {
        app->write([&] { ActionScope::scope(db(), kind, change); });
    };
    // Changes the captured record along with the row, so later steps build on the new end.
    auto ends = [&](TimeEntry& entry, std::optional<Instant> end) {
        entry.endedAt = end;
        updateRecord(db(), entry);
    };
    // Declared outside the steps because one step fills it and a later one copies from it.
    TimeEntry d;
    const Project other = seedProject(acme, "Other");
    // A copy made by hand of a source's time from `start` to `end`, into `project`.
    auto copyByHand = [&](const TimeEntry& source, const Project& project, Instant start,
                          Instant end) {
        TimeEntry copy = newEntry(project, start, end, std::nullopt, std::nullopt, std::nullopt);
        copy.copiedFromId = source.id;
        insertRecord(db(), copy);
    };
    struct Step {
        std::string name;
        ActionKind kind;
        std::function<void()> change;
    };
    // The steps build on each other and must run in this order. In the first, source a grows to
    // 10:10: the long entry covers it up to 09:10 and the user's own entry from 10:00, so its copy
    // is 09:10 to 10:00, while b, overlapped until then, keeps 10:30 to 10:45.
    const std::vector<Step> steps = {
        {"an earlier source runs longer", ActionKind::entryStop,
         [&] { ends(a, at("2025-03-10 10:10:00.000")); }},
        {"it ends sooner again", ActionKind::entryEdit,
         [&] { ends(a, at("2025-03-10 09:20:00.000")); }},
        {"a later source runs again", ActionKind::entryEdit, [&] { ends(b, std::nullopt); }},
        {"and stops", ActionKind::entryStop, [&] { ends(b, at("2025-03-10 10:40:00.000")); }},
        {"a new source on a to-do", ActionKind::entryStart,
         [&] {
             d = newEntry(agentProject, at("2025-03-10 10:35:00.000"),
                          at("2025-03-10 11:00:00.000"), fix.id, std::nullopt, "s4");
             d.agent = "claude";
             insertRecord(db(), d);
         }},
        {"its to-do renamed", ActionKind::todoRename,
         [&] {
             // The id of a to-do made for the link follows from its title, so after the rename the
             // copy has to be booked on another to-do, though no time entry was edited.
             fix.title = "Fix the parser";
             updateRecord(db(), fix);
         }},
        {"the target's own entry grows", ActionKind::entryEdit,
         [&] { ends(own, at("2025-03-10 10:50:00.000")); }},
        {"a source copied by hand elsewhere", ActionKind::entryCopy,
         [&] { copyByHand(a, other, a.startedAt, *a.endedAt); }},
        {"another copied by hand into the target in part", ActionKind::entryCopy,
         [&] {
             // By now the user's entry reaches to 10:50. With this hand copy up to 10:55, the link
             // is left to fill 10:55 to 11:00 of the source.
             copyByHand(d, site, at("2025-03-10 10:50:00.000"), at("2025-03-10 10:55:00.000"));
         }},
        {"a source deleted", ActionKind::entryDelete,
         [&] { deleteRecord<TimeEntry>(db(), columnValue(b.id)); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        std::set<std::string> statements;
        {
            // The log lives in a block of its own, so it takes in the change and its group end but
            // not the queries the test makes afterwards.
            testing::StatementLog log(db());
            edit(step.kind, step.change);
            statements = log.statements();
        }
        if (step.name == "an earlier source runs longer") {
            // Only the sources near the change are read, bounded by their time.
            const std::set<std::string> sourceReads =
                testing::mentioning(statements, "\"copiesFrozen\" = 0");
            // Makes sure there is a read to look at; over an empty set the loop below would pass
            // without checking anything.
            ASSERT_FALSE(sourceReads.empty());
            for (const std::string& read : sourceReads) {
                EXPECT_NE(read.find("\"startedAt\" <="), std::string::npos) << read;
            }
        }
        if (step.name == "a source copied by hand elsewhere") {
            // The copy's source is done again alone: every link copy is not read.
            EXPECT_EQ(testing::mentioning(statements, "time_entry_on_copiedFromId"),
                      std::set<std::string>{});
        }
        std::vector<TimeEntry> stored = fetchRecords<TimeEntry>(db(), "\"linkCopy\" = 1", {});
        if (step.name == "a source copied by hand elsewhere") {
            // Its time stands where it was copied: it has no link copy any more.
            EXPECT_TRUE(std::none_of(stored.begin(), stored.end(), [&](const TimeEntry& copy) {
                return copy.copiedFromId == std::optional<Uuid>(a.id);
            }));
        }
        std::vector<TimeEntry> computed;
        // Computes everything from scratch after every step, as the measure for what the narrow
        // work at the group's end has stored.
        app->write([&] { computed = LinkCopies::computeLinkCopies(db()); });
        EXPECT_EQ(sortedById(stored), sortedById(computed));
        // Keeps the comparison from passing on two empty lists. Even after the last step the final
        // five minutes of d are still copied.
        EXPECT_FALSE(computed.empty());
    }
}

TEST_F(LinkCopiesTest, TheAgentsProjectsAreFoundThroughTheRepositoryIndex) {
    linkToSite();
    // Projects without a repository, which the search for the agents' projects should not have to
    // visit.
    for (int i = 0; i < 5; ++i) seedProject(acme, "Plain " + std::to_string(i));
    seedEntry(agentProject, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"),
              std::nullopt, "s1");

    std::set<std::string> statements;
    {
        // Records the statements of one refresh; the entry above was copied before the log began.
        testing::StatementLog log(db());
        refresh();
        statements = log.statements();
    }
    EXPECT_EQ(copiesIn(site).size(), 1u);
    const std::set<std::string> reads =
        testing::mentioning(statements, "\"repository\" IS NOT NULL");
    // Exactly one statement may look for these projects, and its plan is the one examined next.
    ASSERT_EQ(reads.size(), 1u);
    // SQLite answers IS NOT NULL on an index as a range above NULL, shown as repository>?. Rows
    // with a NULL repository lie outside that range. The temporary B-tree is for the sorting
    // alone, which this index does not supply.
    EXPECT_EQ(
        testing::queryPlan(db(), *reads.begin()),
        (std::vector<std::string>{"SEARCH project USING INDEX project_repository (repository>?)",
                                  "USE TEMP B-TREE FOR ORDER BY"}));
    // Widens the check from that one query to each statement the refresh ran: none may scan the
    // project table.
    EXPECT_EQ(testing::tableScans(db(), statements, {"project"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace quib
