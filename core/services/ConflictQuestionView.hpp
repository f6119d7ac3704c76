#pragma once
// One question as its wording sees it, and the questions of one record: what the worded
// listing reads from the database so that the wording itself reads nothing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/ConflictDetail.hpp"
#include "services/ConflictPlan.hpp"

namespace quib {

struct ConflictQuestionView {
    ConflictDetail detail;
    // The record's current row; none when it is gone.
    std::optional<ConflictValues> row{};
    // The row, else what the record's last actions other than deletes left.
    std::optional<ConflictValues> last{};
    // Side letter to what picking it would do; empty for an answered question.
    std::map<std::string, ConflictPlan> plans{};
    // On the unit "currency": side letter to the project rescales in its head's group.
    std::map<std::string, std::int64_t> rescales{};
    // The machine of the keep-both decision made as a timer started, on a question it answered.
    std::optional<std::string> keptBothAtStart{};
};

struct ConflictViewGroup {
    std::string key;
    std::string table;
    Uuid record{};
    std::string title;
    std::vector<ConflictQuestionView> questions{};
};

}  // namespace quib
