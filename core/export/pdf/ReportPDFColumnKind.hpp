#pragma once

namespace quib {

// What a column of the entries table shows.
enum class ReportPDFColumnKind { todo, companyProject, project, time, duration, billed, amount };

}  // namespace quib
