/*
 * Answers for a timeline lane by asking about its company's id.
 */
#include "reports/Report.hpp"
#include "reports/TimelineLane.hpp"

namespace quib {

bool Report::namesCompany(const TimelineLane& lane) const { return namesCompany(lane.companyId); }

}  // namespace quib
