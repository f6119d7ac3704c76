#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "FolderFixture.hpp"
#include "actionlog/ActionReplay.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "model/Project.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "support/Uuid.hpp"
#include "sync/ActionSyncReceive.hpp"
#include "sync/CompactWriter.hpp"
#include "sync/FolderCache.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/PathSyncLeave.hpp"
#include "sync/PathSyncStatus.hpp"

namespace quib::pathSyncTwoMacsTest {
namespace {

namespace fs = std::filesystem;
using ActionSync::Joined;
using ActionSync::Wire;

const std::string keyA = "A1A1A1A1-0000-4000-8000-0000000000A1";
const std::string keyB = "B2B2B2B2-0000-4000-8000-0000000000B2";
const std::string keyHostile = "E5E5E5E5-0000-4000-8000-0000000000E5";
const std::string keyHuge = "F6F6F6F6-0000-4000-8000-0000000000F6";
const std::string keyLate = "C3C3C3C3-0000-4000-8000-0000000000C3";
const std::string keyDevbox = "D4D4D4D4-0000-4000-8000-0000000000D4";
const std::string keyStudio = "C5C5C5C5-0000-4000-8000-0000000000C5";

std::string twoMacsComputerName() {
    return "Shared Mac";
}

// One Mac on its own database in memory, with its own long-lived folder path over the shared
// folder, passing at the folder's clock.
class FolderMac {
public:
    FolderMac(const std::string& key, const fs::path& share, const FolderPath::IO& io,
              const fs::path& home)
        : app(AppDatabase::inMemory(DataServices::groupEndSteps())), folder(share, io, home) {
        MachineIdentity::setComputerNameSource(twoMacsComputerName);
        MachineIdentity::bindMachine(app->writer(), key);
    }
    Database& db() { return app->writer(); }

    PathSync::Outcome pass(Instant now) { return PathSync::runBlocking(*app, folder, now, true); }

    // The stored column as text; none for NULL.
    std::optional<std::string> column(const std::string& name) {
        const auto row = db().queryRow("SELECT " + name + " FROM path_state WHERE id = 1");
        if (!row) return std::nullopt;
        return row->optionalText(name);
    }
    PathState state() {
        return app->read([&] { return PathState::read(db()); });
    }
    std::int64_t count(const std::string& table) {
        return db().scalarInteger("SELECT COUNT(*) FROM " + table);
    }

    std::shared_ptr<AppDatabase> app;
    FolderPath folder;
};

class PathSyncTwoMacs : public folderfixture::TemporaryShare {
protected:
    void SetUp() override {
        TemporaryShare::SetUp();
        // The services stamp what they write with the real clock: the passes run just after
        // it, and the folder's clock runs with the passes.
        start_ = std::chrono::floor<std::chrono::seconds>(systemNow()) + std::chrono::minutes(1);
        clock_ = double(start_.time_since_epoch().count()) / 1000.0;
        io_ = FolderPath::IO::live(root_);
        io_.now = [this] { return clock_; };
    }

    std::unique_ptr<FolderMac> mac(const std::string& key) {
        return std::make_unique<FolderMac>(key, root_, io_, base_ / "home");
    }
    // Empty folders, and a laptop with one company whose first pass waits to join them.
    std::unique_ptr<FolderMac> laptopOnEmptyFolders();
    // The devbox's numbers in two versions: the laptop takes the first in, and a copy of the
    // devbox put back to before them writes the same numbers again, after `between` ran.
    struct TwoVersions {
        std::unique_ptr<FolderMac> putBack;
        std::vector<Wire> first;
        std::vector<Wire> second;
    };
    TwoVersions laptopTakesTheFirstOfTwoVersions(FolderMac& laptop,
                                                 const std::function<void()>& between = {});
    // The time `seconds` after the first pass, the folder's clock moved there too.
    Instant at(int seconds) {
        const Instant now = start_ + std::chrono::seconds(seconds);
        clock_ = double(now.time_since_epoch().count()) / 1000.0;
        return now;
    }

