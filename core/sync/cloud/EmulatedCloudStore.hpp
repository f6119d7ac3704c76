#pragma once
// A record store that behaves as the per-user cloud service does, kept in one SQLite
// database: private in memory for the tests and the simulation, or a file that several
// processes share (the real binary under the test switch). Each operation is one
// transaction, so a killed process leaves the store whole.
//
// The backing holds accounts, their zones and records; a handle is one Mac's view of it: the
// account it is signed into, whether it holds that account's keys, its clock, and the faults
// a test arms on it. Unarmed, a handle invents no fault.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/Instant.hpp"
#include "sync/cloud/CloudStore.hpp"

namespace quib {

class Database;

class EmulatedCloudStore final : public CloudStore {
public:
    // Values that only arrive encrypted; a plain field of these names is never answered.
    static const std::set<std::string>& encryptedOnlyKeys();
    // The codes a failed batch record keeps; any other becomes `decryptFailed`.
    static const std::set<CloudErrorCode>& ordinaryFailureCodes();
    // What a record that a call's answer left out gets.
    static CloudError noAnswer();
    static CloudError markUnreadableBatch(const CloudError& error, std::string_view name);

    static constexpr std::string_view defaultAccount = "_quib-emulated-user";

    struct Limits {
        std::size_t pageSize = 200;
        std::size_t maxNames = 400;
        std::int64_t maxCallBytes = 40'000'000;
        std::int64_t maxRecordBytes = 1'048'576;
    };

    // The shared part: one database connection. A file-backed one may be opened by any
    // number of processes at once.
    class Backing {
    public:
        static std::shared_ptr<Backing> inMemory();
        static std::shared_ptr<Backing> file(const std::filesystem::path& path);
        ~Backing();

    private:
        friend class EmulatedCloudStore;
        explicit Backing(std::unique_ptr<Database> db);
        std::unique_ptr<Database> db_;
        std::mutex mutex_;
    };

    // Faults armed on one handle. Counts run down with each store call they hit.
    struct Faults {
        bool noNetwork = false;
        // The next `busyCalls` calls fail with `busyCode`, with `busyRetryAfter` when set.
        int busyCalls = 0;
        CloudErrorCode busyCode = CloudErrorCode::serviceUnavailable;
        std::optional<double> busyRetryAfter;
        // The next writing call is applied, then its answer is lost as a whole.
        int loseAnswers = 0;
        // The next call answering per name leaves this name out of its answer.
        std::optional<std::string> leaveOut;
        // Every call that names the record fails it with the code.
        std::map<std::string, CloudErrorCode> failNames;
        bool keysMissing = false;
    };

    using Clock = std::function<Instant()>;

    EmulatedCloudStore(std::shared_ptr<Backing> backing, Clock clock,
                       std::string account = std::string(defaultAccount));
    EmulatedCloudStore(std::shared_ptr<Backing> backing, Clock clock, std::string account,
                       Limits limits);

    // Account changes as the user makes them on this Mac.
    void signOut();
    void signIn(std::string account);  // also a switch to another account
    void setNotReady(bool notReady);

    Faults& faults() { return faults_; }
    const Limits& limits() const { return limits_; }
    const std::string& account() const { return account_; }

    // Changes to the account that every handle on it sees.
    void setQuota(std::optional<std::int64_t> bytes);
    void userDeletesZone(const std::string& zone);
    void resetEncryptedData();
    void expireHistory(const std::string& zone);
    // A writer outside this system: the record as given, no limits, no name rule.
    void plant(const CloudRecord& record, const std::string& zone);

    CloudAccount accountStatus() override;
    std::string userRecordName() override;
    void saveZone(const std::string& zone) override;
    void deleteZone(const std::string& zone) override;
    CloudChanges changes(const std::string& zone, const std::optional<std::string>& since,
                         bool payloads) override;
    CloudAnswers records(const std::vector<std::string>& names, const std::string& zone) override;
    CloudAnswers records(const std::vector<std::string>& names, const std::string& zone,
                         bool payloads) override;
    CloudAnswers save(const std::vector<CloudRecord>& records, const std::string& zone,
                      bool atomically) override;
    CloudDeleteAnswers remove(const std::vector<std::string>& names,
                              const std::string& zone) override;

private:
    struct Zone;
    enum class Use { account, zone, writeZone };

    // The faults and account checks every call goes through first.
    void enter(Use use);
    std::int64_t accountId(Database& db, bool create);
    Zone liveZone(Database& db, const std::string& zone);
    bool readable(std::int64_t generation, std::int64_t accountGeneration) const;
    void checkNames(std::size_t count) const;

    std::shared_ptr<Backing> backing_;
    Clock clock_;
    std::string account_;
    Limits limits_;
    Faults faults_;
    bool signedOut_ = false;
    bool notReady_ = false;
};

}  // namespace quib
