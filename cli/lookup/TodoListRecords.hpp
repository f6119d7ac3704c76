#pragma once
// The records of a list of to-dos, each as `todoDTO` builds it over the same snapshot, with
// what the to-dos share worked out once: every day's list labels thousands of to-dos on a few
// hundred projects, and the day's entries are on a few of them.
#include <unordered_map>
#include <unordered_set>

#include "cli/lookup/DaySnapshot.hpp"
#include "cli/output/OutputRecords.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

class TodoListRecords {
public:
    // The snapshot is read, never kept past the records' making.
    explicit TodoListRecords(const DaySnapshot& snapshot);

    TodoDTO record(const PlanItem& item);

private:
    // A project's names and archive state as the snapshot gives them.
    struct Place {
        const Project* project = nullptr;
        const Company* company = nullptr;
        bool archived = false;
    };

    const DaySnapshot& snapshot_;
    std::unordered_map<Uuid, Place> places_;
    // The to-dos the day's entries are on: only they run or have time today.
    std::unordered_set<Uuid> timed_;
};

}  // namespace quib::cli