    // A records an entry and joins the empty folder as its first Mac; B joins it and takes in
    // what A sent.
    void bothJoined(FolderMac& a, FolderMac& b) {
        const Uuid company =
            CompanyService(a.app)
                .add("Acme", "#112233", "EUR", std::nullopt, false, false, systemNow())
                .id;
        const Project project =
            ProjectService(a.app).add(company, "Site", BillingType::hourly, 9000, 0, 0,
                                      std::nullopt, std::nullopt, systemNow());
        TimeEntryService(a.app).add(project.id, std::nullopt, systemNow() - std::chrono::hours(2),
                                    systemNow() - std::chrono::hours(1), "Survey", std::nullopt,
                                    systemNow());

        const PathSync::Outcome waited = a.pass(at(0));
        const PathSync::Outcome first = a.pass(at(60));
        const PathSync::Outcome took = b.pass(at(90));

        EXPECT_EQ(waited.waitingToJoin, PathSync::WaitReason::confirming);
        EXPECT_EQ(first.joined, Joined::Way::first);
        EXPECT_GT(first.sent, 0);
        // B's log holds nothing of its own on the folder, so its join merges.
        EXPECT_EQ(took.joined, Joined::Way::merged);
        EXPECT_EQ(b.count("time_entry"), 1);
        EXPECT_EQ(b.db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE note = 'Survey'"), 1);
    }

    Instant start_;
    FolderPath::Date clock_ = 0;
    FolderPath::IO io_;
};

TEST_F(PathSyncTwoMacs, TwoMacsJoinOneFolderSettleAndLeave) {
    auto a = mac(keyA);
    auto b = mac(keyB);
    bothJoined(*a, *b);

    const PathSync::Outcome quietA = a->pass(at(150));
    const PathSync::Outcome quietB = b->pass(at(160));

    const std::regex ownFile(R"(^[0-9A-F-]{36}/\d{19}-\d{19}-[0-9A-F-]{36}\.quibbatch$)");
    for (const auto& [name, outcome, who] :
         {std::tuple{"A", quietA, a.get()}, std::tuple{"B", quietB, b.get()}}) {
        EXPECT_EQ(outcome.received, 0) << name;
        EXPECT_EQ(outcome.sent, 0) << name;
        EXPECT_FALSE(outcome.behind) << name;
        EXPECT_EQ(who->column("behind"), std::nullopt) << name;
        EXPECT_EQ(who->column("unverified"), std::nullopt) << name;
        EXPECT_EQ(who->column("pathFrom"), "[]") << name;
        EXPECT_EQ(who->column("unreadableSince"), "{}") << name;
        EXPECT_EQ(who->column("lastError"), std::nullopt) << name;
        for (const auto& [id, stamp] : who->state().ownChecked) {
            EXPECT_TRUE(std::regex_match(id, ownFile)) << name << " " << id;
        }
    }
    const PathState stateA = a->state();
    EXPECT_FALSE(stateA.ownChecked.empty());
    // Another pass with nothing new over the real files keeps the stamps and their mark, so a
    // held path knows them without comparing.
    ASSERT_TRUE(stateA.ownCheckedMark);
    a->pass(at(170));
    EXPECT_EQ(a->state().ownChecked, stateA.ownChecked);
    EXPECT_EQ(a->state().ownCheckedMark, stateA.ownCheckedMark);

    EXPECT_TRUE(PathSync::joinedThroughAPath(*a->app));
    const PathSync::Left left = PathSync::leave(*a->app);
    EXPECT_EQ(left.pathId, stateA.pathId);
    EXPECT_EQ(a->count("log_join"), 0);
    EXPECT_EQ(a->count("path_state"), 0);
    EXPECT_EQ(a->count("path_index"), 0);
    EXPECT_FALSE(PathSync::joinedThroughAPath(*a->app));
    // What A sent stays in the folder for B.
    EXPECT_TRUE(PathSync::joinedThroughAPath(*b->app));
    EXPECT_TRUE(fs::exists(root_ / keyA));
    expectOutsideUntouched();
}

// Each command is a process of its own with a new folder path: what the passes before it
// learnt of the folder comes back from the sync state, so one finding nothing new reads no
// batch or claim, and one receiving reads only the new batch.
TEST_F(PathSyncTwoMacs, APassInANewProcessReadsOnlyWhatIsNew) {
    auto a = mac(keyA);
    auto b = mac(keyB);
    bothJoined(*a, *b);
    a->pass(at(150));
    const auto freshPass = [&](FolderMac& who, Instant now) {
        FolderPath path(root_, io_, base_ / "home");
        const PathSync::Outcome outcome = PathSync::runBlocking(*who.app, path, now, true);
        return std::pair{outcome, path.diskCalls().reads};
    };
    const auto [quiet, quietReads] = freshPass(*a, at(160));
    EXPECT_EQ(quiet.received, 0);
    EXPECT_EQ(quiet.sent, 0);
    EXPECT_EQ(quietReads, 1);  // the path file
    ASSERT_TRUE(a->column("pathIndex"));
    EXPECT_EQ(*a->column("pathIndex"), std::string(FolderCache::header));
    EXPECT_EQ(a->count("path_index"), 0);

    const Uuid project = b->db().queryRow("SELECT id FROM project")->uuid("id");
    TimeEntryService(b->app).add(
        project, std::nullopt,
        systemNow() - std::chrono::minutes(50), systemNow() - std::chrono::minutes(10), "Later",
        std::nullopt, systemNow());
    EXPECT_GT(b->pass(at(170)).sent, 0);
    const auto [took, tookReads] = freshPass(*a, at(180));
    EXPECT_GT(took.received, 0);
    // The path file, B's new claim and batch, and nothing A read before.
    EXPECT_EQ(tookReads, 3);
    EXPECT_EQ(a->db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE note = 'Later'"), 1);

    // Leaving forgets it with the rest of the path's state.
    PathSync::leave(*a->app);
    EXPECT_EQ(a->count("path_state"), 0);
}

// The status is a process of its own too: it takes back what the passes learnt of the
// folder, reads only the files changed since, and counts exactly what a status that reads
// everything counts. It writes nothing, to the folder or to the sync state.
TEST_F(PathSyncTwoMacs, AStatusInANewProcessReadsOnlyWhatChangedAndCountsTheSame) {
    auto a = mac(keyA);
    auto b = mac(keyB);
    bothJoined(*a, *b);
    a->pass(at(150));
    {
        FolderPath path(root_, io_, base_ / "home");
        PathSync::runBlocking(*a->app, path, at(160), true);
    }
    const auto status = [&](const PathState& stored) {
        FolderPath path(root_, io_, base_ / "home");
        const auto view = PathSyncStatus::folderView(*a->app, path, stored);
        return std::pair{view, path.diskCalls().reads};
    };
    const auto everything = [&] { return status(PathState{}); };
    const auto sinceThePasses = [&] { return status(a->state()); };
    const auto folderFiles = [&] {
        std::vector<std::pair<std::string, fs::file_time_type>> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            files.emplace_back(entry.path().string(), fs::last_write_time(entry.path()));
        }
        std::sort(files.begin(), files.end());
        return files;
    };
    const auto storedState = [&] {
        return std::tuple{a->column("lastRunAt"), a->column("pathIndex"),
                          a->column("hex(indexAnswers)"), a->column("ownChecked")};
    };
    // An old temporary of a placing that died: the next pass removes it, a status does not.
    const fs::path temporary = root_ / keyA / (".tmp-" + Uuid::random().text());
    folderfixture::writeText(temporary, "half");
    folderfixture::setModified(temporary, clock_ - 2 * 3600);
    const auto filesBefore = folderFiles();
    const auto stateBefore = storedState();

    const auto [cold, coldReads] = everything();
    const auto [warm, warmReads] = sinceThePasses();
    ASSERT_TRUE(cold);
    ASSERT_TRUE(warm);
    EXPECT_EQ(*warm, *cold);
    EXPECT_EQ(warm->toSend, 0);
    EXPECT_GT(coldReads, 2);
    EXPECT_EQ(warmReads, 1);  // the path file
    EXPECT_EQ(folderFiles(), filesBefore);
    EXPECT_EQ(storedState(), stateBefore);

    // A batch of A's whose date changed is read again; the others are not.
    std::optional<fs::path> touched;
    for (const auto& entry : fs::directory_iterator(root_ / keyA)) {
        if (parseBatchName(entry.path().filename().string())) touched = entry.path();
    }
    ASSERT_TRUE(touched);
    folderfixture::setModified(*touched, clock_ - 600);
    const auto [afterTouch, afterTouchReads] = sinceThePasses();
    ASSERT_TRUE(afterTouch);
    EXPECT_EQ(*afterTouch, *cold);
    EXPECT_EQ(afterTouchReads, 2);
    EXPECT_TRUE(fs::exists(temporary));

    // B sends a new entry, and its pass removes the old temporary, as any Mac's pass does: its
    // claim and batch are read, and A's status still sends nothing.

    const Uuid project = b->db().queryRow("SELECT id FROM project")->uuid("id");
    TimeEntryService(b->app).add(
        project, std::nullopt, systemNow() - std::chrono::minutes(50),
        systemNow() - std::chrono::minutes(10), "Later", std::nullopt, systemNow());
    EXPECT_GT(b->pass(at(170)).sent, 0);
    const auto [afterSend, afterSendReads] = sinceThePasses();
    const auto [coldAfterSend, coldAfterSendReads] = everything();
    ASSERT_TRUE(afterSend);
    ASSERT_TRUE(coldAfterSend);
    EXPECT_EQ(*afterSend, *coldAfterSend);
    EXPECT_EQ(afterSend->toSend, 0);
    EXPECT_EQ(afterSendReads, 4);  // the path file, the touched batch, B's claim and batch
    EXPECT_GT(coldAfterSendReads, afterSendReads);
    EXPECT_EQ(storedState(), stateBefore);
}

TEST_F(PathSyncTwoMacs, CraftedBatchesChangeNothingAndAnUnreadableOneHoldsAFirstJoinBack) {
    auto a = mac(keyA);
    auto b = mac(keyB);
    bothJoined(*a, *b);

    // A batch named and claimed as the folder expects, under a key no Mac here uses, whose
    // one wire names a column made to break out of a statement.
    auto hostile = mac(keyHostile);
    CompanyService(hostile->app)
        .add("Theirs", "#112233", "EUR", std::nullopt, false, false, systemNow());
    std::vector<Wire> wires =
        hostile->app->read([&] { return ActionSync::outgoing(hostile->db(), {}, std::nullopt); });
    const auto found = std::find_if(wires.begin(), wires.end(),
                                    [](const Wire& wire) { return wire.table == "company"; });
    ASSERT_NE(found, wires.end());
    found->fields = R"({"x\");DROP TABLE company;--":"'boom'","name":"'Theirs'"})";
    hostile->folder.identify(std::nullopt, {}, std::nullopt);
    hostile->folder.send(Batch(keyHostile, keyHostile, wires));
    // A claimed batch far larger than any batch may be.
    const std::string huge = Batch::name(1, 2, keyHuge);
    fs::create_directories(root_ / keyHuge);
    folderfixture::writeText(root_ / keyHuge / huge, std::string(5 * 1024 * 1024, ' '));
    folderfixture::writeText(root_ / keyHuge / claimName(1),
                             R"({"batch":")" + huge + R"(","format":1,"length":10})");
    const auto companiesBefore = b->count("company");

