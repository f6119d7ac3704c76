#pragma once
// The open questions between machines, indexed by the entries, to-dos, projects and
// companies they touch, so lists can mark those records and point at their pages.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "database/Database.hpp"
#include "model/TimeEntry.hpp"
#include "support/Uuid.hpp"

namespace quib {

// The open questions that touch one record.
struct ConflictMark {
    std::vector<Uuid> questionIds;       // in the order met
    std::vector<std::string> groupKeys;  // each once, in the order first met

    std::optional<std::string> groupKey() const {
        if (groupKeys.empty()) return std::nullopt;
        return groupKeys.front();
    }
    friend bool operator==(const ConflictMark&, const ConflictMark&) = default;
};

struct ConflictMarks {
    std::int64_t count = 0;          // distinct groups (pages)
    std::int64_t questionCount = 0;  // open questions
    std::map<Uuid, ConflictMark> byEntry;
    std::map<Uuid, ConflictMark> byTodo;
    std::map<Uuid, ConflictMark> byProject;
    std::map<Uuid, ConflictMark> byCompany;
    std::set<Uuid> goneRecords;  // records of open questions that no longer exist

    bool isEmpty() const { return questionCount == 0; }
    static ConflictMarks none() { return {}; }

    // One statement inside the caller's read; none without the questions table.
    static ConflictMarks read(Database& db);
    static ConflictMarks load(Database& db) { return read(db); }

    // Whether an open question touches one of the entries; any question on a record that
    // is gone counts as touching.
    bool touches(const std::vector<TimeEntry>& entries,
                 const std::function<std::optional<Uuid>(const Uuid&)>& companyOf) const;

    friend bool operator==(const ConflictMarks&, const ConflictMarks&) = default;
};

}  // namespace quib
