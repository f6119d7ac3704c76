#include "sync/ActionSyncCutForgets.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ReceiveFixture.hpp"
#include "actionlog/DeviceRows.hpp"
#include "actionlog/MachineService.hpp"
#include "support/Uuid.hpp"

namespace quib {
namespace cutforgetstest {

using testing::macDevbox;
using testing::macHere;
using testing::macLaptop;
using testing::Peer;
using testing::wallNow;

// Each Mac's view of who is forgotten: machine key to forgotten seq.
std::map<std::string, std::int64_t> forgottenOn(Peer& mac) {
    std::map<std::string, std::int64_t> seqs;
    for (const std::string& key : {macHere, macDevbox, macLaptop}) {
        const std::optional<Device> row =
            mac.app->read([&] { return fetchDevice(mac.db(), *Uuid::parse(key)); });
        if (row && row->forgottenSeq) seqs[key] = *row->forgottenSeq;
    }
    return seqs;
}

std::int64_t highestSeq(Peer& mac, const std::string& machine) {
    return mac.count("SELECT COALESCE(MAX(seq), 0) FROM action WHERE machine = '" + machine + "'");
}

// Devbox forgets laptop while laptop, not having heard of it, forgets devbox: each forget
// lies in the tail the other one cuts.
class CrossingForgetsTest : public ::testing::Test {
protected:
    Peer devbox{macDevbox};
    Peer laptop{macLaptop};
    Instant base = wallNow();
    std::int64_t laptopSeen = 0;  // how far devbox held laptop's numbers when it forgot it
    std::int64_t devboxSeen = 0;  // how far laptop held devbox's numbers when it forgot it

    Instant at(int minutes) const { return base + std::chrono::minutes(minutes); }

    void SetUp() override {
        devbox.addCompany("North");
        laptop.addCompany("South");
        devbox.receive(laptop.wires(), at(1));
        laptop.receive(devbox.wires(), at(1));
        laptopSeen = highestSeq(devbox, macLaptop);
        devboxSeen = highestSeq(laptop, macDevbox);

        (void)MachineService(*devbox.app).forget(macLaptop, at(2));
        devbox.addCompany("Devbox after");
        (void)MachineService(*laptop.app).forget(macDevbox, at(3));
        laptop.addCompany("Laptop after");
        // The forgets cross: neither writer had heard of the other's.
        ASSERT_GT(highestSeq(devbox, macDevbox), devboxSeen);
        ASSERT_GT(highestSeq(laptop, macLaptop), laptopSeen);
    }