    const PathSync::Outcome crafted = b->pass(at(200));

    EXPECT_GE(crafted.waiting, 1);
    EXPECT_GE(
        b->db().scalarInteger("SELECT COUNT(*) FROM action_inbox WHERE machine = ?", {keyHostile}),
        1);
    EXPECT_EQ(b->count("company"), companiesBefore);
    EXPECT_EQ(b->db().scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Theirs'"), 0);
    const auto skipped = std::find_if(crafted.skipped.begin(), crafted.skipped.end(),
                                      [&](const Skipped& file) { return file.name == huge; });
    ASSERT_NE(skipped, crafted.skipped.end());
    EXPECT_EQ(skipped->why, Skipped::Why::partial);

    auto late = mac(keyLate);
    const PathSync::Outcome waiting = late->pass(at(210));

    EXPECT_EQ(waiting.waitingToJoin, PathSync::WaitReason::unreadable);
    EXPECT_FALSE(PathSync::joinedThroughAPath(*late->app));
    expectOutsideUntouched();
}

// The wires a Mac's log holds of one machine.
std::vector<Wire> wiresOf(FolderMac& mac, const std::string& key) {
    std::vector<Wire> out;
    for (Wire& wire :
         mac.app->read([&] { return ActionSync::outgoing(mac.db(), {}, std::nullopt); })) {
        if (wire.machine == key) out.push_back(std::move(wire));
    }
    return out;
}

Uuid addCompany(FolderMac& mac, const std::string& name) {
    return CompanyService(mac.app)
        .add(name, "#112233", "EUR", std::nullopt, false, false, systemNow())
        .id;
}

std::unique_ptr<FolderMac> PathSyncTwoMacs::laptopOnEmptyFolders() {
    for (const fs::path& folder : {root_, base_ / "home"}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    auto laptop = mac(keyA);
    addCompany(*laptop, "Acme");
    laptop->pass(at(0));
    return laptop;
}

// The devbox's first versions of its numbers reached the laptop through a path since made
// anew; put back to an older copy, the devbox wrote those numbers again and sent them to the
// folder the laptop now syncs through. With nothing there that saw the first versions, the
// devbox cannot tell it is behind and goes on from its second versions, so the laptop's
// receive must take them rather than refuse them as clashes and keep the first ones for
// good. A studio clock stamped before a second version that saw the first ones tells the
// devbox once it meets it (its rejoin forgets its key from there): the laptop keeps its own,
// unless the studio forgot the devbox since, which then never rejoins to settle its numbers.
// A forget that reaches the laptop only once it kept its own ends the wait all the same,
// though the path's versions came in an earlier pass.
TEST_F(PathSyncTwoMacs, AReceiveTakesThePathsVersionsOfNumbersTheirWriterCannotTellItWroteAgain) {
    struct Case {
        const char* name;
        bool studioSawTheFirst;
        bool studioForgets;
        bool studioForgetsLater;  // after the laptop's receive kept its own
        const char* kept;
    };
    for (const Case& c :
         {Case{"no clock saw the first versions", false, false, false, "Gamma"},
          Case{"a studio clock saw them before", true, false, false, "Beta"},
          Case{"the studio saw them before and forgot the devbox", true, true, false, "Gamma"},
          Case{"the studio saw them before and forgets the devbox later", true, false, true,
               "Gamma"}}) {
        auto laptop = laptopOnEmptyFolders();
        ASSERT_EQ(laptop->pass(at(60)).joined, Joined::Way::first) << c.name;

        auto original = mac(keyDevbox);
        addCompany(*original, "Beta");
        const std::vector<Wire> first = wiresOf(*original, keyDevbox);
        auto studio = mac(keyStudio);
        studio->app->write([&] {
            return ActionSync::receive(studio->db(), first, systemNow(), nullptr, false,
                                       nullptr);
        });
        addCompany(*studio, "Seen");
        laptop->app->write([&] {
            return ActionSync::receive(laptop->db(), first, systemNow(), nullptr, false, nullptr);
        });
        auto putBack = mac(keyDevbox);
        addCompany(*putBack, "Gamma");
        const std::vector<Wire> second = wiresOf(*putBack, keyDevbox);
        ASSERT_EQ(second.back().id(), first.back().id()) << c.name;
        ASSERT_FALSE(second.back() == first.back()) << c.name;
        // The devbox goes on past its first versions, so the laptop fetches its batch.
        addCompany(*putBack, "Delta");
        const std::vector<Wire> sent = wiresOf(*putBack, keyDevbox);

        if (c.studioForgets) {
            studio->app->write([&] {
                return ActionSync::receive(studio->db(), sent, systemNow(), nullptr, false,
                                           nullptr);
            });
            MachineService(*studio->app).forget(keyDevbox, systemNow());
        }
        if (c.studioSawTheFirst) {
            studio->folder.identify(std::nullopt, {}, std::nullopt);
            studio->folder.send(Batch(keyStudio, keyStudio, wiresOf(*studio, keyStudio)));
        }
        putBack->folder.identify(std::nullopt, {}, std::nullopt);
        putBack->folder.send(Batch(keyDevbox, keyDevbox, sent));

        const PathSync::Outcome received = laptop->pass(at(120));
        EXPECT_GT(received.received, 0) << c.name;
        if (c.studioForgetsLater) {
            EXPECT_EQ(
                laptop->db().scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Beta'"), 1)
                << c.name;
            const std::size_t sentBefore = wiresOf(*studio, keyStudio).size();
            studio->app->write([&] {
                return ActionSync::receive(studio->db(), sent, systemNow(), nullptr, false,
                                           nullptr);
            });
            MachineService(*studio->app).forget(keyDevbox, systemNow());
            std::vector<Wire> later = wiresOf(*studio, keyStudio);
            later.erase(later.begin(), later.begin() + std::ptrdiff_t(sentBefore));
            studio->folder.send(Batch(keyStudio, keyStudio, later));
            EXPECT_GT(laptop->pass(at(180)).received, 0) << c.name;
        }
        const std::string kept = c.kept;
        std::vector<Wire> expected = kept == "Beta" ? first : second;
        expected.insert(expected.end(), sent.begin() + std::ptrdiff_t(second.size()), sent.end());
        EXPECT_EQ(wiresOf(*laptop, keyDevbox), expected) << c.name;
        EXPECT_EQ(laptop->db().scalarInteger("SELECT COUNT(*) FROM company WHERE name = ?",
                                             {kept}),
                  1)
            << c.name;
        EXPECT_EQ(laptop->db().scalarInteger(
                      "SELECT COUNT(*) FROM company WHERE name IN ('Beta', 'Gamma')"),
                  1)
            << c.name;
        EXPECT_EQ(laptop->db().scalarInteger(
                      "SELECT COUNT(*) FROM company WHERE name IN ('Acme', 'Delta')"),
                  2)
            << c.name;
    }
    expectOutsideUntouched();
}

PathSyncTwoMacs::TwoVersions PathSyncTwoMacs::laptopTakesTheFirstOfTwoVersions(
    FolderMac& laptop, const std::function<void()>& between) {
    auto original = mac(keyDevbox);
    addCompany(*original, "Beta");
    TwoVersions versions;
    versions.first = wiresOf(*original, keyDevbox);
    laptop.app->write([&] {
        return ActionSync::receive(laptop.db(), versions.first, systemNow(), nullptr, false,
                                   nullptr);
    });
    versions.putBack = mac(keyDevbox);
    if (between) {
        between();
        // A second on, so that the second versions are plainly stamped after what it wrote.
        MachineIdentity::setClockSkew(versions.putBack->db(), 1);
    }
    addCompany(*versions.putBack, "Gamma");
    versions.second = wiresOf(*versions.putBack, keyDevbox);
    return versions;
}

// The devbox's first versions of its numbers reached the laptop through a path since made
// anew; put back, the devbox wrote them again. The studio, which holds one of the versions
// and forgot the devbox, tells the laptop of the forget while nothing on the folder holds the
// devbox's numbers, and later sends its copy of them for the forgotten devbox. Or the laptop
// forgot the devbox itself, and the devbox's own batch is on the folder, where every Mac that
// joins takes it: no forget comes to the laptop then, and no Mac relays numbers the folder
// holds already. Once the laptop can read the copy on the folder, it compares: where the copy
// holds other versions than the laptop's, the laptop takes them, as it would had they come
// with a forget, and as a Mac that joins does, though the devbox wrote them after the
// laptop's forget (not knowing of it); where it holds the laptop's own, the pass takes nothing
// in. Compared once, a copy is not read again.
TEST_F(PathSyncTwoMacs, AReceiveTakesAForgottenMachinesNumbersFromTheCopyOnThePath) {
    struct Case {
        const char* name;
        bool copyHoldsOtherVersions;
        bool devboxsOwnBatch;
        bool forgottenBeforeTheSecond;
        const char* kept;
    };
    for (const Case& c :
         {Case{"the studio's copy holds other versions", true, false, false, "Gamma"},
          Case{"the studio's copy holds the laptop's versions", false, false, false, "Beta"},
          Case{"the devbox's own batch holds other versions", true, true, false, "Gamma"},
          Case{"the devbox's own batch holds the laptop's versions", false, true, false, "Beta"},
          Case{"the devbox's own batch holds versions written after the laptop's forget", true,
               true, true, "Gamma"}}) {
        auto laptop = laptopOnEmptyFolders();
        ASSERT_EQ(laptop->pass(at(60)).joined, Joined::Way::first) << c.name;

        const auto forgetTheDevbox = [&] {
            MachineService(*laptop->app).forget(keyDevbox, systemNow());
        };
        const TwoVersions versions = laptopTakesTheFirstOfTwoVersions(
            *laptop, c.forgottenBeforeTheSecond ? std::function<void()>(forgetTheDevbox)
                                                : std::function<void()>());
        const std::vector<Wire>& first = versions.first;
        const std::vector<Wire>& second = versions.second;
        ASSERT_EQ(second.back().id(), first.back().id()) << c.name;
        ASSERT_FALSE(second.back() == first.back()) << c.name;
        const std::vector<Wire>& onFolder = c.copyHoldsOtherVersions ? second : first;

        if (c.devboxsOwnBatch) {
            if (!c.forgottenBeforeTheSecond) forgetTheDevbox();
            versions.putBack->folder.identify(std::nullopt, {}, std::nullopt);
            versions.putBack->folder.send(Batch(keyDevbox, keyDevbox, onFolder));
        } else {
            auto studio = mac(keyStudio);
            studio->app->write([&] {
                return ActionSync::receive(studio->db(), onFolder, systemNow(), nullptr, false,
                                           nullptr);
            });
            MachineService(*studio->app).forget(keyDevbox, systemNow());
            studio->folder.identify(std::nullopt, {}, std::nullopt);
            studio->folder.send(Batch(keyStudio, keyStudio, wiresOf(*studio, keyStudio)));
            EXPECT_GT(laptop->pass(at(120)).received, 0) << c.name;
            ASSERT_TRUE(laptop->db().scalarInteger(
                            "SELECT COUNT(*) FROM device WHERE forgottenSeq IS NOT NULL AND "
                            "hex(id) = REPLACE(?, '-', '')",
                            {keyDevbox}) == 1)
                << c.name;
            EXPECT_EQ(wiresOf(*laptop, keyDevbox), first) << c.name;
            studio->folder.send(Batch(keyDevbox, keyStudio, wiresOf(*studio, keyDevbox)));
        }
        const PathSync::Outcome later = laptop->pass(at(180));

        EXPECT_EQ(later.received > 0, c.copyHoldsOtherVersions) << c.name;
        EXPECT_EQ(wiresOf(*laptop, keyDevbox), onFolder) << c.name;
        EXPECT_EQ(laptop->db().scalarInteger("SELECT COUNT(*) FROM company WHERE name = ?",
                                             {std::string(c.kept)}),
                  1)
            << c.name;
        EXPECT_EQ(laptop->db().scalarInteger(
                      "SELECT COUNT(*) FROM company WHERE name IN ('Beta', 'Gamma')"),
                  1)
            << c.name;
        EXPECT_EQ(laptop->pass(at(240)).received, 0) << c.name;
        EXPECT_EQ(wiresOf(*laptop, keyDevbox), onFolder) << c.name;
    }
    expectOutsideUntouched();
}

// The devbox made a project and the laptop recorded an entry on it, both through the folder;
// the studio had passed only before the project came and forgot the devbox as far as it had
// it. Then the devbox and the laptop stop syncing. The studio's next pass reads the devbox's
// batch past the forget and refuses it, takes the laptop's entry in and keeps the project
// the entry stands on, and a Mac that joins the folder afterwards holds what the studio holds.
TEST_F(PathSyncTwoMacs, AForgetOfAMacWhoseProjectOnlyAMacThatStoppedWorkedOnKeepsTheProject) {
    auto laptop = laptopOnEmptyFolders();
    ASSERT_EQ(laptop->pass(at(60)).joined, Joined::Way::first);
    auto devbox = mac(keyDevbox);
    auto studio = mac(keyStudio);
    addCompany(*devbox, "Devbox's");
    devbox->pass(at(90));
    studio->pass(at(100));
    ASSERT_EQ(studio->db().scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Devbox''s'"),
              1);

    const Uuid company =
        CompanyService(devbox->app)
            .add("North", "#112233", "EUR", std::nullopt, false, false, systemNow())
            .id;
    const Project site = ProjectService(devbox->app)
                             .add(company, "Site", BillingType::hourly, 9000, 0, 0, std::nullopt,
                                  std::nullopt, systemNow());
    devbox->pass(at(120));
    laptop->pass(at(130));
    TimeEntryService(laptop->app)
        .add(site.id, std::nullopt, systemNow() - std::chrono::hours(2),
             systemNow() - std::chrono::hours(1), "on the site", std::nullopt, systemNow());
    laptop->pass(at(140));

    MachineService(*studio->app).forget(keyDevbox, systemNow());
    for (const int seconds : {150, 160}) {
        SCOPED_TRACE(seconds);
        EXPECT_FALSE(studio->pass(at(seconds)).behind);
        EXPECT_EQ(studio->db().scalarInteger(
                      "SELECT COUNT(*) FROM time_entry WHERE note = 'on the site'"),
                  1);
        EXPECT_EQ(studio->db().scalarInteger("SELECT COUNT(*) FROM project WHERE name = 'Site'"),
                  1);
        EXPECT_EQ(studio->db().scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ? AND "
                                             "tbl = 'project'",
                                             {keyDevbox}),
                  0);
    }

    auto late = mac(keyLate);
    late->pass(at(170));
    late->pass(at(180));
    studio->pass(at(190));
    const auto records = [](FolderMac& mac) {
        std::vector<std::string> lines;
        for (std::string& line : ActionReplay::dump(mac.db())) {
            for (const char* table : {"company: ", "project: ", "time_entry: "}) {
                if (line.starts_with(table)) lines.push_back(line);
            }
        }
        return lines;
    };
    EXPECT_EQ(records(*late), records(*studio));
    EXPECT_EQ(
        late->db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE note = 'on the site'"), 1);
}

// The folder cache as the earlier layout stored it, which trusted a key folder's names by its
// date alone: one listing of `key`, dated `modified`, holding `names`.
Blob earlierLayoutCache(const std::string& pathId, const std::string& key,
                        FolderPath::Date modified, const std::vector<std::string>& names) {
    Blob bytes{'Q', 'F', 'C', 1};
    CompactWriter out(bytes);
    out.text(pathId);
    out.number(1);
    out.text(key);
    out.real(modified);
    out.number(names.size());
    for (const std::string& name : names) {
        out.text(name);
        out.byte(0);  // a file
    }
    out.number(0);  // no batch records
    out.number(0);  // no claim records
    return bytes;
}

// A Mac left behind on its own key by an earlier build's cache: on a folder keeping whole
// seconds its key folder kept its date through a send, so each pass took the names listed
// before it, sent those numbers again, clashed with its own claim and stayed behind. That
// cache is not read any more: the next pass lists the folder, finds the batch agreeing with
// its log, and sends on, with no rejoin.
TEST_F(PathSyncTwoMacs, AMacLeftBehindByAStaleListingOfItsOwnFolderIsFreedByItsNextPass) {
    auto a = mac(keyA);
    auto b = mac(keyB);
    bothJoined(*a, *b);
    const auto namesOfA = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_ / keyA)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> listed = namesOfA();
    const Uuid project = a->db().queryRow("SELECT id FROM project")->uuid("id");
    const auto addEntry = [&](const std::string& note) {
        TimeEntryService(a->app).add(project, std::nullopt, systemNow() - std::chrono::hours(3),
                                     systemNow() - std::chrono::hours(2), note, std::nullopt,
                                     systemNow());
    };
    addEntry("Sent");
    EXPECT_GT(a->pass(at(150)).sent, 0);
    std::int64_t first = 0;
    for (const std::string& name : namesOfA()) {
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
        if (const auto batch = parseBatchName(name)) first = batch->first;
    }
    ASSERT_GT(first, 1);
    const FolderPath::Date kept = std::floor(clock_) - 30;
    folderfixture::setModified(root_ / keyA, kept);
    a->db().execute(
        "UPDATE path_state SET behind = ?, pathIndex = ?, indexAnswers = ? WHERE id = 1",
        {DatabaseValue{"{\"" + keyA + "\":{\"from\":" + std::to_string(first) +
                       ",\"path\":" + std::to_string(first - 1) + "}}"},
         DatabaseValue{std::string(FolderCache::header)},
         DatabaseValue{earlierLayoutCache(*a->state().pathId, keyA, kept, listed)}});
    ASSERT_EQ(a->state().behind.size(), 1u);
    addEntry("After");

    FolderPath path(root_, io_, base_ / "home");
    const PathSync::Outcome freed = PathSync::runBlocking(*a->app, path, at(200), true);
    EXPECT_FALSE(freed.behind);
    EXPECT_GT(freed.sent, 0);
    EXPECT_EQ(a->column("behind"), std::nullopt);
    EXPECT_GT(b->pass(at(210)).received, 0);
    EXPECT_EQ(b->db().scalarInteger(
                  "SELECT COUNT(*) FROM time_entry WHERE note IN ('Sent', 'After')"),
              2);
}

}  // namespace
}  // namespace quib::pathSyncTwoMacsTest
