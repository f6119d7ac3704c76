#pragma once
// The pricing figures of an earlier read of the same range, kept for the projects no write
// has touched since: a read after a write of a few projects takes the others' rate
// histories and lifetime totals from it instead of walking their years of entries again.
#include <set>
#include <unordered_set>

#include "model/Project.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportInputs;

struct HeldPricing {
    // Read with billing on; it must outlive the read that keeps its figures.
    const ReportInputs* inputs = nullptr;
    // The projects whose rows may have been written since `inputs` was read.
    std::set<Uuid> changed;

    // Whether `held`'s figures answer a read of `inputs` at `now`: the same range start,
    // calendar, billing step and month, and both reads of more than the entries.
    bool answers(const ReportInputs& into, Instant now) const;
    // Whether `project`, as it stands now, is priced exactly as the held read priced it:
    // untouched since, the same record, and with entries in the held range. Only after
    // `answers` said yes.
    bool keeps(const Project& project) const;
    // The held history and lifetime totals of a kept project into `into`, as a walk would
    // have put them there.
    void keepHistory(const Project& project, ReportInputs& into) const;
    void keepTotals(const Project& project, ReportInputs& into) const;

    // Filled by `answers`: the projects with entries in the held range.
    mutable std::unordered_set<Uuid> heldProjects{};
};

}  // namespace quib
