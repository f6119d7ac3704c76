#pragma once
// How a report colours its time: projects in their own or distinct colours,
// or every project in its company's colour.
#include <array>
#include <optional>
#include <string_view>

namespace quib {

// `byProject` is the export's name for the report's own colouring and builds
// exactly what `automatic` builds.
enum class ReportColoring { automatic, byCompany, byProject };

inline constexpr std::array<ReportColoring, 3> allReportColorings{
    ReportColoring::automatic, ReportColoring::byCompany, ReportColoring::byProject};

// "automatic", "byCompany", "byProject".
std::string_view rawValue(ReportColoring coloring);
std::optional<ReportColoring> reportColoring(std::string_view rawValue);

}  // namespace quib
