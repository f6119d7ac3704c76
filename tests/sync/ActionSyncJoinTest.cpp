#include "sync/ActionSyncJoin.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../actionlog/MergeReadsFixture.hpp"
#include "actionlog/ActionKind.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionReplay.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/DeviceRows.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "model/BillingType.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/CompactionSnapshot.hpp"
#include "sync/PathSyncLeave.hpp"
#include "sync/RejoinRecords.hpp"
#include "sync/RejoinRows.hpp"

namespace quib::joinTest {
namespace {

namespace fs = std::filesystem;
using ActionSync::Joined;
using ActionSync::Wire;

const std::string laptopKey = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string devboxKey = "BBBBBBBB-0000-4000-8000-000000000002";
const std::string studioKey = "CCCCCCCC-0000-4000-8000-000000000003";

Instant at(std::int64_t ms) {
    return Instant(std::chrono::milliseconds(ms));
}
// 2026-03-10 08:00:00 UTC and on.
const Instant morning = at(1'773'129'600'000);
const Instant later = at(1'773'133'200'000);

std::string computerName() {
    return "Test Mac";
}

// One Mac: its own database, bound to its key, written through the services.
class Mac {
public:
    explicit Mac(const std::string& key)
        : app(AppDatabase::inMemory(DataServices::groupEndSteps())) {
        MachineIdentity::setComputerNameSource(computerName);
        if (key != "memory") MachineIdentity::bindMachine(app->writer(), key);
    }
    Database& db() { return app->writer(); }

    Uuid company(const std::string& name) {
        return CompanyService(app)
            .add(name, "#112233", "EUR", std::nullopt, false, false, morning)
            .id;
    }
    Uuid project(const Uuid& company, const std::string& name) {
        return ProjectService(app)
            .add(company, name, BillingType::hourly, 0, 0, 0, std::nullopt, std::nullopt, morning)
            .id;
    }
    Uuid entry(const Uuid& project, int hour, const std::optional<std::string>& note = {}) {
        const Instant start = morning - std::chrono::hours(24 - hour);
        return TimeEntryService(app)
            .add(project, std::nullopt, start, start + std::chrono::minutes(30), note, std::nullopt,
                 morning)
            .id;
    }
    // Every action of the log as a wire, as a path would carry them.
    std::vector<Wire> wires() {
        return app->read([&] { return ActionSync::outgoing(db(), {}, std::nullopt); });
    }
    ActionSync::Receipt receive(const std::vector<Wire>& wires) {
        return app->write(
            [&] { return ActionSync::receive(db(), wires, systemNow(), nullptr, false, nullptr); });
    }
    // What `from` sends this Mac against the position it holds, received.
    ActionSync::Receipt receiveFrom(Mac& from) {
        const ActionSync::Position lacking =
            app->read([&] { return ActionSync::position(db()); });
        return receive(from.app->read(
            [&] { return ActionSync::sending(from.db(), lacking, std::nullopt); }));
    }
    Rejoin::Rows rows() {
        return app->read([&] { return Rejoin::Rows::read(db()); });
    }
    std::int64_t count(const std::string& sql) { return db().scalarInteger(sql); }

    std::shared_ptr<AppDatabase> app;
};

class ActionSyncJoinTest : public ::testing::Test {
protected:
    ActionSyncJoinTest() {
        std::string pattern = (fs::temp_directory_path() / "quib-join-XXXXXX").string();
        folder = fs::path(::mkdtemp(pattern.data()));
    }
    ~ActionSyncJoinTest() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    // Now by the system clock: the services stamp their actions with it, and a receive holds
    // actions that run far ahead of its own time.
    Joined join(Mac& mac, const std::vector<Wire>& path, Instant now = systemNow()) {
        return ActionSync::join(mac.db(), path, now, folder / "quib.sqlite", nullptr, nullptr);
    }

    fs::path folder;
};

TEST_F(ActionSyncJoinTest, AnEmptyPathOnANeverJoinedDatabaseOnlyNotesTheJoin) {
    Mac laptop(laptopKey);
    laptop.entry(laptop.project(laptop.company("Acme"), "Site"), 1);
    const std::int64_t actions = laptop.count("SELECT COUNT(*) FROM action");
    const Rejoin::Rows rows = laptop.rows();

    EXPECT_EQ(ActionSync::joinWay(laptop.db(), {}), Joined::Way::first);
    EXPECT_EQ(join(laptop, {}, later), Joined(Joined::Way::first));
    EXPECT_EQ(laptop.db().queryRow("SELECT joinedAt FROM log_join")->text("joinedAt"),
              std::get<std::string>(columnValue(later)));
    EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM action"), actions);
    EXPECT_EQ(laptop.rows(), rows);
    EXPECT_TRUE(files().empty());
}

TEST_F(ActionSyncJoinTest, TheWayFollowsTheJoinAndThisMacsKeysOnThePath) {
    Mac devbox(devboxKey);
    devbox.entry(devbox.project(devbox.company("Beta"), "Ops"), 2);
    const std::vector<Wire> devboxLog = devbox.wires();

    Mac laptop(laptopKey);
    laptop.company("Acme");
    const std::vector<Wire> ownLog = laptop.wires();
    std::vector<Wire> withOwn = devboxLog;
    withOwn.push_back(ownLog.back());

    Wire head(Wire::Values{
        .machine = "00000000-0000-4000-8000-000000000009",
        .seq = 1,
        .kind = "snapshot.head",
        .table = "snapshot_head",
        .op = "insert",
        .fields = encodeFieldsJSON({{"cut", "1773100800000"},
                                    {"maker", "'" + devboxKey + "'"},
                                    {"covers", "'{\"" + laptopKey + "\":4}'"},
                                    {"walls", "'{}'"}}),
    });
    std::vector<Wire> withHead = devboxLog;
    withHead.push_back(head);

    struct Case {
        const char* name;
        std::vector<Wire> path;
        Joined::Way way;
    };
    const std::vector<Case> cases = {
        {"another Mac's log only", devboxLog, Joined::Way::merged},
        {"an action of this Mac among them", withOwn, Joined::Way::received},
        {"a snapshot head covering this Mac", withHead, Joined::Way::received},
        {"nothing", {}, Joined::Way::first},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionSync::joinWay(laptop.db(), c.path), c.way) << c.name;
    }
    EXPECT_TRUE(ActionSync::pathHoldsOwnKeys({head}, {"aaaaaaaa-0000-4000-8000-000000000001"}));
    EXPECT_FALSE(ActionSync::pathHoldsOwnKeys(devboxLog, {laptopKey, studioKey}));

