/*
 * Gives the contract tests a CloudStore they can bend and a fixture that runs single checks over
 * it. A call to ContractStore is counted, then answered by the hook for its kind if one is set,
 * and otherwise by the emulated store in inner. ContractZoneTest makes the zone before each test,
 * and its check method builds the frame, runs one operation and returns the notes. Tests and hooks
 * may also use inner directly, which neither counts nor meets a hook.
 */
#pragma once
// The emulated record store behind a wrapper that can change one kind of answer, and that
// counts the calls it passes on.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/cloud/EmulatedCloudStore.hpp"
#include "sync/contract/CloudContract.hpp"

namespace quib::contract_testing {

class ContractStore final : public CloudStore {
public:
    // In memory, so each test starts with an empty store. The clock stands still, so times taken
    // from it are the same in each run.
    std::shared_ptr<EmulatedCloudStore> inner = std::make_shared<EmulatedCloudStore>(
        EmulatedCloudStore::Backing::inMemory(), [] { return fromUnixSeconds(1'766'000'000); });
    // Raised before anything else happens, so calls answered by a hook and calls that throw count
    // too.
    int calls = 0;
    // Noted before the hook or the store is asked, so this lists attempts, including those that
    // fail. The same holds for zonesDeleted.
    std::vector<std::string> zonesSaved;
    std::vector<std::string> zonesDeleted;

    // An empty hook means the call is passed on; assigning {} restores that.
    std::function<void(const std::string&)> onSaveZone;
    std::function<void(const std::string&)> onDeleteZone;
    std::function<CloudChanges(const std::string&, const std::optional<std::string>&, bool)>
        onChanges;
    // Each given the store behind, to answer as it does and then alter the answer.
    std::function<CloudAnswers(const std::vector<CloudRecord>&)> onSave;
    // Serves only the records call without the payloads flag. Like onSave and onRemove it is not
    // told the zone, so a hook that asks inner has to name one.
    std::function<CloudAnswers(const std::vector<std::string>&)> onRecords;
    std::function<CloudDeleteAnswers(const std::vector<std::string>&)> onRemove;
    std::function<CloudAccount()> onAccount;
    std::function<std::string()> onUserRecordName;

    CloudAccount accountStatus() override {
        ++calls;
        if (onAccount) return onAccount();
        return inner->accountStatus();
    }
    std::string userRecordName() override {
        ++calls;
        if (onUserRecordName) return onUserRecordName();
        return inner->userRecordName();
    }
    void saveZone(const std::string& zone) override {
        ++calls;
        zonesSaved.push_back(zone);
        // Returning the hook's void result ends the call here, so the zone is not made unless the
        // hook does it.
        if (onSaveZone) return onSaveZone(zone);
        inner->saveZone(zone);
    }
    void deleteZone(const std::string& zone) override {
        ++calls;
        zonesDeleted.push_back(zone);
        if (onDeleteZone) return onDeleteZone(zone);
        inner->deleteZone(zone);
    }
    CloudChanges changes(const std::string& zone, const std::optional<std::string>& since,
                         bool payloads) override {
        ++calls;
        if (onChanges) return onChanges(zone, since, payloads);
        return inner->changes(zone, since, payloads);
    }
    CloudAnswers records(const std::vector<std::string>& names, const std::string& zone) override {
        ++calls;
        if (onRecords) return onRecords(names);
        return inner->records(names, zone);
    }
    // Consults no hook: the emulated store answers as it is, even while onRecords is set.
    CloudAnswers records(const std::vector<std::string>& names, const std::string& zone,
                         bool payloads) override {
        ++calls;
        return inner->records(names, zone, payloads);
    }
    CloudAnswers save(const std::vector<CloudRecord>& records, const std::string& zone,
                      bool atomically) override {
        ++calls;
        if (onSave) return onSave(records);
        return inner->save(records, zone, atomically);
    }
    CloudDeleteAnswers remove(const std::vector<std::string>& names,
                              const std::string& zone) override {
        ++calls;
        if (onRemove) return onRemove(names);
        return inner->remove(names, zone);
    }
};

// A faithful store with a zone of the test's own, and one check's operation run in a frame
// over it; the pauses the frame asks for are only recorded.
class ContractZoneTest : public ::testing::Test {
protected:
    explicit ContractZoneTest(std::string zoneName) : zone(std::move(zoneName)) {}

    ContractStore store;
    // The zone that both the frame and the tests' hooks use; they have to agree, or a hook would
    // look in the wrong place.
    const std::string zone;
    // The seconds of each pause asked for, in order.
    std::vector<double> pauses;

    // Made through inner, so that calls and zonesSaved start out untouched by the setup.
    void SetUp() override { store.inner->saveZone(zone); }

    // The operation is called directly, so an error it lets out leaves this method too and the
    // notes are lost. A test that expects a throw goes through CloudContract::run instead.
    CloudContract::Notes check(void (*operation)(CloudContract::Notes&, const CloudContract::Run&),
                               std::int64_t polls = 1, double delay = 0) {
        // The pause function returns at once, so a delay above 0 costs a test no time.
        const CloudContract::Run run(store, zone, polls, delay,
                                     [this](double seconds) { pauses.push_back(seconds); }, {});
        CloudContract::Notes notes;
        operation(notes, run);
        return notes;
    }
};

}  // namespace quib::contract_testing
