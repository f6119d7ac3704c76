#pragma once
// An open question between machines that touches a report, and the notes
// that warn a reader that its figures count the answer shown.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/Uuid.hpp"

namespace quib {

struct ReportQuestion {
    Uuid id{};
    std::string kind{};
    std::string table{};  // of the record in question, such as "time_entry"
    Uuid record{};
    std::vector<Uuid> entries{};  // the time entries it touches
    std::set<Uuid> companies{};   // the companies it touches

    static std::optional<std::string> reportNote(long long count);
    static std::optional<std::string> exportNote(long long count);
    static constexpr std::string_view provisionalLine =
        "Some figures are provisional and may still change.";

    friend bool operator==(const ReportQuestion&, const ReportQuestion&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ReportQuestion> {
    std::size_t operator()(const quib::ReportQuestion& question) const noexcept;
};