    // Once joined, every path is received, and the first join's time stays.
    const Instant firstTime = systemNow() - std::chrono::hours(1);
    EXPECT_EQ(join(laptop, {}, firstTime).way, Joined::Way::first);
    for (const Case& c : cases) {
        EXPECT_EQ(ActionSync::joinWay(laptop.db(), c.path), Joined::Way::received) << c.name;
    }
    const Joined received = join(laptop, devboxLog);
    EXPECT_EQ(received.way, Joined::Way::received);
    EXPECT_EQ(received.receipt.applied.size(), devboxLog.size());
    EXPECT_EQ(received.written, 0);
    EXPECT_EQ(laptop.db().queryRow("SELECT joinedAt FROM log_join")->text("joinedAt"),
              std::get<std::string>(columnValue(firstTime)));
    EXPECT_TRUE(files().empty());
}

// One Mac's own actions as a path carries them.
std::vector<Wire> wiresOf(Mac& mac, const std::string& key) {
    std::vector<Wire> own;
    for (Wire& wire : mac.wires()) {
        if (wire.machine == key) own.push_back(std::move(wire));
    }
    return own;
}

// A zone or folder gone: every Mac left, and the first to join the path made anew sent only
// its own actions. A Mac of the same log joining after it must go on with the actions it
// holds, not write its work again under numbers the other Macs hold other actions for.
TEST_F(ActionSyncJoinTest, APathMadeAnewByAMacOfThisLogIsReceivedNotMerged) {
    Mac devbox(devboxKey);
    const Uuid beta = devbox.company("Beta");
    Mac laptop(laptopKey);
    laptop.receive(devbox.wires());
    laptop.entry(laptop.project(beta, "Site"), 1, std::string("mine"));
    const std::vector<Wire> laptopLog = wiresOf(laptop, laptopKey);
    devbox.receive(laptopLog);
    devbox.project(beta, "Ops");
    const std::vector<Wire> devboxLog = wiresOf(devbox, devboxKey);
    ASSERT_GE(devboxLog.size(), 2u);

    Mac studio(studioKey);
    studio.company("Gamma");
    struct Case {
        const char* name;
        std::vector<Wire> path;
        Joined::Way way;
    };
    const std::vector<Case> cases = {
        {"an action written after its writer saw this Mac's",
         {devboxLog.back()},
         Joined::Way::received},
        {"a log this Mac never met", wiresOf(studio, studioKey), Joined::Way::merged},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionSync::joinWay(laptop.db(), c.path), c.way) << c.name;
    }

    const Joined joined = join(laptop, devboxLog);
    EXPECT_EQ(joined.way, Joined::Way::received);
    EXPECT_EQ(joined.written, 0);
    EXPECT_TRUE(files().empty());
    // The laptop sends its own actions again as they were, and the devbox holds them all.
    const std::vector<Wire> sent = laptop.app->read([&] {
        return ActionSync::sending(
            laptop.db(), {},
            ActionSync::Position{{laptopKey, std::numeric_limits<std::int64_t>::max()}});
    });
    EXPECT_EQ(sent, laptopLog);
    const ActionSync::Receipt receipt = devbox.receive(sent);
    EXPECT_TRUE(receipt.refused.empty());
    EXPECT_EQ(receipt.duplicates, static_cast<std::int64_t>(laptopLog.size()));
    EXPECT_EQ(devbox.rows().rows, laptop.rows().rows);
}

// The devbox, put back to an older copy after the zone was reset, writes its numbers again;
// the laptop, away meanwhile, still holds the first versions. The laptop's join must end with
// the versions the path holds, as every other Mac does, rather than refuse them as clashes
// and keep the first ones for good: once the devbox is forgotten, and while it is not but
// cannot tell it is behind. Numbers of a Mac not forgotten stay as the log holds them where
// the log holds a clock stamped before a second version that saw the first ones (that
// clock tells the devbox, and its rejoin forgets its key from there), or where the path's
// versions are the older ones; the path's head overtaking them drops them, and the path's
// versions past its cut are then all any Mac holds of those numbers.
TEST_F(ActionSyncJoinTest, AJoinTakesThePathsVersionsOfNumbersWrittenAgain) {
    Mac original(devboxKey);
    original.company("Beta");
    const std::vector<Wire> first = wiresOf(original, devboxKey);
    // A studio that saw the first versions and wrote before the devbox wrote them again.
    Mac witness(studioKey);
    witness.receive(original.wires());
    witness.company("Seen");
    Mac putBack(devboxKey);
    putBack.company("Gamma");
    const std::vector<Wire> second = wiresOf(putBack, devboxKey);
    ASSERT_EQ(second.size(), first.size());
    ASSERT_EQ(second.back().id(), first.back().id());
    ASSERT_FALSE(second.back() == first.back());
    std::vector<Wire> witnessed = wiresOf(witness, studioKey);
    ASSERT_LT(std::pair(witnessed.back().atWall, witnessed.back().atCount),
              std::pair(second.back().atWall, second.back().atCount));
    witnessed.insert(witnessed.end(), second.begin(), second.end());
    Mac studio(studioKey);
    studio.receive(putBack.wires());
    MachineService(*studio.app).forget(devboxKey, systemNow());

    // A day on, a path whose head, cut half a day from now and covering none of the devbox's
    // numbers, overtook the first versions and the laptop's own work, while the devbox's
    // second versions came after the cut.
    constexpr std::int64_t dayMs = 86'400'000;
    const std::int64_t nowMs = systemNow().time_since_epoch().count();
    std::vector<Wire> afterCut = second;
    for (Wire& wire : afterCut) wire.atWall += dayMs;
    std::vector<Wire> headed =
        Compaction::buildSnapshot({}, nowMs + dayMs / 2, studioKey, Settle::Schema{}, {}, {})
            .actions;
    headed.insert(headed.end(), afterCut.begin(), afterCut.end());
    // The first versions as a path would hold them had they been stamped an hour earlier:
    // the log's are then the later ones.
    std::vector<Wire> earlier = first;
    for (Wire& wire : earlier) wire.atWall -= 3'600'000;

    // In the "after the forget" case the laptop itself forgot the devbox while holding the
    // first versions, and the devbox, not knowing, wrote its numbers again after that forget
    // (as a merged join after a leave does): the path's versions stand all the same, as on
    // every Mac that compares what it holds of the forgotten devbox with the path.
    struct Case {
        const char* name;
        std::vector<Wire> path;
        bool laptopForgets;
        bool clashes;
        std::vector<Wire> kept;
        const char* company;
        std::int64_t laterMs = 0;  // how much later than now the laptop joins
    };
    const std::vector<Case> cases = {
        {"not forgotten", second, false, false, second, "Gamma"},
        {"not forgotten, a clock stamped before a second version saw the first", witnessed,
         false, true, first, "Beta"},
        {"not forgotten, the path's head overtook the log's", headed, false, false, afterCut,
         "Gamma", dayMs + 60'000},
        {"not forgotten, the path's stamped earlier", earlier, false, true, first, "Beta"},
        {"forgotten", studio.wires(), false, false, second, "Gamma"},
        {"written again after the forget", second, true, false, second, "Gamma"},
    };
    for (const Case& c : cases) {
        Mac laptop(laptopKey);
        laptop.receive(original.wires());
        laptop.company("Acme");
        std::vector<Wire> path = c.path;
        std::vector<Wire> kept = c.kept;
        if (c.laptopForgets) {
            MachineService(*laptop.app).forget(devboxKey, systemNow());
            const std::int64_t forgotAt =
                laptop.count("SELECT MAX(atWall) FROM action WHERE kind = 'machine.forget'");
            for (Wire& wire : path) wire.atWall = std::max(wire.atWall, forgotAt + 1000);
            kept = path;  // the devbox's versions as the path holds them, stamped later
        }
        for (Wire& wire : wiresOf(laptop, laptopKey)) path.push_back(std::move(wire));
        ASSERT_EQ(ActionSync::joinWay(laptop.db(), path), Joined::Way::received) << c.name;

        const Joined joined =
            join(laptop, path, systemNow() + std::chrono::milliseconds(c.laterMs));
        EXPECT_EQ(joined.way, Joined::Way::received) << c.name;
        const bool clashed = std::any_of(
            joined.receipt.refused.begin(), joined.receipt.refused.end(),
            [](const ActionSync::Refusal& r) { return r.reason == ActionSync::Reason::clash; });
        EXPECT_EQ(clashed, c.clashes) << c.name;
        EXPECT_EQ(wiresOf(laptop, devboxKey), kept) << c.name;
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name = '" +
                               std::string(c.company) + "'"),
                  1)
            << c.name;
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name IN ('Beta', 'Gamma')"), 1)
            << c.name;
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name = 'Acme'"), 1) << c.name;
    }
    EXPECT_TRUE(files().empty());
}

