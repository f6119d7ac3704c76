// Three Macs over one emulated store, on fixed seeds: seeded writes, passes and restarts,
// with the store's faults armed on random Macs and rounds; once the faults stop, a few
// rounds of passes must bring every Mac to the same entries, each Mac's index must equal
// what a new path lists from the zone, and every claim must stand with its batch.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "model/Project.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "support/SplitMix.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/PathSyncIndex.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"

namespace quib::CloudConvergeTest {
namespace {

const std::string zone = "QuibActions-test-converge";
const std::vector<std::string> keys = {"A1A1A1A1-0000-4000-8000-0000000000A1",
                                       "B2B2B2B2-0000-4000-8000-0000000000B2",
                                       "C3C3C3C3-0000-4000-8000-0000000000C3"};

// All the Macs share this name, so only their machine keys tell them apart.
std::string convergeComputerName() {
    return "Sim Mac";
}

// One simulated Mac, with its own database, its own client of the shared store and its own path.
// Faults are set on the client, so they strike this Mac and not the others.
struct Mac {
    std::shared_ptr<AppDatabase> app;
    std::shared_ptr<EmulatedCloudStore> store;
    std::unique_ptr<CloudPath> path;
    Uuid project;
};

// The simulated world: one backing store, one clock and one random state shared by all the Macs.
// Entries go into a Mac's own database and reach the others only through passes over the backing
// store. The clock closures capture this object, so it must stay where it was built; a copy or
// move would leave them reading the old one.
class CloudConverge {
public:
    explicit CloudConverge(std::uint64_t seed) : seed_(seed) {
        for (const auto& key : keys) {
            Mac mac;
            mac.app = AppDatabase::inMemory(DataServices::groupEndSteps());
            MachineIdentity::setComputerNameSource(convergeComputerName);
            MachineIdentity::bindMachine(mac.app->writer(), key);
            // The closure reads the clock at each call, so moving now_ forward moves the time for
            // all stores and paths at once.
            mac.store = std::make_shared<EmulatedCloudStore>(backing_, [this] { return now_; });
            mac.path = newPath(mac);
            // Each Mac gets a company and project of its own to write entries under, named after
            // the start of its key, as in "Co A1A1".
            const Uuid company = CompanyService(mac.app)
                                     .add("Co " + key.substr(0, 4), "#112233", "EUR", std::nullopt,
                                          false, false, systemNow())
                                     .id;
            mac.project = ProjectService(mac.app)
                              .add(company, "P", BillingType::hourly, 9000, 0, 0, std::nullopt,
                                   std::nullopt, systemNow())
                              .id;
            macs_.push_back(std::move(mac));
        }
    }

    // Keeps the Mac's client but starts with nothing learned from the zone; the caller either
    // resumes it from stored rows or lets it list the zone anew.
    std::unique_ptr<CloudPath> newPath(Mac& mac) {
        return std::make_unique<CloudPath>(
            mac.store, zone, "development", ICloudAvailability::Answer{true, std::nullopt},
            [this] { return now_; }, "UTC");
    }

    // Gives 0 up to below - 1, so below must not be 0. Each draw advances the one random state:
    // adding, removing or reordering a draw changes everything that follows for a seed.
    std::uint64_t draw(std::uint64_t below) { return nextSplitMix(seed_) % below; }

    void pass(Mac& mac) {
        try {
            PathSync::runBlocking(*mac.app, *mac.path, now_, true);
        } catch (const std::exception&) {
            // A failed pass keeps its sentence in the sync state; the next one tries again.
        }
    }

    // One round, in which a single Mac acts. Of the ten draws, 0 to 2 write an entry, 3 restarts,
    // 4 to 7 run a pass with one fault armed, and 8 and 9 run a pass without faults. Writes and
    // restarts return before the pass, so entries can pile up before they are sent.
    void step() {
        now_ += std::chrono::seconds(20);
        Mac& mac = macs_[draw(macs_.size())];
        // Cleared on all Macs, not only the drawn one, so a fault armed for a single call but not
        // used up cannot leak into a later round.
        for (Mac& each : macs_) each.store->faults() = EmulatedCloudStore::Faults{};
        switch (draw(10)) {
            case 0:
            case 1:
            case 2:
                // The counter is shared by the Macs, so each note is unique in the world and can
                // stand for its entry when the databases are compared.
                TimeEntryService(mac.app).add(
                    mac.project, std::nullopt, systemNow() - std::chrono::hours(2),
                    systemNow() - std::chrono::hours(1), "n" + std::to_string(notes_++),
                    std::nullopt, systemNow());
                return;
            case 3: {
                // A new process: only the stored cursor survives.
                mac.path = newPath(mac);
                // The cursor and the index rows come from the Mac's database, not from the old
                // path, which is already gone. Anything the path knew but had not stored is lost,
                // as in a real restart.
                const PathState stored =
                    mac.app->read([&] { return PathState::read(mac.app->writer()); });
                const auto rows =
                    mac.app->read([&] { return PathSync::readPathIndex(mac.app->writer()); });
                // The closure borrows the local rows, so it is valid only until this case ends.
                mac.path->resume(stored.token, stored.pathIndex, [&] { return rows; });
                return;
            }
            case 4:
                mac.store->faults().noNetwork = true;
                break;
            case 5:
                mac.store->faults().loseAnswers = 1;
                break;
            case 6:
                mac.store->faults().busyCalls = 1;
                mac.store->faults().busyCode = CloudErrorCode::zoneBusy;
                // Ten seconds is less than the twenty between rounds.
                mac.store->faults().busyRetryAfter = 10.0;
                break;
            case 7:
                mac.store->faults().keysMissing = true;
                break;
            default:
                break;
        }
        pass(mac);
        ++passes_;
    }

