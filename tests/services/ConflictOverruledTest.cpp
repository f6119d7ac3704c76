// Which pick stands when Macs pick one question apart, and the notes that tell this Mac
// its pick was overruled: over real Macs that swap their logs.
#include <gtest/gtest.h>

#include <memory>

#include "FolderMacs.hpp"
#include "QuestionWorld.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Row.hpp"
#include "services/ConflictService.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {
namespace {

using testing::FolderMacs;
using testing::QuestionMac;
using testing::QuestionWorld;
using testing::ship;
using testing::swap;
using testing::worldTime;

// Ten minutes apart, so when both Macs decide without hearing of each other, A's pick at 09:00 is
// plainly the earlier one and B's at 09:10 the later.
const Instant firstPick = worldTime("2025-03-08 09:00:00.000");
const Instant secondPick = worldTime("2025-03-08 09:10:00.000");

// The questions' world over two data folders: each Mac's database holds its machine key.
struct FolderWorld : FolderMacs, QuestionWorld {
    // FolderMacs must stay the first base: bases are built in the order they are listed, and
    // open() runs while QuestionWorld's arguments are evaluated. It also makes the Macs go away
    // before the folders they were opened from.
    FolderWorld() : QuestionWorld(open("studio"), open("laptop")) {}
};

// Holds one world of two Macs, and helpers that ask, pick and read back on whichever Mac a test
// names.
class ConflictOverruledTest : public ::testing::Test {
protected:
    void SetUp() override { w = std::make_unique<FolderWorld>(); }
    std::unique_ptr<FolderWorld> w;

    // Returns the first question of that kind about that record, as a copy, because the vector it
    // is found in ends with the loop. A missing question throws, so a test stops there instead of
    // picking on an empty one.
    Conflict question(QuestionMac& mac, const std::string& kind, const Uuid& record) {
        return mac.app->read([&] {
            for (Conflict& q : ConflictService::readQuestions(
                     mac.db(), MachineService::names(mac.db(), std::nullopt))) {
                if (q.kind == kind && q.record == record) return q;
            }
            throw std::runtime_error("no " + kind + " question");
        });
    }
    // Read from B's log, yet picked on both Macs by its id text, so the tests rely on the two Macs
    // giving one question the same id.
    Conflict rate() { return question(w->b, "money", w->site.id); }