// The laptop's delete of Acme came after the studio's rename only by way of the devbox's
// first version of its numbers: its own seen clock of the studio is older, as on a Mac whose
// data folder was put back to an older copy. The path's version of those numbers never saw
// the rename, so once the join takes it the delete and the rename stand concurrent, and what
// the join leaves must be what the log replays to.
TEST_F(ActionSyncJoinTest, TakingThePathsVersionsSettlesAgainWhatActionsThatKnewOfTheFirstTouched) {
    Mac laptop(laptopKey);
    const Uuid acme = laptop.company("Acme");
    Mac studio(studioKey);
    studio.receive(laptop.wires());
    studio.company("Studio");
    const std::int64_t studioBefore =
        studio.count("SELECT MAX(seq) FROM action WHERE machine = '" + studioKey + "'");
    studio.app->write([&] {
        ActionScope::scope(studio.db(), ActionKind::companyEdit, [&] {
            studio.db().execute("UPDATE company SET name = 'Renamed' WHERE id = ?",
                                {columnValue(acme)});
        });
    });
    Mac original(devboxKey);
    original.receive(studio.wires());
    original.company("Beta");
    Mac putBack(devboxKey);
    putBack.company("Gamma");
    ASSERT_EQ(wiresOf(putBack, devboxKey).back().id(), wiresOf(original, devboxKey).back().id());
    studio.receive(putBack.wires());
    MachineService(*studio.app).forget(devboxKey, systemNow());

    laptop.receive(original.wires());
    laptop.app->write([&] {
        ActionScope::quiet(laptop.db(), QuietReason::replaying, [&] {
            laptop.db().execute("UPDATE log_seen SET seq = ? WHERE machine = ?",
                                {studioBefore, studioKey});
        });
    });
    CompanyService(laptop.app).remove(acme, systemNow());
    ASSERT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name = 'Renamed'"), 0);

    std::vector<Wire> path = studio.wires();
    for (Wire& wire : wiresOf(laptop, laptopKey)) path.push_back(std::move(wire));
    const Joined joined = join(laptop, path);
    ASSERT_EQ(joined.way, Joined::Way::received);
    ASSERT_EQ(wiresOf(laptop, devboxKey), wiresOf(putBack, devboxKey));
    const std::vector<std::string> differences = laptop.app->read(
        [&] { return ActionReplay::differences(laptop.db(), DataServices::dataSteps()); });
    EXPECT_EQ(differences, std::vector<std::string>{});
    // The delete no longer came after the rename: Acme stands again under the studio's name.
    EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name = 'Renamed'"), 1);
}

// The devbox wrote Beta and then Delta; put back to an older copy, it wrote Gamma under
// Beta's numbers and sent it to a path made anew, holding nothing past them. No clock saw
// the first versions, so the path's Gamma stands; but Delta, past all the path holds, was
// written before it and lives on only in this log: it stays, after the path's versions,
// whether the devbox writes on or this Mac forgot it since, up to Delta.
TEST_F(ActionSyncJoinTest, AJoinKeepsTheFirstVersionsPastAllThePathHoldsOfAMacWrittenAgain) {
    Mac original(devboxKey);
    original.company("Beta");
    original.company("Delta");
    const std::vector<Wire> first = wiresOf(original, devboxKey);
    Mac putBack(devboxKey);
    putBack.company("Gamma");
    const std::vector<Wire> second = wiresOf(putBack, devboxKey);
    ASSERT_LT(second.size(), first.size());
    ASSERT_EQ(second.back().id(), first[second.size() - 1].id());
    ASSERT_FALSE(second.back() == first[second.size() - 1]);
    std::vector<Wire> expected = second;
    expected.insert(expected.end(), first.begin() + static_cast<std::ptrdiff_t>(second.size()),
                    first.end());

    for (const bool forgets : {false, true}) {
        Mac laptop(laptopKey);
        laptop.receive(original.wires());
        laptop.company("Acme");
        if (forgets) MachineService(*laptop.app).forget(devboxKey, systemNow());
        std::vector<Wire> path = second;
        for (Wire& wire : wiresOf(laptop, laptopKey)) path.push_back(std::move(wire));
        const Joined joined = join(laptop, path);
        ASSERT_EQ(joined.way, Joined::Way::received) << forgets;

        EXPECT_EQ(wiresOf(laptop, devboxKey), expected) << forgets;
        for (const char* name : {"Gamma", "Delta", "Acme"}) {
            EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name = '" +
                                   std::string(name) + "'"),
                      1)
                << name << " " << forgets;
        }
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name = 'Beta'"), 0) << forgets;
        const std::vector<std::string> differences = laptop.app->read(
            [&] { return ActionReplay::differences(laptop.db(), DataServices::dataSteps()); });
        EXPECT_EQ(differences, std::vector<std::string>{}) << forgets;
    }
}

// The devbox forgot the studio and was then put back to a copy older than that forget; it
// wrote its numbers again and made the path anew. The laptop held the forget among the
// first versions, which leave for the path's: the user's forget must not go with them, so
// the laptop writes it again as its own, at the seq the devbox named.
TEST_F(ActionSyncJoinTest, AForgetAmongTheFirstVersionsThatLeaveIsWrittenAgain) {
    Mac studio(studioKey);
    studio.company("Studio");
    Mac original(devboxKey);
    original.receive(studio.wires());
    MachineService(*original.app).forget(studioKey, systemNow());
    const std::optional<Device> forgotten =
        fetchDevice(original.db(), *Uuid::parse(studioKey));
    ASSERT_TRUE(forgotten && forgotten->forgottenSeq);
    Mac putBack(devboxKey);
    putBack.receive(studio.wires());
    putBack.company("Gamma");
    putBack.company("Delta");
    const std::vector<Wire> first = wiresOf(original, devboxKey);
    const std::vector<Wire> second = wiresOf(putBack, devboxKey);
    ASSERT_GE(second.back().seq, first.back().seq);
    ASSERT_FALSE(second.front() == first.front());

    Mac laptop(laptopKey);
    laptop.receive(studio.wires());
    laptop.receive(original.wires());
    laptop.company("Acme");
    std::vector<Wire> path = putBack.wires();
    for (Wire& wire : wiresOf(laptop, laptopKey)) path.push_back(std::move(wire));
    const Joined joined = join(laptop, path);
    ASSERT_EQ(joined.way, Joined::Way::received);

    EXPECT_EQ(wiresOf(laptop, devboxKey), second);
    const std::optional<Device> row = fetchDevice(laptop.db(), *Uuid::parse(studioKey));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->forgottenSeq, forgotten->forgottenSeq);
    EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM action WHERE kind = 'machine.forget' AND "
                           "machine = '" + laptopKey + "'"),
              1);
    EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name IN ('Gamma', 'Delta', "
                           "'Acme', 'Studio')"),
              4);
    const std::vector<std::string> differences = laptop.app->read(
        [&] { return ActionReplay::differences(laptop.db(), DataServices::dataSteps()); });
    EXPECT_EQ(differences, std::vector<std::string>{});
    // A second join of the same path finds the forget standing and writes nothing more.
    EXPECT_EQ(join(laptop, path).way, Joined::Way::received);
    EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM action WHERE kind = 'machine.forget' AND "
                           "machine = '" + laptopKey + "'"),
              1);
}

// This Mac's own actions as (kind, table, op, origin, group, has seen), in seq order.
struct Written {
    std::string kind;
    std::string table;
    std::string op;
    std::optional<std::string> origin;
    std::string group;
    bool seen;
    friend bool operator==(const Written&, const Written&) = default;
};
std::ostream& operator<<(std::ostream& out, const Written& w) {
    return out << w.kind << " " << w.table << " " << w.op << " " << w.origin.value_or("-") << " "
               << w.group << (w.seen ? " seen" : "");
}

