#pragma once
// The checks a rejoin's write passes before it commits: the actions the plan keeps are still
// in the log, the logged tables hold exactly the rows the plan replayed, nothing of this
// Mac's keys is left past what the plan counted but the folder's write-back, and every action
// of this Mac that leaves the log went out again under the new key or was left out for a
// reason.
namespace quib {
class Database;
}

namespace quib::Rejoin {

struct Plan;

// Inside the apply's write; only reads. Throws Failed naming the first check that fails, and
// the database's errors.
void checkPlan(Database& db, const Plan& plan);

}  // namespace quib::Rejoin