    // Rounds of passes without faults, past every wait.
    void settle() {
        // One round is not enough: the Macs pass in a fixed order, so what the last one sends can
        // reach the first only in the next round.
        for (Mac& each : macs_) each.store->faults() = EmulatedCloudStore::Faults{};
        for (int round = 0; round < 6; ++round) {
            now_ += std::chrono::minutes(16);
            for (Mac& mac : macs_) pass(mac);
        }
    }

    // A multiset keeps repeats, so an entry applied twice shows up as a difference, where a set
    // would hide it.
    std::multiset<std::string> notes(Mac& mac) {
        std::multiset<std::string> out;
        for (const auto& row : mac.app->writer().query("SELECT note FROM time_entry")) {
            out.insert(row.optionalText("note").value_or(""));
        }
        return out;
    }

    std::shared_ptr<EmulatedCloudStore::Backing> backing_ = EmulatedCloudStore::Backing::inMemory();
    std::vector<Mac> macs_;
    Instant now_ = std::chrono::floor<std::chrono::seconds>(systemNow());
    std::uint64_t seed_;
    int notes_ = 0;
    int passes_ = 0;
};

TEST(CloudConvergeTest, ThreeMacsAgreeAfterFaultyRounds) {
    for (const std::uint64_t seed : {1u, 2u}) {
        // Made before the world, because the world's constructor already creates companies and
        // projects that need ids.
        Uuid::SeededSource ids(seed);
        CloudConverge world(seed);
        for (int i = 0; i < 60; ++i) world.step();
        world.settle();

        const auto expected = world.notes(world.macs_[0]);
        // Agreement alone would also hold if all Macs had lost the same entry. Comparing with the
        // number written rules that out, and duplicates as well.
        EXPECT_EQ(expected.size(), static_cast<std::size_t>(world.notes_)) << "seed " << seed;
        for (Mac& mac : world.macs_) {
            EXPECT_EQ(world.notes(mac), expected) << "seed " << seed;
            const PathState state =
                mac.app->read([&] { return PathState::read(mac.app->writer()); });
            // The pass helper swallows exceptions, so a failure that lasted through settling is
            // caught here, by the sentence it left.
            EXPECT_EQ(state.lastError, std::nullopt) << "seed " << seed;
            // The index a Mac keeps is the one a new path lists from the zone.
            const auto kept =
                mac.path->withState([](const CloudPath::State& s) { return s.index; });
            std::unique_ptr<CloudPath> fresh = world.newPath(mac);
            // Without a cursor this lists the zone from its beginning, independent of what the Mac
            // remembers.
            fresh->refresh(std::nullopt);
            auto listed = fresh->withState([](const CloudPath::State& s) { return s.index; });
            // Equal sizes, together with each listed name being found in the kept index, mean that
            // the two hold exactly the same names.
            ASSERT_EQ(kept.size(), listed.size()) << "seed " << seed;
            for (const auto& [name, row] : listed) {
                ASSERT_TRUE(kept.contains(name)) << name;
                EXPECT_EQ(kept.at(name).type, row.type) << name;
                EXPECT_EQ(kept.at(name).modified, row.modified) << name;
            }
        }
        // No claim without its batch, each claim's length its payload's size.
        EmulatedCloudStore reader(world.backing_, [] { return systemNow(); });
        CloudChanges all;
        std::optional<std::string> token;
        // Pages are read until the store says no more are coming. The first call has no token and
        // starts at the beginning; each later one passes the token of the page before, or it would
        // read the same page again.
        for (bool more = true; more;) {
            CloudChanges page = reader.changes(zone, token, true);
            for (auto& record : page.changed) all.changed.push_back(std::move(record));
            token = page.token;
            more = page.moreComing;
        }
        std::map<std::string, std::int64_t> payloadSizes;
        // Batch sizes are gathered in a loop of their own, since a claim may be listed before the
        // batch it belongs to.
        for (const auto& record : all.changed) {
            if (record.type != CloudNames::batchType) continue;
            payloadSizes[record.name] =
                static_cast<std::int64_t>(record.encrypted.at("payload").bytes()->size());
        }
        for (const auto& record : all.changed) {
            if (record.type != CloudNames::claimType) continue;
            const auto parsed =
                std::get<CloudNames::ClaimRecord>(*CloudNames::parse(record.name, record.type));
            // The claim's name gives the key and its field gives the batch; together they rebuild
            // the name under which the batch's size was kept.
            const auto batch =
                CloudNames::batchRecord(parsed.key, *record.fields.at("batch").string());
            // An empty result is tested before it is dereferenced, and the assertion stops the
            // test before the lookup below could throw.
            ASSERT_TRUE(batch && payloadSizes.contains(*batch)) << record.name;
            EXPECT_EQ(record.fields.at("length").intValue(), payloadSizes.at(*batch));
        }
    }
}

}  // namespace
}  // namespace quib::CloudConvergeTest