std::string hex(const Uuid& id) {
    std::string text = id.text();
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

std::vector<Written> writtenBy(Mac& mac, const std::string& key) {
    std::vector<Written> out;
    for (const Row& row : mac.db().query(
             "SELECT kind, tbl, op, origin, grp, seen FROM action WHERE machine = ? ORDER BY seq",
             {key})) {
        out.push_back({row.text("kind"), row.text("tbl"), row.text("op"),
                       row.optionalText("origin"), row.optionalText("grp").value_or(""),
                       row.optionalText("seen").has_value()});
    }
    return out;
}

TEST_F(ActionSyncJoinTest, AMergedJoinAdoptsTheOtherLogAndReissuesWhatThisMacHolds) {
    Mac devbox(devboxKey);
    devbox.entry(devbox.project(devbox.company("Beta"), "Ops"), 2);

    // The laptop holds its own entry and one the studio made and sent it directly.
    Mac studio(studioKey);
    const Uuid studioProject = studio.project(studio.company("Gamma"), "Lab");
    const Uuid studioEntry = studio.entry(studioProject, 3, std::string("studio's"));
    Mac laptop(laptopKey);
    laptop.receive(studio.wires());
    const Uuid acme = laptop.company("Acme");
    const Uuid site = laptop.project(acme, "Site");
    const Uuid ownEntry = laptop.entry(site, 1, std::string("mine"));
    const Rejoin::Rows before = laptop.rows();

    const std::vector<Wire> path = devbox.wires();
    const Joined joined = join(laptop, path);
    EXPECT_EQ(joined.way, Joined::Way::merged);
    EXPECT_EQ(joined.receipt.applied.size(), path.size());
    EXPECT_TRUE(joined.cameBack.empty());
    EXPECT_TRUE(joined.notDeleted.empty());

    // One safety copy, of the database as it was before the join.
    const std::vector<std::string> copies = files();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].rfind("quib-before-join-", 0), 0u) << copies[0];
    {
        Database copy = Database::open((folder / copies[0]).string());
        EXPECT_EQ(copy.scalarInteger("SELECT COUNT(*) FROM log_join"), 0);
        EXPECT_EQ(copy.scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ?", {devboxKey}),
                  0);
    }

    // Every row the laptop held is still there, beside the devbox's.
    const Rejoin::Rows after = laptop.rows();
    for (const auto& [record, row] : before.rows) {
        ASSERT_TRUE(after.rows.contains(record)) << record.id.text();
        EXPECT_EQ(after.rows.at(record), row) << record.id.text();
    }
    EXPECT_EQ(after.rows.size(), before.rows.size() + devbox.rows().rows.size());

    // The laptop holds the studio's work, so it came through a path where its own actions
    // may stand by their seqs: it carries on under a new key and forgets the old one.
    const std::string writer = MachineIdentity::machineOf(laptop.db());
    ASSERT_NE(canonicalMachineKey(writer), laptopKey);
    const Uuid writerId = *Uuid::parse(writer);
    EXPECT_EQ(laptop.db()
                  .queryRow("SELECT forgottenSeq, successor FROM device WHERE id = ?",
                            {columnValue(*Uuid::parse(laptopKey))})
                  ->text("successor"),
              canonicalMachineKey(writer));

    // The laptop's records are written again as its own, each a group of one, the entries
    // crediting their makers.
    auto group = [&](const Uuid& id) {
        return "join:" + canonicalMachineKey(writer) + ":" + id.text();
    };
    std::vector<Written> expected;
    for (const ActionSync::Record& record : Rejoin::sortedRecords(before.rows)) {
        std::optional<std::string> origin;
        if (record.id == ownEntry) origin = laptopKey;
        if (record.id == studioEntry) origin = studioKey;
        expected.push_back({Rejoin::kind(record, "insert"), std::string(tableName(record.table)),
                            "insert", origin, group(record.id), true});
    }
    const Uuid laptopId = *Uuid::parse(laptopKey);
    const Uuid studioId = *Uuid::parse(studioKey);
    expected.push_back(
        {"machine.announce", "device", "insert", std::nullopt, group(laptopId), true});
    expected.push_back({"machine.forget", "device", "update", std::nullopt, group(laptopId), true});
    // The studio's row goes with its work: it is stated again beside it.
    expected.push_back(
        {"machine.announce", "device", "insert", std::nullopt, group(studioId), true});
    expected.push_back(
        {"machine.announce", "device", "insert", std::nullopt, group(writerId), true});
    EXPECT_EQ(writtenBy(laptop, laptopKey), std::vector<Written>{});
    EXPECT_EQ(writtenBy(laptop, canonicalMachineKey(writer)), expected);
    EXPECT_EQ(joined.written, static_cast<std::int64_t>(expected.size()));
    for (const Uuid& id : {laptopId, writerId}) {
        EXPECT_EQ(laptop.db()
                      .queryRow("SELECT name FROM device WHERE id = ?", {columnValue(id)})
                      ->text("name"),
                  "Test Mac");
    }
    // The log's own positions know the writes; the seen maps name the other Macs only.
    EXPECT_EQ(laptop.count("SELECT lastSeq FROM log_seq WHERE machine = '" + writer + "'"),
              static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM action WHERE machine = '" +
                           canonicalMachineKey(writer) + "' AND (seen IS NULL OR seen LIKE '%" +
                           laptopKey + "%' OR seen NOT LIKE '%" + devboxKey + "%')"),
              0);
    EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM log_join"), 1);

    // The devbox, receiving the joined log, ends with the same rows.
    devbox.receiveFrom(laptop);
    EXPECT_EQ(devbox.rows().rows, laptop.rows().rows);
}

// A join may be handed the path's wires to keep, as a list or kept apart and written out
// to a scratch file: a merge lets them go once they are in the log and ends as a join
// reading them in place would; a join that receives keeps them for the rest of its pass.
TEST_F(ActionSyncJoinTest, AJoinHandedThePathsWiresLetsThemGoOnlyWhenItMerges) {
    enum class Form { list, writtenOut };
    for (const Form form : {Form::list, Form::writtenOut}) {
        const char* name = form == Form::list ? "a list" : "written out";
        // Past one wire the kept-apart form writes them out.
        const auto joinTaking = [&](Mac& mac, std::vector<Wire>& path,
                                    const std::optional<fs::path>& file) {
            if (form == Form::list) {
                return ActionSync::join(mac.db(), std::move(path), systemNow(), file, nullptr,
                                        nullptr);
            }
            ActionSync::PathWires wires(std::move(path), 1);
            EXPECT_TRUE(wires.writtenOut()) << name;
            const Joined joined =
                ActionSync::join(mac.db(), wires, systemNow(), file, nullptr, nullptr);
            EXPECT_EQ(wires.released(), joined.way == Joined::Way::merged) << name;
            if (!wires.released()) path = std::move(wires).takeList();
            return joined;
        };

        Mac devbox(devboxKey);
        devbox.entry(devbox.project(devbox.company("Beta"), "Ops"), 2);

        Mac laptop(laptopKey);
        laptop.entry(laptop.project(laptop.company("Acme"), "Site"), 1, std::string("mine"));
        const Rejoin::Rows before = laptop.rows();
        std::vector<Wire> path = devbox.wires();
        const std::size_t sent = path.size();
        const Joined merged = joinTaking(laptop, path, folder / "quib.sqlite");
        EXPECT_EQ(merged.way, Joined::Way::merged) << name;
        EXPECT_EQ(merged.receipt.applied.size(), sent) << name;
        EXPECT_TRUE(path.empty()) << name;
        const Rejoin::Rows after = laptop.rows();
        for (const auto& [record, row] : before.rows) {
            ASSERT_TRUE(after.rows.contains(record)) << record.id.text();
            EXPECT_EQ(after.rows.at(record), row) << record.id.text();
        }
        EXPECT_EQ(after.rows.size(), before.rows.size() + devbox.rows().rows.size()) << name;
        devbox.receiveFrom(laptop);
        EXPECT_EQ(devbox.rows().rows, laptop.rows().rows) << name;

        // A path already holding the studio's own actions is received, not merged.
        Mac studio(studioKey);
        studio.entry(studio.project(studio.company("Gamma"), "Lab"), 3);
        const Rejoin::Rows studioBefore = studio.rows();
        std::vector<Wire> holding = devbox.wires();
        for (Wire& wire : studio.wires()) holding.push_back(std::move(wire));
        const std::vector<Wire> kept = holding;
        const Joined received = joinTaking(studio, holding, std::nullopt);
        EXPECT_EQ(received.way, Joined::Way::received) << name;
        EXPECT_EQ(received.receipt.applied.size(), devbox.wires().size()) << name;
        EXPECT_EQ(holding, kept) << name;
        const Rejoin::Rows taken = studio.rows();
        for (const auto& [record, row] : devbox.rows().rows) {
            EXPECT_TRUE(taken.rows.contains(record)) << record.id.text();
        }
        for (const auto& [record, row] : studioBefore.rows) {
            EXPECT_TRUE(taken.rows.contains(record)) << record.id.text();
        }
    }
}

