/*
 * Converts a colouring to its stored-style text and back, the reverse way by searching the list of
 * all colourings.
 */
#include "reports/ReportColoring.hpp"

namespace quib {

std::string_view rawValue(ReportColoring coloring) {
    switch (coloring) {
        case ReportColoring::automatic:
            return "automatic";
        case ReportColoring::byCompany:
            return "byCompany";
        case ReportColoring::byProject:
            return "byProject";
    }
    return "automatic";
}

std::optional<ReportColoring> reportColoring(std::string_view rawValue) {
    for (ReportColoring coloring : allReportColorings) {
        // The qualifier is needed because the parameter hides the function. The match is exact,
        // including case.
        if (quib::rawValue(coloring) == rawValue) return coloring;
    }
    return std::nullopt;
}

}  // namespace quib
