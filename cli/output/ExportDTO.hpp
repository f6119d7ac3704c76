#pragma once
// The JSON result of an export written to a file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/Json.hpp"

namespace quib::cli {

struct ExportDTO {
    std::string path;  // full path of the written file
    std::int64_t bytes = 0;
    std::string format;  // "pdf", "html" or "csv"
    std::int64_t skippedEntries = 0;
    std::optional<std::vector<std::string>> warnings;  // without "warning: "
    std::string timeZone;

    Json toJson() const;
};
}  // namespace quib::cli