// The actions of a Mac this one forgot stand beside the adopted log, and the changes the
// merge writes again came from rows that had seen them: where one of those actions deleted
// what such a change writes back, the change stands after it, not against it.
TEST_F(ActionSyncJoinTest, AMergeWritesBackARowAForgottenMacsKeptDeleteHadTakenOut) {
    // Of a delete and a change made without knowing of each other, the first in run order
    // stands; this case needs the entry to stand, so the studio deletes a second after the
    // laptop's entry by a clock the test holds. By the wall clock both often fell in one
    // millisecond, where the studio's lower counter put its delete first and took the entry.
    Instant now = later;
    const TestClock clock([&now] { return now; });
    Mac studio(studioKey);
    const Uuid lab = studio.project(studio.company("Gamma"), "Lab");
    Mac laptop(laptopKey);
    laptop.receive(studio.wires());
    // The laptop puts an entry under the lab while the studio deletes it.
    const Uuid entry = laptop.entry(lab, 1, std::string("mine"));
    now += std::chrono::seconds(1);
    ProjectService(studio.app).remove(lab, systemNow());
    laptop.receive(studio.wires());
    MachineService(*laptop.app).forget(studioKey, systemNow());
    ASSERT_EQ(laptop.count("SELECT COUNT(*) FROM time_entry WHERE hex(id) = '" + hex(entry) + "'"),
              1);
    Mac devbox(devboxKey);
    devbox.company("Beta");

    ASSERT_EQ(join(laptop, devbox.wires()).way, Joined::Way::merged);
    devbox.receiveFrom(laptop);
    for (Mac* mac : {&laptop, &devbox}) {
        EXPECT_EQ(mac->count("SELECT COUNT(*) FROM project WHERE hex(id) = '" + hex(lab) + "'"),
                  1);
        EXPECT_EQ(
            mac->count("SELECT COUNT(*) FROM time_entry WHERE hex(id) = '" + hex(entry) + "'"), 1);
    }
    EXPECT_EQ(devbox.rows().rows, laptop.rows().rows);
}

// A Mac whose work this Mac held and the path lacks (it retired before the path was made
// anew, so it never sends that work again) is known on the path only by the row the merge
// states again: without it no Mac could list that Mac, nor forget it once it is gone.
TEST_F(ActionSyncJoinTest, AMergeStatesAgainTheRowOfAMacWhoseWorkItWritesAgain) {
    Mac studio(studioKey);
    studio.company("Gamma");
    Mac laptop(laptopKey);
    laptop.receive(studio.wires());
    laptop.company("Acme");
    Mac devbox(devboxKey);
    devbox.company("Beta");

    ASSERT_EQ(join(laptop, devbox.wires()).way, Joined::Way::merged);
    ASSERT_EQ(laptop.count("SELECT COUNT(*) FROM action WHERE machine = '" + studioKey + "'"), 0);
    devbox.receiveFrom(laptop);
    EXPECT_EQ(devbox.rows().rows, laptop.rows().rows);

    // Both list the studio under its name, as one not forgotten.
    for (Mac* mac : {&laptop, &devbox}) {
        const std::vector<quib::Machine> listed = MachineService(*mac->app).list();
        const auto studioRow = std::find_if(listed.begin(), listed.end(), [](const auto& m) {
            return canonicalMachineKey(m.key) == studioKey;
        });
        ASSERT_TRUE(studioRow != listed.end()) << "the studio is not listed";
        EXPECT_EQ(studioRow->name, std::optional<std::string>("Test Mac"));
        EXPECT_FALSE(studioRow->forgotten());
    }

    // Forgotten on the laptop, which holds none of its numbers any more, it is forgotten at
    // 0, and the devbox takes that forget.
    MachineService(*laptop.app).forget(studioKey, systemNow());
    devbox.receiveFrom(laptop);
    for (Mac* mac : {&laptop, &devbox}) {
        EXPECT_EQ(mac->count("SELECT forgottenSeq FROM device WHERE hex(id) = '" +
                             hex(*Uuid::parse(studioKey)) + "'"),
                  0);
        // Its work, written again as the laptop's, stays.
        EXPECT_EQ(mac->count("SELECT COUNT(*) FROM company WHERE name = 'Gamma'"), 1);
    }
    EXPECT_EQ(devbox.rows().rows, laptop.rows().rows);
}

TEST_F(ActionSyncJoinTest, LocalDeletesAreWrittenAgainWithoutSeenButNotOverRowsNeverSeen) {
    Mac devbox(devboxKey);
    const Uuid beta = devbox.company("Beta");
    const Uuid ops = devbox.project(beta, "Ops");
    const Uuid opsEntry = devbox.entry(ops, 2);
    const Uuid gamma = devbox.company("Gamma");

    // The laptop had the devbox's records handed over directly and deleted two companies.
    Mac laptop(laptopKey);
    laptop.receive(devbox.wires());
    CompanyService(laptop.app).remove(beta, later);
    CompanyService(laptop.app).remove(gamma, later);
    // Meanwhile the devbox put a project under Gamma that the laptop never saw.
    const Uuid fresh = devbox.project(gamma, "Fresh");

    const Joined joined = join(laptop, devbox.wires());
    ASSERT_EQ(joined.way, Joined::Way::merged);
    EXPECT_EQ(joined.notDeleted,
              (std::vector<Rejoin::CameBack>{{"company", gamma, std::string("Gamma")}}));

    // Holding the devbox's work, the laptop writes under the key it carries on with.
    const std::string writer = canonicalMachineKey(MachineIdentity::machineOf(laptop.db()));
    std::set<Uuid> deletedTargets;
    for (const Written& w : writtenBy(laptop, writer)) {
        if (w.op != "delete") continue;
        EXPECT_FALSE(w.seen) << w;
    }
    for (const Row& row : laptop.db().query(
             "SELECT target FROM action WHERE machine = ? AND op = 'delete'", {writer})) {
        deletedTargets.insert(row.uuid("target"));
    }
    EXPECT_EQ(deletedTargets, (std::set<Uuid>{beta, ops, opsEntry}));
    // Deletes that saw none of the devbox's work stand against it: the rows stay until the
    // user answers the question each raises.
    const Rejoin::Rows after = laptop.rows();
    EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM log_confusion WHERE kind = 'deleteVsChange' AND "
                           "tbl = 'time_entry' AND record = X'" +
                           hex(opsEntry) + "'"),
              1);
    EXPECT_TRUE(after.rows.contains({LoggedTable::company, gamma}));
    EXPECT_TRUE(after.rows.contains({LoggedTable::project, fresh}));
}

