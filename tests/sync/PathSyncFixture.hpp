#pragma once
// A database for the sync pass's reads: actions, snapshot heads, devices and rejoins put in
// directly, so each test states exactly the log it reads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../actionlog/MergeReadsFixture.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "model/ColumnValue.hpp"
#include "services/DataServices.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

inline constexpr const char* macA = "AAAAAAAA-0000-4000-8000-00000000000A";
inline constexpr const char* macB = "BBBBBBBB-0000-4000-8000-00000000000B";
inline constexpr const char* macC = "CCCCCCCC-0000-4000-8000-00000000000C";
inline constexpr const char* macD = "DDDDDDDD-0000-4000-8000-00000000000D";
inline constexpr const char* snapA = "00000000-AAAA-4AAA-8AAA-000000000001";
inline constexpr const char* snapB = "00000000-BBBB-4BBB-8BBB-000000000002";

// A data folder opened as the tool opens it: created when missing, with the data services'
// steps at each group's end and after the migrations.
inline AppDatabase::OpenOptions dataFolderOptions(const std::filesystem::path& folder) {
    AppDatabase::OpenOptions options;
    options.directory = folder;
    options.createIfMissing = true;
    options.groupEndSteps = DataServices::groupEndSteps();
    options.dataSteps = DataServices::dataSteps();
    return options;
}

// A target id that follows from the machine and seq, so that a test can rebuild a wire.
inline Uuid passTarget(const std::string& machine, std::int64_t seq) {
    return DerivedID::make({machine, std::to_string(seq)});
}

class PassDatabase {
public:
    PassDatabase() : app_(AppDatabase::inMemory()) {}

    AppDatabase& app() { return *app_; }
    Database& db() { return app_->writer(); }

    // One action of `machine` (stored exactly as spelled) at wall 1000 × seq.
    void action(const std::string& machine, std::int64_t seq,
                const std::string& kind = "company.add") {
        db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
            "VALUES (?, ?, ?, 0, ?, 'company', ?, 'insert', '{}')",
            {machine, seq, seq * 1000, kind, columnValue(passTarget(machine, seq))});
    }
    void actions(const std::string& machine, std::int64_t from, std::int64_t to) {
        for (std::int64_t seq = from; seq <= to; ++seq) action(machine, seq);
    }

    void head(const std::string& key, std::int64_t cut, const std::string& maker,
              const std::string& covers = "{}") {
        writeUnlogged(db(),
                      "INSERT INTO snapshot_head(id, cut, maker, covers, walls, createdAt, "
                      "updatedAt) VALUES (?, ?, ?, ?, '{}', 'c', 'u')",
                      {columnValue(*Uuid::parse(key)), cut, maker, covers});
    }

    void device(const std::string& id, std::optional<std::string> statedBy,
                std::optional<std::int64_t> forgottenSeq = std::nullopt) {
        DatabaseValue stated, forgotten;
        if (statedBy) stated = *statedBy;
        if (forgottenSeq) forgotten = *forgottenSeq;
        writeUnlogged(db(),
                      "INSERT INTO device(id, name, createdAt, updatedAt, statedBy, forgottenSeq) "
                      "VALUES (?, 'Mac', 'c', 'u', ?, ?)",
                      {columnValue(*Uuid::parse(id)), stated, forgotten});
    }

    // This Mac wrote under `oldKey` up to `ownTo` and writes under `newKey` now.
    void rejoined(const std::string& oldKey, const std::string& newKey,
                  std::optional<std::int64_t> ownTo) {
        DatabaseValue limit;
        if (ownTo) limit = *ownTo;
        db().execute("INSERT INTO log_rejoined(old, new, ownTo) VALUES (?, ?, ?)",
                     {oldKey, newKey, limit});
    }

private:
    std::shared_ptr<AppDatabase> app_;
};

}  // namespace quib::testing