    // Moves the world's clock to the moment of the pick first, so the clock and the time handed to
    // pick agree. The result names the logged decision as "machine:seq", and the side must still
    // be open to a pick: the first result is dereferenced unchecked.
    std::string pick(QuestionMac& mac, const Conflict& q, const std::string& side, Instant at) {
        w->clockNow = at;
        return *ConflictService(*mac.app).pick(q.id.text(), side, at).front().decision;
    }
    static std::vector<ConflictOverruled> notes(QuestionMac& mac) {
        return ConflictService(*mac.app).overruled();
    }
    // Shows which side stands on this Mac: 7000 when it is side a, 8000 when it is side b.
    std::int64_t rateOn(QuestionMac& mac) {
        return mac.db().scalarInteger("SELECT rateMinor FROM project WHERE id = ?",
                                      {columnValue(w->site.id)});
    }
};

// Each case plays A's pick, then perhaps B's, swaps the logs and expects one rate on both Macs. A
// note needs all three: picks made apart, B's pick losing, and the standing side differing from
// B's.
TEST_F(ConflictOverruledTest, OnlyAPickMadeApartThatLostWithAnotherSideMakesANote) {
    EXPECT_TRUE(notes(w->a).empty());

    // An empty sideB means that B does not pick at all. bHeardOfA ships A's decision over before B
    // decides, and rate is what both Macs must hold after the swap.
    struct Case {
        std::string name;
        std::string sideA;
        std::string sideB;
        bool bHeardOfA;
        std::int64_t rate;
        bool noteOnB;
    };
    // B's later pick stands at 8000 when it was made knowing A's, since it then replaces that
    // answer. Made apart, the earlier pick stands at 7000 and B gets a note. When both chose b the
    // rate is 8000 either way, so there is nothing to tell B.
    const std::vector<Case> cases{
        {"one pick", "a", "", false, 7000, false},
        {"B picked after hearing of A's pick", "a", "b", true, 8000, false},
        {"apart, different sides", "a", "b", false, 7000, true},
        {"apart, the same side", "b", "b", false, 8000, false},
    };
    for (const Case& c : cases) {
        // Destroys the old world first; make_unique alone would build the new one while the old
        // still exists.
        w.reset();
        w = std::make_unique<FolderWorld>();
        const Conflict q = rate();
        const std::string mineA = pick(w->a, q, c.sideA, firstPick);
        if (c.bHeardOfA) ship(w->a, w->b);
        std::string mineB;
        if (c.bHeardOfA) {
            // Answered here now, so a pick would write nothing: B's decision is written
            // as a pick writes it.
            w->clockNow = secondPick;
            w->b.app->write([&] {
                const Uuid decision = Uuid::random();
                ScopeSettings settings;
                // Pins the action's time to the same 09:10 that recordPick is given.
                settings.clock = [] { return secondPick; };
                ActionScope::scope(
                    w->b.db(), ActionKind::decisionCreate,
                    [&] {
                        ConflictService::recordPick(
                            w->b.db(), decision,
                            ConflictService::planQuestion(w->b.db(), q, c.sideB), secondPick);
                    },
                    settings);
                // Settling follows the scope, when the decision is already logged, and stays in
                // the same write. It hands back the decision's name for the note expected below.
                mineB = *ConflictService::settleDecision(w->b.db(), decision);
            });
        } else if (!c.sideB.empty()) {
            mineB = pick(w->b, q, c.sideB, secondPick);
        }
        // Only now does A learn of B's decision, so both Macs judge the same two decisions from
        // here on.
        swap(w->a, w->b);

        EXPECT_EQ(rateOn(w->a), c.rate) << c.name;
        EXPECT_EQ(rateOn(w->b), c.rate) << c.name;
        EXPECT_TRUE(notes(w->a).empty()) << c.name;
        if (!c.noteOnB) {
            EXPECT_TRUE(notes(w->b).empty()) << c.name;
            continue;
        }
        // The note carries B's own decision and the time of B's pick, 09:10, while the Mac it
        // names is the one whose pick stands.
        EXPECT_EQ(notes(w->b), (std::vector<ConflictOverruled>{
                                   {mineB, "Site", "Studio", secondPick,
                                    "Your pick on Site was overruled: Studio decided first."}}))
            << c.name;
    }
}

TEST_F(ConflictOverruledTest, ASnapshotsDecisionNeverOverrulesALaterOne) {
    const Conflict q = rate();
    const std::string mineA = pick(w->a, q, "a", firstPick);
    pick(w->b, q, "b", secondPick);
    swap(w->a, w->b);
    // Without a note to begin with, the empty result below would prove nothing.
    ASSERT_EQ(notes(w->b).size(), 1u);

    // As a fold restates it: A's decision carried by a snapshot ahead of B's.
    const auto colon = mineA.find(':');
    // Splits a name such as "X:4" into machine "X" and sequence number 4 to find A's action in B's
    // log. Only its kind changes, so the lost note can come from nothing else.
    w->b.db().execute("UPDATE action SET kind = 'decision.snapshot' WHERE machine = ? AND seq = ?",
                      {mineA.substr(0, colon), std::stoll(mineA.substr(colon + 1))});
    EXPECT_TRUE(notes(w->b).empty());
}

TEST_F(ConflictOverruledTest, OneRecordUnderTwoSpellingsIsRuledOnce) {
    const Conflict q = rate();
    const std::string mineA = pick(w->a, q, "a", firstPick);
    pick(w->b, q, "b", secondPick);
    swap(w->a, w->b);
    const std::vector<ConflictOverruled> before = notes(w->b);
    ASSERT_EQ(before.size(), 1u);

    // A's decision names the record as its text, B's as its bytes.
    const auto colon = mineA.find(':');
    // The new value is the lower-case id inside single quotes, the quotes being part of the stored
    // string. Only A's decision is respelled.
    w->b.db().execute(
        "UPDATE action SET fields = json_set(fields, '$.record', ?) WHERE machine = ? AND seq = ?",
        {"'" + w->site.id.lowerText() + "'", mineA.substr(0, colon),
         std::stoll(mineA.substr(colon + 1))});
    // Proves that the log now holds two spellings; otherwise the comparison below would merely
    // repeat the first reading.
    ASSERT_EQ(w->b.db().scalarInteger(
                  "SELECT count(DISTINCT json_extract(fields, '$.record')) FROM action WHERE tbl "
                  "= 'decision'"),
              2);
    EXPECT_EQ(notes(w->b), before);
}

TEST_F(ConflictOverruledTest, NotesOfOneMomentComeInTheOrderOfTheirDecisions) {
    const Conflict rateQuestion = rate();
    const Conflict currency = question(w->b, "money", w->south.id);
    pick(w->a, rateQuestion, "a", firstPick);
    pick(w->a, currency, "a", firstPick);
    // Both of B's picks in one write: one moment.
    w->clockNow = secondPick;
    std::vector<std::string> mine;
    w->b.app->write([&] {
        // B answers in the opposite order to A, so the order of A's picks cannot pass for the
        // order of B's decisions.
        for (const Conflict& q : {currency, rateQuestion}) {
            mine.push_back(*ConflictService::pickInWrite(w->b.db(), q.id.text(), "b", secondPick)
                                .front()
                                .decision);
        }
    });
    swap(w->a, w->b);
    const std::vector<ConflictOverruled> got = notes(w->b);
    ASSERT_EQ(got.size(), 2u);
    // The times tie, which leaves the decision names to settle the order.
    EXPECT_EQ(got[0].at, got[1].at);
    // The names were gathered in the order of writing; the notes are expected in the names' text
    // order.
    std::sort(mine.begin(), mine.end());
    EXPECT_EQ((std::vector<std::string>{got[0].decision, got[1].decision}), mine);
    EXPECT_EQ(got[0].id(), got[0].decision);
}

// A missing key and a value that is no list both read as an empty set, and a name listed twice
// counts once.
TEST_F(ConflictOverruledTest, DismissedNotesAreReadFromTheStore) {
    UserDefaults store = UserDefaults::inMemory();
    EXPECT_TRUE(ConflictService::overruledSeen(store).empty());
    store.setString(ConflictService::overruledSeenKey, "not a list");
    EXPECT_TRUE(ConflictService::overruledSeen(store).empty());
    // Spells the key out, so a changed constant would no longer find what is stored under this
    // name.
    store.setArray("overruledSeen", {PlistValue::string("X:4"), PlistValue::string("Y:9"),
                                     PlistValue::string("X:4")});
    EXPECT_EQ(ConflictService::overruledSeen(store), (std::set<std::string>{"X:4", "Y:9"}));
}

// A Mac whose database holds no machine key picks as "memory".
TEST(ConflictOverruledMemoryTest, ADatabaseWithoutAKeyIsTheMachineMemory) {
    Instant clockNow = worldTime("2025-03-01 08:00:00.000");
    // Reads clockNow by reference, so the later assignment to it moves this clock too.
    TestClock clock{[&] { return clockNow; }};
    FolderMacs folders;
    const std::shared_ptr<AppDatabase> folder = folders.open("studio");
    QuestionMac keyed{folder, *folder->deviceKey()};
    QuestionMac memory{AppDatabase::inMemory(DataServices::groupEndSteps()), "memory"};
    ASSERT_FALSE(memory.app->deviceKey());
    keyed.name("Studio", clockNow);
    const Company north =
        keyed.add(ActionKind::companyCreate, testing::newCompany("North", "EUR", std::nullopt, 0),
                  worldTime("2025-03-01 08:01:00.000"));
    swap(keyed, memory);
    // Both Macs set the same column of the same company a second apart with no swap between, USD
    // against GBP, which raises the one question picked below.
    const std::string sql = "UPDATE company SET currencyCode = ? WHERE id = ?";
    keyed.exec(ActionKind::companyEdit, worldTime("2025-03-02 09:00:00.000"), sql,
               {std::string("USD"), columnValue(north.id)});
    memory.exec(ActionKind::companyEdit, worldTime("2025-03-02 09:00:01.000"), sql,
                {std::string("GBP"), columnValue(north.id)});
    swap(keyed, memory);
    clockNow = worldTime("2025-03-03 09:00:00.000");
    const std::vector<ConflictGroup> groups = ConflictService(*memory.app).list(false, clockNow);
    ASSERT_EQ(groups.size(), 1u);
    const Conflict q = groups[0].questions[0].conflict;

    ConflictService(*keyed.app).pick(q.id.text(), "a", worldTime("2025-03-03 09:00:00.000"));
    const std::string mine = *ConflictService(*memory.app)
                                  .pick(q.id.text(), "b", worldTime("2025-03-03 09:05:00.000"))
                                  .front()
                                  .decision;
    // The part before the colon is the machine, here the plain word instead of a device key.
    ASSERT_TRUE(mine.starts_with("memory:"));
    swap(keyed, memory);
    const std::vector<ConflictOverruled> got = ConflictService(*memory.app).overruled();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].decision, mine);
    EXPECT_EQ(got[0].text, "Your pick on North was overruled: Studio decided first.");
    EXPECT_TRUE(ConflictService(*keyed.app).overruled().empty());
}

}  // namespace
}  // namespace quib