TEST_F(ActionSyncJoinTest, AProjectTheOtherLogDeletedComesBackUnderThisMacsEntry) {
    Mac devbox(devboxKey);
    const Uuid ops = devbox.project(devbox.company("Beta"), "Ops");
    const Uuid idle = devbox.project(devbox.company("Gamma"), "Idle");
    Mac laptop(laptopKey);
    laptop.receive(devbox.wires());
    const Uuid entry = laptop.entry(ops, 4, std::string("kept"));
    ProjectService(devbox.app).remove(ops, morning);
    ProjectService(devbox.app).remove(idle, morning);

    const Joined joined = join(laptop, devbox.wires());
    ASSERT_EQ(joined.way, Joined::Way::merged);
    // Only the project with something of this Mac's beneath it comes back, and says so.
    EXPECT_EQ(joined.cameBack,
              (std::vector<Rejoin::CameBack>{{"project", ops, std::string("Ops")}}));
    const Rejoin::Rows after = laptop.rows();
    EXPECT_TRUE(after.rows.contains({LoggedTable::project, ops}));
    EXPECT_TRUE(after.rows.contains({LoggedTable::timeEntry, entry}));
    EXPECT_FALSE(after.rows.contains({LoggedTable::project, idle}));
}

TEST_F(ActionSyncJoinTest, AMergeWithNothingToWriteBackWritesNoActionOfItsOwn) {
    Mac devbox(devboxKey);
    devbox.entry(devbox.project(devbox.company("Beta"), "Ops"), 2);
    Mac bare("memory");  // no key of its own, so no device row to state

    const Joined joined = join(bare, devbox.wires());
    EXPECT_EQ(joined.way, Joined::Way::merged);
    EXPECT_EQ(joined.written, 0);
    EXPECT_EQ(bare.count("SELECT COUNT(*) FROM action WHERE machine <> '" + devboxKey + "'"), 0);
    EXPECT_EQ(bare.count("SELECT COUNT(*) FROM log_seq WHERE machine <> '" + devboxKey + "'"), 0);
    EXPECT_EQ(bare.count("SELECT COUNT(*) FROM log_seen WHERE machine <> '" + devboxKey + "'"), 0);
    EXPECT_EQ(bare.count("SELECT COUNT(*) FROM log_join"), 1);
    EXPECT_EQ(bare.rows().rows, devbox.rows().rows);
}

TEST_F(ActionSyncJoinTest, AMergeThatWouldLoseEntriesFailsAndChangesNothing) {
    struct Case {
        const char* name;
        int entries;
        int lost;
    };
    for (const Case c : {Case{"one entry", 1, 1}, Case{"seven entries", 7, 7}}) {
        Mac devbox(devboxKey);
        devbox.company("Beta");
        Mac laptop(laptopKey);
        const Uuid site = laptop.project(laptop.company("Acme"), "Site");
        std::vector<std::string> ids;
        for (int i = 0; i < c.entries; ++i) ids.push_back(laptop.entry(site, i).text());
        std::sort(ids.begin(), ids.end());
        // Stands for a settling that drops what the join writes back: every entry of the
        // project that is inserted again is taken out at once.
        laptop.db().execute(
            "CREATE TEMP TRIGGER drop_again AFTER INSERT ON main.time_entry BEGIN DELETE FROM "
            "time_entry WHERE id = NEW.id; END");
        const Rejoin::Rows rows = laptop.rows();
        const std::int64_t actions = laptop.count("SELECT COUNT(*) FROM action");

        std::string expected = c.lost == 1 ? "a join would have lost 1 entry: " + ids[0]
                                           : "a join would have lost " + std::to_string(c.lost) +
                                                 " entries: " + ids[0] + ", " + ids[1] + ", " +
                                                 ids[2] + ", " + ids[3] + ", " + ids[4];
        try {
            join(laptop, devbox.wires());
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Rejoin::Failed& failed) {
            EXPECT_EQ(failed.reason(), expected) << c.name;
        }
        EXPECT_EQ(laptop.rows(), rows) << c.name;
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM action"), actions) << c.name;
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM log_join"), 0) << c.name;
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM action WHERE machine = '" + devboxKey + "'"),
                  0)
            << c.name;
        EXPECT_EQ(files().size(), 1u) << c.name;  // the safety copy stays
        laptop.db().execute("DROP TRIGGER drop_again");
        std::error_code ignored;
        for (const std::string& name : files()) fs::remove(folder / name, ignored);
    }
}

// One text per row of `sql`, its only column.
std::vector<std::string> texts(Mac& mac, const std::string& sql) {
    std::vector<std::string> out;
    for (const Row& row : mac.db().query(sql)) out.push_back(row.text("t"));
    return out;
}

// A Mac that merged into one path and was received from there, then left and merges into
// a path that never saw it: the others already hold its first actions, so what it writes
// now must not stand under those ids with other content, and whoever meets both logs ends
// up with what the Mac holds.
TEST_F(ActionSyncJoinTest, AMergeAfterALeaveWritesNothingElseUnderIdsOthersHold) {
    Mac devbox(devboxKey);
    devbox.entry(devbox.project(devbox.company("Beta"), "Ops"), 2);
    Mac laptop(laptopKey);
    laptop.entry(laptop.project(laptop.company("Acme"), "Site"), 1);
    ASSERT_EQ(join(laptop, devbox.wires()).way, Joined::Way::merged);
    devbox.receiveFrom(laptop);
    ASSERT_GT(devbox.count("SELECT COUNT(*) FROM action WHERE machine = '" + laptopKey + "'"), 0);

    // The laptop leaves; the studio, which never saw it, starts another path.
    PathSync::leave(*laptop.app);
    Mac studio(studioKey);
    studio.entry(studio.project(studio.company("Gamma"), "Lab"), 3);
    laptop.company("Delta");
    ASSERT_EQ(join(laptop, studio.wires()).way, Joined::Way::merged);

    for (const Row& held : devbox.db().query(
             "SELECT seq, fields, tbl, hex(target) AS target FROM action WHERE machine = ?",
             {laptopKey})) {
        const auto now = laptop.db().queryRow(
            "SELECT fields, tbl, hex(target) AS target FROM action WHERE machine = ? AND seq = ?",
            {laptopKey, held.integer("seq")});
        if (!now) continue;
        EXPECT_EQ(now->text("tbl") + " " + now->text("target") + " " + now->text("fields"),
                  held.text("tbl") + " " + held.text("target") + " " + held.text("fields"))
            << laptopKey << ":" << held.integer("seq");
    }

    // The Mac that holds the first path's copy of the laptop's actions, and the one that
    // never saw them, both take in what the laptop holds now and agree with it.
    const std::string companies = "SELECT name AS t FROM company ORDER BY name";
    const std::string devices =
        "SELECT hex(id) || ' ' || createdAt || ' ' || COALESCE(forgottenSeq, '-') AS t "
        "FROM device ORDER BY id";
    const std::string entries =
        "SELECT hex(id) || ' ' || startedAt || ' ' || COALESCE(endedAt, '-') AS t "
        "FROM time_entry ORDER BY id";
    for (Mac* other : {&devbox, &studio}) {
        const ActionSync::Receipt receipt = other->receive(laptop.wires());
        EXPECT_EQ(receipt.waiting, 0);
        EXPECT_EQ(texts(*other, companies), texts(laptop, companies));
        // A merge carries no other Mac's device row, so only the laptop's rows must match.
        const std::vector<std::string> held = texts(*other, devices);
        for (const std::string& row : texts(laptop, devices)) {
            EXPECT_NE(std::find(held.begin(), held.end(), row), held.end()) << row;
        }
        EXPECT_EQ(texts(*other, entries), texts(laptop, entries));
        EXPECT_EQ(texts(laptop, companies),
                  (std::vector<std::string>{"Acme", "Beta", "Delta", "Gamma"}));
    }
}

