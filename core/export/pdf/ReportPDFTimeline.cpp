#include "export/pdf/ReportPDFTimeline.hpp"

namespace quib {

double ReportPDFTimeline::fraction(Instant date) const {
    const auto span = (end - start).count();
    if (span <= 0) return 0;
    return static_cast<double>((date - start).count()) / static_cast<double>(span);
}

}  // namespace quib
