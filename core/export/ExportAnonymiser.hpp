#pragma once
// Placeholder names for an export that replaces names: companies by letters counted
// like spreadsheet columns, projects by numbers from 1.
#include <string>

#include "settings/LevelNames.hpp"

namespace quib {

struct ExportAnonymiser {
    // 0 → "A", 25 → "Z", 26 → "AA", 702 → "AAA"; a negative position counts as 0.
    static std::string letters(long long position);
    static std::string companyName(long long position, const LevelNames& names);
    static std::string projectName(long long position, const LevelNames& names);
};

}  // namespace quib