// A Mac that rejoined once (its earlier key forgotten, the key after it its successor) merges
// after a leave into a path that never saw it: its present key is forgotten at 0, and the
// Macs holding that key's actions drop with them the forget that linked the earlier key to
// it. The merge states the earlier key's row again, so every Mac still lists the key as this
// Mac's earlier one.
TEST_F(ActionSyncJoinTest, AMergeAfterALeaveStatesTheEarlierKeysLinksAgain) {
    const std::string earlierKey = "DDDDDDDD-0000-4000-8000-000000000004";
    Mac devbox(devboxKey);
    devbox.company("Beta");
    Mac laptop(laptopKey);
    laptop.db().execute("INSERT INTO log_rejoined(old, new, ownTo) VALUES (?, ?, 3)",
                        {earlierKey, laptopKey});
    testing::writeUnlogged(laptop.db(),
                           "INSERT INTO device(id, name, createdAt, updatedAt, forgottenAt, "
                           "forgottenSeq, successor) VALUES (?, 'Laptop', '2026-03-01 08:00:00.000', "
                           "'2026-03-02 08:00:00.000', '2026-03-02 08:00:00.000', 3, ?)",
                           {columnValue(*Uuid::parse(earlierKey)), laptopKey});
    laptop.receive(devbox.wires());
    laptop.company("Acme");
    PathSync::leave(*laptop.app);
    Mac studio(studioKey);
    studio.company("Gamma");
    ASSERT_EQ(join(laptop, studio.wires()).way, Joined::Way::merged);

    const std::string earlierRow =
        "SELECT hex(id) || ' ' || COALESCE(forgottenSeq, '-') || ' ' || COALESCE(successor, '-') "
        "|| ' ' || COALESCE(forgottenAt, '-') AS t FROM device WHERE hex(id) = '" +
        std::string("DDDDDDDD000040008000000000000004") + "'";
    const std::string newKey = MachineIdentity::machineOf(laptop.db());
    ASSERT_NE(newKey, laptopKey);
    const std::string linkedToOld = "SELECT COALESCE(successor, '-') AS t FROM device WHERE "
                                    "hex(id) = 'AAAAAAAA000040008000000000000001'";
    for (Mac* mac : {&laptop, &devbox, &studio}) {
        if (mac != &laptop) mac->receive(laptop.wires());
        EXPECT_EQ(texts(*mac, earlierRow),
                  (std::vector<std::string>{"DDDDDDDD000040008000000000000004 3 " + laptopKey +
                                            " 2026-03-02 08:00:00.000"}));
        EXPECT_EQ(texts(*mac, linkedToOld), (std::vector<std::string>{newKey}));
    }
}

// The laptop forgot the studio (retired, say) and then merges into a log that never heard
// of that forget: the forget must come with it, or the Macs of the new path never learn
// it, and what the forget lets them answer for (the studio's actions, a snapshot it made)
// stays nobody's to send. Where the path holds the studio's work past the laptop's forget,
// its Macs kept that work, and what the adopted log says of the studio stands; so does a
// forget of the adopted log at the same seq.
TEST_F(ActionSyncJoinTest, AMergeCarriesThisMacsForgetsOfOtherMacs) {
    // How far a Mac forgets the studio: its seq, "-" when not forgotten, "no row" without one.
    auto said = [](Mac& mac) {
        const auto row = mac.db().queryRow(
            "SELECT COALESCE(CAST(forgottenSeq AS TEXT), '-') AS t FROM device WHERE id = ?",
            {columnValue(*Uuid::parse(studioKey))});
        return row ? row->text("t") : std::string("no row");
    };
    enum class Devbox { neverHeard, holdsLaterWork, forgetsLater, forgetsAlike };
    struct Case {
        const char* name;
        Devbox devbox;
        bool laptopWritesForget;
    };
    const std::vector<Case> cases = {
        {"the adopted log never heard of the studio", Devbox::neverHeard, true},
        {"the adopted log holds the studio's work past the forget", Devbox::holdsLaterWork, false},
        {"the adopted log forgets the studio further on", Devbox::forgetsLater, false},
        {"the adopted log forgets the studio where the laptop did", Devbox::forgetsAlike, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mac studio(studioKey);
        studio.company("Gamma");
        Mac laptop(laptopKey);
        laptop.receive(studio.wires());
        MachineService(*laptop.app).forget(studioKey, systemNow());
        laptop.company("Acme");
        const std::string laptopForget = said(laptop);
        ASSERT_NE(laptopForget, "-");
        ASSERT_NE(laptopForget, "no row");

        Mac devbox(devboxKey);
        devbox.entry(devbox.project(devbox.company("Beta"), "Ops"), 2);
        if (c.devbox == Devbox::forgetsAlike) devbox.receive(studio.wires());
        studio.company("Epsilon");
        if (c.devbox == Devbox::holdsLaterWork || c.devbox == Devbox::forgetsLater) {
            devbox.receive(studio.wires());
        }
        if (c.devbox == Devbox::forgetsLater || c.devbox == Devbox::forgetsAlike) {
            MachineService(*devbox.app).forget(studioKey, systemNow());
        }
        if (c.devbox == Devbox::forgetsLater) {
            ASSERT_GT(std::stoll(said(devbox)), std::stoll(laptopForget));
        }
        if (c.devbox == Devbox::forgetsAlike) ASSERT_EQ(said(devbox), laptopForget);
        const std::string devboxSays = said(devbox);

        ASSERT_EQ(join(laptop, devbox.wires()).way, Joined::Way::merged);
        const std::string writer = canonicalMachineKey(MachineIdentity::machineOf(laptop.db()));
        EXPECT_EQ(
            laptop.count("SELECT COUNT(*) FROM action WHERE kind = 'machine.forget' AND "
                         "machine = '" +
                         writer + "' AND hex(target) = REPLACE('" + studioKey + "', '-', '')"),
            c.laptopWritesForget ? 1 : 0);
        // Where the path holds the studio's later work, what the devbox says of the studio
        // stands, and the laptop's next receive takes that work.
        const std::string expected = c.laptopWritesForget ? laptopForget : devboxSays;
        laptop.receive(devbox.wires());
        EXPECT_EQ(said(laptop), expected);

        // The devbox, receiving the joined log, holds the same word on the studio.
        devbox.receiveFrom(laptop);
        EXPECT_EQ(said(devbox), expected);
        EXPECT_EQ(devbox.rows().rows, laptop.rows().rows);
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name = 'Epsilon'"),
                  c.devbox == Devbox::holdsLaterWork || c.devbox == Devbox::forgetsLater ? 1 : 0);
    }
}

