#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"

namespace quib::CloudPathIdentifyTest {
namespace {

const std::string zone = "QuibActions-test-identify";
const std::string earlier = "99999999-2222-4333-8444-555555555555";
const Instant start = fromUnixSeconds(1'766'000'000) + Milliseconds(750);

// One Mac's handle, which can hide the path record from fetches by name, as a store does
// when another Mac saves it between this Mac's look and its own save.
class HidingStore : public CloudStore {
public:
    explicit HidingStore(std::shared_ptr<EmulatedCloudStore> inner) : inner_(std::move(inner)) {}
    bool hidePath = false;
    int saveZones = 0;
    int saves = 0;

    CloudAccount accountStatus() override { return inner_->accountStatus(); }
    std::string userRecordName() override { return inner_->userRecordName(); }
    void saveZone(const std::string& z) override {
        ++saveZones;
        inner_->saveZone(z);
    }
    void deleteZone(const std::string& z) override { inner_->deleteZone(z); }
    CloudChanges changes(const std::string& z, const std::optional<std::string>& since,
                         bool payloads) override {
        return inner_->changes(z, since, payloads);
    }
    CloudAnswers records(const std::vector<std::string>& names, const std::string& z) override {
        CloudAnswers answers = inner_->records(names, z);
        if (hidePath && answers.contains("path")) {
            answers.insert_or_assign("path", CloudError(CloudErrorCode::unknownItem));
        }
        return answers;
    }
    CloudAnswers save(const std::vector<CloudRecord>& records, const std::string& z,
                      bool atomically) override {
        ++saves;
        return inner_->save(records, z, atomically);
    }
    CloudDeleteAnswers remove(const std::vector<std::string>& names,
                              const std::string& z) override {
        return inner_->remove(names, z);
    }
    EmulatedCloudStore& inner() { return *inner_; }

private:
    std::shared_ptr<EmulatedCloudStore> inner_;
};

struct Mac {
    std::shared_ptr<HidingStore> store;
    std::unique_ptr<CloudPath> path;
};

class CloudPathIdentifyTest : public ::testing::Test {
protected:
    std::shared_ptr<EmulatedCloudStore::Backing> backing = EmulatedCloudStore::Backing::inMemory();
    Mac a = mac("development");
    Mac b = mac("development");

    Mac mac(const std::string& environment) {
        auto handle = std::make_shared<EmulatedCloudStore>(backing, [] { return start; });
        auto store = std::make_shared<HidingStore>(handle);
        auto path = std::make_unique<CloudPath>(
            store, zone, environment, ICloudAvailability::Answer{true, std::nullopt},
            [] { return start; }, "UTC");
        return Mac{store, std::move(path)};
    }

    // The Mac's path as a restart makes it again, over the same handle.
    static std::unique_ptr<CloudPath> restarted(const Mac& m) {
        return std::make_unique<CloudPath>(
            m.store, zone, "development", ICloudAvailability::Answer{true, std::nullopt},
            [] { return start; }, "UTC");
    }

    static PathError refusal(Mac& m, const std::optional<std::string>& known,
                             const std::optional<std::string>& probed) {
        try {
            m.path->identify(known, {}, probed);
        } catch (const PathError& error) {
            return error;
        }
        ADD_FAILURE() << "not refused";
        return PathError::cloud("");
    }
};

TEST_F(CloudPathIdentifyTest, TheFirstMacMakesZoneAndPathTheSecondFindsIt) {
    const PathIdentity made = a.path->identify(std::nullopt, {}, std::nullopt);
    EXPECT_TRUE(made.created);
    EXPECT_TRUE(CloudNames::isKey(made.id));
    EXPECT_EQ(made.probed, "icloud|development|" + std::string(EmulatedCloudStore::defaultAccount) +
                               "|" + made.id);
    EXPECT_EQ(a.store->saveZones, 1);
    const auto record = a.store->inner().records({"path"}, zone);
    const auto& saved = std::get<CloudRecord>(record.at("path"));
    EXPECT_EQ(saved.fields.at("madeAt").date(), fromUnixSeconds(1'766'000'000));
    EXPECT_EQ(saved.fields.at("format").intValue(), 1);

    const PathIdentity found = b.path->identify(std::nullopt, {}, std::nullopt);
    EXPECT_FALSE(found.created);
    EXPECT_EQ(found.id, made.id);
    EXPECT_EQ(b.store->saves, 0);
    // Known now, it is accepted again, from the header without another fetch.
    EXPECT_EQ(b.path->identify(found.id, {}, found.probed).id, made.id);
}

TEST_F(CloudPathIdentifyTest, AJoinedMacMakesANewPathStartedFromItsOld) {
    const std::string older = "88888888-2222-4333-8444-555555555555";
    const PathIdentity made =
        a.path->identify(earlier, {older, earlier, "not an id"}, std::nullopt);
    EXPECT_TRUE(made.created);
    // Known first, once; read back, only UUIDs count as ancestors.
    EXPECT_EQ(made.from, (std::vector<std::string>{earlier, older}));
    const auto record = a.store->inner().records({"path"}, zone);
    EXPECT_EQ(std::get<CloudRecord>(record.at("path")).fields.at("from").strings(),
              (std::vector<std::string>{earlier, older, "not an id"}));
    // A Mac that joined the earlier path accepts the new one, with the zone's list.
    const PathIdentity joined = b.path->identify(older, {}, std::nullopt);
    EXPECT_EQ(joined.id, made.id);
    EXPECT_EQ(joined.from, (std::vector<std::string>{earlier, older}));
    Mac c = mac("development");
    EXPECT_EQ(refusal(c, std::string("11111111-0000-4000-8000-000000000001"), std::nullopt),
              PathError::unavailable(std::string(CloudPath::otherPathSentence)));
}

TEST_F(CloudPathIdentifyTest, AProbeOfAnotherEnvironmentOrAccountIsRefusedFirst) {
    const PathIdentity made = a.path->identify(std::nullopt, {}, std::nullopt);
    Mac production = mac("production");
    EXPECT_EQ(
        refusal(production, made.id, made.probed),
        PathError::unavailable(CloudPath::environmentChangedSentence("development", "production")));
    const std::string otherAccount = "icloud|development|_someone|" + made.id;
    EXPECT_EQ(refusal(b, made.id, otherAccount),
              PathError::unavailable(std::string(CloudPath::accountChangedSentence)));
    // Refused before the zone was read.
    b.path->withState([](const CloudPath::State& state) { EXPECT_FALSE(state.header); });
    // A malformed probe is no probe.
    EXPECT_EQ(b.path->identify(made.id, {}, "icloud|development|" + made.id).id, made.id);
}

TEST_F(CloudPathIdentifyTest, AVanishedPathIsRefusedAndNotMadeAgain) {
    const PathIdentity made = a.path->identify(std::nullopt, {}, std::nullopt);
    // The path record alone gone: the zone stands, so it was deleted, not reset.
    a.store->inner().remove({"path"}, zone);
    EXPECT_EQ(refusal(b, made.id, made.probed),
              PathError::unavailable(std::string(CloudPath::deletedSentence)));
    EXPECT_EQ(b.store->saves, 0);

    a.store->inner().userDeletesZone(zone);
    EXPECT_EQ(refusal(a, made.id, made.probed),
              PathError::unavailable(std::string(CloudPath::deletedSentence)));
    EXPECT_EQ(a.store->saveZones, 1);
    a.store->inner().saveZone(zone);
    a.store->inner().resetEncryptedData();
    EXPECT_EQ(refusal(a, made.id, made.probed),
              PathError::unavailable(std::string(CloudPath::keysResetSentence)));
    // Without a probe nothing says the path vanished: a new one is made.
    const PathIdentity fresh = a.path->identify(std::nullopt, {}, std::nullopt);
    EXPECT_TRUE(fresh.created);
    EXPECT_NE(fresh.id, made.id);
}

// Signed into another account since the name was last read: that account holds no zone, and
// the path tells of the account, never of a deletion that would have every Mac leave.
TEST_F(CloudPathIdentifyTest, ASwitchedAccountIsNoDeletedPath) {
    const PathIdentity made = a.path->identify(std::nullopt, {}, std::nullopt);
    a.store->inner().signIn("_another-user");
    EXPECT_EQ(refusal(a, made.id, made.probed),
              PathError::unavailable(std::string(CloudPath::accountChangedSentence)));
    a.store->inner().signIn(std::string(EmulatedCloudStore::defaultAccount));
    EXPECT_EQ(a.path->identify(made.id, {}, made.probed).id, made.id);
}

// The same when the other account holds a path of its own: the path tells of the account,
// never of another path, which would have this Mac leave the one it joined.
TEST_F(CloudPathIdentifyTest, AnotherAccountsPathIsNoOtherPath) {
    const PathIdentity made = a.path->identify(std::nullopt, {}, std::nullopt);
    b.store->inner().signIn("_another-user");
    const PathIdentity theirs = b.path->identify(std::nullopt, {}, std::nullopt);
    ASSERT_NE(theirs.id, made.id);
    a.store->inner().signIn("_another-user");
    EXPECT_EQ(refusal(a, made.id, made.probed),
              PathError::unavailable(std::string(CloudPath::accountChangedSentence)));
    a.store->inner().signIn(std::string(EmulatedCloudStore::defaultAccount));
    EXPECT_EQ(a.path->identify(made.id, {}, made.probed).id, made.id);
}

// A Mac that last looked while signed into another account, and signed back in within the
// hour its name is remembered, joins under the account it is signed into: a restart (a new
// path that reads the name afresh) then goes on syncing instead of hearing that the account
// changed since it joined.
TEST_F(CloudPathIdentifyTest, AJoinRestsOnTheAccountSignedIntoNow) {
    const PathIdentity made = a.path->identify(std::nullopt, {}, std::nullopt);
    b.store->inner().signIn("_another-user");
    const PathIdentity looked = b.path->identify(std::nullopt, {}, std::nullopt);
    ASSERT_NE(looked.id, made.id);
    b.store->inner().signIn(std::string(EmulatedCloudStore::defaultAccount));

    const PathIdentity joined = b.path->identify(std::nullopt, {}, looked.probed);
    EXPECT_EQ(joined.id, made.id);
    EXPECT_EQ(joined.probed, made.probed);
    EXPECT_EQ(restarted(b)->identify(joined.id, {}, joined.probed).id, made.id);
}

// A name remembered from a look while signed into another account is no reason to refuse a
// joined Mac that is signed back into the account it joined with.
TEST_F(CloudPathIdentifyTest, AStaleRememberedAccountIsNoRefusal) {
    const PathIdentity made = a.path->identify(std::nullopt, {}, std::nullopt);
    b.store->inner().signIn("_another-user");
    b.path = restarted(b);
    b.path->beginRun();
    EXPECT_FALSE(b.path->refresh(std::nullopt));
    b.path->endRun();
    b.path->withState([](const CloudPath::State& state) {
        ASSERT_TRUE(state.account);
        EXPECT_EQ(*state.account, "_another-user");
    });
    b.store->inner().signIn(std::string(EmulatedCloudStore::defaultAccount));
    EXPECT_EQ(b.path->identify(made.id, {}, made.probed).id, made.id);
    // Still signed into the other one, the refusal stands, and the name is read again next time.
    b.store->inner().signIn("_another-user");
    EXPECT_EQ(refusal(b, made.id, made.probed),
              PathError::unavailable(std::string(CloudPath::accountChangedSentence)));
    b.store->inner().signIn(std::string(EmulatedCloudStore::defaultAccount));
    EXPECT_EQ(b.path->identify(made.id, {}, made.probed).id, made.id);
}

TEST_F(CloudPathIdentifyTest, TwoMacsMakingThePathAtOnceEndWithTheFirst) {
    b.path->beginRun();
    EXPECT_FALSE(b.path->refresh(std::nullopt));  // B looked: no zone yet
    const PathIdentity first = a.path->identify(std::nullopt, {}, std::nullopt);
    b.store->hidePath = true;
    const PathIdentity second = b.path->identify(std::nullopt, {}, std::nullopt);
    EXPECT_FALSE(second.created);
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(b.store->saves, 1);
    b.path->withState([&](const CloudPath::State& state) {
        ASSERT_TRUE(state.header && state.header->path);
        EXPECT_EQ(state.header->path->pathId, first.id);
        EXPECT_TRUE(state.index.contains("path"));
    });
}

TEST_F(CloudPathIdentifyTest, APathRecordThisBuildCannotUseIsNotTaken) {
    a.store->inner().saveZone(zone);
    a.store->inner().plant(CloudRecord{"path",
                                       std::string(CloudNames::pathType),
                                       {{"format", CloudValue::ofInt(2)},
                                        {"pathId", CloudValue::ofString(earlier)},
                                        {"from", CloudValue::ofStrings({})}},
                                       {},
                                       std::nullopt},
                           zone);
    a.path->beginRun();
    a.path->refresh(std::nullopt);
    // The listing's header carries the path whatever its row's grade; a plain read of a
    // record of a later format refuses it.
    EXPECT_EQ(a.path->identify(std::nullopt, {}, std::nullopt).id, earlier);
    Mac c = mac("development");
    c.path->beginRun();
    c.path->withState([](CloudPath::State& state) { state.listedInRun = true; });
    try {
        c.path->readPathRecord();
        ADD_FAILURE();
    } catch (const PathError& error) {
        EXPECT_EQ(error, PathError::cloud(std::string(CloudPath::unreadablePathSentence)));
    }
}

}  // namespace
}  // namespace quib::CloudPathIdentifyTest
