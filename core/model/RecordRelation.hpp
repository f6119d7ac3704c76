#pragma once
// A named relation between two records, through the child table's id column
// (the column of the table's foreign key).
#include <string_view>

namespace quib {

struct RecordRelation {
    std::string_view fromTable;
    std::string_view toTable;
    bool toMany = false;
    std::string_view childTable;
    std::string_view childColumn;
};

}  // namespace quib