// A retired Mac never sends its actions again: up to its forget they live on only in the logs
// that hold them, and each of those answers for them on the path. A merge keeps them as they
// are beside the adopted log rather than writing their changes again under this Mac's key,
// so a Mac that takes the merged log gets them under the retired Mac's own numbers. Where
// the studio wrote after hearing of the laptop, its actions name the laptop's, which the
// merge clears and no Mac sends again: they still stand in the log at once, not in the inbox
// while the merge writes what they did a second time.
TEST_F(ActionSyncJoinTest, AMergeKeepsTheActionsOfAMacItForgotUpToTheForget) {
    struct Case {
        const char* name;
        bool devboxHeldTheStudio;
        bool studioSawTheLaptop;
    };
    for (const Case& c : {Case{"the adopted log never heard of the studio", false, false},
                          Case{"the adopted log holds the studio's work too", true, false},
                          Case{"the studio wrote after hearing of the laptop", false, true}}) {
        SCOPED_TRACE(c.name);
        Mac studio(studioKey);
        Mac laptop(laptopKey);
        if (c.studioSawTheLaptop) {
            laptop.company("Delta");
            studio.receive(laptop.wires());
        }
        studio.entry(studio.project(studio.company("Gamma"), "Site"), 3);
        laptop.receive(studio.wires());
        MachineService(*laptop.app).forget(studioKey, systemNow());
        laptop.company("Acme");
        const std::string studioActions =
            "SELECT COUNT(*) FROM action WHERE UPPER(machine) = '" + studioKey + "'";
        const std::int64_t held = laptop.count(studioActions);
        ASSERT_GT(held, 0);
        ASSERT_EQ(laptop.count("SELECT forgottenSeq FROM device WHERE hex(id) = REPLACE('" +
                               studioKey + "', '-', '')"),
                  held);

        Mac devbox(devboxKey);
        devbox.entry(devbox.project(devbox.company("Beta"), "Ops"), 2);
        if (c.devboxHeldTheStudio) devbox.receive(studio.wires());

        ASSERT_EQ(join(laptop, devbox.wires()).way, Joined::Way::merged);
        EXPECT_EQ(laptop.count(studioActions), held);
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM action_inbox"), 0);
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name = 'Gamma'"), 1);
        // The studio's company stands on its own action, not on one written again.
        const std::string writer = canonicalMachineKey(MachineIdentity::machineOf(laptop.db()));
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM action a JOIN company c ON c.id = a.target "
                               "WHERE c.name = 'Gamma' AND a.machine = '" +
                               writer + "'"),
                  0);

        // The devbox, receiving the joined log, holds the studio's actions by their numbers.
        devbox.receiveFrom(laptop);
        EXPECT_EQ(devbox.count(studioActions), held);
        EXPECT_EQ(devbox.rows().rows, laptop.rows().rows);
    }
}

// This Mac's earlier key, forgotten at its rejoin, is one no other Mac answers for: the other
// Macs keep it up to the forget, and a path made anew holds it again only if this Mac sends
// it. A merge keeps those actions beside the adopted log, as it keeps a forgotten Mac's,
// rather than writing their changes again under the present key and leaving the numbers
// gone from every log.
TEST_F(ActionSyncJoinTest, AMergeKeepsThisMacsEarlierKeyUpToItsForget) {
    const std::string earlierKey = "DDDDDDDD-0000-4000-8000-000000000004";
    Mac before(earlierKey);
    before.entry(before.project(before.company("Gamma"), "Site"), 3);
    Mac laptop(laptopKey);
    laptop.receive(before.wires());
    const std::string earlierActions =
        "SELECT COUNT(*) FROM action WHERE UPPER(machine) = '" + earlierKey + "'";
    const std::int64_t held = laptop.count(earlierActions);
    ASSERT_GT(held, 0);
    laptop.db().execute("INSERT INTO log_rejoined(old, new, ownTo) VALUES (?, ?, ?)",
                        {earlierKey, laptopKey, held});
    testing::writeUnlogged(laptop.db(),
                           "UPDATE device SET forgottenAt = '2026-03-02 08:00:00.000', "
                           "forgottenSeq = ?, successor = ? WHERE id = ?",
                           {held, laptopKey, columnValue(*Uuid::parse(earlierKey))});
    laptop.company("Acme");

    Mac devbox(devboxKey);
    devbox.company("Beta");
    ASSERT_EQ(join(laptop, devbox.wires()).way, Joined::Way::merged);
    EXPECT_EQ(MachineIdentity::machineOf(laptop.db()), laptopKey);
    EXPECT_EQ(laptop.count(earlierActions), held);
    EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name = 'Gamma'"), 1);
    EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM action a JOIN company c ON c.id = a.target "
                           "WHERE c.name = 'Gamma' AND a.machine = '" +
                           canonicalMachineKey(laptopKey) + "'"),
              0);

    devbox.receiveFrom(laptop);
    EXPECT_EQ(devbox.count(earlierActions), held);
    EXPECT_EQ(devbox.rows().rows, laptop.rows().rows);
}

// A Mac that never heard of the studio made the path anew and folded past the studio's
// work: its head's cut lies after every action the laptop kept of the forgotten studio, and
// it covers none of them, so they cannot stand in a log on this path. The merge then writes
// the studio's work again as the laptop's own changes, and its forget of the studio again at
// 0, so that no Mac on the path counts those numbers as kept. A head cut before the studio's
// work leaves the studio's numbers and its forget as they were.
TEST_F(ActionSyncJoinTest, AMergeOntoAHeadThatOvertookAForgottenMacsWorkForgetsItAtZero) {
    constexpr std::int64_t dayMs = 86'400'000;
    struct Case {
        const char* name;
        std::int64_t cutFromNowMs;
        bool overtaken;
    };
    for (const Case& c : {Case{"the head's cut lies after the studio's work", dayMs / 2, true},
                          Case{"the head's cut lies before the studio's work", -dayMs, false}}) {
        SCOPED_TRACE(c.name);
        Mac studio(studioKey);
        studio.entry(studio.project(studio.company("Gamma"), "Site"), 3);
        Mac laptop(laptopKey);
        laptop.receive(studio.wires());
        MachineService(*laptop.app).forget(studioKey, systemNow());
        laptop.company("Acme");
        const std::string studioActions =
            "SELECT COUNT(*) FROM action WHERE UPPER(machine) = '" + studioKey + "'";
        const std::string studioForget =
            "SELECT forgottenSeq FROM device WHERE hex(id) = REPLACE('" + studioKey + "', '-', '')";
        const std::int64_t held = laptop.count(studioActions);
        ASSERT_GT(held, 0);
        ASSERT_EQ(laptop.count(studioForget), held);

        // The devbox's path holds only its head, which names none of the studio's numbers.
        const std::int64_t nowMs = systemNow().time_since_epoch().count();
        const std::vector<Wire> path =
            Compaction::buildSnapshot({}, nowMs + c.cutFromNowMs, devboxKey, Settle::Schema{}, {},
                                      {})
                .actions;
        ASSERT_EQ(ActionSync::joinWay(laptop.db(), path), Joined::Way::merged);
        join(laptop, path, systemNow() + std::chrono::milliseconds(dayMs));

        EXPECT_EQ(laptop.count(studioActions), c.overtaken ? 0 : held);
        EXPECT_EQ(laptop.count(studioForget), c.overtaken ? 0 : held);
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM action_inbox"), 0);
        // The studio's work stands either way, on the laptop's actions where it was overtaken.
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM company WHERE name = 'Gamma'"), 1);
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM time_entry"), 1);
        const std::string writer = canonicalMachineKey(MachineIdentity::machineOf(laptop.db()));
        EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM action a JOIN company c ON c.id = a.target "
                               "WHERE c.name = 'Gamma' AND a.machine = '" +
                               writer + "'") > 0,
                  c.overtaken);
        const std::string forgetsAt =
            "SELECT COUNT(*) FROM action WHERE kind = 'machine.forget' AND machine = '" + writer +
            "' AND hex(target) = REPLACE('" + studioKey +
            "', '-', '') AND CAST(json_extract(fields, '$.forgottenSeq') AS INTEGER) = ";
        EXPECT_EQ(laptop.count(forgetsAt + std::to_string(c.overtaken ? 0 : held)), 1);
    }
}

}  // namespace
}  // namespace quib::joinTest
