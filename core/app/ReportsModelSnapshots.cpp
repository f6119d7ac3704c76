// The report's snapshots: requested, read in one read, computed, applied, and recomputed
// from the held inputs once a second while something on screen can move.
#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <vector>

#include "agents/AgentSessionService.hpp"
#include "app/ModelFailure.hpp"
#include "app/ReportsModel.hpp"
#include "database/RecordAccess.hpp"
#include "reports/HeldPricing.hpp"

namespace quib {

ReportsSnapshotRequest ReportsModel::snapshotRequest(Instant now) const {
    ReportsSnapshotRequest request;
    request.range = period_.range(calendar_, now);
    request.calendar = calendar_;
    if (companyId_) request.companyIds = std::set<Uuid>{*companyId_};
    request.billingIncrementMinutes = billingIncrementMinutes_;
    request.billingEnabled = billingEnabled_;
    request.countsAgentTime = countsAgentTime();
    request.goneFilterReadsAsAll = true;
    return request;
}

namespace {

// The request's filter kept to the companies that still exist: a single company gone reads as
// all when the request says so, never as an empty filter otherwise.
std::optional<std::set<Uuid>> existingFilter(const ReportsSnapshotRequest& request,
                                             const std::vector<Company>& companies) {
    if (!request.companyIds) return std::nullopt;
    std::set<Uuid> remaining;
    for (const Uuid& id : *request.companyIds) {
        const bool exists = std::any_of(companies.begin(), companies.end(),
                                        [&](const Company& company) { return company.id == id; });
        if (exists) remaining.insert(id);
    }
    if (request.goneFilterReadsAsAll && request.companyIds->size() == 1 && remaining.empty())
        return std::nullopt;
    return remaining;
}

// The inputs read for every company, with the request's filter kept to the companies that
// still exist.
ReportInputs snapshotInputs(Database& db, const ReportsSnapshotRequest& request, Instant now,
                            const HeldPricing* held = nullptr) {
    ReportInputs inputs = Report::loadInputs(
        db, request.range, now, request.calendar, std::nullopt, request.billingIncrementMinutes,
        request.billingEnabled, request.countsAgentTime, request.entriesOnly, held);
    if (request.companyIds) inputs.companyIds = existingFilter(request, inputs.companies);
    return inputs;
}

}  // namespace

SnapshotMark SnapshotMark::of(Database& db) {
    return {db.scalarInteger("PRAGMA data_version"), db.scalarInteger("SELECT total_changes()")};
}

ReportsSnapshot ReportsModel::readSnapshot(Database& db, const ReportsSnapshotRequest& request,
                                           Instant now, std::string_view locale,
                                           const ReportsSnapshotHeld* held) {
    const SnapshotMark mark = SnapshotMark::of(db);
    std::optional<HeldPricing> pricing;
    if (held && held->inputs && mark == held->after)
        pricing = HeldPricing{held->inputs.get(), held->changed};
    ReportsSnapshot snapshot =
        compute(snapshotInputs(db, request, now, pricing ? &*pricing : nullptr), now, locale);
    snapshot.mark = mark;
    return snapshot;
}

// An export's or a PDF's report is never recomputed from held inputs, so it is made as its
// rows are read, as the command line's report is, instead of from every entry read whole.
Report ReportsModel::makeSnapshot(Database& db, const ReportsSnapshotRequest& request,
                                  Instant now) {
    std::optional<std::set<Uuid>> companyIds;
    if (request.companyIds) companyIds = existingFilter(request, fetchRecords<Company>(db));
    if (request.entriesOnly)
        return Report::buildEntries(db, request.range, now, request.calendar, companyIds,
                                    request.billingIncrementMinutes, request.billingEnabled,
                                    request.countsAgentTime);
    return Report::build(db, request.range, now, request.calendar, companyIds,
                         request.billingIncrementMinutes, request.billingEnabled,
                         request.countsAgentTime);
}

ReportsSnapshot ReportsModel::compute(ReportInputs inputs, Instant now, std::string_view locale) {
    ReportsSnapshot snapshot;
    snapshot.report = Report::compute(inputs, now);
    snapshot.dayGroups = ReportDayGroup::groups(snapshot.report);
    if (snapshot.report.isSingleDay()) {
        snapshot.agentBands = quib::agentBands(snapshot.report);
    } else {
        snapshot.chart = ReportChart::build(snapshot.report, locale);
    }
    snapshot.inputs = std::move(inputs);
    return snapshot;
}

bool ReportsModel::endDueAgentTime(Instant now) {
    // The window knows nothing of the user's idle time: what ends by it is the app tick's.
    const AgentPresence presence = AgentPresence::system(nullptr);
    const AgentSessionService sessions(db_);
    try {
        if (!sessions.needsReconcile(now, presence)) return false;
        return !sessions.reconcile(now, presence).empty();
    } catch (const std::exception&) {
        // The window reads what is stored; the next check, or the app's, tries again.
        return false;
    }
}

void ReportsModel::observe(Instant now) {
    const int noted = ++generation_;
    ++refreshToken_;
    const ReportsSnapshotRequest request = snapshotRequest(now);
    observedRange_ = request.range;
    inputs_.reset();
    inputsMark_.reset();
    std::weak_ptr<ReportsModel> weak = weak_from_this();
    Clock clock = clock_;
    const std::string locale = locale_;
    std::unique_ptr<DatabaseObservation> started = DatabaseObservation::value<ReportsSnapshot>(
        db_, *loop_,
        // The request, and with it the range, stays; each read takes the time it runs at.
        [request, clock, locale](Database& db) {
            return readSnapshot(db, request, clock(), locale);
        },
        [weak, noted](ReportsSnapshot snapshot) {
            auto model = weak.lock();
            if (!model || model->generation_ != noted) return;
            model->setLastError(std::nullopt);
            model->apply(std::move(snapshot));
        },
        [weak, noted](std::exception_ptr failure) {
            auto model = weak.lock();
            if (!model || model->generation_ != noted) return;
            model->setLastError(describeFailure(failure));
        });
    // The first delivery may already have started a newer observation (a filter whose
    // company is gone is cleared): that one stays.
    if (generation_ == noted) observer_ = std::move(started);
}

bool ReportsModel::reobserveIfRangeMoved(Instant now) {
    const InstantRange moved = period_.range(calendar_, now);
    if (observedRange_ && *observedRange_ == moved) return false;
    resetsWindowState_ = true;
    observe(now);
    return true;
}

void ReportsModel::refresh(Instant now, const ReportsSnapshotHeld* held) {
    if (reobserveIfRangeMoved(now)) return;
    const ReportsSnapshotRequest request = snapshotRequest(now);
    std::optional<ReportsSnapshot> snapshot;
    try {
        snapshot =
            db_->read([&] { return readSnapshot(db_->writer(), request, now, locale_, held); });
    } catch (const std::exception& error) {
        setLastError(std::string(error.what()));
        return;
    }
    setLastError(std::nullopt);
    apply(std::move(*snapshot));
}

void ReportsModel::apply(ReportsSnapshot snapshot) {
    ++refreshToken_;
    inputs_ = std::make_shared<const ReportInputs>(std::move(snapshot.inputs));
    inputsMark_ = snapshot.mark;
    std::vector<Company> choices;
    bool agentSeen = false;
    bool filterFound = false;
    for (const Company& company : inputs_->companies) {
        if (company.isAgent()) agentSeen = true;
        if (companyId_ && company.id == *companyId_) filterFound = true;
        if (!company.isArchived || (companyId_ && company.id == *companyId_))
            choices.push_back(company);
    }
    changes_.set(companyChoices_, std::move(choices), Property::companyChoices);
    changes_.set(hasAgentCompany_, agentSeen, Property::hasAgentCompany);
    if (companyId_ && !filterFound) {
        // The cleared filter restarts the observation, whose first snapshot is applied at once.
        setCompanyId(std::nullopt);
        return;
    }
    std::optional<std::vector<ReportDayGroup>> previous;
    if (!report_ || !(*report_ == snapshot.report)) previous = dayGroups_;
    changes_.set(report_, std::optional<Report>(snapshot.report), Property::report);
    changes_.set(dayGroups_, snapshot.dayGroups, Property::dayGroups);
    changes_.set(chart_, snapshot.chart, Property::chart);
    changes_.set(agentBands_, snapshot.agentBands, Property::agentBands);
    reconcileWindowState(snapshot.report, snapshot.dayGroups, previous);
}

namespace {

bool snapshotHasRunning(const ReportInputs& inputs) {
    if (inputs.tracked && !inputs.tracked->running.empty()) return true;
    // With billing off no totals are read: the entries of the range still tell.
    return std::any_of(inputs.entries.begin(), inputs.entries.end(),
                       [](const TimeEntry& entry) { return entry.isRunning(); });
}

}  // namespace

void ReportsModel::tick(Instant now) {
    if (reobserveIfRangeMoved(now)) return;
    if (!isOnScreen_ || !isWindowVisible_) return;
    if (!inputs_ || isTicking_) return;
    const bool running = snapshotHasRunning(*inputs_);
    const bool inRange = inputs_->range.contains(now);
    const bool live =
        report_ && (!report_->progress.empty() || report_->range.contains(report_->now));
    if (!inRange && !live) return;
    if (running) {
        startRecompute(now);
        return;
    }
    if (report_) {
        const auto apart = now > report_->now ? now - report_->now : report_->now - now;
        if (apart >= std::chrono::seconds{60}) startRecompute(now);
    }
}

void ReportsModel::startRecompute(Instant now) {
    isTicking_ = true;
    const int noted = refreshToken_;
    std::shared_ptr<const ReportInputs> held = inputs_;
    const std::optional<SnapshotMark> mark = inputsMark_;
    const std::string locale = locale_;
    auto result = std::make_shared<std::optional<ReportsSnapshot>>();
    std::weak_ptr<ReportsModel> weak = weak_from_this();
    // Computed from the held inputs, the snapshot stands where they were read.
    loop_->detach(
        [held, mark, now, locale, result] {
            result->emplace(compute(*held, now, locale));
            (*result)->mark = mark;
        },
        [weak, noted, result] {
            auto model = weak.lock();
            if (!model) return;
            model->isTicking_ = false;
            if (model->refreshToken_ == noted && *result) model->apply(std::move(**result));
        });
}

}  // namespace quib
