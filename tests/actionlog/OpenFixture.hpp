/*
 * Gives a test its own database folder on disk, and helpers that fill the tables with the least a
 * running time entry needs. The object makes a unique root when built and removes it with
 * everything inside when destroyed, so it has to outlive a database opened through it. The row
 * helpers bind ids as blobs and return the id they drew, so a test can find its row again.
 */
#pragma once
// A data folder in a temporary folder, opened as the command-line tool opens it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

inline const std::string hostA = "11111111-2222-4333-8444-555555555555";
// Differs from hostA in the first group only, which is enough to open one folder as two different
// machines.
inline const std::string hostB = "99999999-2222-4333-8444-555555555555";

inline std::string fixedComputerName() {
    return "Test Mac";
}

class DataFolder {
public:
    DataFolder() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string that lives
        // through the call.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quib-open-XXXXXX").string();
        root_ = std::filesystem::path(::mkdtemp(pattern.data()));
        // Only the root exists at this point; open or put makes the data folder, so a test can
        // also see a first start.
        folder_ = root_ / "data";
        MachineIdentity::setComputerNameSource(fixedComputerName);
    }
    ~DataFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A copy would remove the same root while the other object still used it.
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path file() const { return folder_ / "quib.sqlite"; }

    AppDatabase::OpenOptions options(const std::string& host = hostA) const {
        AppDatabase::OpenOptions o;
        o.directory = folder_;
        o.createIfMissing = true;
        o.strict = true;
        // The host is captured by value, since the options can outlive the reference passed in.
        o.host = [host] { return std::optional<std::string>(host); };
        return o;
    }
    std::shared_ptr<AppDatabase> open(const std::string& host = hostA) const {
        return AppDatabase::onDisk(options(host));
    }

    void put(const std::string& name, const std::string& bytes) const {
        // Lets a test place files before the first open; a folder that is already there is no
        // error.
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }

private:
    std::filesystem::path root_;
    std::filesystem::path folder_;
};

inline Blob blobOf(const Uuid& id) {
    return Blob(id.bytes().begin(), id.bytes().end());
}

// A company row written with a plain statement; the caller decides the scope.
inline Uuid insertCompany(Database& db, const std::string& name = "Acme") {
    Uuid id = Uuid::random();
    db.execute(
        "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) VALUES (?, ?, "
        "'#336699', 'EUR', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')",
        {blobOf(id), name});
    return id;
}

// A company, a project and a running entry of `deviceKey`, in one scope.
inline Uuid insertRunningEntry(AppDatabase& app, const std::string& deviceKey) {
    Database& db = app.writer();
    return app.write([&] {
        return ActionScope::scope(db, ActionKind::entryStart, [&] {
            Uuid company = insertCompany(db);
            Uuid project = Uuid::random();
            db.execute(
                "INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt) "
                "VALUES (?, ?, 'Site', 'hourly', '2025-01-01 00:00:00.000', "
                "'2025-01-01 00:00:00.000')",
                {blobOf(project), blobOf(company)});
            Uuid entry = Uuid::random();
            db.execute(
                "INSERT INTO time_entry(id, projectId, startedAt, createdAt, updatedAt, deviceKey) "
                "VALUES (?, ?, '2025-01-01 09:00:00.000', '2025-01-01 09:00:00.000', "
                "'2025-01-01 09:00:00.000', ?)",
                {blobOf(entry), blobOf(project), deviceKey});
            return entry;
        });
    });
}

}  // namespace quib::testing