    // Every Mac takes every other one's log, twice over, so what one wrote again while
    // taking the news travels on.
    void exchange(std::vector<Peer*> macs) {
        for (int round = 0; round < 2; ++round) {
            for (Peer* to : macs) {
                for (Peer* from : macs) {
                    if (from != to) to->receive(from->wires(), at(10 + round));
                }
            }
        }
    }
};

// Whichever forget a third Mac takes first, both stand there, at the seqs their writers
// wrote, and it keeps the work both forgotten Macs did before they were forgotten.
TEST_F(CrossingForgetsTest, BothStandOnAThirdMacWhateverItTookFirst) {
    const std::map<std::string, std::int64_t> both{{macDevbox, devboxSeen},
                                                   {macLaptop, laptopSeen}};
    Peer devboxFirst{macHere};
    devboxFirst.receive(devbox.wires(), at(5));
    devboxFirst.receive(laptop.wires(), at(6));
    Peer laptopFirst{macHere};
    laptopFirst.receive(laptop.wires(), at(5));
    laptopFirst.receive(devbox.wires(), at(6));
    Peer together{macHere};
    std::vector<ActionSync::Wire> all = devbox.wires();
    for (const ActionSync::Wire& wire : laptop.wires()) all.push_back(wire);
    together.receive(all, at(5));

    for (Peer* third : {&devboxFirst, &laptopFirst, &together}) {
        EXPECT_EQ(forgottenOn(*third), both);
        const std::vector<std::string> records = third->records();
        EXPECT_EQ(records.size(), 2U);
    }
    EXPECT_EQ(devboxFirst.records(), laptopFirst.records());
    EXPECT_EQ(devboxFirst.records(), together.records());
}

// Each forgotten Mac hears of its own forget although it cut the tail that told it, so it
// knows to rejoin; and once everything has gone round, all Macs agree on both forgets.
TEST_F(CrossingForgetsTest, EachForgottenMacHearsOfItsOwnForgetAndAllAgree) {
    Peer here{macHere};
    exchange({&devbox, &laptop, &here});
    const std::map<std::string, std::int64_t> both{{macDevbox, devboxSeen},
                                                   {macLaptop, laptopSeen}};
    EXPECT_EQ(forgottenOn(devbox), both);
    EXPECT_EQ(forgottenOn(laptop), both);
    EXPECT_EQ(forgottenOn(here), both);
    // Nothing of their own work left either of the forgotten Macs.
    for (Peer* mac : {&devbox, &laptop}) {
        const std::vector<std::string> records = mac->records();
        EXPECT_EQ(records.size(), 3U);
    }
}

// With only the two of them, each still learns of its own forget from the other's tail.
TEST_F(CrossingForgetsTest, TwoMacsAloneEachLearnOfTheirOwnForget) {
    exchange({&devbox, &laptop});
    const std::map<std::string, std::int64_t> both{{macDevbox, devboxSeen},
                                                   {macLaptop, laptopSeen}};
    EXPECT_EQ(forgottenOn(devbox), both);
    EXPECT_EQ(forgottenOn(laptop), both);
}

// A forgotten Mac's forget of a Mac that never forgot it crosses nothing: it goes with the
// tail it lies in, as the rest of that tail does, until its writer rejoins.
TEST(CutForgetsTest, AForgetInATailThatCrossesNoneGoesWithIt) {
    Peer here{macHere};
    Peer devbox{macDevbox};
    Peer laptop{macLaptop};
    const Instant base = wallNow();
    here.addCompany("West");
    devbox.addCompany("North");
    laptop.addCompany("South");
    for (Peer* to : {&here, &devbox, &laptop}) {
        for (Peer* from : {&here, &devbox, &laptop}) {
            if (from != to) to->receive(from->wires(), base);
        }
    }
    (void)MachineService(*devbox.app).forget(macLaptop, base + std::chrono::minutes(1));
    (void)MachineService(*laptop.app).forget(macHere, base + std::chrono::minutes(2));

    here.receive(devbox.wires(), base + std::chrono::minutes(3));
    here.receive(laptop.wires(), base + std::chrono::minutes(4));
    const std::map<std::string, std::int64_t> laptopOnly{
        {macLaptop, highestSeq(devbox, macLaptop)}};
    EXPECT_EQ(forgottenOn(here), laptopOnly);
    devbox.receive(laptop.wires(), base + std::chrono::minutes(4));
    EXPECT_EQ(forgottenOn(devbox), laptopOnly);
}

TEST(CutForgetsTest, ForgetsCrossWhenEachForgotTheOthersWriterBelowIt) {
    const Uuid devbox = *Uuid::parse(macDevbox);
    const Uuid laptop = *Uuid::parse(macLaptop);
    const Uuid here = *Uuid::parse(macHere);
    // Devbox's action 8 forgot laptop at 5.
    const ActionSync::CutForget devboxForgets{macDevbox, 8, laptop, 5};
    struct Case {
        const char* what;
        ActionSync::CutForget other;
        bool crosses;
    };
    const std::vector<Case> cases{
        {"laptop's action 6 forgot devbox at 7", {macLaptop, 6, devbox, 7}, true},
        {"laptop's forget lies within what devbox forgot it at", {macLaptop, 5, devbox, 7}, false},
        {"laptop had seen devbox's forget", {macLaptop, 6, devbox, 8}, false},
        {"laptop forgot another Mac", {macLaptop, 6, here, 7}, false},
        {"another Mac forgot devbox", {macHere, 6, devbox, 7}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionSync::crosses(devboxForgets, c.other), c.crosses) << c.what;
        EXPECT_EQ(ActionSync::crosses(c.other, devboxForgets), c.crosses) << c.what;
    }
    // A Mac's forget of itself, written above the seq it names, crosses itself.
    const ActionSync::CutForget own{macDevbox, 9, devbox, 7};
    EXPECT_TRUE(ActionSync::crosses(own, own));
    EXPECT_FALSE(ActionSync::crosses(devboxForgets, devboxForgets));
}

}  // namespace cutforgetstest
}  // namespace quib
